/*
 * Checks the rules by which BatchQueue changes its list and keeps the file in step with it. A
 * change takes effect only together with a successful save; if the save fails, the list goes back
 * to what it was and an error is reported. The fixture's bridge holds or fails chosen replies,
 * which stops the runner at a known point so that refusals, counts and flags can be read in the
 * middle of a run.
 */
#include "QueueFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the next save of "queue.json" fail: a directory with something in it stands where the
// file goes, which no rename can replace, not even as root.
void blockSnapshot()
{
    // The old file has to go first, as a directory cannot be made over it. The saved content is
    // therefore lost, and tests compare it before calling this.
    const QString path = QueueFixture::folder() + "/queue.json";
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + "/held"));
}

// Leaves no queue.json at all, so the next save creates it afresh.
void unblockSnapshot()
{
    QDir(QueueFixture::folder() + "/queue.json").removeRecursively();
}

// The words are parted by single spaces, so count is exactly the number of words the estimate
// sees.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    return list.join(' ');
}

} // namespace

// The block's text may differ from the text in its request and the voice may be unknown to the
// model: adding checks neither. Blanks around the text are kept, but text of nothing except white
// space is refused without a save or a signal.
TEST(BatchQueueState, addStoresTextAndRequestUnchangedAndRefusesBlankText)
{
    QueueFixture f;
    QSignalSpy changed(f.queue, &BatchQueue::blocksChanged);
    SpeechGenerationRequest request = QueueFixture::request("something else");
    request.voiceID = QStringLiteral("not-a-voice-of-the-model");
    ASSERT_TRUE(f.queue->addBlock("  hi  ", request));
    const TextBlock &block = f.queue->blocks().back();
    EXPECT_EQ(block.text, "  hi  ");
    EXPECT_EQ(block.request, request);
    EXPECT_EQ(block.status, TextBlock::Status::pending);
    EXPECT_FALSE(block.generatedResult);
    EXPECT_FALSE(block.errorMessage);
    EXPECT_EQ(changed.count(), 1);

    const QByteArray saved = fileBytes(f.queue->snapshotPath());
    EXPECT_FALSE(f.queue->addBlock("  \n\t", request));
    EXPECT_EQ(f.queue->blocks().size(), 1u);
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), saved);
    EXPECT_EQ(changed.count(), 1);
}

TEST(BatchQueueState, aFailedSaveKeepsTheListAndTheOldFileAndTheNextGoodSaveClearsTheError)
{
    QueueFixture f;
    f.add("first");
    const std::vector<TextBlock> before = f.queue->blocks();
    const QByteArray saved = fileBytes(f.queue->snapshotPath());
    QSignalSpy errors(f.queue, &BatchQueue::persistenceErrorChanged);

    // A value the snapshot cannot hold fails the encode; the file on disk stays as it was.
    SpeechGenerationRequest unsaveable = QueueFixture::request("second");
    // JSON has no form for NaN, so this fails before anything is written.
    unsaveable.voiceSettings.pacing = std::nanf("");
    EXPECT_FALSE(f.queue->addBlock("second", unsaveable));
    EXPECT_EQ(f.queue->blocks(), before);
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), saved);
    ASSERT_TRUE(f.queue->persistenceError());
    EXPECT_TRUE(f.queue->persistenceError()->startsWith("Queue could not be saved: "));
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0],
              (BatchQueueNotice{BatchQueueNotice::Kind::error, *f.queue->persistenceError(), 5}));

    // A file that cannot be written: the removal is taken back.
    blockSnapshot();
    // The block is taken out, the save fails, and the block returns to the list. The file cannot
    // be compared here because blockSnapshot removed it.
    EXPECT_FALSE(f.queue->removeBlocks({before[0].id}));
    EXPECT_EQ(f.queue->blocks(), before);
    EXPECT_EQ(f.notices.size(), 2u);
    EXPECT_EQ(f.notices[1].kind, BatchQueueNotice::Kind::error);
    // One signal for each of the two failures; the good save below adds a third when it clears the
    // error.
    EXPECT_EQ(errors.count(), 2);

    unblockSnapshot();
    EXPECT_TRUE(f.queue->addBlock("second", QueueFixture::request("second")));
    EXPECT_FALSE(f.queue->persistenceError());
    EXPECT_EQ(errors.count(), 3);
    EXPECT_EQ(f.queue->blocks().size(), 2u);
}

// Removal is locked for the whole run, not just for the block being generated: b is still waiting
// its turn when its removal is refused.
TEST(BatchQueueState, removalIsRefusedWhileProcessingAndDeletesResultFilesAfterTheSave)
{
    QueueFixture f;
    f.bridge->replies["a"].wait = true;
    const QUuid a = f.add("a");
    const QUuid b = f.add("b");
    // A result file from an earlier generation of b.
    QFile stale(QueueFixture::resultPath(b));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    f.runner->generateAll();
    ASSERT_TRUE(f.runner->isProcessing());
    EXPECT_FALSE(f.queue->removeBlocks({b}));
    EXPECT_FALSE(f.queue->clearQueue());
    EXPECT_EQ(f.queue->blocks().size(), 2u);
    // Adding stays allowed during a run.
    EXPECT_TRUE(f.queue->addBlock("c", QueueFixture::request("c")));
    f.runner->cancelProcessing();
    ASSERT_TRUE(f.waitIdle());

    const QByteArray before = fileBytes(f.queue->snapshotPath());
    QFile::remove(f.queue->snapshotPath());
    // An unknown id is no error. Deleting the snapshot beforehand proves that it was written
    // again, and its bytes are the same because the list is.
    EXPECT_TRUE(f.queue->removeBlocks({QUuid::createUuid()}));
    EXPECT_TRUE(QFile::exists(f.queue->snapshotPath())) << "a removal of nothing still saves";
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), before);

    EXPECT_TRUE(f.queue->removeBlocks({b}));
    EXPECT_FALSE(QFile::exists(QueueFixture::resultPath(b)));
    ASSERT_EQ(f.queue->blocks().size(), 2u);
    EXPECT_EQ(f.queue->blocks()[0].id, a);
    EXPECT_EQ(f.queue->blocks()[1].text, "c");

    EXPECT_TRUE(f.queue->clearQueue());
    EXPECT_TRUE(f.queue->blocks().empty());
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), QByteArray(R"({"blocks":[]})"));
    // Clearing a queue that is already empty succeeds as well.
    EXPECT_TRUE(f.queue->clearQueue());
}

TEST(BatchQueueState, estimateOfPendingAudio)
{
    // The values fit 0.42 seconds a word, rounded down to whole seconds: 142 words give 59.64 and
    // show 59s, 143 give 60.06 and show 1m 0s.
    const std::vector<std::pair<int, const char *>> table = {
        {1, "~0s of audio pending"},      {100, "~42s of audio pending"},
        {142, "~59s of audio pending"},   {143, "~1m 0s of audio pending"},
        {150, "~1m 3s of audio pending"}, {1000, "~7m 0s of audio pending"},
    };
    QueueFixture f;
    // With nothing pending there is no text at all, not one for zero seconds.
    EXPECT_FALSE(f.queue->estimatedPendingAudioDuration());
    for (const auto &[count, expected] : table) {
        ASSERT_TRUE(f.queue->clearQueue());
        f.add(words(count));
        EXPECT_EQ(f.queue->estimatedPendingAudioDuration(), QString::fromUtf8(expected)) << count;
    }
    // Separators: a comma joins, every kind of white space and line break separates.
    ASSERT_TRUE(f.queue->clearQueue());
    f.add(QString::fromUtf8("a,b"));
    EXPECT_EQ(f.queue->estimatedPendingAudioDuration(), "~0s of audio pending");
    ASSERT_TRUE(f.queue->clearQueue());
    // 70 + 70 + x + y makes 142 words if each of the three separators counts.
    f.add(words(70) + QString::fromUtf8("\u2028") + words(70) +
          QString::fromUtf8("\u0085x\u3000y"));
    EXPECT_EQ(f.queue->estimatedPendingAudioDuration(), "~59s of audio pending");
    // The 143rd word, in a block of its own. The minute is reached only if the separators above
    // all counted and the blocks are added up before rounding: 59.64 + 0.42 = 60.06, while 59 + 0
    // would stay below.
    f.add("z");
    EXPECT_EQ(f.queue->estimatedPendingAudioDuration(), "~1m 0s of audio pending");
}

TEST(BatchQueueState, countsAndFlagsFollowTheStatuses)
{
    QueueFixture f;
    f.bridge->replies["two"].failure = QStringLiteral("The server said no.");
    f.bridge->replies["three"].wait = true;
    f.add("one");
    f.add("two");
    f.add("three");
    const QUuid four = f.add("four");
    f.runner->generateAll();
    // By now "one" and "two" are done and "three" is held, which gives one block in each status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    EXPECT_EQ(f.statuses(),
              (std::vector{TextBlock::Status::completed, TextBlock::Status::failed,
                           TextBlock::Status::generating, TextBlock::Status::pending}));
    EXPECT_EQ(f.queue->completedCount(), 1);
    EXPECT_EQ(f.queue->failedCount(), 1);
    // The generating block and the pending one; completed and failed blocks do not count.
    EXPECT_EQ(f.queue->queueBadgeCount(), 2);
    EXPECT_TRUE(f.queue->hasPendingBlocks());
    // Set before the release, or "four" could finish before its state is looked at.
    f.bridge->replies["four"].wait = true;
    f.bridge->release();
    // The block id is checked too, since a waiting count of 1 alone could still belong to "three".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.runner->currentBlockId() == four && f.bridge->waiting == 1; }, 5000));
    // Only a generating block is left: it counts for the badge, not as pending.
    EXPECT_EQ(f.queue->queueBadgeCount(), 1);
    EXPECT_FALSE(f.queue->hasPendingBlocks());
    EXPECT_TRUE(f.queue->hasFailedBlocks());
    EXPECT_TRUE(f.queue->hasCompletedBlocks());
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
}
