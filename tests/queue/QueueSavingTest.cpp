/*
 * Checks how the queue is stored in queue.json: which bytes are written, when, and what happens if
 * writing fails or others alter the files. The yardstick is the tree encoder, whose output the
 * faster writer must match byte for byte. Saves come in two kinds, saveSnapshot() at once and
 * saveSoon() at the end of the event loop's turn, so tests of the latter call processEvents() or
 * close the queue before reading the file. A last test mixes random changes and compares after
 * each one.
 */
#include "QueueFixture.h"

#include "foundation/AtomicFile.h"
#include "foundation/JsonBytesWriter.h"
#include "queue/QueueAudioFiles.h"
#include "queue/QueueSnapshot.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quenla;
using namespace quenla::test;

using Status = TextBlock::Status;

namespace {

// A file that cannot be opened reads as empty, so a missing one shows up as a mismatch or a failed
// decode in the caller.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fastBytes(const QueueSnapshot &snapshot)
{
    JsonBytesWriter writer(JsonFormat::Compact);
    writeJson(writer, snapshot);
    return writer.finish();
}

// A request with every optional field set, odd floats and seeds beyond a double's integers.
SpeechGenerationRequest fullRequest()
{
    SpeechGenerationRequest request;
    // The text covers what JSON must escape, what it may leave alone, and characters outside
    // ASCII. The space after \x01 matters: the "e" of "end" is a hex digit and would otherwise
    // become part of the escape.
    request.text = QString::fromUtf8("Quote \" slash / back \\ tab \t line \n é 日本 \x01 end");
    request.modelID = QStringLiteral("standin");
    request.voiceID = QStringLiteral("calm");
    request.referenceProfileID = QUuid::createUuid();
    request.temporaryReferenceAudioPath = QStringLiteral("/tmp/a sample.wav");
    request.temporaryReferenceTranscript = QStringLiteral("What the sample says.");
    request.temporaryReferenceName = QStringLiteral("Sample");
    request.language = SpeechLanguage::englishUS;
    request.styleInstruction = QStringLiteral("warm");
    request.voiceDesignPrompt = QStringLiteral("a low voice");
    request.omniVoiceLanguageCode = QStringLiteral("en");
    VoiceSettings &settings = request.voiceSettings;
    settings.emotionEnergy = 0.7f;
    // These floats test number formatting: one small enough for an exponent, the largest finite
    // float, and a negative zero whose sign must be treated alike by both writers.
    settings.voiceMatchStrength = 1e-7f;
    settings.pacing = 3.4028235e38f;
    settings.fadeOutLength = -0.0f;
    settings.activePreset = VoiceStylePreset::custom;
    // Neither seed survives a trip through a double. The second is -(2^53 + 1), which would come
    // back as -9007199254740992.
    settings.chatterboxSeed = std::numeric_limits<qint64>::max();
    settings.fishSeed = -9007199254740993;
    // Zero is a value that was set, not an absent one, so the field still has to be written.
    settings.qwen3TopK = 0;
    return request;
}

QueueSnapshotBlock snapshotBlock(Status status, SpeechGenerationRequest request)
{
    QueueSnapshotBlock block;
    block.id = QUuid::createUuid();
    // The text is copied before the request is moved from on the next line; the other way round it
    // could be empty.
    block.text = request.text;
    block.request = std::move(request);
    block.status = status;
    return block;
}

} // namespace

TEST(BatchQueueSaving, theFastWriterWritesTheTreeEncodersBytes)
{
    QueueSnapshotBlock failed = snapshotBlock(Status::failed, QueueFixture::request("plain"));
    failed.errorMessage = QStringLiteral("It broke: \"badly\".");
    QueueSnapshotBlock done = snapshotBlock(Status::completed, fullRequest());
    done.result = QueueSnapshotResult{"result-X.wav",    44100,  "standin",
                                      "Stand-in Speech", "Calm", QUuid::createUuid()};
    // The same block with and without the profile id shows that both writers treat the absent
    // optional alike.
    QueueSnapshotBlock doneWithoutProfile = done;
    doneWithoutProfile.result->referenceProfileID.reset();
    const std::vector<std::pair<const char *, QueueSnapshot>> cases = {
        {"an empty queue", {}},
        {"a pending block with the least", {{snapshotBlock(Status::pending, {})}}},
        {"every status and every optional field",
         {{failed, done, doneWithoutProfile,
           snapshotBlock(Status::generating, QueueFixture::request("now"))}}},
    };
    for (const auto &[name, snapshot] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fastBytes(snapshot).toStdString(), encodeJsonTreeData(snapshot).toStdString());
    }

    QueueSnapshotBlock broken = snapshotBlock(Status::pending, QueueFixture::request("nan"));
    // JSON has no form for NaN, so the writer must throw instead of producing a file that cannot
    // be read back.
    broken.request.voiceSettings.pacing = std::nanf("");
    EXPECT_THROW(fastBytes(QueueSnapshot{{broken}}), JsonEncodeError);
}

TEST(BatchQueueSaving, theChangesOfOneTurnAreOneSaveThatTheFileHasWhenTheTurnEnds)
{
    QueueFixture f;
    const QUuid a = f.add("a");
    const QUuid b = f.add("b");
    const QByteArray before = fileBytes(f.queue->snapshotPath());
    f.queue->setBlockStatus(a, Status::failed, QStringLiteral("First."));
    f.queue->saveSoon();
    f.queue->setBlockStatus(b, Status::failed, QStringLiteral("Second."));
    f.queue->saveSoon();
    // Nothing has reached the disk yet although saveSoon() was called twice: the write waits for
    // the event loop.
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), before) << "written before the turn ended";
    QCoreApplication::processEvents();
    const QueueSnapshot saved = QueueSnapshot::decode(fileBytes(f.queue->snapshotPath()));
    ASSERT_EQ(saved.blocks.size(), 2u);
    EXPECT_EQ(saved.blocks[0].errorMessage, "First.");
    EXPECT_EQ(saved.blocks[1].errorMessage, "Second.");

    // A save that fails is told once for the turn, not once for each change.
    const QString path = f.queue->snapshotPath();
    QFile::remove(path);
    // A non-empty directory now stands at the path of queue.json, and a file cannot be put in its
    // place, so every save fails until it is removed.
    ASSERT_TRUE(QDir().mkpath(path + "/held"));
    for (int i = 0; i < 3; ++i) {
        f.queue->setBlockStatus(a, Status::failed, QStringLiteral("Change %1.").arg(i));
        f.queue->saveSoon();
    }
    QCoreApplication::processEvents();
    // Three changes and three saveSoon() calls end in one attempt and therefore one notice.
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_TRUE(f.notices[0].message.startsWith("Queue could not be saved: "));
    EXPECT_TRUE(f.queue->persistenceError());
    QDir(path).removeRecursively();
}

TEST(BatchQueueSaving, aQueueEndedRightAfterAChangeLeavesItOnDisk)
{
    QueueFixture f;
    const QUuid id = f.add("last words");
    f.queue->setBlockStatus(id, Status::failed, QStringLiteral("Stopped short."));
    f.queue->saveSoon();
    // No events are processed in between, so the pending save can only be written by the closing
    // of the queue itself.
    f.closeQueue();
    const QueueSnapshot saved =
        QueueSnapshot::decode(fileBytes(QueueFixture::folder() + "/queue.json"));
    ASSERT_EQ(saved.blocks.size(), 1u);
    EXPECT_EQ(saved.blocks[0].status, Status::failed);
    EXPECT_EQ(saved.blocks[0].errorMessage, "Stopped short.");
}

TEST(BatchQueueSaving, aSaveOfTheSameBytesStillRestoresAFileSomeoneElseChanged)
{
    QueueFixture f;
    const QUuid id = f.add("kept");
    const QString path = f.queue->snapshotPath();
    const QByteArray saved = fileBytes(path);
    // A generating block is stored as pending: the save's bytes are those on disk.
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"the file deleted", [&] { QFile::remove(path); }},
        {"the file overwritten",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(R"({"blocks":[]})");
         }},
    };
    for (const auto &[name, tamper] : cases) {
        SCOPED_TRACE(name);
        tamper();
        // The status changes in memory but the bytes to store do not. A save that compared them
        // only with what it last wrote would take the file for current and leave the damage.
        f.queue->setBlockStatus(id, Status::generating);
        f.queue->saveSoon();
        QCoreApplication::processEvents();
        EXPECT_EQ(fileBytes(path), saved);
        // Back to pending, so that the next case again begins with a real change of status.
        f.queue->setBlockStatus(id, Status::pending);
    }
}

TEST(BatchQueueSaving, anEditWhoseSaveFailedIsNotWrittenByALaterSave)
{
    QueueFixture f;
    const QUuid id = f.add("original");
    const QString path = f.queue->snapshotPath();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + "/held"));
    // With the directory in the way the save fails and updateBlock() returns false. The edit must
    // then be undone in memory as well, or the save made by the next add() would carry it to disk.
    EXPECT_FALSE(f.queue->updateBlock(id, "changed", QueueFixture::request("changed")));
    QDir(path).removeRecursively();
    f.add("another");
    const QueueSnapshot saved = QueueSnapshot::decode(fileBytes(path));
    ASSERT_EQ(saved.blocks.size(), 2u);
    EXPECT_EQ(saved.blocks[0].text, "original");
    EXPECT_EQ(saved.blocks[0].request.text, "original");
}

TEST(BatchQueueSaving, twoStoredBlocksOfOneIdAreBothWrittenAsTheyAre)
{
    QueueSnapshot twins;
    twins.blocks = {snapshotBlock(Status::pending, QueueFixture::request("one")),
                    snapshotBlock(Status::pending, QueueFixture::request("two"))};
    // Both blocks now share one id but differ in text. Stored texts kept by id alone would write
    // one of them twice.
    twins.blocks[1].id = twins.blocks[0].id;
    QDir().mkpath(QueueFixture::folder());
    // The file has to exist before the fixture is made, because the queue loads it on
    // construction.
    writeJsonAtomically(QueueFixture::folder() + "/queue.json", toJson(twins));
    QueueFixture f;
    ASSERT_EQ(f.queue->blocks().size(), 2u);
    // Adding a block causes a save, which writes the twins again along with the new one.
    f.add("three");
    const QueueSnapshot saved = QueueSnapshot::decode(fileBytes(f.queue->snapshotPath()));
    ASSERT_EQ(saved.blocks.size(), 3u);
    EXPECT_EQ(saved.blocks[0].text, "one");
    EXPECT_EQ(saved.blocks[1].text, "two");
}

namespace {

// What the tree encoder writes for the queue as it is and the folder as it is at this moment.
QByteArray treeBytesOf(const std::vector<TextBlock> &blocks)
{
    QueueSnapshot snapshot;
    // The folder is asked anew for each block that has a result. QFileInfo::exists() follows
    // links, so a link to nothing counts as no file.
    for (const TextBlock &block : blocks)
        snapshot.blocks.push_back(storedBlock(
            block, block.generatedResult && QFileInfo::exists(QueueFixture::resultPath(block.id))));
    return encodeJsonTreeData(snapshot);
}

} // namespace

// Whatever mix of changes the queue goes through, and whatever happens to its result files behind
// its back, the kept texts and the followed folder never show: each save writes what the tree
// encoder writes of the queue and the folder at that moment.
TEST(BatchQueueSaving, afterRandomChangesEachSaveIsWhatTheTreeEncoderWritesOfTheQueueNow)
{
    QueueFixture f;
    for (int i = 0; i < 6; ++i)
        f.add(QStringLiteral("line %1").arg(i));
    auto result = std::make_shared<SpeechGenerationResult>();
    // 240 samples at 24000 Hz are a hundredth of a second, which keeps the many file writes below
    // short.
    result->samples.assign(240, 0.25f);
    result->sampleRate = 24000;
    result->modelID = QStringLiteral("standin");
    result->modelName = QStringLiteral("Stand-in Speech");
    result->voiceLabel = QStringLiteral("Calm");
    // A copy that differs only in having a profile id, so completed blocks are stored both with
    // and without that field.
    auto profiled = std::make_shared<SpeechGenerationResult>(*result);
    profiled->referenceProfileID = QUuid::createUuid();
    const QString missing = QueueFixture::folder() + QStringLiteral("/../nowhere.wav");

    // The seed is fixed, so a given build goes through the same changes on each run and a failing
    // step can be reached again.
    std::mt19937 random(76);
    // Gives 0 to n - 1; chance(2) is a coin toss.
    auto chance = [&](int n) { return int(random() % unsigned(n)); };
    const std::vector<Status> statuses = {Status::pending, Status::generating, Status::completed,
                                          Status::failed};
    for (int step = 0; step < 400; ++step) {
        const std::vector<TextBlock> &blocks = f.queue->blocks();
        // The id is copied, since "blocks" refers to the queue's own list and the changes below
        // may move or remove its entries. The list is never empty: removal needs more than three
        // blocks.
        const QUuid id = blocks[size_t(chance(int(blocks.size())))].id;
        const QString file = QueueFixture::resultPath(id);
        // 0 to 8, where 8 falls to the default branch.
        const int change = chance(9);
        switch (change) {
        case 0:
            f.queue->setBlockStatus(id, statuses[size_t(chance(4))],
                                    chance(2) ? std::optional(QStringLiteral("Step %1.").arg(step))
                                              : std::nullopt);
            break;
        case 1: {
            const auto &given = chance(2) ? result : profiled;
            // The file is written before the block is completed, so it is already there for any
            // save that follows.
            QueueAudioFiles::writeResult(*given, id, QueueFixture::folder());
            f.queue->completeBlock(id, given);
            break;
        }
        case 2: // gone behind the queue's back
            QFile::remove(file);
            break;
        case 3: // put back by someone else
            // Whatever stands at the name goes first, be it a file or a link left by an earlier
            // step.
            QFile::remove(file);
            QueueAudioFiles::writeResult(*result, id, QueueFixture::folder());
            break;
        case 4: // a link, to nothing or to a file
            // A link cannot be made over an existing name, so the old entry is removed first.
            QFile::remove(file);
            // queue.json serves merely as a file that exists, so the result counts as present; the
            // other target makes it count as absent.
            QFile::link(
                chance(2) ? missing : QueueFixture::folder() + QStringLiteral("/queue.json"), file);
            break;
        case 5:
            f.add(QStringLiteral("added at %1").arg(step));
            break;
        case 6:
            // At least three blocks always remain, for example four become three and three are
            // left alone.
            if (blocks.size() > 3) {
                EXPECT_TRUE(f.queue->removeBlocks({id}));
            }
            break;
        case 7:
            f.queue->updateBlock(id, QStringLiteral("edited at %1").arg(step),
                                 QueueFixture::request(QStringLiteral("edited")));
            break;
        default:
            f.queue->resetFailedBlocks();
            break;
        }
        // Half of the steps save at once and half by way of the event loop; both have to write the
        // same bytes.
        if (chance(2)) {
            EXPECT_TRUE(f.queue->saveSnapshot());
        } else {
            f.queue->saveSoon();
            QCoreApplication::processEvents();
        }
        // An ASSERT, because later steps build on this state and would only repeat the first
        // difference. The message gives the step and change at which it appeared.
        ASSERT_EQ(fileBytes(f.queue->snapshotPath()).toStdString(),
                  treeBytesOf(f.queue->blocks()).toStdString())
            << "after step " << step << ", change " << change;
    }
}
