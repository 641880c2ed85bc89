#include "QueueFixture.h"

#include "foundation/AtomicFile.h"
#include "foundation/JsonBytesWriter.h"
#include "queue/QueueSnapshot.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;
using namespace quenla::test;

using Status = TextBlock::Status;

namespace {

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
    settings.voiceMatchStrength = 1e-7f;
    settings.pacing = 3.4028235e38f;
    settings.fadeOutLength = -0.0f;
    settings.activePreset = VoiceStylePreset::custom;
    settings.chatterboxSeed = std::numeric_limits<qint64>::max();
    settings.fishSeed = -9007199254740993;
    settings.qwen3TopK = 0;
    return request;
}

QueueSnapshotBlock snapshotBlock(Status status, SpeechGenerationRequest request)
{
    QueueSnapshotBlock block;
    block.id = QUuid::createUuid();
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
    EXPECT_EQ(fileBytes(f.queue->snapshotPath()), before) << "written before the turn ended";
    QCoreApplication::processEvents();
    const QueueSnapshot saved = QueueSnapshot::decode(fileBytes(f.queue->snapshotPath()));
    ASSERT_EQ(saved.blocks.size(), 2u);
    EXPECT_EQ(saved.blocks[0].errorMessage, "First.");
    EXPECT_EQ(saved.blocks[1].errorMessage, "Second.");

    // A save that fails is told once for the turn, not once for each change.
    const QString path = f.queue->snapshotPath();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + "/held"));
    for (int i = 0; i < 3; ++i) {
        f.queue->setBlockStatus(a, Status::failed, QStringLiteral("Change %1.").arg(i));
        f.queue->saveSoon();
    }
    QCoreApplication::processEvents();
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
        f.queue->setBlockStatus(id, Status::generating);
        f.queue->saveSoon();
        QCoreApplication::processEvents();
        EXPECT_EQ(fileBytes(path), saved);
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
    twins.blocks[1].id = twins.blocks[0].id;
    QDir().mkpath(QueueFixture::folder());
    writeJsonAtomically(QueueFixture::folder() + "/queue.json", toJson(twins));
    QueueFixture f;
    ASSERT_EQ(f.queue->blocks().size(), 2u);
    f.add("three");
    const QueueSnapshot saved = QueueSnapshot::decode(fileBytes(f.queue->snapshotPath()));
    ASSERT_EQ(saved.blocks.size(), 3u);
    EXPECT_EQ(saved.blocks[0].text, "one");
    EXPECT_EQ(saved.blocks[1].text, "two");
}
