/*
 * Exports generated scripts to real files and checks the results with ffprobe, ffmpeg and sox,
 * which must be installed. It covers the mix as WAV and M4A, the transcript and marker texts, and
 * the folder of separate clips. A recurring rule is that a destination changes only when the whole
 * export has succeeded, and that a folder with files other than exported clips is never replaced.
 * Most tests generate the same three-segment script first, export it through the fixture, and then
 * look at the destination and at possible temporary leftovers.
 */
#include "projects/production/ProductionTestSupport.h"
#include "projects/production/ProjectExportService.h"

#include "timeline/TimelineRenderer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QUuid kHost = fixedUuid(1);
using Format = ProjectExportService::Format;

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// stopping the test.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves just this function, which must return void for it; the calling test goes on.
// The parent folder is made first because opening a file for writing does not create it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns standard output alone and waits at most a minute. If the program cannot be started, the
// result is empty and the caller's checks fail on the missing values.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// Output that is not JSON gives an empty object, whose values then read as empty strings and
// zeros.
QJsonObject probe(const QString &path)
{
    return QJsonDocument::fromJson(run("ffprobe", {"-v", "error", "-show_streams", "-show_chapters",
                                                   "-show_format", "-of", "json", path}))
        .object();
}

// The base class is constructed first, so `projects` exists by the time the exporter is built on
// it. The `out` folder is only named here, not created.
struct ExportFixture : GenerationFixture {
    ProjectExportService exporter{*projects};
    QString out = folder.filePath("out");

    // Three segments of 1.0, 2.0 and 1.5 s.
    Script generatedScript()
    {
        const Script script =
            makeScript("Episode", {makeSpeaker("Host", kHost, QStringLiteral("first"))},
                       pillText(kHost) + QString(20, u'a') + pillText(kHost) + QString(40, u'b') +
                           QString() + pillText(kHost) + QString(30, u'c'),
                       kPlainModel);
        return generate(script);
    }
    // Empty on success, otherwise the text the user would see, so a test can compare both outcomes
    // as strings. exportClips below works the same way.
    QString exportTimeline(const Script &script, Format format, const QString &destination)
    {
        try {
            awaitTask(exporter.exportTimeline(script, projectID, format, destination));
        } catch (const std::exception &error) {
            return userFacingDescription(error);
        }
        return {};
    }
    QString exportClips(const Script &script, Format format, const QString &destination)
    {
        try {
            awaitTask(exporter.exportSeparateClips(script, projectID, format, destination));
        } catch (const std::exception &error) {
            return userFacingDescription(error);
        }
        return {};
    }
    // Looks in both places where an export may keep temporary files: dot-named entries beside the
    // destination, and export-*.wav beside the audio folder. The Hidden filter is needed for the
    // dot names to be listed.
    QStringList leftovers() const
    {
        QStringList found = QDir(out).entryList({".quenla-*"}, QDir::AllEntries | QDir::Hidden);
        found += QDir(QFileInfo(audioFolder()).absolutePath())
                     .entryList({"export-*.wav"}, QDir::Files | QDir::Hidden);
        return found;
    }
};

} // namespace

TEST(ProjectExport, wavIsTheRenderersMixAndReplacesAnEarlierFileOnlyOnSuccess)
{
    ExportFixture f;
    const Script script = f.generatedScript();
    const QString destination = QDir(f.out).filePath("mix.wav");
    writeBytes(destination, "old export");
    ASSERT_EQ(f.exportTimeline(script, Format::wav, destination), QString());

    const QString reference = f.folder.filePath("reference.wav");
    // Renders the same clips directly with the renderer, so byte equality shows that the export
    // adds or changes nothing.
    TimelineRenderer::renderToWAV({.clips = script.timeline.clips,
                                   .audioDirectory = f.audioFolder(),
                                   .destination = reference});
    EXPECT_EQ(fileBytes(destination), fileBytes(reference));
    const QJsonObject stream = probe(destination)["streams"].toArray()[0].toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "pcm_f32le");
    EXPECT_EQ(stream["channels"].toInt(), 1);
    EXPECT_EQ(stream["sample_rate"].toString(), "24000");
    EXPECT_TRUE(run("sox", {"--i", "-D", destination}).trimmed().startsWith("4.9"));
    EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(' ').toStdString();

    // A missing take, and a take whose stored name would lead out of the audio folder.
    const QByteArray exported = fileBytes(destination);
    Script missing = script;
    const QString name = missing.timeline.clips[1].activeTake().audioFilename;
    // Deletes the take from the shared audio folder. `script` and its later copies refer to that
    // file as well, so none of them can be exported in full after this.
    QFile::remove(QDir(f.audioFolder()).filePath(name));
    EXPECT_EQ(f.exportTimeline(missing, Format::wav, destination),
              "Export failed: Quenla could not read " + name + ".");
    Script escaping = script;
    escaping.timeline.clips[0].takes[0].audioFilename = "../../reference.wav";
    EXPECT_TRUE(f.exportTimeline(escaping, Format::m4a, destination).startsWith("Export failed: "));
    // Neither failed export may have touched the file from the first, successful one.
    EXPECT_EQ(fileBytes(destination), exported);
    EXPECT_TRUE(f.leftovers().isEmpty()) << f.leftovers().join(' ').toStdString();

    // A timeline without clips is refused with its own message, without the "Export failed"
    // prefix.
    Script empty = script;
    empty.timeline.clips.clear();
    EXPECT_EQ(f.exportTimeline(empty, Format::wav, destination),
              "This script has no audio to export yet.");
}

TEST(ProjectExport, m4aCarriesTheMixAndMarkersAsChapters)
{
    ExportFixture f;
    Script script = f.generatedScript();
    // Out of order on purpose, with two markers at the same time and one beyond the end of the 4.9
    // s mix.
    script.timeline.markers = {TimelineMarker{fixedUuid(21), "Q&A", 3.0},
                               TimelineMarker{fixedUuid(20), "Intro", 1.5},
                               TimelineMarker{fixedUuid(23), "Intro again", 1.5},
                               TimelineMarker{fixedUuid(22), "Past the end", 99.0}};
    const QString destination = QDir(f.out).filePath("mix.m4a");
    ASSERT_EQ(f.exportTimeline(script, Format::m4a, destination), QString());
    EXPECT_TRUE(f.leftovers().isEmpty());

    const QJsonObject info = probe(destination);
    const QJsonObject stream = info["streams"].toArray()[0].toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "aac");
    EXPECT_EQ(stream["channels"].toInt(), 1);
    EXPECT_EQ(stream["sample_rate"].toString(), "24000");
    // The tolerance leaves room for the AAC frame size: 1024 samples at 24000 Hz are about 0.043
    // s.
    EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 4.9, 0.05);
    const QByteArray decoded =
        run("ffmpeg", {"-v", "error", "-i", destination, "-f", "f32le", "-"});
    // One mono sample takes 4 bytes as f32le, so 4.9 s decode to about 470400 bytes.
    EXPECT_NEAR(double(decoded.size()) / 4 / 24000, 4.9, 0.05);

    const QJsonArray chapters = info["chapters"].toArray();
    // Four markers give four chapters: "Intro again" is dropped because an earlier marker in the
    // list has the same time, and "Opening" is added to cover the time before the first marker.
    // Each chapter ends where the next starts. The marker at 99 is moved to the end of the mix and
    // gets no length.
    ASSERT_EQ(chapters.size(), 4);
    const std::vector<std::tuple<QString, QString, QString>> expected = {
        {"Opening", "0.000000", "1.500000"},
        {"Intro", "1.500000", "3.000000"},
        {"Q&A", "3.000000", "4.900000"},
        {"Past the end", "4.900000", "4.900000"}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject chapter = chapters[i].toObject();
        EXPECT_EQ(chapter["tags"].toObject()["title"].toString(), std::get<0>(expected[size_t(i)]));
        EXPECT_EQ(chapter["start_time"].toString(), std::get<1>(expected[size_t(i)])) << i;
        EXPECT_EQ(chapter["end_time"].toString(), std::get<2>(expected[size_t(i)])) << i;
    }
}

TEST(ProjectExport, transcriptAndMarkersAreWrittenByteForByte)
{
    ExportFixture f;
    // The second pill names an ID that belongs to none of the script's speakers, so its line is
    // credited to "Narrator".
    Script script = makeScript("s", {makeSpeaker("Host", kHost, QStringLiteral("first"))},
                               pillText(kHost) + "Hello" + pillText(fixedUuid(8)) + "Goodbye");
    script.timeline.markers = {TimelineMarker{fixedUuid(21), "Q&A", 3.0},
                               TimelineMarker{fixedUuid(20), "Intro", 1.5}};
    const QString transcript = QDir(f.out).filePath("mix-transcript.txt");
    const QString markers = QDir(f.out).filePath("mix-markers.csv");
    f.exporter.exportTranscript(script, transcript);
    f.exporter.exportMarkers(script, markers);
    EXPECT_EQ(fileBytes(transcript), "1. Host: Hello\n\n2. Narrator: Goodbye");
    // Rows are sorted by time, not in list order, and there is no line break after the last one.
    EXPECT_EQ(fileBytes(markers), "time_seconds,name\n1.500,\"Intro\"\n3.000,\"Q&A\"");

    // Quotes inside a name are doubled, as CSV requires, and 0.0005 rounds up to 0.001 at three
    // decimals.
    script.timeline.markers = {TimelineMarker{fixedUuid(20), "Say \"hi\", é", 0.0005}};
    EXPECT_EQ(ProjectExportService::markersText(script),
              QString("time_seconds,name\n0.001,\"Say \"\"hi\"\", é\""));
    script.timeline.markers.clear();
    // Without markers the header line remains, again without a line break.
    EXPECT_EQ(ProjectExportService::markersText(script), "time_seconds,name");
}

// Letters are lowercased and stripped of accents, and a run of other characters becomes one
// hyphen, with none at the ends. Text with nothing usable gives "clip", blank text on a generated
// clip gives "dialogue", and an imported clip without text gives "media". Slugs stop at 32
// characters.
TEST(ProjectExport, clipNamesAreFoldedSlugs)
{
    struct Case {
        std::optional<QString> text;
        TimelineClip::Kind kind;
        QString slug;
    };
    const std::vector<Case> cases = {
        {" Hello, World! ", TimelineClip::Kind::generated, "hello-world"},
        {"\u00c9lan vital", TimelineClip::Kind::generated, "elan-vital"},
        {"?!… --", TimelineClip::Kind::generated, "clip"},
        {std::nullopt, TimelineClip::Kind::imported, "media"},
        {"  ", TimelineClip::Kind::generated, "dialogue"},
        {QString(40, u'x'), TimelineClip::Kind::generated, QString(32, u'x')},
    };
    for (const Case &c : cases) {
        TimelineClip clip = makeClip("x.wav");
        clip.kind = c.kind;
        clip.sourceText = c.text;
        EXPECT_EQ(ProjectExportService::clipSlug(clip), c.slug)
            << c.text.value_or("").toStdString();
    }
}

TEST(ProjectExport, clipsAreNumberedByStartTimeAndReplaceOnlyAnEarlierExport)
{
    ExportFixture f;
    Script script = f.generatedScript();
    // The list now runs from last to first, so numbers that follow the start times differ from
    // numbers that follow the list.
    std::reverse(script.timeline.clips.begin(), script.timeline.clips.end());
    // This is the clip with the letter c. Muting does not keep a clip out of a separate export: it
    // is still expected as number 03.
    script.timeline.clips[0].isMuted = true;
    const QString destination = QDir(f.out).filePath("mix-clips");
    // The name has the form of an exported clip, so the folder counts as an earlier export and may
    // be replaced. The file must be gone afterwards.
    writeBytes(QDir(destination).filePath("01-stale.wav"), "earlier export");
    ASSERT_EQ(f.exportClips(script, Format::wav, destination), QString());
    EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"01-" + QString(20, u'a') + ".wav", "02-" + QString(32, u'b') + ".wav",
                           "03-" + QString(30, u'c') + ".wav"}));
    const QJsonObject stream =
        probe(QDir(destination).filePath("02-" + QString(32, u'b') + ".wav"))["streams"]
            .toArray()[0]
            .toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "pcm_f32le");
    // The second clip keeps its full 2 s; only its name is cut, from 40 letters to 32.
    EXPECT_NEAR(stream["duration"].toString().toDouble(), 2.0, 0.001);
    EXPECT_TRUE(f.leftovers().isEmpty());

    ASSERT_EQ(f.exportClips(script, Format::m4a, destination), QString());
    EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name).first(),
              "01-" + QString(20, u'a') + ".m4a");

    // The third of five fails: the folder stays as it was.
    const QStringList before = QDir(destination).entryList(QDir::Files, QDir::Name);
    // The two added copies start at 20 and 30, so the order by time is a, b, c and then the
    // copies. Two clips are rendered before the failure, which shows that finished clips do not
    // reach the destination on their own.
    Script five = script;
    five.timeline.clips.push_back(script.timeline.clips[0]);
    five.timeline.clips.back().startTime = 20;
    five.timeline.clips.push_back(script.timeline.clips[0]);
    five.timeline.clips.back().startTime = 30;
    five.timeline.clips[0].takes[0].audioFilename = "gone.wav"; // starts at 3.4: the third
    five.timeline.clips[0].isMuted = false;
    // The number in the message is the position by start time; in the list, the failing clip is
    // the first.
    EXPECT_EQ(f.exportClips(five, Format::wav, destination),
              "Export failed: Clip 3 could not be rendered: Quenla could not read gone.wav.");
    EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name), before);
    EXPECT_TRUE(f.leftovers().isEmpty());

    // A folder of the user's own files of that name is never replaced.
    const QString theirs = QDir(f.out).filePath("theirs-clips");
    // notes.txt does not look like an exported clip, and one such file is enough for the folder to
    // be refused.
    writeBytes(QDir(theirs).filePath("notes.txt"), "mine");
    EXPECT_EQ(f.exportClips(script, Format::wav, theirs),
              "Export failed: A folder named theirs-clips already exists and holds other files.");
    EXPECT_EQ(fileBytes(QDir(theirs).filePath("notes.txt")), "mine");
    EXPECT_EQ(QDir(theirs).entryList(QDir::Files), QStringList{"notes.txt"});
}

// The render of a long script takes minutes: a folder of the user's that appears at the
// destination meanwhile is never replaced, whether it appears during the render or in the last
// instant before the exchange.
TEST(ProjectExport, aClipsFolderThatAppearsDuringTheRenderIsKept)
{
    ExportFixture f;
    const Script script = f.generatedScript();
    const QString destination = QDir(f.out).filePath("race-clips");
    const QString mine = QDir(destination).filePath("notes.txt");
    // Plays the user: makes the destination folder with a file that no export would write. Both
    // hooks below use it, each at a different moment.
    auto makeTheirs = [&] {
        QDir().mkpath(destination);
        QFile file(mine);
        if (file.open(QIODevice::WriteOnly))
            file.write("mine");
    };
    const QString refusal =
        "Export failed: A folder named race-clips already exists and holds other files.";

    // Held before the render of the second clip while the user makes the folder.
    int renders = 0;
    ProjectExportService::TestHooks duringRender;
    // Runs before each clip. At the second call the destination did not exist when the export
    // began and one clip is already rendered, so the refusal must come from a later look at the
    // folder. The co_return makes this a coroutine, as the hook's type requires, though it never
    // waits.
    duringRender.beforeClipRender = [&]() -> QCoro::Task<void> {
        if (++renders == 2)
            makeTheirs();
        co_return;
    };
    f.exporter.setTestHooks(duringRender);
    EXPECT_EQ(f.exportClips(script, Format::wav, destination), refusal);
    EXPECT_EQ(fileBytes(mine), "mine");
    EXPECT_EQ(QDir(destination).entryList(QDir::Files), QStringList{"notes.txt"});
    EXPECT_TRUE(f.leftovers().isEmpty());

    // Made after the last look and before the exchange: the folder taken out is looked at again
    // and put back.
    QDir(destination).removeRecursively();
    // The folder was removed above, so earlier looks find nothing in the way and the export gets
    // as far as the exchange.
    ProjectExportService::TestHooks beforeExchange;
    beforeExchange.beforeFolderReplace = makeTheirs;
    f.exporter.setTestHooks(beforeExchange);
    EXPECT_EQ(f.exportClips(script, Format::wav, destination), refusal);
    EXPECT_EQ(fileBytes(mine), "mine");
    EXPECT_EQ(QDir(destination).entryList(QDir::Files), QStringList{"notes.txt"});
    EXPECT_TRUE(f.leftovers().isEmpty());

    // An earlier export's clips appearing meanwhile are replaced as before.
    QDir(destination).removeRecursively();
    // The same late moment, but the folder now holds a file named like an exported clip, so the
    // export may go ahead.
    beforeExchange.beforeFolderReplace = [&] {
        QDir().mkpath(destination);
        writeBytes(QDir(destination).filePath("01-stale.wav"), "earlier export");
    };
    f.exporter.setTestHooks(beforeExchange);
    EXPECT_EQ(f.exportClips(script, Format::wav, destination), QString());
    // Just the three new clips: 01-stale.wav was replaced together with its folder and not merged
    // into the result.
    EXPECT_EQ(QDir(destination).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(f.leftovers().isEmpty());
}

TEST(ProjectExport, clipNumbersGrowPastTwoDigits)
{
    ExportFixture f;
    // No speakers and two characters of text give one short clip of 0.1 s, which keeps a hundred
    // renders quick.
    const Script generated = f.generate(makeScript("s", {}, "ab", kPlainModel));
    Script script = generated;
    script.timeline.clips.clear();
    // All hundred clips share one take file. Their start times of 0 to 99 s give each its own
    // number, from 1 to 100.
    for (int i = 0; i < 100; ++i) {
        TimelineClip clip = generated.timeline.clips[0];
        clip.startTime = i;
        script.timeline.clips.push_back(clip);
    }
    const QString destination = QDir(f.out).filePath("many-clips");
    ASSERT_EQ(f.exportClips(script, Format::wav, destination), QString());
    const QStringList names = QDir(destination).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 100);
    // Numbers are padded to two digits and simply grow beyond that: 01, 10, 100. Checking by name
    // avoids relying on where 100 sorts among the others.
    EXPECT_TRUE(names.contains("10-ab.wav"));
    EXPECT_TRUE(names.contains("100-ab.wav"));
    EXPECT_TRUE(names.contains("01-ab.wav"));
}
