/*
 * Exercises pointer, keyboard, gesture and drop input on the timeline lanes and checks what it
 * does to the script, the selection, the player and the zoom. Most tests open clips through the
 * fixture, fix the scale with at64(), send events straight to the lanes' viewport and read the
 * result from editor, controller or player. Tests that play or seek call loadPlayer() after
 * open(), since it waits for a total duration above 0. Multi-step gestures are sent event by event
 * where the state in the middle matters. The clip menu is tested by itself, and the last test
 * takes screenshots.
 */
#include "PointerEvents.h"
#include "TimelineViewFixture.h"

#include "foundation/BackgroundPool.h"
#include "ui/timeline/ClipBlockPainter.h"
#include "ui/timeline/TimelineLanesInput.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QThreadPool>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace quenla;
using namespace quenla::test;

namespace {

// Rows of the viewport: inside each lane below its blocks, and through the blocks.
constexpr int kDialogueBelowBlocks = 95;
constexpr int kDialogueBlocks = 58;
// Both block rows run 28 px below the top of their blocks: dialogue blocks start at 22 + 8 = 30
// and media blocks at 103 + 8 = 111.
constexpr int kMediaBlocks = 139;

// Time t at 64 points per second, unscrolled.
int x64(double t)
{
    // Rounds to the nearest pixel instead of cutting off: 0.2 s is 28.8 and gives 29. The 16 is
    // the inset of time 0, so 5.5 s gives 368.
    return int(std::lround(16 + 64 * t));
}

void click(QWidget *widget, QPointF at)
{
    // With no points to move through, drag() sends just the press and the release at the same
    // place.
    drag(widget, at, {});
}

// Writes 24000 samples of the constant 0.25 and returns the file's path, creating the folder if
// needed. The writer is closed before the return, so the caller gets a finished file.
QString writeTone(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    FloatWAVWriter writer(QDir(folder).filePath(name), 24000);
    writer.write(std::vector<float>(24000, 0.25f));
    writer.close();
    return QDir(folder).filePath(name);
}

// Adds short names for what these tests read most. The accessors go to the editor and controller
// at each call, so they reflect the last change, and clipID() takes the index in stored order.
class TimelineLanesInputTest : public TimelineViewTest {
protected:
    QWidget *viewport() const { return lanes()->viewport(); }
    const QUuid &clipID(size_t index) const { return editor->script().timeline.clips.at(index).id; }
    std::vector<QUuid> selection() const { return controller.selectedClipIDs(); }

    // Call it after open(), with at least one clip: the wait ends once the player reports a total
    // above 0, which an empty timeline does not give it.
    void loadPlayer()
    {
        editor->appear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.totalDuration() > 0; }));
    }
};

TEST_F(TimelineLanesInputTest, aTapSeeksAndClearsAGapClickSelectsItAndTravelMakesAMarquee)
{
    open({clipAt(2, 3), clipAt(6, 2), clipAt(1, 9, Kind::imported)});
    at64();
    loadPlayer();
    player.seek(4);
    controller.selectOnly(clipID(1));

    // x 10 is left of time 0 at x 16, so the tap would mean a negative time and is held at 0.
    click(viewport(), QPointF(10, kDialogueBelowBlocks));
    EXPECT_EQ(player.playheadTime(), 0);
    EXPECT_TRUE(selection().empty());
    EXPECT_TRUE(lanes()->hasFocus()) << "a click on a lane gives the lanes the keys";

    // The gap between 5 s and 6 s, then the background beside it.
    controller.selectOnly(clipID(0));
    click(viewport(), QPointF(x64(5.5), kDialogueBlocks));
    ASSERT_TRUE(controller.selectedGap());
    EXPECT_DOUBLE_EQ(controller.selectedGap()->startTime, 5);
    EXPECT_TRUE(selection().empty());

    // 1 px of travel is still a tap; 2 px start the band, which goes at the release.
    drag(viewport(), QPointF(x64(1), kDialogueBelowBlocks), {QPointF(x64(1) + 1, 95)});
    // The tap seeks to where the button was released: 65 px past the inset at 64 points per second
    // is 1 + 1/64 s.
    EXPECT_NEAR(player.playheadTime(), 1 + 1 / 64.0, 1e-9);
    EXPECT_FALSE(controller.selectedGap());
    mouse(viewport(), QEvent::MouseButtonPress, QPointF(x64(1), kDialogueBelowBlocks),
          Qt::LeftButton);
    mouse(viewport(), QEvent::MouseMove, QPointF(x64(1) + 2, kDialogueBelowBlocks), Qt::LeftButton);
    ASSERT_TRUE(editor->gestures().marqueeSelection());
    // The band runs level and below the blocks, so it touches neither rectangle. Clips are taken
    // by lane and time span, and the second one, 6 s to 8 s, counts although the band stops at 6.5
    // s.
    mouse(viewport(), QEvent::MouseMove, QPointF(x64(6.5), kDialogueBelowBlocks), Qt::LeftButton);
    EXPECT_EQ(selection(), (std::vector<QUuid>{clipID(0), clipID(1)}))
        << "both dialogue clips, in timeline order";
    mouse(viewport(), QEvent::MouseButtonRelease, QPointF(x64(6.5), kDialogueBelowBlocks),
          Qt::NoButton);
    EXPECT_FALSE(editor->gestures().marqueeSelection());
    EXPECT_EQ(selection().size(), 2u);

    // A band over the media lane takes only media clips, wherever the dialogue lies.
    drag(viewport(), QPointF(x64(0.2), 175), {QPointF(x64(3), 175), QPointF(x64(8), 176)});
    EXPECT_EQ(selection(), std::vector<QUuid>{editor->mediaClips().front().id});
}

TEST_F(TimelineLanesInputTest, theRulerSeeksOnThePressAndAtEveryMove)
{
    open({clipAt(0, 10)});
    loadPlayer();
    editor->viewport().setPixelsPerSecond(50);
    lanes()->horizontalScrollBar()->setValue(0);
    drain();
    // At 50 points per second, x 116 is (116 - 16) / 50 = 2 s.
    mouse(viewport(), QEvent::MouseButtonPress, QPointF(116, 10), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(player.playheadTime(), 2.0);
    for (const double t : {3.0, 4.5, 1.0}) {
        // y 30 is level with the top of the dialogue blocks, outside the ruler. A press that began
        // on the ruler goes on seeking there.
        mouse(viewport(), QEvent::MouseMove, QPointF(16 + 50 * t, 30), Qt::LeftButton);
        EXPECT_DOUBLE_EQ(player.playheadTime(), t);
    }
    mouse(viewport(), QEvent::MouseButtonRelease, QPointF(66, 30), Qt::NoButton);
    click(viewport(), QPointF(10, 10));
    EXPECT_EQ(player.playheadTime(), 0);
}

TEST_F(TimelineLanesInputTest, blocksAreDraggedTrimmedClickedAndDoubleClicked)
{
    TimelineClip generated = clipAt(2, 3);
    generated.sourceSegmentID = QUuid::createUuid();
    generated.sourceText = QStringLiteral("Hello there");
    TimelineClip other = clipAt(9, 2);
    open({generated, other});
    at64();
    // Collects the aspects of the editor's changes, so that a trim is noticed even if a later step
    // of the gesture had undone it.
    QSignalSpy trims(editor.get(), &TimelineEditor::changed);

    // An unselected clip dragged from its leading edge is selected and moved, never trimmed.
    const double from = x64(2) + 3;
    // The first move starts the drag and the second sets its length. The clip follows the travel
    // from the press: 96 px at 64 points per second is 1.5 s, so 2 s becomes 3.5 s.
    drag(viewport(), QPointF(from, kDialogueBlocks),
         {QPointF(from + 10, kDialogueBlocks + 6), QPointF(from + 96, kDialogueBlocks + 2)});
    bool trimmed = false;
    for (const QList<QVariant> &arguments : trims)
        trimmed |= arguments.front().value<TimelineEditor::Aspects>().testFlag(
            TimelineEditor::Aspect::trim);
    EXPECT_FALSE(trimmed);
    EXPECT_DOUBLE_EQ(editor->script().timeline.clips[0].startTime, 3.5);
    EXPECT_EQ(selection(), std::vector<QUuid>{clipID(0)});
    EXPECT_EQ(lanes()->liftOffset(clipID(0)), 0) << "the block is back in its lane";

    // Now selected: its leading zone (max(14, 15 % of 192) = 28.8 pt) trims.
    const double left = x64(3.5);
    // 10 px in from the edge is inside the 28.8 pt zone. The same zone moved the clip above, when
    // it was not yet selected.
    mouse(viewport(), QEvent::MouseButtonPress, QPointF(left + 10, kDialogueBlocks),
          Qt::LeftButton);
    mouse(viewport(), QEvent::MouseMove, QPointF(left + 42, kDialogueBlocks), Qt::LeftButton);
    ASSERT_TRUE(editor->gestures().activeTrim());
    EXPECT_EQ(editor->gestures().activeTrim()->edge, TrimEdge::leading);
    EXPECT_FALSE(editor->gestures().activeTrim()->ripple);
    // 64 px past the press, which is 1 s and matches the in point checked below. The release
    // carries no Alt, so the ripple seen here applies to this move.
    mouse(viewport(), QEvent::MouseMove, QPointF(left + 74, kDialogueBlocks), Qt::LeftButton,
          Qt::AltModifier);
    EXPECT_TRUE(editor->gestures().activeTrim()->ripple) << "Alt is read at every event";
    mouse(viewport(), QEvent::MouseButtonRelease, QPointF(left + 74, kDialogueBlocks),
          Qt::NoButton);
    EXPECT_FALSE(editor->gestures().activeTrim());
    EXPECT_DOUBLE_EQ(editor->script().timeline.clips[0].inPointSeconds, 1);

    // A Ctrl-click toggles the selection and starts no generation.
    held = Qt::ControlModifier;
    // The click helper sends no modifier with its events, so Ctrl reaches the lanes through held.
    // It has to be reset before the double click below, which expects a plain one.
    click(viewport(), QPointF(x64(10), kDialogueBlocks));
    EXPECT_EQ(selection(), (std::vector<QUuid>{clipID(0), clipID(1)}));
    click(viewport(), QPointF(x64(4.6), kDialogueBlocks));
    EXPECT_EQ(selection(), std::vector<QUuid>{clipID(1)});
    EXPECT_TRUE(anotherTake.empty());
    held = Qt::NoModifier;

    // A double click selects and opens the inspector.
    mouse(viewport(), QEvent::MouseButtonPress, QPointF(x64(4.6), kDialogueBlocks), Qt::LeftButton);
    mouse(viewport(), QEvent::MouseButtonRelease, QPointF(x64(4.6), kDialogueBlocks), Qt::NoButton);
    mouse(viewport(), QEvent::MouseButtonDblClick, QPointF(x64(4.6), kDialogueBlocks),
          Qt::LeftButton);
    mouse(viewport(), QEvent::MouseButtonRelease, QPointF(x64(4.6), kDialogueBlocks), Qt::NoButton);
    EXPECT_TRUE(editor->showInspector());
    // The double click replaces the selection: the other clip was selected until now.
    EXPECT_EQ(selection(), std::vector<QUuid>{clipID(0)});
}

// The dragged block is drawn over both lanes, lifted with the pointer's vertical travel, and its
// shadow lies around it, not under its translucent fill.
TEST_F(TimelineLanesInputTest, theDraggedBlockGoesOverTheMediaLaneWithItsShadowAroundIt)
{
    open({clipAt(2, 3), clipAt(2, 3, Kind::imported)});
    at64();
    const QImage rest = grab();
    // The darkest pixel of the media block's name, "Imported", at rest.
    QPoint text;
    // One more than the highest lightness of 255, so the first pixel looked at is taken and text
    // gets a position.
    int darkest = 256;
    for (int y = 103 + 8 + 4; y < 103 + 8 + 18; ++y) {
        for (int x = x64(2) + 16; x < x64(2) + 70; ++x) {
            if (rest.pixelColor(x, y).lightness() < darkest) {
                darkest = rest.pixelColor(x, y).lightness();
                text = QPoint(x, y);
            }
        }
    }
    // Makes sure the scan hit a letter and not just the block's fill. Otherwise the comparison of
    // covered and uncovered text below would say nothing.
    ASSERT_LT(darkest, 120) << "the media block's name is drawn";
    const QPoint inside(x64(3), 22 + 8 + 40);

    // A drag 3 pt down: the block is lifted, its inside keeps its colour.
    const QPointF press(x64(3.5), kDialogueBlocks);
    mouse(viewport(), QEvent::MouseButtonPress, press, Qt::LeftButton);
    // The travel is straight down and past the 2 px threshold, so the block lifts without changing
    // its time.
    mouse(viewport(), QEvent::MouseMove, press + QPointF(0, 3), Qt::LeftButton);
    ASSERT_EQ(editor->gestures().activeDragClipID(), clipID(0));
    // The sample point moves down by the same 3 px as the block, so the two colours come from the
    // same spot of it. A shadow under the translucent fill would darken this one.
    const QColor lifted = grab().pixelColor(inside + QPoint(0, 3));
    EXPECT_LT(std::abs(lifted.lightness() - rest.pixelColor(inside).lightness()), 12)
        << "no shadow under the dragged block";

    // 61 pt down: the dialogue block's body covers the media block's name, and is drawn over it.
    mouse(viewport(), QEvent::MouseMove, press + QPointF(0, 61), Qt::LeftButton);
    const QColor covered = grab().pixelColor(text);
    const QColor before = rest.pixelColor(text);
    // Compares blue minus red instead of an exact colour. The fill is translucent, so the letter
    // shows through and only the shift toward violet is certain.
    EXPECT_GT(covered.blue() - covered.red(), before.blue() - before.red() + 12)
        << "the media block's name shows through the violet of the block above it";
    mouse(viewport(), QEvent::MouseButtonRelease, press + QPointF(0, 61), Qt::NoButton);
}

TEST_F(TimelineLanesInputTest, aBlockHasItsTooltipHoverMenuAndTakeButtons)
{
    TimelineClip generated = clipAt(2, 3);
    generated.sourceSegmentID = QUuid::createUuid();
    generated.sourceText = QString(120, QLatin1Char('a')) + QStringLiteral("<b>");
    TimelineClip::Take second = generated.takes.front();
    second.id = QUuid::createUuid();
    generated.takes.push_back(second);
    TimelineClip imported = clipAt(1, 2, Kind::imported);
    open({generated, imported});
    at64();

    const QPoint over(x64(3), kDialogueBlocks);
    // The tooltip event is sent directly, so the test does not have to wait for the hover delay.
    QHelpEvent help(QEvent::ToolTip, over, viewport()->mapToGlobal(over));
    QApplication::sendEvent(viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QString(80, QLatin1Char('a'))));
    EXPECT_FALSE(QToolTip::text().contains(QString(81, QLatin1Char('a'))));
    QToolTip::hideText();

    // Along the label row from the right: the length, then the take badge, each with its own tip.
    QStringList tips;
    // Walks the row pixel by pixel from x 329 down to x 165, at 11 px below the top of the block.
    for (int x = x64(5) - 7; x > x64(2) + 20; --x) {
        const QPoint at(x, 22 + 8 + 11);
        QHelpEvent row(QEvent::ToolTip, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &row);
        const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
        // Records a tip only when it differs from the one before, so a run of pixels with the same
        // tip counts once. The counts of 1 below therefore prove that each zone is in one piece.
        if (tips.isEmpty() || tips.back() != tip)
            tips << tip;
        QToolTip::hideText();
    }
    ASSERT_GE(tips.size(), 3) << tips.join(" | ").toStdString();
    const QString take =
        QStringLiteral("Take 1 of 2 · use ↑/↓ to cycle, or right-click for more takes");
    EXPECT_TRUE(tips[0].contains(QStringLiteral("Clip duration")));
    EXPECT_EQ(tips.filter(QStringLiteral("Clip duration")).size(), 1);
    EXPECT_EQ(tips.filter(take).size(), 1) << tips.join(" | ").toStdString();
    EXPECT_TRUE(tips.back().contains(QString(80, QLatin1Char('a'))));

    mouse(viewport(), QEvent::MouseMove, over, Qt::NoButton);
    EXPECT_EQ(lanes()->hoveredClip(), clipID(0));
    // 7 s is past the end of both clips, so the hover has to clear.
    mouse(viewport(), QEvent::MouseMove, QPointF(x64(7), kDialogueBlocks), Qt::NoButton);
    EXPECT_EQ(lanes()->hoveredClip(), std::nullopt);

    // The menu of the imported clip, from a right click on its block.
    const QPoint media(x64(2), kMediaBlocks);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, media, viewport()->mapToGlobal(media));
    QApplication::sendEvent(viewport(), &menuEvent);
    QMenu *menu = lanes()->input().contextMenu();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction *action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // An imported clip has no source segment, so the items for takes and regeneration are missing.
    EXPECT_EQ(items, (QStringList{"Select", "Mute"}));
    menu->actions().back()->trigger();
    EXPECT_TRUE(editor->mediaClips().front().isMuted);
    menu->close();

    // The take buttons of the hovered two-take block: down is the next take.
    const ClipBlockInput input = *editor->clipBlockInput(clipID(0), {});
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(input);
    // The geometry is relative to the block, so the block's corner in the viewport is added to get
    // a point for the mouse.
    const QPointF next = lanes()->blockRect(clipID(0))->topLeft() + geometry.nextTake.center();
    // The hover has to come first, since the take buttons belong to the hovered block.
    mouse(viewport(), QEvent::MouseMove, next, Qt::NoButton);
    click(viewport(), next);
    EXPECT_EQ(editor->script().timeline.clips[0].activeTakeID, second.id);
    EXPECT_EQ(selection(), std::vector<QUuid>{clipID(0)});
}

TEST(TimelineClipMenu, listsItsItemsInOrderWithTheirEnableRules)
{
    TimelineClip clip = clipAt(0, 2);
    // The callbacks stay the same for every menu built here, so differences between the lists come
    // from the input alone.
    ClipBlockCallbacks callbacks;
    callbacks.onSelect = [] {};
    callbacks.onGenerateAnotherTake = [] {};
    callbacks.onRegenerate = [] {};
    callbacks.onSelectPreviousTake = [] {};
    callbacks.onSelectNextTake = [] {};
    callbacks.onToggleMute = [] {};
    // Fills a new menu at each call, so nothing is left over from the last input, and flattens it
    // to text: "-" for a separator, " (off)" after a disabled item.
    const auto items = [&](const ClipBlockInput &input) {
        QMenu menu;
        TimelineLanesInput::fillClipMenu(menu, input, callbacks);
        QStringList texts;
        for (QAction *action : menu.actions())
            texts << (action->isSeparator()
                          ? QStringLiteral("-")
                          : action->text() + (action->isEnabled() ? "" : " (off)"));
        return texts;
    };
    ClipBlockInput input;
    input.clip = clip;
    EXPECT_EQ(items(input), (QStringList{"Select", "Mute"})) << "no source segment";
    input.clip.kind = Kind::imported;
    input.clip.isMuted = true;
    EXPECT_EQ(items(input), (QStringList{"Select", "Unmute"}));

    // Starts again from the plain clip, since the step above changed its kind and its mute state.
    input.clip = clip;
    input.clip.sourceSegmentID = QUuid::createUuid();
    EXPECT_EQ(items(input),
              (QStringList{"Select", "Generate Another Take", "Regenerate", "-", "Mute"}));
    TimelineClip::Take take = clip.takes.front();
    take.id = QUuid::createUuid();
    // The second take is what brings in Previous Take, Next Take and the separator after them.
    input.clip.takes.push_back(take);
    EXPECT_EQ(items(input), (QStringList{"Select", "Generate Another Take", "Regenerate", "-",
                                         "Previous Take", "Next Take", "-", "Mute"}));
    // A stale clip loses just Generate Another Take and can still be regenerated. The disabled
    // flag tested next turns off both.
    input.isStale = true;
    EXPECT_EQ(items(input).at(1), QStringLiteral("Generate Another Take (off)"));
    EXPECT_EQ(items(input).at(2), QStringLiteral("Regenerate"));
    input.isStale = false;
    input.isActionDisabled = true;
    EXPECT_EQ(items(input).mid(1, 2),
              (QStringList{"Generate Another Take (off)", "Regenerate (off)"}));
}

TEST_F(TimelineLanesInputTest, plainKeysReachTheTimelineOncePerPressAndRepeat)
{
    open({clipAt(0, 3), clipAt(4, 3), clipAt(8, 3)});
    loadPlayer();
    lanes()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(lanes()->hasFocus());
    // The window's own single-key shortcut must not take the keys the timeline handles.
    int windowSpace = 0;
    QAction windowAction;
    windowAction.setShortcut(QKeySequence(Qt::Key_Space));
    windowAction.setShortcutContext(Qt::WindowShortcut);
    QObject::connect(&windowAction, &QAction::triggered, [&] { ++windowSpace; });
    view->addAction(&windowAction);

    player.seek(5);
    QTest::keyClick(lanes(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(player.playheadTime(), 6);
    // The last argument marks the event as an auto-repeat, which QTest::keyClick() does not send.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(lanes(), &repeat);
    EXPECT_DOUBLE_EQ(player.playheadTime(), 7) << "auto-repeat repeats the step";
    QTest::keyClick(lanes(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(player.playheadTime(), 6);
    QTest::keyClick(lanes(), Qt::Key_Home);
    EXPECT_EQ(player.playheadTime(), 0);
    QTest::keyClick(lanes(), Qt::Key_End);
    EXPECT_DOUBLE_EQ(player.playheadTime(), player.totalDuration());

    // 9 s lies inside the third clip, 8 s to 11 s. The marker, the loop point and the split below
    // all depend on this position.
    player.seek(9);
    QTest::keyClick(lanes(), Qt::Key_M);
    EXPECT_EQ(editor->script().timeline.markers.size(), 1u);
    // The Shift modifier is part of the key as typed, and must not keep the question mark from
    // being recognised.
    QTest::keyClick(lanes(), Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_EQ(cheatsheets, 1);
    QTest::keyClick(lanes(), Qt::Key_I);
    EXPECT_EQ(controller.loopInPoint(), 9);
    QTest::keyClick(lanes(), Qt::Key_L);
    EXPECT_EQ(controller.jklSpeed(), 1);
    QTest::keyClick(lanes(), Qt::Key_K);
    EXPECT_EQ(controller.jklSpeed(), 0);
    QTest::keyClick(lanes(), Qt::Key_S);
    EXPECT_EQ(editor->script().timeline.clips.size(), 4u) << "split at 9 s";
    controller.selectOnly(clipID(0));
    QTest::keyClick(lanes(), Qt::Key_Escape);
    EXPECT_TRUE(selection().empty());
    controller.selectOnly(clipID(0));
    QTest::keyClick(lanes(), Qt::Key_Delete);
    EXPECT_EQ(editor->script().timeline.clips.size(), 3u);

    // Space plays and pauses the timeline; the window's action never sees it.
    QTest::keyClick(lanes(), Qt::Key_Space);
    // Playback starts with a delay, so it is waited for, while the pause is checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }));
    QTest::keyClick(lanes(), Qt::Key_Space);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(windowSpace, 0);

    // With no clip to play, Space belongs to the window.
    writeTimeline({});
    // The same key that reached the timeline twice above now triggers the window's action, so the
    // lanes claim Space just while there is something to play.
    QTest::keyClick(lanes(), Qt::Key_Space);
    EXPECT_EQ(windowSpace, 1);
    // The action is a local of this test and the view belongs to the fixture, so they are parted
    // before the action goes.
    view->removeAction(&windowAction);
}

TEST_F(TimelineLanesInputTest, theShortcutsNudgeCopyDuplicateAndZoomAndGiveWayToText)
{
    // Builds the editor without the fixture's view, because this test needs the timeline in one
    // window with two text fields that compete for the same keys.
    makeEditor({clipAt(2, 1), clipAt(4, 1, Kind::imported)});
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *line = new QLineEdit(QStringLiteral("spoken words"), &window);
    auto *text = new QTextEdit(&window);
    auto *timeline = new TimelineView(*editor, motion, &window);
    column->addWidget(line);
    column->addWidget(text);
    column->addWidget(timeline, 1);
    window.resize(1200, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    drain();
    timeline->lanes()->setFocus();
    editor->viewport().setPixelsPerSecond(64);

    controller.selectOnly(clipID(0));
    // Alt with an arrow moves the selected clip by 0.1 s, from 2 s to 1.9 s. With Shift added
    // below the step is 1 s and applies to both selected clips.
    QTest::keyClick(timeline->lanes(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_NEAR(editor->script().timeline.clips[0].startTime, 1.9, 1e-9);
    controller.setSelection({clipID(0), clipID(1)}, clipID(1));
    QTest::keyClick(timeline->lanes(), Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_NEAR(editor->script().timeline.clips[0].startTime, 2.9, 1e-9);
    EXPECT_NEAR(editor->script().timeline.clips[1].startTime, 5, 1e-9);

    // Duplicating also fills the clip clipboard with the two selected clips. The text checks below
    // rely on it being filled.
    QTest::keyClick(timeline->lanes(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(editor->script().timeline.clips.size(), 4u);
    EXPECT_EQ(editor->commands().clipboardClips().size(), 2u);

    // With the script's text focused the keys belong to the text.
    line->setFocus();
    line->selectAll();
    const Timeline before = editor->script().timeline;
    QTest::keyClick(line, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(line, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(editor->script().timeline, before);
    // Selected again, because the two keys above may have changed the selection in the field.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("spoken words"));
    EXPECT_EQ(editor->commands().clipboardClips().size(), 2u) << "the clip clipboard is unchanged";
    text->setFocus();
    // The clip clipboard still holds two clips here, so a paste that reached the timeline would
    // show up as a change in it.
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("spoken words"));
    EXPECT_EQ(editor->script().timeline, before);

    timeline->lanes()->setFocus();
    // The rows build on each other from 64 points per second: 64 × 1.25 = 80, then 80 × 1.25 =
    // 100, then 100 / 1.25 = 80.
    struct Zoom {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // The sequences themselves: how a real keyboard's Shift and keypad reach them is the
    // desktop's shortcut gate's to press.
    for (const Zoom &z : {Zoom{Qt::Key_Equal, Qt::ControlModifier, 80},
                          Zoom{Qt::Key_Plus, Qt::ControlModifier, 100},
                          Zoom{Qt::Key_Minus, Qt::ControlModifier, 80}}) {
        QTest::keyClick(timeline->lanes(), z.key, z.modifiers);
        EXPECT_NEAR(editor->viewport().pixelsPerSecond(), z.expected, 1e-9)
            << QKeySequence(z.key).toString().toStdString();
    }
    QTest::keyClick(timeline->lanes(), Qt::Key_0, Qt::ControlModifier);
    const double fitted = editor->viewport().pixelsPerSecond();
    // The whole laid-out length has to fit in the width less 167. With a width of 1000 that is 833
    // over the length, and below a width of 267 the floor of 100 takes over.
    EXPECT_NEAR(fitted,
                std::max(100.0, editor->viewport().viewportWidth() - 167) / editor->laidOutLength(),
                1e-6);
    controller.selectOnly(clipID(0));
    editor->viewport().setPixelsPerSecond(10);
    QTest::keyClick(timeline->lanes(), Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier);
    // The selected clip is 1 s long, hence the division by 1.0. A width of 1000 would give 833 ×
    // 0.9, about 750, which the limit cuts to 200. Starting from 10 makes the change visible.
    EXPECT_NEAR(editor->viewport().pixelsPerSecond(),
                std::min(200.0, (editor->viewport().viewportWidth() - 167) / 1.0 * 0.9), 1e-6);
    // The actions answer to the whole window and not just to the focused lanes, which is why the
    // text fields above have to win their keys back.
    for (QAction *action : timeline->shortcutActions())
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
}

TEST_F(TimelineLanesInputTest, pinchesAndCtrlWheelBurstsZoomFromTheirStartAndTheWheelScrolls)
{
    open({clipAt(0, 40)});
    at64();
    const QPointF at(300, kDialogueBlocks);
    // Sends one step of a touchpad gesture at a fixed point. A zoom value is a relative change:
    // 1.0 doubles the scale and -0.5 halves it.
    const auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  viewport()->mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(viewport(), &event);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 1.0);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 128);
    gesture(Qt::ZoomNativeGesture, 1.0);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 200) << "4.0 from 64, clamped";
    gesture(Qt::EndNativeGesture, 0);
    gesture(Qt::BeginNativeGesture, 0);
    // The new gesture starts from the clamped 200, not from the 256 the last one asked for, so
    // half of it is 100.
    gesture(Qt::ZoomNativeGesture, -0.5);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 100);
    gesture(Qt::EndNativeGesture, 0);

    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    };
    editor->viewport().setPixelsPerSecond(64);
    // An angle of 120 is one notch of an ordinary wheel and zooms by 1.25, from 64 to 80.
    wheel(QPoint(0, 120), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 80);
    wheel(QPoint(0, 120), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 100) << "1.25² of the burst's start";
    // A burst ends by itself some time after its last notch, when the baseline is cleared. Without
    // this wait the next notch could still count toward the old burst.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !editor->viewport().pinchBaselinePixelsPerSecond(); }));
    wheel(QPoint(0, -120), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 80) << "a new burst starts from 100";

    QScrollBar *bar = lanes()->horizontalScrollBar();
    bar->setValue(200);
    // A vertical notch without Ctrl moves the horizontal bar, and the scale stays as it was.
    wheel(QPoint(0, -120), Qt::NoModifier);
    EXPECT_GT(bar->value(), 200);
    EXPECT_DOUBLE_EQ(editor->viewport().pixelsPerSecond(), 80);
    const int scrolled = bar->value();
    wheel(QPoint(120, 0), Qt::NoModifier);
    EXPECT_LT(bar->value(), scrolled);
}

TEST_F(TimelineLanesInputTest, filesDroppedOnTheMediaLaneAreImportedAtThePlayhead)
{
    open({});
    const QString folder = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("drop"));
    const QString first = writeTone(folder, QStringLiteral("first.wav"));
    const QString second = writeTone(folder, QStringLiteral("second.wav"));

    // The empty card lies over the lanes and lets the drop through to them.
    ASSERT_TRUE(view->emptyCard()->isVisible());
    const QPoint overCard = view->emptyCard()->geometry().center();
    ASSERT_GE(overCard.y(), TimelineLanesView::kMediaLaneTop);
    ASSERT_LT(overCard.y(), TimelineLanesView::kLanesBottom);
    EXPECT_EQ(viewport()->childAt(overCard), nullptr);

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("http://example.com/song.wav"))});
    web.setText(QStringLiteral("http://example.com/song.wav"));
    QDragEnterEvent refused(overCard, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted()) << "a web address is no file here";

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // The drag is accepted on entry even over the dialogue lane, because Qt sends the later moves
    // just to a widget that accepted it. The moves then decide by position.
    QDragEnterEvent enter(QPoint(300, 60), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_FALSE(lanes()->isMediaDropTargeted()) << "over the dialogue lane";
    QDragMoveEvent overDialogue(QPoint(300, 60), Qt::CopyAction, &files, Qt::LeftButton,
                                Qt::NoModifier);
    QApplication::sendEvent(viewport(), &overDialogue);
    EXPECT_FALSE(overDialogue.isAccepted());
    QDragMoveEvent overMedia(overCard, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &overMedia);
    EXPECT_TRUE(overMedia.isAccepted());
    EXPECT_TRUE(lanes()->isMediaDropTargeted());
    // Taken while the lane is lit, to be compared with the same pixel after the drag has left.
    const QRgb lit = grab().pixel(200, 170);
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(lanes()->isMediaDropTargeted());
    EXPECT_NE(grab().pixel(200, 170), lit) << "the highlight goes with the drag";

    // Lights the lane again after the leave, so the check after the drop shows that the drop
    // itself clears it.
    QApplication::sendEvent(viewport(), &overMedia);
    QDropEvent drop(overCard, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // The toolkit takes a drop only from a real drag, so it is handed over as its window would.
    lanes()->input().handleDrop(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(lanes()->isMediaDropTargeted());
    // Two files were dropped, and one of them becomes a clip. The audio folder below also holds a
    // single file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mediaClips().size() == 1; }));
    EXPECT_EQ(editor->mediaClips().front().startTime, player.playheadTime());
    EXPECT_EQ(QDir(projects.audioDirectory(project.id)).entryList(QDir::Files).size(), 1);
}

// The lane copies what is dropped on it, so the drag source is answered with a copy even when it
// proposes a move (Shift held in a file manager): told of a move, a source may delete the user's
// file. A source that offers only a move is refused and nothing is imported.
TEST_F(TimelineLanesInputTest, aDropOnTheMediaLaneIsTakenAsACopy)
{
    struct Case {
        const char *name;
        Qt::DropActions offered;
        bool taken;
    };
    const Case cases[] = {
        {"a move proposed, a copy offered", Qt::CopyAction | Qt::MoveAction, true},
        {"only a move offered", Qt::MoveAction, false}};
    open({});
    const QString folder = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("moved"));
    const QPoint overCard = view->emptyCard()->geometry().center();
    size_t imported = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name of the case becomes the name of the file, so the check that the source still
        // exists concerns this case's own file.
        const QString file = writeTone(folder, QString::fromLatin1(c.name) + ".wav");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(overCard, c.offered, &files, Qt::LeftButton, Qt::ShiftModifier);
        // Shift has to make Qt propose a move in both cases. If it did not, the first case would
        // prove nothing about turning a move into a copy.
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
        QApplication::sendEvent(viewport(), &enter);
        QDragMoveEvent move(overCard, c.offered, &files, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(viewport(), &move);
        QDropEvent drop(overCard, c.offered, &files, Qt::LeftButton, Qt::ShiftModifier);
        lanes()->input().handleDrop(&drop);
        // The three events have different types, and the casts give the list one common pointer
        // type to loop over.
        for (const QDropEvent *event :
             {static_cast<QDropEvent *>(&enter), static_cast<QDropEvent *>(&move), &drop}) {
            EXPECT_EQ(event->isAccepted(), c.taken) << event->type();
            if (c.taken) {
                EXPECT_EQ(event->dropAction(), Qt::CopyAction) << event->type();
            }
        }
        if (c.taken)
            ++imported;
        // For the refused case the count is right already and the wait ends at once, so a late
        // import is looked for after the loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mediaClips().size() == imported; }));
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    // Nothing of the refused drop arrives later.
    quenla::backgroundPool().waitForDone();
    // Events are settled after both pools are done, since a finished job may still have its result
    // queued for this thread.
    QThreadPool::globalInstance()->waitForDone();
    test::settleEvents();
    EXPECT_EQ(editor->mediaClips().size(), 1u);
}

TEST_F(TimelineLanesInputTest, theAddMediaDialogImportsAfterTheLastMediaClipOnlyWhileTheViewLives)
{
    const QString source =
        writeTone(QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("pick")),
                  QStringLiteral("pick.wav"));
    makeEditor({clipAt(0, 2), clipAt(1, 4, Kind::imported)});
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // A guarded pointer, because the test deletes the view itself further down, before the window
    // goes.
    QPointer<TimelineView> timeline = new TimelineView(*editor, motion, &window);
    column->addWidget(timeline);
    window.resize(1200, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto choose = [&](QFileDialog *dialog) {
        dialog->selectFile(source);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    };
    QTest::mouseClick(timeline->header()->addMediaButton(), Qt::LeftButton);
    QPointer<QFileDialog> dialog = timeline->importDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->nameFilters().first().contains(QLatin1String("*.wav")));
    EXPECT_EQ(dialog->nameFilters().last(), QStringLiteral("All files (*)"));
    choose(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mediaClips().size() == 2; }));
    // The media clip already there runs from 1 s for 4 s, so the new one starts at its end, 5 s.
    EXPECT_DOUBLE_EQ(editor->mediaClips().back().startTime, 5);

    // A dialog still open when the view goes leaves no clip and no file.
    timeline->openImportDialog();
    dialog = timeline->importDialog();
    ASSERT_TRUE(dialog);
    delete timeline.data();
    ASSERT_TRUE(dialog) << "the dialog belongs to the window";
    choose(dialog);
    // Lets background work finish before counting, so that an import started by the orphaned
    // dialog would be seen.
    quenla::backgroundPool().waitForDone();
    drain();
    EXPECT_EQ(editor->mediaClips().size(), 2u);
    // The single file is the copy made by the first import.
    EXPECT_EQ(QDir(projects.audioDirectory(project.id)).entryList(QDir::Files).size(), 1);
}

TEST_F(TimelineLanesInputTest, aRevealScrollsTheClipTo45PercentOfTheWidth)
{
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 30; ++i)
        clips.push_back(clipAt(i * 3.0, 2));
    open(clips);
    at64();
    editor->setRevealedClip(clipID(20), 1);
    drain();
    const QRectF block = *lanes()->blockRect(clipID(20));
    // What is placed is the point 45% into the block, not its left edge, so that point is compared
    // with 45% of the viewport.
    EXPECT_NEAR(block.left() + 0.45 * block.width(), 0.45 * viewport()->width(), 2);
    // The clip starts at 60 s, x 3856, and 2 s are 128 px wide. With a viewport of 1000 that gives
    // 3856 + 57.6 - 450 = 3463.6, rounded to 3464.
    EXPECT_EQ(lanes()->horizontalScrollBar()->value(),
              int(std::lround(x64(60) + 0.45 * 128 - 0.45 * viewport()->width())));
    // Near the start the scroll stops at 0.
    editor->setRevealedClip(clipID(0), 2);
    drain();
    EXPECT_EQ(lanes()->horizontalScrollBar()->value(), 0);
}

} // namespace

namespace {

// A marquee in progress, a drop hovering over the media lane, a drag under way and the Add Media
// dialog, for a developer to look at.
TEST_F(TimelineLanesInputTest, screenshotsOfTheGestures)
{
    std::vector<TimelineClip> clips;
    // The clips are 2 s long and start 2.6 s apart, so the third ends at 7.2 s and the fourth
    // starts at 7.8 s. The drag below depends on this gap.
    for (int i = 0; i < 6; ++i)
        clips.push_back(clipAt(i * 2.6, 2));
    clips.push_back(clipAt(1, 6, Kind::imported));
    open(clips);
    at64();

    mouse(viewport(), QEvent::MouseButtonPress, QPointF(x64(1.5), kDialogueBelowBlocks),
          Qt::LeftButton);
    mouse(viewport(), QEvent::MouseMove, QPointF(x64(6.8), kDialogueBelowBlocks - 4),
          Qt::LeftButton);
    EXPECT_FALSE(saveScreenshot(view.get(), QStringLiteral("timeline-marquee")).isEmpty());
    // Released after the picture is saved, because the band goes at the release.
    mouse(viewport(), QEvent::MouseButtonRelease, QPointF(x64(6.8), 91), Qt::NoButton);

    QMimeData files;
    // The file need not exist: it hovers over the lane and the drag leaves again without a drop.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/song.wav"))});
    QDragEnterEvent enter(QPoint(x64(9), kMediaBlocks), Qt::CopyAction, &files, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    EXPECT_FALSE(saveScreenshot(view.get(), QStringLiteral("timeline-drop-highlight")).isEmpty());
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);

    // The fourth clip dragged toward the third's end, where it will snap.
    const QPointF grab = lanes()->blockRect(clipID(3))->center();
    mouse(viewport(), QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(viewport(), QEvent::MouseMove, grab + QPointF(-20, 10), Qt::LeftButton);
    // 36 px to the left is 0.5625 s, which puts the clip at 7.2375 s. That is 2.4 px from the
    // third clip's end, close enough to snap to it.
    mouse(viewport(), QEvent::MouseMove, grab + QPointF(-36, 14), Qt::LeftButton);
    EXPECT_FALSE(saveScreenshot(view.get(), QStringLiteral("timeline-drag")).isEmpty());
    mouse(viewport(), QEvent::MouseButtonRelease, grab + QPointF(-36, 14), Qt::NoButton);
    EXPECT_DOUBLE_EQ(editor->script().timeline.clips[3].startTime, 7.2) << "snapped to 7.2 s";

    view->openImportDialog();
    ASSERT_TRUE(view->importDialog());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->importDialog()));
    EXPECT_FALSE(
        saveScreenshot(view->importDialog(), QStringLiteral("timeline-add-media")).isEmpty());
    // Closes the dialog without choosing a file, so nothing is imported.
    view->importDialog()->reject();
}

} // namespace
