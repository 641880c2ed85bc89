/*
 * Drives the project editor's timeline inside a complete program window with synthetic mouse and
 * key events, then checks what they did to the in-memory script, the player and, in the first
 * test, project.json on disk. Both tests open the same three-clip project and work mainly on its
 * second clip, which starts at 4.5 s. Focus and selection carry over from step to step, so the
 * order of the events matters. A spy on the window's Play/Pause action tells whether a Space went
 * past the timeline.
 */
#include "OpenTimeline.h"

#include "ui/shell/ShellWindow.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/PointerEvents.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenla;
using test::mouse;

namespace {

// The start times project.json holds for the first script's clips.
std::vector<double> storedStarts(const QString &projectFolder)
{
    // A file that can't be opened gives an empty list, and missing JSON keys fall through as empty
    // values, so the caller has to check the size before it indexes. The starts keep the order of
    // the clips in the file.
    QFile file(QDir(projectFolder).filePath(QStringLiteral("project.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    std::vector<double> starts;
    const QJsonObject script = root.value("scripts").toArray().first().toObject();
    for (const QJsonValue &clip : script.value("timeline").toObject().value("clips").toArray())
        starts.push_back(clip.toObject().value("startTime").toDouble());
    return starts;
}

} // namespace

// The project editor's timeline on the window's real sound output (a private server's null
// sink): a click on a block selects it and gives the lanes the keys, Space plays the timeline
// past 1 s within 2 s of wall time with the playhead drawn further right, Space pauses where the
// playhead stands, and a block dragged 100 px right is stored at its new start.
TEST(TimelineInputInTheWindow, clickSpaceAndDragReachThePlayerAndTheStoredProject)
{
    // Declared before the window and so destroyed after it: the server outlives the player that
    // uses it.
    test::PrivatePulseServer server;
    if (!test::useSoundServer(server))
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    test::ProgramWindow w({}, QSize(1200, 860));
    const test::OpenedTimeline opened = test::openThreeClipProject(w);
    ProjectEditorView *editorView = opened.editorView;
    ASSERT_TRUE(editorView);
    const Timeline &before = opened.stored;
    TimelineLanesView *lanes = opened.lanes();
    TimelineEditor &editor = opened.editor();
    TimelinePlayer &player = opened.player();
    QSignalSpy windowPlayPause(w.window.playPauseAction(), &QAction::triggered);

    const QPointF first = lanes->blockRect(before.clips[0].id)->center();
    mouse(lanes->viewport(), QEvent::MouseButtonPress, first, Qt::LeftButton);
    mouse(lanes->viewport(), QEvent::MouseButtonRelease, first, Qt::NoButton);
    EXPECT_EQ(editorView->editor().editingController().selectedClipIDs(),
              std::vector<QUuid>{before.clips[0].id});
    // The key clicks below are addressed to the lanes directly, so the focus the mouse click
    // should have given them needs its own check.
    ASSERT_TRUE(lanes->hasFocus());

    QTest::keyClick(lanes, Qt::Key_Space);
    QElapsedTimer wall;
    wall.start();
    // The wait allows 10 s but the next check only 3.5 s, so a slow start is reported as such and
    // the later steps still run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playheadTime() > 1.0; }, 10000));
    EXPECT_LT(wall.elapsed(), 2000 + 1500) << "including the first render";
    EXPECT_TRUE(player.isPlaying());
    QTest::keyClick(lanes, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }));
    const double kept = player.playheadTime();
    EXPECT_GT(kept, 1.0);
    // Delivers events still queued after the pause, any of which could have moved the playhead.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(player.playheadTime(), kept) << "a pause keeps the playhead";
    EXPECT_EQ(windowPlayPause.count(), 0) << "Space was the timeline's";

    // The second block, dragged 100 px right.
    const double pps = editor.viewport().pixelsPerSecond();
    const QPointF second = lanes->blockRect(before.clips[1].id)->center();
    mouse(lanes->viewport(), QEvent::MouseButtonPress, second, Qt::LeftButton);
    // Each offset counts from the press point, not from the previous move, so the last move (dx =
    // 100) and the release share one position.
    for (int dx = 10; dx <= 100; dx += 10)
        mouse(lanes->viewport(), QEvent::MouseMove, second + QPointF(dx, 0), Qt::LeftButton);
    mouse(lanes->viewport(), QEvent::MouseButtonRelease, second + QPointF(100, 0), Qt::NoButton);
    const double moved = editor.script().timeline.clips[1].startTime;
    // At 50 pixels per second, for example, 100 px are 2 s: the start should be 6.5 s, give or
    // take 0.16 s.
    EXPECT_NEAR(moved, 4.5 + 100 / pps, 8 / pps) << "at most a snap away";

    w.window.close();
    // While the autosave is dirty, project.json may still hold the old starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editorView->editor().autosave().isDirty(); }));
    // The project's folder is the parent of its audio directory.
    const std::vector<double> starts =
        storedStarts(QFileInfo(w.projects.audioDirectory(opened.projectID)).absolutePath());
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_DOUBLE_EQ(starts[1], moved);
}

// Keys in the real window: a plain Space goes to the timeline while it has clips and to the
// window's Play/Pause when it has none; Alt+Left and Ctrl+C give way to a focused text of the
// script's editing area.
TEST(TimelineInputInTheWindow, singleKeysAndShortcutsMeetTheWindowsOwn)
{
    test::ProgramWindow w({}, QSize(1200, 860));
    const test::OpenedTimeline opened = test::openThreeClipProject(w);
    ProjectEditorView *editorView = opened.editorView;
    ASSERT_TRUE(editorView);
    const Timeline &before = opened.stored;
    TimelineView *view = editorView->timelineView();
    TimelineLanesView *lanes = view->lanes();
    TimelineEditor &editor = view->editor();
    TimelineEditingController &controller = editorView->editor().editingController();
    TimelinePlayer &player = *editorView->editor().timelinePlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.totalDuration() > 0; }, 10000));
    QSignalSpy windowPlayPause(w.window.playPauseAction(), &QAction::triggered);

    // A text of the editing area beside the timeline.
    ASSERT_TRUE(editorView->scriptEditorSlot());
    // As a child of the slot the text counts as part of the script's editing area, and the slot
    // deletes it.
    auto *text = new QTextEdit(editorView->scriptEditorSlot());
    if (QLayout *layout = editorView->scriptEditorSlot()->layout())
        layout->addWidget(text);
    text->setPlainText(QStringLiteral("Once upon a time"));
    text->show();

    controller.selectOnly(before.clips[1].id);
    lanes->setFocus(Qt::TabFocusReason);
    // One press moves the selected clip 0.1 s earlier, from 4.5 to 4.4; a second one would show as
    // 4.3 in the check after the text's Alt+Left.
    QTest::keyClick(lanes, Qt::Key_Left, Qt::AltModifier);
    EXPECT_NEAR(editor.script().timeline.clips[1].startTime, 4.4, 1e-9);
    QTest::keyClick(lanes, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(editor.commands().clipboardClips().size(), 1u);

    text->setFocus();
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Left, Qt::AltModifier);
    EXPECT_NEAR(editor.script().timeline.clips[1].startTime, 4.4, 1e-9);
    // Selected again because Alt+Left may have dropped the selection, and Ctrl+C copies nothing
    // without one.
    text->selectAll();
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Once upon a time"));
    // The timeline keeps its copied clips apart from the system clipboard, so copying text leaves
    // them as they were.
    EXPECT_EQ(editor.commands().clipboardClips().front().id, before.clips[1].id);

    lanes->setFocus(Qt::TabFocusReason);
    QTest::keyClick(lanes, Qt::Key_Space);
    // A start still waiting for the mix to load counts too, so this test needs no sound server.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return player.isPlaying() || player.resumePlaybackAfterLoad(); }));
    QTest::keyClick(lanes, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }));
    EXPECT_EQ(windowPlayPause.count(), 0);

    Script empty = editorView->model().scriptBinding()->value();
    empty.timeline.clips.clear();
    editorView->model().scriptBinding()->write(empty);
    QCoreApplication::processEvents();
    // With the focus unchanged, only the missing clips can account for where the next Space goes.
    ASSERT_TRUE(lanes->hasFocus());
    QTest::keyClick(lanes, Qt::Key_Space);
    EXPECT_EQ(windowPlayPause.count(), 1) << "an empty timeline leaves Space to the window";
}
