/*
 * Runs project generation through the in-process Kokoro engine instead of the tone server.
 * KokoroRoad wires an engine, the speech manager, the project store and the generation service
 * together, and loads the model before a test starts. Depending on the test, the engine is a
 * recorder that answers with a tone, one that fails on chosen sentences, or the real one. The
 * tests follow the text into the engine, then check the takes on disk, the reported omissions and
 * errors, and finally the exported mix. The end-to-end test also needs the command line tools sox
 * and ffprobe.
 */
#include "projects/production/ProductionTestSupport.h"

#include "audio/AudioFileReader.h"
#include "engine/kokoro/KokoroBackend.h"
#include "support/SentenceFailingKokoro.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Uuid.h"
#include "projects/production/ProjectExportService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QUuid kHost = fixedUuid(1);
const QUuid kGuest = fixedUuid(2);

// The in-process Kokoro road with its engine replaced: records what it is asked to speak and
// answers with the tone server's tone.
class RecordingKokoro : public KokoroBackend {
public:
    // Both lists grow by one entry per call and share an index, so a single entry proves that the
    // text was sent in one piece.
    QStringList texts;
    QStringList voices;

    QString deviceName() const override { return QStringLiteral("stand-in"); }
    bool isModelAvailable() const override { return true; }
    void load() override {}
    // The strings are taken by value, so they live in the coroutine's own frame. The last argument
    // is ignored, and the tone's length depends only on the number of characters, with those
    // inside tags included.
    QCoro::Task<std::vector<float>> generate(QString text, QString voiceID, float) override
    {
        texts << text;
        voices << voiceID;
        co_return ToneServer::tone(text.size());
    }
};

// The order of the members matters. The service is built on references to the manager and the
// project store, and members are destroyed in reverse order, so it goes before them and the
// temporary folder goes last.
struct KokoroRoad {
    QTemporaryDir folder;
    std::shared_ptr<RecordingKokoro> kokoro = std::make_shared<RecordingKokoro>();
    std::unique_ptr<SpeechEngineManager> manager;
    std::unique_ptr<ProjectsService> projects;
    std::unique_ptr<ProjectGenerationService> service;
    QUuid projectID = QUuid::createUuid();

    // The stand-in engine, or the real one that the program runs.
    explicit KokoroRoad(bool builtInEngine = false, std::shared_ptr<KokoroBackend> other = nullptr)
    {
        SpeechEngineManager::Dependencies deps;
        // A given engine wins over the flag. With the flag set and no engine given, the dependency
        // stays unset and the manager supplies its own built-in engine.
        if (other)
            deps.kokoroBackend = std::move(other);
        else if (!builtInEngine)
            deps.kokoroBackend = kokoro;
        manager = std::make_unique<SpeechEngineManager>(DefaultsStore::standard(), std::move(deps));
        // As at launch: the built-in model is loaded, which publishes its voices.
        awaitTask(manager->prepareBundledModel());
        projects = std::make_unique<ProjectsService>(folder.filePath(QStringLiteral("Projects")));
        service = std::make_unique<ProjectGenerationService>(*manager, *projects);
    }
};

// A tool that cannot start, runs past 20 seconds or prints no valid JSON gives an empty object,
// which callers see as missing values.
QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"),
                   path});
    if (!ffprobe.waitForFinished(20000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

// The result of the wait is not checked; if sox is absent the text is empty and the caller's
// searches in it fail.
QString soxInfo(const QString &path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("--i"), path});
    sox.waitForFinished(20000);
    return QString::fromUtf8(sox.readAllStandardOutput());
}

} // namespace

TEST(ProjectGenerationKokoro, theWholeTextTagsIncludedGoesToKokoroInOneRequest)
{
    KokoroRoad road;
    const Script script =
        makeScript(QStringLiteral("Kokoro"),
                   {makeSpeaker(QStringLiteral("Host"), kHost, QStringLiteral("bm_george"))},
                   pillText(kHost) + QStringLiteral("Hi [long pause] there"));
    const Script result = awaitTask(road.service->generate(script, road.projectID));
    EXPECT_EQ(road.kokoro->texts, QStringList{QStringLiteral("Hi [long pause] there")});
    EXPECT_EQ(road.kokoro->voices, QStringList{QStringLiteral("bm_george")});
    ASSERT_EQ(result.timeline.clips.size(), 1u);
    // No silence of the pause tag was added: the take is the engine's tone alone.
    const TimelineClip::Take &take = result.timeline.clips.front().activeTake();
    AudioFileReader reader(
        QDir(road.projects->audioDirectory(road.projectID)).filePath(take.audioFilename));
    // "Hi [long pause] there" has 21 characters, so the tone has 21 * 1200 = 25200 frames. Had the
    // tag been turned into silence, the two words and the pause would give 7 * 1200 + 28800 =
    // 37200.
    EXPECT_EQ(reader.frameCount(), int64_t(ToneServer::tone(21).size()));
    EXPECT_EQ(reader.sampleRate(), 24000);
}

TEST(ProjectGenerationKokoro, aBlockThatLostASentenceKeepsItsClipAndIsNamedWithTheSentence)
{
    using Failing = test::SentenceFailingKokoro;
    KokoroRoad road(false, std::make_shared<Failing>());
    const Script script =
        makeScript(QStringLiteral("Interview"),
                   {makeSpeaker(QStringLiteral("Host"), kHost, QStringLiteral("af_heart")),
                    makeSpeaker(QStringLiteral("Guest"), kGuest, QStringLiteral("bm_george"))},
                   pillText(kHost) + QStringLiteral("Welcome to the show.") + pillText(kGuest) +
                       QString::fromLatin1(Failing::kText));
    const Script result = awaitTask(road.service->generate(script, road.projectID));
    ASSERT_EQ(result.timeline.clips.size(), 2u);
    // Blocks are numbered from 1 and the speaker's name follows. An omission does not fail the
    // run: both clips are still in the result.
    EXPECT_EQ(road.service->omissions(),
              QStringList{QStringLiteral("Block 2 (Guest): ") + Failing::omittedText()});
    // A take made again from the whole block says it too; one that loses nothing clears it.
    const TimelineClip again =
        awaitTask(road.service->regenerateClip(result.timeline.clips[1], result, road.projectID));
    EXPECT_EQ(again.takes.size(), 1u);
    // A single clip is regenerated outside a run over the script, so the message carries the
    // speaker without a block number.
    EXPECT_EQ(road.service->omissions(),
              QStringList{QStringLiteral("Guest: ") + Failing::omittedText()});
    // The list describes the latest run only. The first clip loses no sentence, so making it again
    // leaves the list empty instead of keeping Guest's entry.
    awaitTask(road.service->regenerateClip(result.timeline.clips[0], result, road.projectID));
    EXPECT_EQ(road.service->omissions(), QStringList());
}

TEST(ProjectGenerationKokoro, aFailedProjectGenerationIsNotTheCreateSpeechPagesError)
{
    // The Create Speech page shows the engine manager's last error as its banner: a project's
    // failure is the project editor's to show, and leaves that error as it was.
    using Failing = test::SentenceFailingKokoro;
    KokoroRoad road(false, std::make_shared<Failing>());
    const Script script =
        makeScript(QStringLiteral("Broken"),
                   {makeSpeaker(QStringLiteral("Host"), kHost, QStringLiteral("af_heart"))},
                   pillText(kHost) + QString::fromLatin1(Failing::kFailing));
    // Stays empty if nothing is thrown, so the comparison below fails in that case as well.
    QString failure;
    try {
        awaitTask(road.service->generate(script, road.projectID));
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    EXPECT_EQ(failure, QStringLiteral("Failed to generate speech: No audio generated: ") +
                           QString::fromLatin1(Failing::kReason));
    // Must be checked before the direct call below, because that call sets the manager's last
    // error.
    EXPECT_EQ(road.manager->lastErrorMessage(), std::nullopt);
    // The same text from the composer's road is everyone's to see.
    SpeechGenerationRequest request;
    request.text = QString::fromLatin1(Failing::kFailing);
    request.modelID = QStringLiteral("kokoro");
    // The same failing text goes straight to the manager this time. It throws as before but also
    // records the message, and the wording is identical on both roads.
    EXPECT_THROW(awaitTask(road.manager->performGenerate(request)), std::exception);
    EXPECT_EQ(road.manager->lastErrorMessage(), failure);
}

// Two speakers through the real in-process Kokoro engine (espeak-ng), then the mix exported.
TEST(ProjectGenerationKokoro, twoSpeakersEndToEndOnTheBuiltInEngine)
{
    KokoroRoad road(true);
    ProjectGenerationService &service = *road.service;
    const Script script =
        makeScript(QStringLiteral("Interview"),
                   {makeSpeaker(QStringLiteral("Host"), kHost, QStringLiteral("af_heart")),
                    makeSpeaker(QStringLiteral("Guest"), kGuest, QStringLiteral("bm_george"))},
                   pillText(kHost) + QStringLiteral("Welcome to the show.") + pillText(kGuest) +
                       QStringLiteral("Thank you for having me."));
    const Script result = awaitTask(service.generate(script, road.projectID));
    ASSERT_EQ(result.timeline.clips.size(), 2u);
    const QDir audio(road.projects->audioDirectory(road.projectID));
    // Real speech has no length known beforehand, so the expected starts are built up from the
    // takes themselves: each clip begins 0.2 s after the previous take ends.
    double expectedStart = 0;
    QStringList takeNames;
    for (size_t i = 0; i < result.timeline.clips.size(); ++i) {
        const TimelineClip &clip = result.timeline.clips[i];
        EXPECT_EQ(clip.speakerID, std::optional<QUuid>(i == 0 ? kHost : kGuest));
        EXPECT_NEAR(clip.startTime, expectedStart, 1e-9);
        const TimelineClip::Take &take = clip.activeTake();
        EXPECT_EQ(take.audioFilename, uuidText(take.id) + QStringLiteral(".wav"));
        takeNames << take.audioFilename;
        const QString path = audio.filePath(take.audioFilename);
        const QString info = soxInfo(path);
        // sox pads its labels to a fixed width, so the spaces before the colon are part of the
        // match.
        EXPECT_TRUE(info.contains(QStringLiteral("Channels       : 1"))) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Sample Rate    : 24000"))) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Precision      : 16-bit"))) << info.toStdString();
        AudioFileReader reader(path);
        const double seconds = double(reader.frameCount()) / reader.sampleRate();
        // Compares the stored duration with the frames actually in the file, since the layout of
        // the timeline relies on the stored one.
        EXPECT_NEAR(take.durationSeconds, seconds, 1e-3);
        // Spoken words, not silence: a short sentence lasts about a second or two.
        EXPECT_GT(seconds, 0.5);
        EXPECT_LT(seconds, 6.0);
        std::vector<float> samples(size_t(reader.frameCount()));
        reader.readMono(int64_t(samples.size()), samples.data());
        // A file of the right length could still be silent, so the loudest sample must exceed 5%
        // of full scale.
        float peak = 0;
        for (float s : samples)
            peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.05f);
        expectedStart = clip.startTime + take.durationSeconds + 0.2;
    }
    QStringList files = audio.entryList(QDir::Files);
    files.sort();
    takeNames.sort();
    // Equality in both directions: each take has its file, and the run left no extra files behind.
    EXPECT_EQ(files, takeNames);

    // The mix of both voices as the user exports it.
    ProjectExportService exporter(*road.projects);
    const QString wav = road.folder.filePath(QStringLiteral("interview.wav"));
    const QString m4a = road.folder.filePath(QStringLiteral("interview.m4a"));
    awaitTask(
        exporter.exportTimeline(result, road.projectID, ProjectExportService::Format::wav, wav));
    awaitTask(
        exporter.exportTimeline(result, road.projectID, ProjectExportService::Format::m4a, m4a));
    // The loop added a gap after the last clip too. The mix ends with the last take, so that 0.2 s
    // is taken off again.
    const double mixSeconds = expectedStart - 0.2;
    const QJsonObject wavInfo = probe(wav);
    // Stops here when ffprobe gave nothing, so a missing tool is not reported as a series of wrong
    // values.
    ASSERT_FALSE(wavInfo.isEmpty());
    const QJsonObject wavStream = wavInfo.value("streams").toArray().at(0).toObject();
    // The takes are 16-bit files, but the exported WAV holds 32-bit float samples at the same rate
    // of 24000.
    EXPECT_EQ(wavStream.value("codec_name").toString(), QStringLiteral("pcm_f32le"));
    EXPECT_EQ(wavStream.value("channels").toInt(), 1);
    EXPECT_EQ(wavStream.value("sample_rate").toString(), QStringLiteral("24000"));
    EXPECT_NEAR(wavInfo.value("format").toObject().value("duration").toString().toDouble(),
                mixSeconds, 0.01);
    const QJsonObject m4aInfo = probe(m4a);
    const QJsonObject m4aStream = m4aInfo.value("streams").toArray().at(0).toObject();
    EXPECT_EQ(m4aStream.value("codec_name").toString(), QStringLiteral("aac"));
    EXPECT_EQ(m4aStream.value("channels").toInt(), 1);
    // The tolerance is wider than for WAV because AAC is coded in whole frames. A frame of 1024
    // samples at 24000 per second lasts about 0.043 s, just under the 0.05 allowed.
    EXPECT_NEAR(m4aInfo.value("format").toObject().value("duration").toString().toDouble(),
                mixSeconds, 0.05);
}
