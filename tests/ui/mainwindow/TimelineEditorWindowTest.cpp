#include "OpenTimeline.h"

#include "timeline/TimelineTestSupport.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/TimelineLanesInput.h"
#include "ui/timeline/TimelineLanesView.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quenla;

// A project of one three-clip script in the data folder, opened through the window: the timeline
// editor of its project editor drags the second clip and trims the first; the project editor's
// save stores exactly those two changes, and one undo takes back the trim alone.
TEST(TimelineEditorInTheWindow, aDragAndATrimReachTheStoredProject)
{
    test::ProgramWindow w({}, QSize(1200, 860));
    Project project = w.projects.createProject(QStringLiteral("Radio play"), std::nullopt);
    project.scripts.front().timeline =
        test::threeClipTimeline(w.projects.audioDirectory(project.id));
    project = w.projects.save(project);
    const Timeline before = project.scripts.front().timeline;

    ProjectEditorView *editorView = test::openOnlyProject(w);
    ASSERT_TRUE(editorView);
    ProjectEditorModel &model = editorView->model();
    ASSERT_TRUE(model.scriptBinding());

    // The project editor's own timeline editor, on screen in its timeline slot.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editorView->timelineView() && editorView->timelineView()->isVisible(); }));
    TimelineEditor &editor = editorView->timelineView()->editor();
    editor.callbacksFor(before.clips[1].id).onDragUpdate(0.6);
    editor.callbacksFor(before.clips[1].id).onDragCommit(1);
    editor.callbacksFor(before.clips[0].id).onTrimUpdate(TrimEdge::trailing, -0.2, false);
    editor.callbacksFor(before.clips[0].id).onTrimCommit(TrimEdge::trailing, -0.5, false);
    ASSERT_TRUE(editorView->editor().autosave().isDirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editorView->editor().autosave().isDirty(); }))
        << "the autosave";

    ProjectsService fresh(ProjectsService::defaultProjectsDirectory());
    ASSERT_EQ(fresh.projects().size(), 1u);
    test::expectSecondMovedAndFirstTrimmed(fresh.projects().front().scripts.front().timeline,
                                           before);

    TimelineEditingController &controller = editorView->editor().editingController();
    Script script = model.scriptBinding()->value();
    script.timeline = controller.undo(script.timeline);
    model.scriptBinding()->write(script);
    EXPECT_EQ(editor.script().timeline.clips[0].outPointSeconds, 0);
    EXPECT_DOUBLE_EQ(editor.script().timeline.clips[1].startTime, 5.5);
}

// A 2.5 s tone dropped on the media lane of the opened project lands as a copy in its audio folder;
// a split and a marker follow through the same keys. Leaving the project saves it and clears its
// unused audio: project.json holds the imported clip, both halves and the marker, and the copy
// stays while a file that nothing names goes.
TEST(TimelineEditorInTheWindow, aDroppedFileASplitAndAMarkerAreSavedWithTheProject)
{
    test::ProgramWindow w({}, QSize(1200, 860));
    const test::OpenedTimeline opened = test::openThreeClipProject(w);
    ASSERT_TRUE(opened.editorView);
    TimelineEditor &editor = opened.editor();
    TimelineLanesView *lanes = opened.lanes();
    TimelinePlayer &player = opened.player();
    const QString audioFolder = w.projects.audioDirectory(opened.projectID);
    const QString unused = QDir(audioFolder).filePath(QStringLiteral("left-over.wav"));
    ASSERT_TRUE(QFile::copy(
        QDir(audioFolder).filePath(opened.stored.clips.front().takes.front().audioFilename),
        unused));

    const QString source =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("tone.wav"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=f=440:d=2.5", "-ar", "48000", source});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();

    player.seek(3);
    const QPoint overMedia(400, int(TimelineLanesView::kMediaLaneTop) + 20);
    ASSERT_EQ(lanes->regionAt(overMedia), TimelineLanesView::Region::mediaLane);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(source)});
    QDragEnterEvent enter(overMedia, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(lanes->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(overMedia, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // The toolkit takes a drop only from a real drag, so it is handed over as its window would.
    lanes->input().handleDrop(&drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.mediaClips().size() == 1; }));
    const TimelineClip imported = editor.mediaClips().front();
    EXPECT_DOUBLE_EQ(imported.startTime, 3);
    const QString copyName = imported.takes.front().audioFilename;
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^import-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"))
            .match(copyName)
            .hasMatch())
        << copyName.toStdString();

    // S splits the second dialogue clip (4.5 to 6.5) at 5.5; M adds a marker there.
    const QUuid second = opened.stored.clips[1].id;
    opened.editorView->editor().editingController().selectOnly(second);
    player.seek(5.5);
    lanes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(lanes, Qt::Key_S);
    ASSERT_EQ(editor.script().timeline.clips.size(), 5u);
    QTest::keyClick(lanes, Qt::Key_M);
    ASSERT_EQ(editor.script().timeline.markers.size(), 1u);

    // Leaving for another page saves the project and removes the audio it does not name.
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::queue), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(unused); }));
    EXPECT_TRUE(QFile::exists(QDir(audioFolder).filePath(copyName)));
    for (const TimelineClip &clip : opened.stored.clips)
        EXPECT_TRUE(QFile::exists(QDir(audioFolder).filePath(clip.takes.front().audioFilename)));

    ProjectsService fresh(ProjectsService::defaultProjectsDirectory());
    ASSERT_EQ(fresh.projects().size(), 1u);
    const Timeline stored = fresh.projects().front().scripts.front().timeline;
    ASSERT_EQ(stored.clips.size(), 5u);
    int importedClips = 0;
    int halves = 0;
    for (const TimelineClip &clip : stored.clips) {
        if (clip.kind == TimelineClip::Kind::imported) {
            ++importedClips;
            EXPECT_EQ(clip.takes.front().audioFilename, copyName);
            EXPECT_DOUBLE_EQ(clip.takes.front().durationSeconds, 2.5);
        }
        if (clip.takes.front().audioFilename ==
            opened.stored.clips[1].takes.front().audioFilename) {
            ++halves;
            EXPECT_TRUE(clip.id == second ? clip.outPointSeconds == 1 : clip.startTime == 5.5)
                << clip.startTime << " " << clip.outPointSeconds;
        }
    }
    EXPECT_EQ(importedClips, 1);
    EXPECT_EQ(halves, 2);
    ASSERT_EQ(stored.markers.size(), 1u);
    EXPECT_DOUBLE_EQ(stored.markers.front().time, 5.5);
    EXPECT_EQ(stored.markers.front().name, QStringLiteral("Chapter 1"));
}
