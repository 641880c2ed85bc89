/*
 * Runs the export sheet's controller from the button press to the files on disk, with the save
 * panel, the replace question and the revealer scripted while rendering stays real. An end-to-end
 * test generates a script, sets the panel's answer and, where files may already exist, the reply
 * to the replace question, then exports and reads back the folder, the toast, the question and the
 * error. The answers must be in place before the export starts, because an unset panel answer
 * counts as a cancel and an unset reply leaves the question open. Table tests cover the naming,
 * toast and audible-length rules without exporting.
 */
#include "ProjectExportTestSupport.h"

#include "workspace/projects/export/ProjectExportNames.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using Format = ProjectExportService::Format;

namespace {

// Runs the export button to its end: the sheet idle again, or dismissed.
void exportAndWait(ExportSheetFixture &f, ProjectExportController &controller)
{
    // Dismissals add up over the fixture's life, so a second export must be measured against the
    // count before it; comparing with zero would end that wait at once.
    const int dismissed = f.dismissed;
    controller.chooseDestinationAndExport();
    // The wait keeps the event loop turning, which the export's coroutines need to go on. A
    // question left open by an unset f.replace would use up the whole 60 seconds and fail here.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return controller.isIdle() || f.dismissed > dismissed; }, 60000));
}

// In and out are positions within the take, not amounts cut from its ends: the cases below expect
// take 2, in 1.5, out 3 to be audible, and an out of 0 to mean the end of the take.
TimelineClip clipOfLength(double take, double in, double out,
                          TimelineClip::Kind kind = TimelineClip::Kind::generated)
{
    TimelineClip clip = makeClip(QStringLiteral("x.wav"));
    clip.kind = kind;
    clip.takes[0].durationSeconds = take;
    clip.inPointSeconds = in;
    clip.outPointSeconds = out;
    return clip;
}

} // namespace

// The panel answers Episode.wav although Cold open.wav was proposed, so the transcript's name
// shows that companion files follow the chosen name, not the script's title.
TEST(ProjectExportController, exportsTheAudioAndTranscriptThenClosesToastsAndReveals)
{
    ExportSheetFixture f;
    const Script script = f.coldOpen();
    auto controller = f.makeController(script);
    // These defaults are what the rest of the test leans on: a transcript is expected beside the
    // audio, markers and clips are not.
    EXPECT_EQ(controller->format(), Format::wav);
    EXPECT_TRUE(controller->includeTranscript());
    EXPECT_FALSE(controller->includeMarkers());
    EXPECT_FALSE(controller->includeSeparateClips());
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));
    exportAndWait(f, *controller);

    EXPECT_EQ(f.panel->title, QStringLiteral("Export Cold open"));
    EXPECT_EQ(f.panel->proposed, QStringLiteral("Cold open.wav"));
    EXPECT_EQ(f.panel->format, AudioExportFormat::wav);
    const QJsonObject stream =
        probeMedia(f.path(QStringLiteral("Episode.wav")))["streams"].toArray()[0].toObject();
    EXPECT_EQ(stream["codec_name"].toString(), QStringLiteral("pcm_f32le"));
    EXPECT_EQ(stream["channels"].toInt(), 1);
    EXPECT_TRUE(contents(f.path(QStringLiteral("Episode.wav"))).startsWith("RIFF"));
    // Compared byte for byte: lines are numbered from 1, separated by one blank line, and the last
    // has no newline after it.
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-transcript.txt"))),
              QByteArray("1. Host: Welcome back.\n\n2. Guest: Glad to be here."));
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode-markers.csv"))));
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode-clips"))));
    EXPECT_EQ(f.dismissed, 1);
    EXPECT_EQ(f.toastText(), QStringLiteral("Exported audio + transcript"));
    EXPECT_EQ(f.toasts.currentToast()->type, ToastType::success);
    EXPECT_EQ(f.toasts.currentToast()->duration, 3.0);
    EXPECT_EQ(f.revealer->revealed, QStringList{f.path(QStringLiteral("Episode.wav"))});
    // The folder started empty, so there was nothing to ask about.
    EXPECT_TRUE(f.question.isEmpty());
}

TEST(ProjectExportController, m4aWithMarkersAndEverySwitchWritesChaptersMarkersAndClips)
{
    ExportSheetFixture f;
    Script script = f.coldOpen();
    // The later marker is listed first, so the chapters and CSV rows come out as 0 then 1.5 only
    // if the export reorders them. The quotes in its name test the CSV escaping, which doubles
    // them.
    script.timeline.markers = {TimelineMarker{fixedUuid(31), QStringLiteral("Part \"B\""), 1.5},
                               TimelineMarker{fixedUuid(30), QStringLiteral("Intro"), 0}};
    auto controller = f.makeController(script);
    controller->setFormat(Format::m4a);
    controller->setIncludeMarkers(true);
    controller->setIncludeSeparateClips(true);
    f.panel->answer = f.path(QStringLiteral("Episode.m4a"));
    exportAndWait(f, *controller);
    // Stops here with the controller's own message, rather than failing later on a file that was
    // never finished.
    ASSERT_EQ(controller->errorMessage(), std::nullopt);

    EXPECT_EQ(f.panel->proposed, QStringLiteral("Cold open.m4a"));
    EXPECT_EQ(f.panel->format, AudioExportFormat::m4a);
    const QJsonObject info = probeMedia(f.path(QStringLiteral("Episode.m4a")));
    const QJsonObject stream = info["streams"].toArray()[0].toObject();
    EXPECT_EQ(stream["codec_name"].toString(), QStringLiteral("aac"));
    EXPECT_EQ(stream["channels"].toInt(), 1);
    const QJsonArray chapters = info["chapters"].toArray();
    // More than two chapters are tolerated and the last two are compared, so at least two must
    // exist before the tail is taken.
    ASSERT_GE(chapters.size(), 2);
    QStringList titles, starts;
    for (const QJsonValue &chapter : chapters) {
        titles << chapter["tags"].toObject()["title"].toString();
        starts << chapter["start_time"].toString();
    }
    EXPECT_EQ(titles.mid(titles.size() - 2), (QStringList{"Intro", "Part \"B\""}));
    EXPECT_EQ(starts.mid(starts.size() - 2), (QStringList{"0.000000", "1.500000"}));
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-markers.csv"))),
              QByteArray("time_seconds,name\n0.000,\"Intro\"\n1.500,\"Part \"\"B\"\"\""));
    const QStringList clips = QDir(f.path(QStringLiteral("Episode-clips"))).entryList(QDir::Files);
    // One file is expected for each of the two spoken lines. The listing is sorted by name, so the
    // number prefixes decide which is clips[0], and the size check guards the indexing.
    ASSERT_EQ(clips.size(), 2);
    EXPECT_TRUE(clips[0].startsWith("01-") && clips[0].endsWith(".m4a")) << clips[0].toStdString();
    EXPECT_TRUE(clips[1].startsWith("02-") && clips[1].endsWith(".m4a")) << clips[1].toStdString();
    EXPECT_EQ(f.toastText(), QStringLiteral("Exported audio + transcript, markers, clips"));

    // Every switch off: the toast names the file. The earlier files are asked about only when
    // they would be written again.
    auto again = f.makeController(script);
    // Markers and clips are off by default, so switching off the transcript leaves the audio
    // alone. The panel still answers Episode.m4a, which now exists.
    again->setFormat(Format::m4a);
    again->setIncludeTranscript(false);
    exportAndWait(f, *again);
    // Episode.m4a was written over without being listed; the replace question is about the
    // companion files. Had it been asked, the unset reply would have stalled the export.
    EXPECT_TRUE(f.question.isEmpty());
    EXPECT_EQ(f.toastText(), QStringLiteral("Exported Episode.m4a"));
}

// A switch alone does not put markers in the message: with the markers switch on, a script that
// has one gives "audio + markers", while a script without falls back to the file name.
TEST(ProjectExportController, theSuccessToastNamesOnlyWhatWasWritten)
{
    Script withMarkers = makeScript(QStringLiteral("s"));
    withMarkers.timeline.markers = {TimelineMarker{fixedUuid(1), QStringLiteral("m"), 1}};
    const Script without = makeScript(QStringLiteral("s"));
    struct Case {
        bool transcript, markers, clips;
        const Script *script;
        const char *message;
    };
    const Case cases[] = {
        {false, false, false, &withMarkers, "Exported Episode.wav"},
        {true, false, false, &withMarkers, "Exported audio + transcript"},
        {false, true, false, &withMarkers, "Exported audio + markers"},
        {false, true, false, &without, "Exported Episode.wav"},
        {true, true, true, &without, "Exported audio + transcript, clips"},
        {true, true, true, &withMarkers, "Exported audio + transcript, markers, clips"},
    };
    for (const Case &c : cases) {
        const ExportOptions options{.includeTranscript = c.transcript,
                                    .includeMarkers = c.markers,
                                    .includeSeparateClips = c.clips};
        EXPECT_EQ(ProjectExportController::exportSuccessMessage(
                      *c.script, QStringLiteral("Episode.wav"), options),
                  QString::fromUtf8(c.message));
    }
}

TEST(ProjectExportController, audioMeansAClipOfAudibleLength)
{
    struct Case {
        std::vector<TimelineClip> clips;
        bool hasAudio;
    };
    // Muting does not count against a clip: what matters is its length, so a project with nothing
    // but muted clips can still be exported.
    TimelineClip muted = clipOfLength(1, 0, 0);
    muted.isMuted = true;
    // Worked through: in 1 and out 1 leave nothing, and in 2 on a 2 second take starts at its end.
    // In 1.5 with an out of 3, past the end, still leaves sound. One audible clip is enough, as
    // the imported one beside the zero-length take shows.
    const Case cases[] = {
        {{}, false},
        {{clipOfLength(2, 1, 1)}, false},
        {{clipOfLength(2, 2, 0)}, false},
        {{clipOfLength(2, 1.5, 3)}, true},
        {{clipOfLength(0, 0, 0), clipOfLength(1, 0.5, 0, TimelineClip::Kind::imported)}, true},
        {{muted}, true},
    };
    for (const Case &c : cases) {
        Timeline timeline;
        timeline.clips = c.clips;
        EXPECT_EQ(ProjectExportController::hasAudio(timeline), c.hasAudio) << c.clips.size();
    }
    // Without audio the button does nothing: the panel is never asked and the controller is idle
    // as soon as the call returns, so no wait is needed.
    ExportSheetFixture f;
    auto controller = f.makeController(makeScript(QStringLiteral("Empty")));
    EXPECT_FALSE(controller->canExport());
    controller->chooseDestinationAndExport();
    EXPECT_FALSE(f.panel->asked);
    EXPECT_TRUE(controller->isIdle());
}

TEST(ProjectExportController, aFailingMarkersFileKeepsTheAudioAndTranscriptAndStopsThere)
{
    ExportSheetFixture f;
    Script script = f.coldOpen();
    script.timeline.markers = {TimelineMarker{fixedUuid(30), QStringLiteral("Intro"), 0}};
    // Puts a folder with a file inside where the CSV should go, so writing the markers fails even
    // after the user agrees to replace.
    writeFile(f.path(QStringLiteral("Episode-markers.csv/kept.txt")), "mine");
    auto controller = f.makeController(script);
    controller->setIncludeMarkers(true);
    controller->setIncludeSeparateClips(true);
    f.replace = true;
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));
    exportAndWait(f, *controller);

    // The transcript and clips are switched on too but do not exist yet, so the occupied name is
    // the single one asked about.
    EXPECT_EQ(f.question, QStringList{QStringLiteral("Episode-markers.csv")});
    ASSERT_TRUE(controller->errorMessage());
    // Just the opening is compared, since the cause of the failure follows it.
    EXPECT_TRUE(controller->errorMessage()->startsWith(
        "Your audio was saved as Episode.wav, but an additional file could not be exported. "))
        << controller->errorMessage()->toStdString();
    EXPECT_EQ(controller->exportedAudioPath(), f.path(QStringLiteral("Episode.wav")));
    EXPECT_TRUE(QFileInfo::exists(f.path(QStringLiteral("Episode.wav"))));
    EXPECT_TRUE(QFileInfo::exists(f.path(QStringLiteral("Episode-transcript.txt"))));
    // The clips come after the markers, so the failure keeps them from being started, while the
    // audio and transcript written earlier stay.
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode-clips"))));
    // A partial failure keeps the sheet open with its message and shows no toast. The audio path
    // is kept so that the user can still reveal the file from there.
    EXPECT_EQ(f.dismissed, 0);
    EXPECT_EQ(f.toastText(), QString());
    EXPECT_TRUE(controller->isIdle());
    controller->revealExportedAudio();
    EXPECT_EQ(f.revealer->revealed, QStringList{f.path(QStringLiteral("Episode.wav"))});

    // A cancelled panel afterwards leaves the sheet idle without the old message.
    f.panel->answer.reset();
    controller->chooseDestinationAndExport();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isIdle(); }));
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_EQ(controller->exportedAudioPath(), std::nullopt);
}

TEST(ProjectExportController, filesOfAnEarlierExportAreAskedAboutBeforeAnythingIsWritten)
{
    ExportSheetFixture f;
    const Script script = f.coldOpen();
    // Two names this export would use are already taken, one of them by a folder holding a file
    // that no export wrote.
    writeFile(f.path(QStringLiteral("Episode-clips/mine.txt")), "my notes");
    writeFile(f.path(QStringLiteral("Episode-transcript.txt")), "my transcript");
    auto controller = f.makeController(script);
    controller->setIncludeSeparateClips(true);
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));

    // Answering no is a quiet way out: the controller goes idle without an error and both old
    // files keep their contents.
    f.replace = false;
    exportAndWait(f, *controller);
    // Names arrive in the order transcript, then clips. Markers are switched off and so are not
    // mentioned.
    EXPECT_EQ(f.question, (QStringList{QStringLiteral("Episode-transcript.txt"),
                                       QStringLiteral("Episode-clips")}));
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode.wav"))));
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-transcript.txt"))), "my transcript");
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-clips/mine.txt"))), "my notes");

    // Replacing is refused for a folder of the user's own, still before the audio.
    f.replace = true;
    exportAndWait(f, *controller);
    ASSERT_TRUE(controller->errorMessage());
    // The folder is checked before rendering starts, so the refusal leaves no audio behind, no
    // path to reveal and the old transcript untouched, although replacing was allowed.
    EXPECT_EQ(*controller->errorMessage(),
              QStringLiteral("Audio could not be exported. Export failed: A folder named "
                             "Episode-clips already exists and holds other files."));
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode.wav"))));
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-transcript.txt"))), "my transcript");
    EXPECT_EQ(controller->exportedAudioPath(), std::nullopt);

    // The clips of an earlier export are ours: replaced with the rest.
    QFile::remove(f.path(QStringLiteral("Episode-clips/mine.txt")));
    writeFile(f.path(QStringLiteral("Episode-clips/07-old.wav")), "old clip");
    // Emptied so that the names expected below can only come from a new question.
    f.question.clear();
    exportAndWait(f, *controller);
    EXPECT_EQ(f.question, (QStringList{QStringLiteral("Episode-transcript.txt"),
                                       QStringLiteral("Episode-clips")}));
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    // Two files, not three: the old 07 clip is gone because the folder's contents are replaced,
    // not added to.
    EXPECT_EQ(QDir(f.path(QStringLiteral("Episode-clips"))).entryList(QDir::Files).size(), 2);
    EXPECT_NE(contents(f.path(QStringLiteral("Episode-transcript.txt"))), "my transcript");
}

TEST(ProjectExportController, namesAreSafeAndTheStemFollowsTheWrittenFile)
{
    struct Case {
        const char *script;
        Format format;
        const char *proposed;
    };
    // A slash becomes a dash and a leading dot is dropped, which would otherwise hide the file. A
    // name with nothing left becomes Export, and the dot in Intro.v2 is not taken for an
    // extension.
    const Case cases[] = {
        {"a/b", Format::wav, "a-b.wav"},           {".hidden", Format::wav, "hidden.wav"},
        {"..", Format::m4a, "Export.m4a"},         {"", Format::wav, "Export.wav"},
        {"Intro.v2", Format::m4a, "Intro.v2.m4a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProjectExportNames::proposedFileName(QString::fromUtf8(c.script), c.format),
                  QString::fromUtf8(c.proposed));
    // Built from a QChar because a null inside a C string would end it, leaving just "a" to test.
    EXPECT_EQ(
        ProjectExportNames::proposedFileName(QStringLiteral("a") + QChar(u'\0') + "b", Format::wav),
        QStringLiteral("a-b.wav"));

    struct Typed {
        const char *answer;
        Format format;
        const char *written;
    };
    // A matching extension is kept as typed, whatever its case. The other export format's
    // extension is swapped, so Take.m4a becomes Take.wav for WAV, but an unknown one counts as
    // part of the name, giving Take.mp3.m4a.
    const Typed typed[] = {
        {"/d/Take", Format::wav, "/d/Take.wav"},
        {"/d/Take.WAV", Format::wav, "/d/Take.WAV"},
        {"/d/Take.m4a", Format::wav, "/d/Take.wav"},
        {"/d/Take.wav", Format::m4a, "/d/Take.m4a"},
        {"/d/Take.mp3", Format::m4a, "/d/Take.mp3.m4a"},
    };
    for (const Typed &t : typed)
        EXPECT_EQ(
            ProjectExportNames::destinationWithExtension(QString::fromUtf8(t.answer), t.format),
            QString::fromUtf8(t.written));

    // The same rule through a whole export: the typed name has no extension, and the transcript
    // takes its stem from the file as written.
    ExportSheetFixture f;
    auto controller = f.makeController(f.coldOpen());
    f.panel->answer = f.path(QStringLiteral("Take"));
    exportAndWait(f, *controller);
    EXPECT_TRUE(QFileInfo::exists(f.path(QStringLiteral("Take.wav"))));
    EXPECT_TRUE(QFileInfo::exists(f.path(QStringLiteral("Take-transcript.txt"))));
    EXPECT_EQ(f.toastText(), QStringLiteral("Exported audio + transcript"));
}

TEST(ProjectExportController, aStartedExportOutlivesItsSheetAndStillReports)
{
    ExportSheetFixture f;
    const Script script = f.coldOpen();
    // The hook holds references to both flags, so the test must see the export finish before they
    // go out of scope.
    bool held = false;
    bool release = false;
    // Parks the export just before a clip render. Sleeping in short steps instead of blocking
    // leaves the event loop free, so the test can go on and set release.
    f.exporter->setTestHooks({.beforeClipRender = [&]() -> QCoro::Task<void> {
                                  held = true;
                                  while (!release)
                                      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                              },
                              .beforeFolderReplace = {}});
    auto controller = f.makeController(script);
    controller->setIncludeSeparateClips(true);
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));
    controller->chooseDestinationAndExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held; }, 60000));
    EXPECT_TRUE(controller->isExporting());
    // The sheet and its controller go while the clips render.
    controller.reset();
    release = true;
    // With the controller gone there is no idle state to watch, so the reveal at the end of a
    // successful export serves as the signal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.revealer->revealed.isEmpty(); }, 60000));
    EXPECT_EQ(f.toastText(), QStringLiteral("Exported audio + transcript, clips"));
    EXPECT_EQ(QDir(f.path(QStringLiteral("Episode-clips"))).entryList(QDir::Files).size(), 2);
    // A sheet that has already gone is not told to close.
    EXPECT_EQ(f.dismissed, 0);
}

TEST(ProjectExportController, aSheetThatGoesWhileAskingWritesNothing)
{
    ExportSheetFixture f;
    const Script script = f.coldOpen();
    auto controller = f.makeController(script);
    f.panel->hold = true;
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));
    controller->chooseDestinationAndExport();
    // Read without waiting, as the state changes before the call returns. While the panel is open
    // canExport is false, so a second export cannot be started.
    EXPECT_TRUE(controller->isChoosingDestination());
    EXPECT_FALSE(controller->canExport());
    controller.reset();
    f.panel->hold = false;
    // The panel's answer reaches no one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.panel->answered; }));
    // Gives whatever the answer may have queued a turn before the folder is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode.wav"))));

    // Closed while the replace question is open: the late answer writes nothing either.
    writeFile(f.path(QStringLiteral("Episode-transcript.txt")), "mine");
    auto asking = f.makeController(script);
    asking->chooseDestinationAndExport();
    // f.replace is unset, so the fixture stores the callback instead of answering. The existing
    // transcript is what raises the question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(f.pendingAnswer); }));
    asking.reset();
    // Calls back into a controller that no longer exists; even a yes must then have no effect.
    f.pendingAnswer(true);
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode.wav"))));
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-transcript.txt"))), "mine");
}
