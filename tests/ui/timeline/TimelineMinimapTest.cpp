/*
 * Checks the minimap first alone, then inside a whole timeline. The early tests give a bare view
 * its input by hand, so the expected rectangles, pixels and times follow from its width and
 * length, and its callbacks only record what the mouse asks for. The last test opens the full
 * view, where the editor and the lanes fill the same input and a drag or a press has to reach the
 * scroll bar or the player.
 */
#include "PointerEvents.h"
#include "TimelineViewFixture.h"

#include "ui/timeline/TimelineMinimapView.h"

using namespace quenla;
using namespace quenla::test;

namespace {

// A 500 pt minimap over 10 s showing 2 ... 4 s.
struct Minimap {
    Minimap()
    {
        view.resize(500, TimelineMinimapView::kHeight);
        TimelineMinimapView::Input input;
        input.totalDuration = 10;
        input.viewportStart = 2;
        input.viewportEnd = 4;
        view.setInput(input);
        // Both callbacks hold this struct's address, so it must stay where it was built. They only
        // record: a reported drag leaves the range at 100 ... 200 pt.
        view.onSeek = [this](double t) { seeks.push_back(t); };
        view.onViewportDrag = [this](double t) { drags.push_back(t); };
    }
    TimelineMinimapView view;
    std::vector<double> seeks;
    std::vector<double> drags;
};

TEST(TimelineMinimap, scalesClipsAndTheVisibleRangeToItsWidth)
{
    Minimap m;
    const QUuid ava = QUuid::createUuid();
    TimelineMinimapView::Input input = m.view.input();
    input.speakerColors.insert(ava, QStringLiteral("EC4899"));
    m.view.setInput(input);

    // 500 pt over 10 s is 50 pt a second, so 2 s lies at 100 and 1 s is 50 wide.
    TimelineClip spoken = clipAt(2, 1);
    EXPECT_EQ(m.view.clipBar(spoken), QRectF(100, 8, 50, 16));
    EXPECT_EQ(m.view.clipColor(spoken).name(), QStringLiteral("#8b5cf6")) << "no speaker";
    spoken.speakerID = ava;
    EXPECT_EQ(m.view.clipColor(spoken).name(), QStringLiteral("#ec4899"));
    spoken.speakerID = QUuid::createUuid();
    EXPECT_EQ(m.view.clipColor(spoken).name(), QStringLiteral("#8b5cf6")) << "not in the cast";
    TimelineClip music = clipAt(0, 3, Kind::imported);
    music.speakerID = ava;
    EXPECT_EQ(m.view.clipColor(music).name(), QStringLiteral("#06b6d4"));
    TimelineClip trimmed = clipAt(5, 1);
    // Starting 2 s into a clip of 1 s leaves no length, so the width is the 1 pt floor.
    trimmed.inPointSeconds = 2;
    EXPECT_EQ(m.view.clipBar(trimmed).width(), 1) << "a zero-length clip stays visible";

    struct Case {
        double start;
        double end;
        QRectF expected;
    };
    // The empty range 3 ... 3 is widened to 4 pt; 8 ... 14 would end at 700 pt and is cut at the
    // right edge, 500.
    for (const Case &c : {Case{2, 4, QRectF(100, 0, 100, 32)}, Case{3, 3, QRectF(150, 0, 4, 32)},
                          Case{8, 14, QRectF(400, 0, 100, 32)}}) {
        m.view.setRange(10, c.start, c.end);
        EXPECT_EQ(m.view.viewportRect(), c.expected) << c.start << " ... " << c.end;
    }
    m.view.setRange(0, 0, 0);
    EXPECT_DOUBLE_EQ(m.view.span(), 0.001);
}

// The bars are drawn once and kept while the range scrolls; new clips or a new length draw them
// again.
TEST(TimelineMinimap, drawsNewClipsAndANewLengthAgain)
{
    Minimap m;
    TimelineMinimapView::Input input = m.view.input();
    input.clips = {TimelineMinimapView::Bar::of(clipAt(0, 5))};
    m.view.setInput(input);
    // Row 16 is inside a bar, which fills 8 ... 24, and row 2 is above it. Comparing the two, not
    // a fixed colour, keeps the range, which spans the full height, from counting as a bar.
    const auto barAt = [&](int x) {
        const QImage picture = m.view.grab().toImage();
        return QColor(picture.pixel(x, 16)).name() != QColor(picture.pixel(x, 2)).name();
    };
    EXPECT_TRUE(barAt(60));
    EXPECT_FALSE(barAt(310));
    m.view.setRange(10, 6, 8);
    EXPECT_TRUE(barAt(60)) << "a scroll keeps the bars";
    input.clips = {TimelineMinimapView::Bar::of(clipAt(5, 5))};
    m.view.setInput(input);
    EXPECT_FALSE(barAt(60));
    EXPECT_TRUE(barAt(310));
    m.view.setRange(20, 6, 8);
    EXPECT_FALSE(barAt(310)) << "5 ... 10 s of 20 s is 125 ... 250 pt";
    EXPECT_TRUE(barAt(140));
}

TEST(TimelineMinimap, aPressSeeksAndADragOfTheRangeKeepsItsGrabPoint)
{
    Minimap m;
    // No x here is on the range, so each press seeks: 350 / 50 is 7 s, while -20 and 900 are held
    // to the ends, 0 and 10 s.
    for (const double x : {0.0, 500.0, 350.0, -20.0, 900.0})
        mouse(&m.view, QEvent::MouseButtonPress, QPointF(x, 10), Qt::LeftButton),
            mouse(&m.view, QEvent::MouseButtonRelease, QPointF(x, 10), Qt::NoButton);
    EXPECT_EQ(m.seeks, (std::vector<double>{0, 10, 7, 0, 10}));
    EXPECT_TRUE(m.drags.empty());

    m.seeks.clear();
    // Grabbed 50 pt into the range: the range's start follows the pointer less those 50 pt.
    mouse(&m.view, QEvent::MouseButtonPress, QPointF(150, 10), Qt::LeftButton);
    mouse(&m.view, QEvent::MouseMove, QPointF(150.5, 10), Qt::LeftButton);
    EXPECT_TRUE(m.drags.empty()) << "under 1 pt";
    // 250 less 50 is 200 pt, or 4 s. The reported start is held to 0 ... 10 s, the whole length,
    // not to the 8 s at which the range would still fit.
    for (const double x : {250.0, 1000.0, -300.0})
        mouse(&m.view, QEvent::MouseMove, QPointF(x, 10), Qt::LeftButton);
    mouse(&m.view, QEvent::MouseButtonRelease, QPointF(-300, 10), Qt::NoButton);
    EXPECT_EQ(m.drags, (std::vector<double>{4, 10, 0}));
    EXPECT_TRUE(m.seeks.empty()) << "a drag is no seek";

    // A press on the range that does not move seeks.
    mouse(&m.view, QEvent::MouseButtonPress, QPointF(150, 10), Qt::LeftButton);
    mouse(&m.view, QEvent::MouseButtonRelease, QPointF(150, 10), Qt::NoButton);
    EXPECT_EQ(m.seeks, std::vector<double>{3});
}

TEST_F(TimelineViewTest, theMinimapShowsWithClipsSeeksAndScrollsTheLanes)
{
    open({});
    EXPECT_FALSE(view->minimap()->isVisible());
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 20; ++i)
        clips.push_back(clipAt(i * 3.0, 2));
    Timeline timeline;
    timeline.clips = clips;
    writeTimeline(timeline);
    at64();
    TimelineMinimapView *minimap = view->minimap();
    ASSERT_TRUE(minimap->isVisible());
    EXPECT_EQ(minimap->input().clips.size(), 20u);
    EXPECT_DOUBLE_EQ(minimap->input().totalDuration, editor->laidOutLength());

    // 640 / 64 is 10 s: the offset is divided as it is, without the 16 pt the lanes keep before 0
    // s.
    lanes()->horizontalScrollBar()->setValue(640);
    EXPECT_DOUBLE_EQ(minimap->input().viewportStart, 10);
    EXPECT_DOUBLE_EQ(minimap->input().viewportEnd, 10 + lanes()->viewport()->width() / 64.0);

    // Dragging the range 30 pt right scrolls the lanes by as much time.
    const QPointF grab = minimap->viewportRect().center();
    mouse(minimap, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(minimap, QEvent::MouseMove, grab + QPointF(30, 0), Qt::LeftButton);
    mouse(minimap, QEvent::MouseButtonRelease, grab + QPointF(30, 0), Qt::NoButton);
    // Minimap points become seconds through its own width and span, then lane points at 64 a
    // second. The scroll bar holds whole numbers, hence the tolerance of 1.
    const double seconds = 30 / double(minimap->width()) * minimap->span();
    EXPECT_NEAR(lanes()->horizontalScrollBar()->value(), 640 + seconds * 64, 1);

    editor->appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.totalDuration() > 0; }));
    // The lanes are scrolled past 10 s, so 2 pt is left of the range and the press seeks.
    mouse(minimap, QEvent::MouseButtonPress, QPointF(2, 10), Qt::LeftButton);
    mouse(minimap, QEvent::MouseButtonRelease, QPointF(2, 10), Qt::NoButton);
    EXPECT_NEAR(player.playheadTime(), 2 / double(minimap->width()) * minimap->span(), 1e-9);
}

} // namespace
