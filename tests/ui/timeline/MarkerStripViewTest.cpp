/*
 * Drives the marker strip above the timeline lanes with synthetic mouse and key events, and checks
 * the outcome both on the strip and in the editor's stored timeline. openWithMarkers() builds the
 * scene of two clips and two markers, and has to run before a test touches strip, intro or outro.
 * Gestures go to the strip, and stored() reads back what they changed in the script. Expected
 * positions follow x = 16 + 64 × seconds until a test changes the scale, so Intro sits at x 80 and
 * Outro at x 400.
 */
#include "PointerEvents.h"
#include "TimelineViewFixture.h"

#include "ui/timeline/MarkerStripView.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>

using namespace quenla;
using namespace quenla::test;

namespace {

class MarkerStripViewTest : public TimelineViewTest {
protected:
    // Two clips over 0 ... 10 s and the markers Intro at 1 s and Outro at 6 s, at 64 pps.
    void openWithMarkers()
    {
        open({clipAt(0, 4), clipAt(5, 5)});
        Timeline timeline = editor->script().timeline;
        timeline.markers = {TimelineMarker{QUuid::createUuid(), QStringLiteral("Intro"), 1},
                            TimelineMarker{QUuid::createUuid(), QStringLiteral("Outro"), 6}};
        writeTimeline(timeline);
        at64();
        strip = lanes()->markerStrip();
        ASSERT_TRUE(strip->isVisible());
        intro = timeline.markers[0].id;
        outro = timeline.markers[1].id;
    }

    // Looks the markers up in the editor at the time of the call, so a check after a gesture sees
    // what that gesture wrote. Do not hold the reference across a write to the timeline.
    const std::vector<TimelineMarker> &stored() const { return editor->script().timeline.markers; }
    const TimelineMarker &storedMarker(const QUuid &id) const
    {
        for (const TimelineMarker &marker : stored())
            if (marker.id == id)
                return marker;
        // Static, because the returned reference has to outlive the call. An id that is not stored
        // gives this default marker, so the caller then compares against default values.
        static const TimelineMarker none;
        return none;
    }
    // The middle of the marker's diamond, in the strip.
    QPointF diamondOf(const QUuid &id) const { return QPointF(strip->hitRect(id)->left() + 6, 9); }
    void key(QWidget *to, int key, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(to, &press);
    }
    // Qt reports the second press of a double click as MouseButtonDblClick in place of a plain
    // press, so the order sent is press, release, double click, release.
    void doublePress(QPointF at)
    {
        drag(strip, at, {});
        mouse(strip, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        mouse(strip, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Needs a rename opened by doublePress(). Selecting the whole text first makes insert()
    // replace the old name instead of adding to it, and Return commits.
    void type(const QString &text)
    {
        QLineEdit *field = strip->nameField();
        field->selectAll();
        field->insert(text);
        key(field, Qt::Key_Return);
    }

    MarkerStripView *strip = nullptr;
    QUuid intro;
    QUuid outro;
};

TEST_F(MarkerStripViewTest, showsAboveTheRulerWhileThereAreMarkersAndScrollsWithTheLanes)
{
    openWithMarkers();
    // The ruler, the lanes and the loop band start below the strip, level with the sidebar.
    EXPECT_EQ(lanes()->viewport()->geometry().top(), MarkerStripView::kHeight);
    EXPECT_EQ(strip->geometry(), QRect(lanes()->viewport()->geometry().left(), 0,
                                       lanes()->viewport()->width(), MarkerStripView::kHeight));
    // Intro lies at x 80. Its area starts 6 before that, at 74, and is 316 wide, so it ends at
    // 390, 4 short of where Outro's begins.
    EXPECT_EQ(strip->hitRect(intro), QRectF(16 + 64 - 6, 0, 64 * 5 - 16 + 12, 18));
    EXPECT_EQ(strip->labelWidth(outro), editor->contentWidth() - (16 + 6 * 64) - 16);
    EXPECT_DOUBLE_EQ(strip->totalDuration(), 10);

    editor->viewport().setPixelsPerSecond(200);
    drain();
    lanes()->horizontalScrollBar()->setValue(100);
    drain();
    // At 200 points per second Intro lies at 16 + 200 = 216. Less the 6 to its left edge and the
    // 100 scrolled, that is 110, so hit rectangles are in visible coordinates, not content ones.
    EXPECT_EQ(strip->hitRect(intro)->left(), 16 + 200 - 6 - 100);

    controller.selectOnly(editor->script().timeline.clips.at(0).id);
    writeTimeline([&] {
        Timeline timeline = editor->script().timeline;
        timeline.markers.clear();
        return timeline;
    }());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(lanes()->viewport()->geometry().top(), 0);
}

TEST_F(MarkerStripViewTest, aPressSelectsADragMovesOnReleaseAndDeleteRemovesTheSelected)
{
    openWithMarkers();
    const QPointF at = diamondOf(intro);
    // The travel is about 1.8 pt, the length of (1.5, 1), and so stays below the 2 pt that start a
    // drag.
    drag(strip, at, {at + QPointF(1.5, 1)});
    EXPECT_EQ(strip->selectedMarker(), intro) << "under 2 pt: a press";
    EXPECT_EQ(storedMarker(intro).time, 1);

    mouse(strip, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(strip, QEvent::MouseButtonRelease, at, Qt::NoButton);
    drag(strip, diamondOf(outro), {});
    EXPECT_EQ(strip->selectedMarker(), outro);

    // The drag is sent event by event so that its state can be read while the button is held. 32
    // px at 64 points per second is half a second, which takes Intro from 1 s to 1.5 s.
    mouse(strip, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(strip, QEvent::MouseMove, at + QPointF(32, 0), Qt::LeftButton);
    EXPECT_EQ(strip->draggingMarker(), intro);
    EXPECT_EQ(strip->selectedMarker(), intro);
    EXPECT_EQ(strip->dragOffset(), 32);
    EXPECT_EQ(storedMarker(intro).time, 1) << "nothing written while it moves";
    mouse(strip, QEvent::MouseButtonRelease, at + QPointF(32, 0), Qt::NoButton);
    EXPECT_DOUBLE_EQ(storedMarker(intro).time, 1.5);
    EXPECT_EQ(strip->draggingMarker(), std::nullopt);
    EXPECT_EQ(strip->dragOffset(), 0);

    // Intro now lies at x 112, so this asks for -6.25 s and is held at 0. The next drag asks for
    // 2000 / 64 = 31.25 s and is held at the 10 s total.
    drag(strip, diamondOf(intro), {diamondOf(intro) - QPointF(400, 0)});
    EXPECT_EQ(storedMarker(intro).time, 0) << "past the start";
    drag(strip, diamondOf(intro), {diamondOf(intro) + QPointF(2000, 0)});
    EXPECT_EQ(storedMarker(intro).time, 10) << "past the end: the total";
    // Intro at 10 s now comes after Outro at 6 s but is still first in the list, so moving a
    // marker does not re-sort storage.
    EXPECT_EQ(stored().at(0).id, intro) << "the stored order is kept";

    // Delete removes the selected marker; without one it reaches the lanes, which delete the
    // selected clip.
    strip->setFocus();
    key(strip, Qt::Key_Delete);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().at(0).id, outro);
    EXPECT_EQ(strip->selectedMarker(), std::nullopt);
    controller.selectOnly(editor->script().timeline.clips.at(0).id);
    key(strip, Qt::Key_Delete);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(editor->script().timeline.clips.size(), 1u) << "passed on";
}

TEST_F(MarkerStripViewTest, aPressOnTheEmptyStripAddsAMarkerWithinTheTimeline)
{
    openWithMarkers();
    lanes()->horizontalScrollBar()->setValue(0);
    drain();
    // x 16 is exactly 0 s, the first position that takes a marker. Two markers exist already, so
    // the new one is numbered 3.
    drag(strip, QPointF(16, 9), {});
    ASSERT_EQ(stored().size(), 3u);
    EXPECT_EQ(stored().front().time, 0);
    EXPECT_EQ(stored().front().name, QStringLiteral("Chapter 3")) << "sorted by time";
    // x 5 would be (5 - 16) / 64, about -0.17 s.
    drag(strip, QPointF(5, 9), {});
    // Past the last marker's name, beyond the timeline's end.
    const double beyond = strip->hitRect(outro)->right() + 1;
    ASSERT_GT(beyond, 16 + 64 * 10);
    drag(strip, QPointF(beyond, 9), {});
    EXPECT_EQ(stored().size(), 3u) << "before 0 and after the end add nothing";
    EXPECT_EQ(strip->selectedMarker(), std::nullopt);
}

TEST_F(MarkerStripViewTest, aDoublePressRenamesInPlace)
{
    openWithMarkers();
    doublePress(diamondOf(intro));
    ASSERT_EQ(strip->editingMarker(), intro);
    QLineEdit *field = strip->nameField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("Intro"));
    EXPECT_EQ(field->width(), 80);
    EXPECT_TRUE(field->hasFocus());

    // A press elsewhere keeps the field; Return stores the trimmed name.
    drag(strip, QPointF(900, 9), {});
    EXPECT_EQ(strip->editingMarker(), intro);
    type(QStringLiteral("  Opening\t"));
    EXPECT_EQ(storedMarker(intro).name, QStringLiteral("Opening"));
    EXPECT_EQ(strip->editingMarker(), std::nullopt);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(field->text().isEmpty());

    doublePress(diamondOf(intro));
    type(QStringLiteral("   "));
    EXPECT_EQ(storedMarker(intro).name, QStringLiteral("Opening")) << "a blank name keeps it";

    doublePress(diamondOf(intro));
    // This text is never committed. Opening Outro's name discards it, which the last check of
    // Intro's name below confirms.
    field->insert(QStringLiteral("typed"));
    doublePress(diamondOf(outro));
    EXPECT_EQ(strip->editingMarker(), outro) << "the edit moves";
    EXPECT_EQ(field->text(), QStringLiteral("Outro"));
    field->insert(QStringLiteral("dropped"));
    key(field, Qt::Key_Escape);
    EXPECT_EQ(strip->editingMarker(), std::nullopt);
    EXPECT_EQ(storedMarker(outro).name, QStringLiteral("Outro"));
    EXPECT_EQ(storedMarker(intro).name, QStringLiteral("Opening"));

    // A marker removed while its name is typed is left alone.
    doublePress(diamondOf(outro));
    writeTimeline([&] {
        Timeline timeline = editor->script().timeline;
        // Takes out Outro while its name field is open. Return must then neither rename the
        // remaining marker nor bring the removed one back.
        timeline.markers.pop_back();
        return timeline;
    }());
    type(QStringLiteral("Late"));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().at(0).name, QStringLiteral("Opening"));
}

TEST_F(MarkerStripViewTest, screenReadersSeeEachMarkerAsAButtonInTimeOrder)
{
    openWithMarkers();
    writeTimeline([&] {
        Timeline timeline = editor->script().timeline;
        // Puts Intro after Outro in time while it keeps index 0, so stored order and time order
        // differ and the children have to follow time.
        timeline.markers.front().time = 7.25;
        return timeline;
    }());
    QAccessibleInterface *lanesItem = QAccessible::queryAccessibleInterface(lanes());
    ASSERT_TRUE(lanesItem);
    QAccessibleInterface *stripItem = QAccessible::queryAccessibleInterface(strip);
    EXPECT_EQ(lanesItem->child(lanesItem->childCount() - 1), stripItem) << "after the clips";
    ASSERT_EQ(stripItem->childCount(), 2);
    QAccessibleInterface *first = stripItem->child(0);
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Marker Outro"));
    EXPECT_EQ(first->text(QAccessible::Value),
              QLocale().toString(6.0, 'f', 1) + QStringLiteral(" seconds"));
    EXPECT_EQ(first->text(QAccessible::Description),
              QStringLiteral("Press to select. Press twice to rename."));
    EXPECT_EQ(first->rect().topLeft(),
              strip->mapToGlobal(strip->hitRect(outro)->toAlignedRect().topLeft()));
    EXPECT_EQ(stripItem->child(1)->text(QAccessible::Name), QStringLiteral("Marker Intro"));
    // Runs the first action the button offers, as a screen reader would. It has to select the
    // marker just as a press does.
    first->actionInterface()->doAction(first->actionInterface()->actionNames().front());
    EXPECT_EQ(strip->selectedMarker(), outro);
    EXPECT_TRUE(first->state().selected);

    doublePress(diamondOf(intro));
    EXPECT_EQ(stripItem->childCount(), 3) << "and the name field while it shows";
}

TEST_F(MarkerStripViewTest, screenshotOfARename)
{
    openWithMarkers();
    controller.setLoopInPoint(2);
    controller.setLoopOutPoint(4);
    doublePress(diamondOf(outro));
    // Set without Return, so the picture shows a rename still under way, together with the loop
    // band from 2 s to 4 s.
    strip->nameField()->setText(QStringLiteral("Fina"));
    drain();
    EXPECT_FALSE(saveScreenshot(view.get(), QStringLiteral("timeline-marker-rename")).isEmpty());
}

} // namespace
