/*
 * Runs the queue's blocks through a speech engine and checks statuses, result files, history,
 * notices and analytics events afterwards. Most scenarios use a scripted bridge whose replies,
 * keyed by text, can fail, wait or answer despite a cancellation; the last two use the Kokoro
 * model, one of them with a substitute backend. A run is asynchronous: generateAll() returns while
 * it is in progress, so the tests wait for idle, or for the bridge to hold a request, before they
 * look or interfere. History can lag behind the run and is waited for separately where it matters.
 */
#include "QueueFixture.h"
#include "support/SentenceFailingKokoro.h"
#include "foundation/DefaultsStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

using Status = TextBlock::Status;

TEST(BatchQueueProcessing, aRunGeneratesEveryBlockInOrderWritesResultsAndRecordsHistory)
{
    QueueFixture f;
    const QUuid a = f.add("alpha");
    const QUuid b = f.add("beta");
    const QUuid c = f.add("gamma");
    // One block differs in rate, so its file and result show whether each block keeps its own.
    f.bridge->replies["beta"].sampleRate = 44100;
    // Each block's status as the run moves on, taken whenever the current block changes.
    std::vector<std::pair<std::optional<QUuid>, std::vector<Status>>> seen;
    // The statuses are copied while the signal is being delivered, so a block must already be
    // marked generating by the time it is announced as current.
    QObject::connect(f.runner, &BatchQueueRunner::currentBlockIdChanged,
                     [&] { seen.emplace_back(f.runner->currentBlockId(), f.statuses()); });

    f.runner->generateAll();
    EXPECT_TRUE(f.runner->isProcessing());
    f.runner->generateAll(); // a second start while running changes nothing
    ASSERT_TRUE(f.waitIdle());

    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0],
              std::make_pair(std::optional(a),
                             std::vector{Status::generating, Status::pending, Status::pending}));
    // The entry is searched for by id because the signal may also fire with no current block,
    // which would shift fixed positions.
    const auto generatingB =
        std::find_if(seen.begin(), seen.end(), [&](const auto &entry) { return entry.first == b; });
    ASSERT_NE(generatingB, seen.end());
    EXPECT_EQ(generatingB->second,
              (std::vector{Status::completed, Status::generating, Status::pending}));
    EXPECT_EQ(f.statuses(), (std::vector{Status::completed, Status::completed, Status::completed}));
    EXPECT_FALSE(f.runner->currentBlockId());

    // Two events, one start and one completion, also show that the second generateAll() did not
    // begin a run of its own.
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[0], std::make_pair(QString("BatchQueue.started"),
                                          AnalyticsService::Parameters{{"itemCount", "3"}}));
    EXPECT_EQ(f.events[1], std::make_pair(QString("BatchQueue.completed"),
                                          AnalyticsService::Parameters{{"itemCount", "3"}}));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0],
              (BatchQueueNotice{BatchQueueNotice::Kind::success,
                                QString::fromUtf8("Queue complete — 3 items generated"), 3}));

    for (const QUuid &id : {a, b, c}) {
        const QString path = QueueFixture::resultPath(id);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        // The answer holds the codec and the channel count: 16-bit PCM, mono.
        EXPECT_EQ(runTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels",
                                      "-of", "csv=p=0", path}),
                  "pcm_s16le,1");
    }
    EXPECT_EQ(runTool("soxi", {"-r", QueueFixture::resultPath(b)}), "44100");
    // Names with a leading dot are left out of a listing unless QDir::Hidden is given; without it
    // this would pass even with temporary files left behind.
    EXPECT_TRUE(QDir(QueueFixture::folder())
                    .entryList({".result-*"}, QDir::Hidden | QDir::Files)
                    .isEmpty());

    ASSERT_EQ(f.history.records().size(), 3u);
    // The newest record comes first, so index 0 is the block generated last.
    EXPECT_EQ(f.history.records()[0].text, "gamma");
    EXPECT_GT(f.history.records()[0].generationTimeSeconds, 0.0);
    EXPECT_EQ(f.queue->block(b)->generatedResult->sampleRate, 44100);
}

TEST(BatchQueueProcessing, aFailedBlockDoesNotStopTheRunAndTheSummaryCountsTheWholeQueue)
{
    QueueFixture f;
    f.bridge->replies["two"].failure = QStringLiteral("The server ran out of memory.");
    f.add("one");
    const QUuid two = f.add("two");
    f.add("three");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.statuses(), (std::vector{Status::completed, Status::failed, Status::completed}));
    // The engine's message reaches the block unchanged.
    EXPECT_EQ(f.queue->block(two)->errorMessage, "The server ran out of memory.");
    EXPECT_FALSE(QFile::exists(QueueFixture::resultPath(two)));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(
        f.notices[0],
        (BatchQueueNotice{BatchQueueNotice::Kind::info,
                          "Queue finished: 2 ready, 1 failed. Edit or retry failed items.", 6}));
    // A run that ends with a failed block sends the start event but no completion event.
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].first, "BatchQueue.started");

    // A later run whose own block succeeds still reports the old failure.
    f.add("four");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());
    // The notice counts the queue while the event counts the run: "one", "three" and "four" are
    // ready and "two" is still failed, yet only "four" was pending at the start, so itemCount is
    // 1.
    EXPECT_EQ(f.notices.back().message,
              "Queue finished: 3 ready, 1 failed. Edit or retry failed items.");
    EXPECT_EQ(f.events.back(), std::make_pair(QString("BatchQueue.started"),
                                              AnalyticsService::Parameters{{"itemCount", "1"}}));
}

TEST(BatchQueueProcessing, aStopDuringTheSecondOfFiveLeavesTheRestPendingAndSaysNothing)
{
    QueueFixture f;
    f.bridge->replies["2"].wait = true;
    for (const char *text : {"1", "2", "3", "4", "5"})
        f.add(text);
    f.runner->generateAll();
    // The stop has to land while the second request is held by the bridge. Stopping earlier could
    // catch the first block, and without the wait flag the second might already be done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    f.runner->cancelProcessing();
    EXPECT_TRUE(f.runner->isCancelled());
    ASSERT_TRUE(f.waitIdle());
    // The interrupted block goes back to pending instead of failed, so it carries no error and a
    // later run takes it up again. The first keeps its result.
    EXPECT_EQ(f.statuses(), (std::vector{Status::completed, Status::pending, Status::pending,
                                         Status::pending, Status::pending}));
    for (const TextBlock &block : f.queue->blocks())
        EXPECT_FALSE(block.errorMessage);
    EXPECT_FALSE(f.runner->currentBlockId());
    EXPECT_TRUE(f.notices.empty());
    EXPECT_EQ(f.events.size(), 1u);
    // Blocks 3 to 5 never reached the engine; their status alone would not prove it.
    EXPECT_EQ(f.bridge->requests, std::vector<QString>({"1", "2"}));
    // The stop flag outlives the run and is cleared by the next start, not by becoming idle.
    EXPECT_TRUE(f.runner->isCancelled());

    // Starting again clears the stop and runs the rest.
    f.bridge->replies["2"].wait = false;
    f.runner->generateAll();
    EXPECT_FALSE(f.runner->isCancelled());
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.queue->completedCount(), 5);
}

TEST(BatchQueueProcessing, audioThatArrivesAfterAStopIsDropped)
{
    QueueFixture f;
    f.bridge->replies["late"].wait = true;
    // This reply delivers its audio even though it was cancelled, so it is the runner that has to
    // discard it.
    f.bridge->replies["late"].answerDespiteCancel = true;
    const QUuid late = f.add("late");
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    f.runner->cancelProcessing();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.queue->block(late)->status, Status::pending);
    EXPECT_FALSE(f.queue->block(late)->generatedResult);
    EXPECT_FALSE(QFile::exists(QueueFixture::resultPath(late)));
    // The late answer has been handled, and anything it started has run.
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_TRUE(f.history.records().empty());
}

TEST(BatchQueueProcessing, aCancellationFromElsewhereSendsTheBlockRoundAgain)
{
    QueueFixture f;
    // A once-reply serves one request; the next for the same text gets the ordinary reply. The
    // first attempt is therefore cancelled and the second succeeds, although nobody stopped the
    // run.
    f.bridge->onceReplies["again"] = {StandInBridge::Reply::cancelled()};
    const QUuid again = f.add("again");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.bridge->requests, std::vector<QString>({"again", "again"}));
    EXPECT_EQ(f.queue->block(again)->status, Status::completed);

    // A retry does not go round again: the block stays pending.
    f.bridge->onceReplies["again"] = {StandInBridge::Reply::cancelled()};
    // retryBlock() takes a block that is already completed. The cancelled attempt costs it that
    // status, and it is left pending.
    auto retry = f.runner->retryBlock(again);
    awaitTask(std::move(retry));
    EXPECT_EQ(f.queue->block(again)->status, Status::pending);
    EXPECT_FALSE(f.runner->isProcessing());
}

TEST(BatchQueueProcessing, blocksAddedDuringARunJoinIt)
{
    QueueFixture f;
    f.bridge->replies["first"].wait = true;
    f.add("first");
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    // The first request is still held, so this block arrives in mid-run. It is generated without
    // another start, which means the run looks at the queue again after each block instead of
    // working through a list fixed at the beginning.
    const QUuid later = f.add("later");
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.queue->block(later)->status, Status::completed);
    EXPECT_EQ(f.bridge->requests, std::vector<QString>({"first", "later"}));
    EXPECT_EQ(f.notices.back().message, QString::fromUtf8("Queue complete — 2 items generated"));
}

TEST(BatchQueueProcessing, retriesTakeOnlyWhatTheyShouldAndReportNothing)
{
    QueueFixture f;
    f.bridge->replies["bad"].failure = QStringLiteral("No.");
    f.bridge->replies["worse"].failure = QStringLiteral("Never.");
    const QUuid bad = f.add("bad");
    const QUuid good = f.add("good");
    const QUuid worse = f.add("worse");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());
    // Added after the run has ended, so it stays pending and shows whether a retry picks up blocks
    // that have not failed.
    const QUuid waiting = f.add("waiting");
    f.notices.clear();
    f.events.clear();
    f.bridge->requests.clear();

    // Without its scripted failure the text gets the default reply, which succeeds.
    f.bridge->replies.erase("bad");
    // Of the three ids only the failed one is generated: the completed block is not made again and
    // the pending one is left for an ordinary run. Neither notices nor events come of it.
    auto retry = f.runner->retryBlocks({bad, good, waiting});
    awaitTask(std::move(retry));
    EXPECT_EQ(f.bridge->requests, std::vector<QString>({"bad"}));
    EXPECT_EQ(f.queue->block(bad)->status, Status::completed);
    EXPECT_EQ(f.queue->block(waiting)->status, Status::pending);
    EXPECT_TRUE(f.notices.empty());
    EXPECT_TRUE(f.events.empty());

    // Retry all: the failed and the pending block, in queue order, in one ordinary run.
    f.bridge->replies.erase("worse");
    f.runner->retryAllFailed();
    EXPECT_TRUE(f.runner->isProcessing());
    // A second call during the run must not start another; the event count of two below, start and
    // completion, would show it.
    f.runner->retryAllFailed();
    ASSERT_TRUE(f.waitIdle());
    // The requests were not cleared after the first retry, so "bad" is still at the front. "worse"
    // and "waiting" are what this run added.
    EXPECT_EQ(f.bridge->requests, std::vector<QString>({"bad", "worse", "waiting"}));
    EXPECT_EQ(f.queue->completedCount(), 4);
    EXPECT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.queue->block(worse)->errorMessage, std::nullopt);
    Q_UNUSED(good);
}

TEST(BatchQueueProcessing, withoutAHistoryStoreBlocksStillComplete)
{
    QueueFixture f;
    // The store still exists but the runner no longer knows it, so completing a block must not
    // depend on having one.
    f.runner->setHistoryService(nullptr);
    f.add("alone");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.queue->completedCount(), 1);
    EXPECT_TRUE(f.history.records().empty());
}

TEST(BatchQueueProcessing, aQueueDestroyedMidRunStopsTheEngineAndIsNeverTouchedAgain)
{
    QueueFixture f;
    f.bridge->replies["long"].wait = true;
    f.add("long");
    f.add("next");
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    // Closing the queue in mid-run has to cancel the request that is under way, and to do so once.
    f.closeQueue();
    EXPECT_EQ(f.bridge->cancels, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 0; }, 5000));
    // Work started by the old run gets its chance to finish here. If it could still reach for the
    // next block, "next" would turn up among the requests.
    ASSERT_TRUE(finishBackgroundWork());
    // The second block never started.
    EXPECT_EQ(f.bridge->requests, std::vector<QString>({"long"}));

    // Nor does an answer that comes after the queue is gone.
    f.makeQueueNow();
    f.bridge->replies["long"].answerDespiteCancel = true;
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    f.closeQueue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 0; }, 5000));
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_TRUE(f.history.records().empty());
}

TEST(BatchQueueProcessing, theRealKokoroEngineSpeaksThreeBlocks)
{
    SpeechEngineManager manager{DefaultsStore::standard()};
    std::shared_ptr<FakePlaybackEngineFactory> playback =
        std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player(playback);
    HistoryService history(std::nullopt, std::nullopt,
                           QDir(currentEnvironment().dataHome()).filePath("Quenla/History"));
    BatchQueueParts parts(manager, player, QueueFixture::folder());
    // The parts are built by hand here because the fixture's scripted bridge has to stay out of
    // it.
    BatchQueue &queue = parts.queue;
    parts.runner.setHistoryService(&history);
    for (const char *text : {"Good morning.", "The queue speaks.", "Third line."}) {
        SpeechGenerationRequest request;
        request.text = QString::fromUtf8(text);
        request.modelID = QStringLiteral("kokoro");
        request.voiceID = QStringLiteral("af_heart");
        ASSERT_TRUE(queue.addBlock(request.text, request));
    }
    parts.runner.generateAll();
    // Real synthesis needs far more time than a scripted reply, so the limit is two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parts.runner.isProcessing(); }, 120000));
    ASSERT_EQ(queue.completedCount(), 3)
        << queue.blocks()[0].errorMessage.value_or("").toStdString();
    for (const TextBlock &block : queue.blocks()) {
        EXPECT_EQ(block.generatedResult->sampleRate, 24000);
        // A level above 0.01 tells speech from a buffer of silence or near-silence, which a
        // completed status would not reveal.
        EXPECT_GT(rms(block.generatedResult->samples), 0.01);
        EXPECT_TRUE(QFile::exists(QueueFixture::resultPath(block.id)));
    }
    // The run can be over before the last recording has reached the history, so the count is
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.records().size() == 3; }, 5000));
}

// A block whose text loses a sentence to the engine completes with the rest, its result names the
// sentence and why (the row shows it), and so does its history recording.
TEST(BatchQueueProcessing, aBlockThatLostASentenceCompletesAndNamesIt)
{
    using Kokoro = test::SentenceFailingKokoro;
    SpeechEngineManager::Dependencies deps;
    // Only the Kokoro backend is replaced; the request still passes through the manager's ordinary
    // route for that model.
    deps.kokoroBackend = std::make_shared<Kokoro>();
    SpeechEngineManager manager(DefaultsStore::standard(), std::move(deps));
    AudioPlayerManager player(std::make_shared<FakePlaybackEngineFactory>());
    HistoryService history(std::nullopt, std::nullopt,
                           QDir(currentEnvironment().dataHome()).filePath("Quenla/History"));
    BatchQueueParts parts(manager, player, QueueFixture::folder());
    BatchQueue &queue = parts.queue;
    parts.runner.setHistoryService(&history);
    SpeechGenerationRequest request;
    request.text = QString::fromLatin1(Kokoro::kText);
    request.modelID = QStringLiteral("kokoro");
    request.voiceID = QStringLiteral("af_heart");
    ASSERT_TRUE(queue.addBlock(request.text, request));
    parts.runner.generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parts.runner.isProcessing(); }, 30000));
    ASSERT_EQ(queue.completedCount(), 1)
        << queue.blocks()[0].errorMessage.value_or("").toStdString();
    // Both the sentence and its reason must come through unchanged. The same list is compared with
    // the result and with the history record, so losing it on either path shows.
    const std::vector<OmittedSentence> omitted = {
        {QString::fromLatin1(Kokoro::kFailing), QString::fromLatin1(Kokoro::kReason)}};
    EXPECT_EQ(queue.blocks()[0].generatedResult->omittedSentences, omitted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.records().size() == 1; }, 5000));
    EXPECT_EQ(history.records().front().omittedSentences, omitted);
}
