/*
 * Checks how the block queue survives on disk: the list in queue.json and a WAV file beside it for
 * a generated result. Making a QueueFixture restores what lies in QueueFixture::folder(), so the
 * restore tests prepare that folder first and then look at the blocks, statuses and
 * persistenceError() of the new fixture. A restart is played by destroying one fixture and making
 * a second over the same folder. The helpers build stored blocks as plain JSON without going
 * through the queue, so a test can leave out keys or put odd values in them.
 */
#include "QueueFixture.h"

#include "audio/AudioDecoder.h"
#include "queue/QueueAudioFiles.h"
#include "queue/QueueSnapshot.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

using Status = TextBlock::Status;

namespace {

// The text restore puts on a completed block whose audio it does not take. It is the same for
// every cause tested below, from an absent entry to a link, and is compared word for word.
const QString kMissing = QStringLiteral("The generated queue audio is missing. Retry this item.");

// Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison with the expected content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folder too, so a test can write before a fixture exists. A failed ASSERT leaves
// just this helper: the failure is recorded, but the calling test runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Uses the application's own toJson, so stored requests have the form the queue writes; the first
// test also compares a saved request with it.
QJsonObject requestJson(const QString &text)
{
    return toJson(QueueFixture::request(text)).toObject();
}

// Holds the four keys common to the stored blocks here. A result or an errorMessage is added by
// the caller where the case needs one.
QJsonObject storedBlock(const QUuid &id, const QString &status, const QString &text = "words")
{
    QJsonObject block;
    block["id"] = uuidText(id);
    block["text"] = text;
    block["request"] = requestJson(text);
    block["status"] = status;
    return block;
}

// The name goes in as given, with no check that it belongs to a block, which lets a test store a
// path that leads out of the folder.
QJsonObject resultEntry(const QString &name, int rate = 24000)
{
    QJsonObject result;
    result["audioFilename"] = name;
    result["sampleRate"] = rate;
    result["modelID"] = "standin";
    result["modelName"] = "Stand-in Speech";
    result["voiceLabel"] = "Calm";
    return result;
}

// Must run before the QueueFixture is made, since the file is read while the fixture is being
// constructed.
void writeSnapshot(const QJsonArray &blocks)
{
    QJsonObject root;
    root["blocks"] = blocks;
    writeBytes(QueueFixture::folder() + "/queue.json", QJsonDocument(root).toJson());
}

// A WAV made by sox: `effects` after the output, e.g. {"synth", "1.0", "sine", "440"}.
void soxWav(const QString &path, int rate, int channels, const QStringList &effects)
{
    // sox does not create folders, and the queue folder may not exist before the first fixture.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // "-n" stands for no input file, so the samples come from the effects alone. 16 bits matches
    // the sample size of the result files.
    QStringList arguments = {
        "-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", path};
    runTool("sox", arguments + effects);
}

} // namespace

TEST(BatchQueueSnapshot, writesTheObjectFormWithResultsOnlyWhereTheFileExists)
{
    QueueFixture f;
    // Clearing an empty queue still saves, which gives a known starting file: the compact object
    // form with an empty list.
    f.queue->clearQueue();
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), QByteArray(R"({"blocks":[]})"));
    f.bridge->replies["failing"].failure = QStringLiteral("Broken.");
    // The run goes on after a failed block and each block records its own outcome, so one save
    // shows a result entry and an error message side by side.
    const QUuid done = f.add("done");
    const QUuid failing = f.add("failing");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());

    const QJsonObject root = QJsonDocument::fromJson(fileBytes(f.queue->snapshotPath())).object();
    const QJsonArray blocks = root["blocks"].toArray();
    ASSERT_EQ(blocks.size(), 2);
    const QJsonObject first = blocks[0].toObject();
    EXPECT_EQ(first["id"].toString(), uuidText(done));
    EXPECT_EQ(first["status"].toString(), "completed");
    EXPECT_EQ(first["request"].toObject(), requestJson("done"));
    const QJsonObject result = first["result"].toObject();
    EXPECT_EQ(result["audioFilename"].toString(), "result-" + uuidText(done) + ".wav");
    EXPECT_EQ(result["sampleRate"].toInt(), 24000);
    EXPECT_EQ(result["modelName"].toString(), "Stand-in Speech");
    // Optional values that are not set are left out of the object altogether, not written as null.
    EXPECT_FALSE(result.contains("referenceProfileID"));
    EXPECT_FALSE(first.contains("errorMessage"));
    const QJsonObject second = blocks[1].toObject();
    EXPECT_EQ(second["errorMessage"].toString(), "Broken.");
    EXPECT_FALSE(second.contains("result"));
    Q_UNUSED(failing);

    // Its result file gone before the next save: the entry goes too.
    QFile::remove(QueueFixture::resultPath(done));
    // Adding a block saves the whole list, so the entry of the first block is worked out anew
    // although that block was not changed.
    f.add("more");
    const QJsonObject again = QJsonDocument::fromJson(fileBytes(f.queue->snapshotPath()))
                                  .object()["blocks"]
                                  .toArray()[0]
                                  .toObject();
    EXPECT_FALSE(again.contains("result"));
}

TEST(BatchQueueSnapshot, aRestartBringsTheQueueBackWithItsAudio)
{
    // Declared outside the inner scope because the first fixture has to be destroyed before the
    // second one reads the same folder. The copied blocks keep the samples for the comparison.
    std::vector<TextBlock> before;
    {
        QueueFixture f;
        f.bridge->replies["stereo?"].seconds = 0.5;
        f.bridge->replies["stopped"].wait = true;
        f.add("kept");
        f.add("stopped");
        f.runner->generateAll();
        // One waiting reply means that "kept" is finished and "stopped" is under way, as the
        // blocks are generated in list order. That is the moment at which the program is left.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
        // Quit while the second block generates: the file holds it as pending.
        const QJsonArray stored = QJsonDocument::fromJson(fileBytes(f.queue->snapshotPath()))
                                      .object()["blocks"]
                                      .toArray();
        EXPECT_EQ(stored[1].toObject()["status"].toString(), "pending");
        before = f.queue->blocks();
    }
    QueueFixture f;
    ASSERT_EQ(f.queue->blocks().size(), 2u);
    const TextBlock &kept = f.queue->blocks()[0];
    EXPECT_EQ(kept.id, before[0].id);
    EXPECT_EQ(kept.status, Status::completed);
    ASSERT_TRUE(kept.generatedResult);
    EXPECT_EQ(kept.generatedResult->sampleRate, 24000);
    EXPECT_EQ(kept.generatedResult->modelName, "Stand-in Speech");
    // The size is asserted first, since the loop indexes both lists by the same i. Looking at
    // every 97th sample is enough to notice shifted or differently scaled audio.
    ASSERT_EQ(kept.generatedResult->samples.size(), before[0].generatedResult->samples.size());
    // 16-bit on disk: equal within one step.
    for (size_t i = 0; i < kept.generatedResult->samples.size(); i += 97)
        ASSERT_NEAR(kept.generatedResult->samples[i], before[0].generatedResult->samples[i], 1e-4);
    EXPECT_EQ(f.queue->blocks()[1].status, Status::pending);
    // An interrupted block starts from nothing: no partial progress is carried over the restart.
    EXPECT_EQ(f.queue->blocks()[1].progress, 0);
    EXPECT_FALSE(f.queue->persistenceError());
    EXPECT_TRUE(f.notices.empty());
}

// Each block stands for one way in which a stored result can be right, wrong or odd. A bad result
// fails its own block and leaves the other twelve and the queue as a whole usable, so
// persistenceError() stays unset.
TEST(BatchQueueSnapshot, restoreTakesOnlyTheBlocksOwnRegularResultFile)
{
    const QString folder = QueueFixture::folder();
    const QUuid good = QUuid::createUuid(), missing = QUuid::createUuid(),
                climbing = QUuid::createUuid(), absolute = QUuid::createUuid(),
                pipe = QUuid::createUuid(), silentRate = QUuid::createUuid(),
                hugeRate = QUuid::createUuid(), stereo = QUuid::createUuid(),
                empty = QUuid::createUuid(), pendingWithAudio = QUuid::createUuid(),
                generating = QUuid::createUuid(), failed = QUuid::createUuid(),
                linked = QUuid::createUuid();
    auto resultName = [](const QUuid &id) { return "result-" + uuidText(id) + ".wav"; };
    soxWav(folder + "/" + resultName(good), 24000, 1, {"synth", "1.0", "sine", "440"});
    // A file outside the folder that a hand-edited name points at.
    const QString outside = currentEnvironment().home() + "/private.wav";
    soxWav(outside, 24000, 1, {"synth", "0.5", "sine", "300"});
    soxWav(folder + "/x.wav", 24000, 1, {"synth", "0.5", "sine", "300"});
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // name is the one the block should have, so the name check alone does not keep the pipe out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/" + resultName(pipe)).constData(), 0600), 0);
    soxWav(folder + "/" + resultName(silentRate), 24000, 1, {"synth", "0.2", "sine", "440"});
    soxWav(folder + "/" + resultName(hugeRate), 24000, 1, {"synth", "0.2", "sine", "440"});
    // A tone on the left, silence on the right: the average is half the left channel.
    soxWav(folder + "/" + resultName(stereo), 44100, 2,
           {"synth", "0.3", "sine", "440", "remix", "1", "0"});
    // Trimmed to no length: a valid WAV with a header and no samples. It has to count as present,
    // unlike a missing file.
    soxWav(folder + "/" + resultName(empty), 24000, 1, {"trim", "0", "0"});
    soxWav(folder + "/" + resultName(pendingWithAudio), 24000, 1, {"synth", "0.2", "sine", "440"});
    // The link carries the right name and leads to a playable WAV, so a check that follows links
    // would accept it. It must be refused because the entry itself is not a regular file.
    ASSERT_TRUE(QFile::link(outside, folder + "/" + resultName(linked)));

    auto completed = [&](const QUuid &id, const QJsonObject &result) {
        QJsonObject block = storedBlock(id, "completed");
        block["result"] = result;
        return block;
    };
    // A result on a block that is not completed is legal: the block stays pending and keeps its
    // audio.
    QJsonObject pendingBlock = storedBlock(pendingWithAudio, "pending");
    pendingBlock["result"] = resultEntry(resultName(pendingWithAudio));
    QJsonObject failedBlock = storedBlock(failed, "failed");
    failedBlock["errorMessage"] = "It broke.";
    // Covers two rules at once. A stored "generating" comes back as pending, since no run is going
    // on after a start, and an unknown key is ignored instead of making the file unreadable.
    QJsonObject extra = storedBlock(generating, "generating");
    extra["addedByALaterVersion"] = QJsonArray{1, 2};
    // The rates 0 and 384001 sit in otherwise good entries with good files, so it is the stored
    // rate that gets those two blocks refused.
    writeSnapshot(
        {completed(good, resultEntry(resultName(good))), storedBlock(missing, "completed"),
         completed(climbing, resultEntry("../../private.wav")),
         completed(absolute, resultEntry(outside)), completed(pipe, resultEntry(resultName(pipe))),
         completed(silentRate, resultEntry(resultName(silentRate), 0)),
         completed(hugeRate, resultEntry(resultName(hugeRate), 384001)),
         completed(stereo, resultEntry(resultName(stereo), 44100)),
         completed(empty, resultEntry(resultName(empty))), pendingBlock, extra, failedBlock,
         completed(linked, resultEntry(resultName(linked)))});

    QElapsedTimer timer;
    // Started before the fixture because restoring happens in its constructor.
    timer.start();
    QueueFixture f;
    EXPECT_LT(timer.elapsed(), 10000) << "a pipe must not hold the start up";
    ASSERT_EQ(f.queue->blocks().size(), 13u);
    EXPECT_FALSE(f.queue->persistenceError());
    auto restored = [&](const QUuid &id) { return f.queue->block(id); };

    EXPECT_EQ(restored(good)->status, Status::completed);
    // One second at 24000 samples per second.
    EXPECT_EQ(restored(good)->generatedResult->samples.size(), 24000u);
    for (const QUuid &id : {missing, climbing, absolute, pipe, silentRate, hugeRate, linked}) {
        SCOPED_TRACE(uuidText(id).toStdString());
        EXPECT_EQ(restored(id)->status, Status::failed);
        EXPECT_EQ(restored(id)->errorMessage, kMissing);
        EXPECT_FALSE(restored(id)->generatedResult);
    }
    const auto &mixed = restored(stereo)->generatedResult;
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->sampleRate, 44100);
    // 0.3 seconds at 44100 frames per second is 13230: one sample per frame, so the two channels
    // have been mixed into one.
    ASSERT_EQ(mixed->samples.size(), 13230u);
    const DecodedAudio left = decodeAudioFile(folder + "/" + resultName(stereo));
    ASSERT_EQ(left.samples.size(), mixed->samples.size());
    // Two silent lists would also pass the comparison below, so the tone must first be shown to be
    // there.
    EXPECT_GT(rms(mixed->samples), 0.1);
    // With the right channel at 0 the average is (left + 0) / 2. The allowed 1e-4 is about three
    // steps of 16-bit audio, a step being 1/32768 or roughly 3e-5.
    for (size_t i = 0; i < mixed->samples.size(); i += 101)
        ASSERT_NEAR(mixed->samples[i], left.samples[i] / 2, 1e-4) << i;
    EXPECT_EQ(restored(empty)->status, Status::completed);
    EXPECT_TRUE(restored(empty)->generatedResult->samples.empty());
    EXPECT_EQ(restored(pendingWithAudio)->status, Status::pending);
    EXPECT_TRUE(restored(pendingWithAudio)->generatedResult);
    EXPECT_EQ(restored(generating)->status, Status::pending);
    EXPECT_EQ(restored(failed)->errorMessage, "It broke.");
    // Nothing outside the folder was read or touched.
    EXPECT_TRUE(QFile::exists(outside));
}

// One malformed block makes the whole file unreadable: the valid block in front of it is not
// restored either. The file is then copied or moved to a new name and the user is told where, and
// result files are not cleaned up although no block refers to them any longer.
TEST(BatchQueueSnapshot, anUnreadableFileIsKeptAsideAndItsAudioLeftInPlace)
{
    const QUuid id = QUuid::createUuid();
    const QString wav = QueueFixture::folder() + "/result-" + uuidText(id) + ".wav";
    const std::vector<std::pair<const char *, std::function<QJsonObject()>>> cases = {
        {"an unknown status", [&] { return storedBlock(id, "archived"); }},
        {"a missing text",
         [&] {
             QJsonObject block = storedBlock(id, "pending");
             block.remove("text");
             return block;
         }},
        {"a number as id",
         [&] {
             QJsonObject block = storedBlock(id, "pending");
             block["id"] = 42;
             return block;
         }},
        {"a result without its rate",
         [&] {
             QJsonObject block = storedBlock(id, "completed");
             QJsonObject result = resultEntry("result-" + uuidText(id) + ".wav");
             result.remove("sampleRate");
             block["result"] = result;
             return block;
         }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from an empty place; otherwise the file kept aside by the case before
        // would be counted as well.
        QDir(QueueFixture::folder()).removeRecursively();
        soxWav(wav, 24000, 1, {"synth", "0.2", "sine", "440"});
        writeSnapshot({storedBlock(QUuid::createUuid(), "pending"), make()});
        const QByteArray original = fileBytes(QueueFixture::folder() + "/queue.json");
        const QByteArray audio = fileBytes(wav);

        // Made inside the loop, so each case restores anew and its fixture is gone before the next
        // case removes the folder.
        QueueFixture f;
        EXPECT_TRUE(f.queue->blocks().empty());
        ASSERT_TRUE(f.queue->persistenceError());
        const QString message = *f.queue->persistenceError();
        EXPECT_TRUE(message.startsWith("Queue could not be restored: ")) << message.toStdString();
        const QStringList aside =
            QDir(QueueFixture::folder()).entryList({"queue.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(message.endsWith(" The file was kept as " + QueueFixture::folder() + "/" +
                                     aside[0] + "."))
            << message.toStdString();
        EXPECT_EQ(fileBytes(QueueFixture::folder() + "/" + aside[0]), original);
        EXPECT_EQ(fileBytes(wav), audio);

        // The first save replaces the file with the queue of now; the copy stays.
        f.add("fresh");
        EXPECT_FALSE(f.queue->persistenceError());
        EXPECT_EQ(fileBytes(QueueFixture::folder() + "/" + aside[0]), original);
    }
}

// The root of this file is an array, not an object with "blocks". Restoring accepts both forms,
// and the next save writes the object form.
TEST(BatchQueueSnapshot, theEarlierBareListIsReadAndRewrittenInTheObjectForm)
{
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    QJsonObject failedBlock = storedBlock(second, "failed", "two");
    failedBlock["errorMessage"] = "Earlier failure.";
    writeBytes(
        QueueFixture::folder() + "/queue.json",
        QJsonDocument(QJsonArray{storedBlock(first, "pending", "one"), failedBlock}).toJson());
    QueueFixture f;
    ASSERT_EQ(f.queue->blocks().size(), 2u);
    EXPECT_EQ(f.queue->blocks()[0].id, first);
    EXPECT_EQ(f.queue->blocks()[1].errorMessage, "Earlier failure.");
    f.add("three");
    // If the file were still a bare list, object() would be empty and the size below 0 instead of
    // 3.
    const QJsonValue saved =
        QJsonDocument::fromJson(fileBytes(f.queue->snapshotPath())).object()["blocks"];
    EXPECT_EQ(saved.toArray().size(), 3);
}

TEST(BatchQueueSnapshot, aQueueFolderThatCannotBeMadeIsReportedAndNoFolderIsNoMessage)
{
    {
        QueueFixture f;
        EXPECT_TRUE(QFileInfo(QueueFixture::folder()).isDir());
        EXPECT_FALSE(f.queue->persistenceError());
    }
    QDir(QueueFixture::folder()).removeRecursively();
    // A plain file at the folder's path keeps the folder from being created, so restoring fails at
    // the start and each later save fails too.
    writeBytes(QueueFixture::folder(), "a file where the folder belongs");
    QueueFixture f;
    ASSERT_TRUE(f.queue->persistenceError());
    EXPECT_TRUE(f.queue->persistenceError()->startsWith("Queue could not be restored: "));
    // The same obstacle now stops the save: the block is refused, and the message about restoring
    // gives way to one about saving.
    EXPECT_FALSE(f.queue->addBlock("x", QueueFixture::request("x")));
    EXPECT_TRUE(f.queue->persistenceError()->startsWith("Queue could not be saved: "));
}

TEST(BatchQueueSnapshot, aResultFileIsReplacedWholeAndLeavesNoTemporaryFile)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = QueueFixture::folder();
    SpeechGenerationResult result;
    result.sampleRate = 24000;
    // The first file is much longer than the second, 30000 samples against 100, so any part of it
    // left behind would show in the size.
    result.samples.assign(30000, 0.25f);
    QueueAudioFiles::writeResult(result, id, folder);
    result.samples.assign(100, -0.5f);
    QueueAudioFiles::writeResult(result, id, folder);
    const QString path = folder + "/" + QueueAudioFiles::resultFileName(id);
    // 44 bytes of WAV header and 100 samples of 2 bytes each.
    EXPECT_EQ(QFileInfo(path).size(), 44 + 200);
    EXPECT_EQ(QueueAudioFiles::readSamples(path).size(), 100u);

    // A rate of 0 is refused with an exception, and the good file of the write before must come
    // through unchanged.
    result.sampleRate = 0;
    EXPECT_THROW(QueueAudioFiles::writeResult(result, id, folder), std::exception);
    EXPECT_EQ(QFileInfo(path).size(), 44 + 200);
    // Names with a leading dot are looked for because an unfinished write would leave such a file.
    // QDir lists them only when Hidden is given.
    EXPECT_TRUE(QDir(folder)
                    .entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot)
                    .filter(QRegularExpression("^\\."))
                    .isEmpty());
}

TEST(BatchQueueSnapshot, leftoverMixFilesOfThisUserGoAtStartUp)
{
    const QString temporary = QDir::tempPath();
    const QString mix = temporary + "/quenla_queue_" + uuidText(QUuid::createUuid()) + ".wav";
    // QUuid::toString writes lower-case digits. The same pattern with uuidText is removed and this
    // one is kept, so the match depends on the exact spelling of the id.
    const QString lower =
        temporary + "/quenla_queue_" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    const QString other = temporary + "/quenla_queue_mix.wav";
    // A directory with a fully matching name, which has to stay because only files are removed.
    const QString folder = temporary + "/quenla_queue_" + uuidText(QUuid::createUuid()) + ".wav";
    for (const QString &path : {mix, lower, other})
        writeBytes(path, "RIFF");
    ASSERT_TRUE(QDir().mkpath(folder));
    // This run began after they were written.
    EXPECT_EQ(BatchQueuePlayer::removeLeftoverMixFiles(QDateTime::currentDateTime().addSecs(60)),
              1);
    EXPECT_FALSE(QFile::exists(mix));
    EXPECT_TRUE(QFile::exists(lower));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A mix written since this run began is this run's own, which another window's queue may be
    // playing or exporting.
    const QString mine = temporary + "/quenla_queue_" + uuidText(QUuid::createUuid()) + ".wav";
    writeBytes(mine, "RIFF");
    EXPECT_EQ(BatchQueuePlayer::removeLeftoverMixFiles(QDateTime::currentDateTime().addSecs(-60)),
              0);
    EXPECT_TRUE(QFile::exists(mine));
    for (const QString &path : {lower, other, mine})
        QFile::remove(path);
    QDir().rmdir(folder);
}
