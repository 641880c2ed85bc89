/*
 * Checks the timeline's geometry and editing arithmetic by comparing computed results with worked
 * numbers. The ruler, waveform and scroll tests turn seconds, peaks and offsets into pixels, where
 * time 0 lies at x 16 and a time t at 16 + t x pps. The edit tests build a small timeline, run one
 * operation on it and read back starts, in points and out points. Clips are matched by id or by
 * array position, so several expectations depend on the operation leaving the array order alone.
 * The tests share no state beyond the two helpers at the top.
 */
#include "timeline/TimelineTestSupport.h"

#include "workspace/timeline/TimelineEdits.h"
#include "workspace/timeline/TimelineRuler.h"
#include "workspace/timeline/TimelineScrollMath.h"
#include "workspace/timeline/TimelineWaveformShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

using namespace quenla;
using namespace quenla::test;

namespace {

// Ticks without a label are skipped, so positions in the result count labels, not ticks.
std::vector<QString> labels(const std::vector<TimelineRuler::Tick> &ticks)
{
    std::vector<QString> result;
    for (const auto &tick : ticks) {
        if (tick.label)
            result.push_back(*tick.label);
    }
    return result;
}

// Takes the start first, while makeClip takes the duration first; swapping two numbers here
// compiles and silently builds another clip.
TimelineClip clipAt(double start, double duration,
                    TimelineClip::Kind kind = TimelineClip::Kind::generated)
{
    return makeClip(kind, QStringLiteral("take.wav"), 24000, duration, start);
}

} // namespace

// In each row a label falls on every fourth tick: at 64 pps the step is 0.25 s and the labels are
// 1 s apart, at 0.2 pps the step is 120 s and they are 480 s, or 8:00, apart. The steps keep
// neighbouring ticks 16 to 24 px apart in these rows.
TEST(TimelineRuler, stepsAndLabelsFollowTheZoom)
{
    struct Case {
        double pps;
        double step;
        std::vector<QString> firstLabels;
    };
    const std::vector<Case> cases{
        {200, 0.1, {"0:00", "0:00.4", "0:00.8", "0:01.2"}},
        {64, 0.25, {"0:00", "0:01", "0:02", "0:03"}},
        {4, 5, {"0:00", "0:20", "0:40", "1:00"}},
        {0.2, 120, {"0:00", "8:00", "16:00", "24:00"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TimelineRuler::tickStep(c.pps), c.step) << c.pps;
        // The range ends 13 steps after time 0. The fourth label sits on step 12, so it is inside
        // at each zoom; at 200 pps the range is 0 to 16 + 20 x 13 = 276.
        const auto ticks = TimelineRuler::ticks(10000, c.pps, 0, 16 + c.pps * c.step * 13);
        std::vector<QString> first = labels(ticks);
        // Taking the smaller size keeps resize from padding a short list with empty strings, so a
        // missing label shows up as a difference in length.
        first.resize(std::min<size_t>(first.size(), 4));
        EXPECT_EQ(first, c.firstLabels) << c.pps;
    }
}

TEST(TimelineRuler, ticksRunOneStepPastTheEndAndOnlyOverTheExposedPart)
{
    // At 16 pps the step is 1 s: a 5 s ruler has ticks 0 ... 6, labelled at 0 and 4.
    const auto whole = TimelineRuler::ticks(5, 16, 0, 10000);
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole.back().time, 6);
    EXPECT_EQ(labels(whole), (std::vector<QString>{"0:00", "0:04"}));
    EXPECT_EQ(whole[2].x, 16 + 2 * 16);

    // A 60-minute ruler at 200 pps asked for 1,600 px in the middle: only those ticks (and the
    // labels reaching in from the left), and the same ticks the whole ruler has there.
    const double from = 360000;
    const auto exposed = TimelineRuler::ticks(3600, 200, from, from + 1600);
    ASSERT_FALSE(exposed.empty());
    // Ticks are 200 x 0.1 = 20 px apart, so 1,600 px hold 80 of them; the other 4 leave room for
    // the edges and for labels that begin further left.
    EXPECT_LE(exposed.size(), size_t(1600 / 20 + 4));
    EXPECT_GE(exposed.front().x, from - TimelineRuler::labelAllowance);
    EXPECT_LE(exposed.back().x, from + 1600);
    const auto all = TimelineRuler::ticks(3600, 200, 0, 1e9);
    // 3,600 s in steps of 0.1 s give ticks 0 to 36,000, which is 36,001, and one more lies past
    // the end.
    EXPECT_EQ(all.size(), size_t(36001 + 1));
    // Times are compared exactly, so a tick must get the very same double whether the whole ruler
    // or a part of it is asked for.
    const auto same = std::find_if(all.begin(), all.end(), [&](const auto &tick) {
        return tick.time == exposed.front().time;
    });
    ASSERT_NE(same, all.end());
    for (size_t i = 0; i < exposed.size(); ++i) {
        // Both lists are walked side by side from the first shared tick. The exposed part starts
        // near tick 18,000 of 36,002, so the index stays well inside the whole ruler.
        EXPECT_DOUBLE_EQ(same[std::ptrdiff_t(i)].x, exposed[i].x);
        EXPECT_EQ(same[std::ptrdiff_t(i)].label, exposed[i].label);
    }

    // A negative duration yields no ticks at all, not even the one at 0.
    EXPECT_TRUE(TimelineRuler::ticks(-10, 64, 0, 600).empty());
}

TEST(TimelineRuler, clockTexts)
{
    // Ruler texts show tenths only when the time is not a whole second. 59.9996 is close enough to
    // 60 to read as 1:00, while 0.05 shows .0 because a tenth is not rounded up.
    const std::vector<std::pair<double, QString>> ruler{
        {0, "0:00"},    {0.4, "0:00.4"},   {75, "1:15"},     {61.25, "1:01.2"},
        {600, "10:00"}, {59.9996, "1:00"}, {0.05, "0:00.0"},
    };
    for (const auto &[t, text] : ruler)
        EXPECT_EQ(TimelineRuler::formatRulerTime(t), text) << t;
    // Clock texts round to the nearest second, so 59.6 becomes 1:00. Minutes run on past 59
    // without an hours field: 3,725 = 62 x 60 + 5. A time that is not a number reads as 0:00.
    const std::vector<std::pair<double, QString>> clock{
        {0, "0:00"},
        {59.6, "1:00"},
        {754, "12:34"},
        {3725, "62:05"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto &[t, text] : clock)
        EXPECT_EQ(TimelineRuler::formatTime(t), text) << t;
}

TEST(TimelineRuler, playheadIsDrawnOnlyInsideItsArea)
{
    // The line stands at x 16, with the head starting 5 to its left and its tip 8 down; the line
    // ends at the area's height, 200.
    const auto atZero = TimelineRuler::playheadGeometry(0, 64, 600, 200);
    ASSERT_TRUE(atZero);
    EXPECT_EQ(atZero->x, 16);
    EXPECT_EQ(atZero->headLeft, QPointF(11, 0));
    EXPECT_EQ(atZero->headTip, QPointF(16, 8));
    EXPECT_EQ(atZero->lineEnd, QPointF(16, 200));
    EXPECT_FALSE(TimelineRuler::playheadGeometry(10, 64, 600, 200)) << "x 656 beyond 600";
    // One second before 0 would lie at 16 - 64 = -48, left of the area.
    EXPECT_FALSE(TimelineRuler::playheadGeometry(-1, 64, 600, 200));
    EXPECT_FALSE(
        TimelineRuler::playheadGeometry(std::numeric_limits<double>::quiet_NaN(), 64, 600, 200));
    // The result does not follow the first argument one for one: 300 more adds 199.
    EXPECT_EQ(TimelineRuler::playheadHeight(100, true), 183);
    EXPECT_EQ(TimelineRuler::playheadHeight(400, true), 382);
}

// A short move gives one span from 5 left of the smaller x to 5 right of the larger one. A move
// from 100 to 900 gives two spans instead, so the 800 px between them are not repainted.
TEST(TimelineRuler, aPlayheadStepRepaintsOneNarrowStripOrOnePerPlace)
{
    using Span = TimelineRuler::PixelSpan;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The x values are document positions and the spans are view positions, so the offset is
    // subtracted: 300 and 302 at offset 200 become 100 and 102, hence 95 to 107. An empty oldX
    // means that no playhead was drawn before.
    struct Case {
        const char *what;
        std::optional<double> oldX;
        double newX;
        double offset;
        std::vector<Span> spans;
    };
    const std::vector<Case> cases{
        {"one pixel", 100, 101, 0, {{95, 106}}},
        {"two pixels, scrolled", 300, 302, 200, {{95, 107}}},
        {"backwards", 101, 100, 0, {{95, 106}}},
        {"first drawn", std::nullopt, 100, 0, {{95, 105}}},
        {"farther apart than the view", 100, 900, 0, {{95, 106}, {895, 906}}},
        {"from a place that is not a number", nan, 100, 0, {{95, 106}}},
    };
    // The view is 600 wide, yet the span around 900 is returned as well: the result is not cut to
    // the view.
    for (const Case &c : cases)
        EXPECT_EQ(TimelineRuler::playheadRepaint(c.oldX, c.newX, c.offset, 600), c.spans) << c.what;
}

TEST(TimelineWaveformShape, barsScaleToTheLoudestVisiblePeak)
{
    const QRectF rect(0, 0, 100, 40);
    EXPECT_TRUE(TimelineWaveformShape::bars({}, 0, 1, rect).empty());
    EXPECT_TRUE(TimelineWaveformShape::path({}, 0, 1, rect).isEmpty());

    // The loudest peak, 1.0, lies in the second half. Bars for the first half are therefore
    // measured against 0.5, which gives its own bar the full height and the 0.1 bar a fifth of it.
    const std::vector<float> peaks{0.1f, 0.5f, 0.25f, 1.0f};
    // The first half: two bars, the louder one full height (avail 18 x 0.92).
    const auto half = TimelineWaveformShape::bars(peaks, 0, 0.5, rect);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_DOUBLE_EQ(half[1].height(), 2 * 18 * 0.92);
    // The peaks are floats, so 0.1f / 0.5f is not exactly 0.2 and the height is compared with a
    // tolerance.
    EXPECT_NEAR(half[0].height(), 2 * 18 * 0.92 * 0.2, 1e-6);
    // Two bars across 100 give a pitch of 50. Each bar is the pitch less a gap of 1, so 49 wide.
    EXPECT_EQ(half[1].x(), 50);
    EXPECT_EQ(half[0].width(), 49);

    // start >= end: one bar from the start index; start 1: the last peak; one bar spans the
    // width less 1 pt.
    const auto one = TimelineWaveformShape::bars(peaks, 0.5, 0.25, rect);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].width(), 99);
    EXPECT_EQ(TimelineWaveformShape::bars(peaks, 1, 1, rect).size(), 1u);

    // Silence: bars 1 pt tall at the centre line.
    const auto quiet = TimelineWaveformShape::bars({0, 0, 0}, 0, 1, rect);
    for (const QRectF &bar : quiet) {
        EXPECT_EQ(bar.height(), 1);
        EXPECT_EQ(bar.center().y(), 20);
    }

    // Many peaks in a narrow block: every bar 0.5 wide, still at full pitch.
    const auto dense =
        TimelineWaveformShape::bars(std::vector<float>(400, 0.5f), 0, 1, QRectF(0, 0, 200, 40));
    ASSERT_EQ(dense.size(), 400u);
    // The pitch is 200 / 400 = 0.5, so taking off the gap of 1 would leave a negative width; 0.5
    // is the floor. Bar 3 then starts at 3 x 0.5 = 1.5.
    EXPECT_EQ(dense[3].width(), 0.5);
    EXPECT_DOUBLE_EQ(dense[3].x(), 1.5);

    // A start that is not a number counts as 0 and an end of 2 is held to 1, so all four peaks get
    // a bar.
    EXPECT_EQ(TimelineWaveformShape::bars(peaks, std::numeric_limits<double>::quiet_NaN(), 2, rect)
                  .size(),
              4u);
}

// The fractions are the in and out points over the take's full length: 1 / 4 and 3 / 4.
TEST(TimelineWaveformShape, visibleFractionsFollowTheTrim)
{
    TimelineClip clip = clipAt(0, 4);
    clip.inPointSeconds = 1;
    clip.outPointSeconds = 3;
    EXPECT_EQ(TimelineWaveformShape::visibleFractions(clip), std::pair(0.25, 0.75));
}

// A zoom is done in two steps. planAnchor notes a time and its screen x at the old scale, and
// anchoredOffset finds the offset that puts that time back at the same x at the new scale. Here 5
// x 64 + 16 - 100 = 236, and at 128 pps the offset becomes 420.
TEST(TimelineScrollMath, anchorKeepsTheTimeOnScreenElseTheCentre)
{
    // Playhead at 5 s, 64 pps, offset 100: on screen at 236 of 600.
    const auto plan = TimelineScrollMath::planAnchor(5, 64, 128, 100, 600);
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (TimelineScrollMath::AnchorPlan{5, 236}));
    EXPECT_EQ(TimelineScrollMath::anchoredOffset(*plan, 128, 5000, 600), 16 + 640 - 236);

    // Both edges count as on screen.
    EXPECT_EQ(TimelineScrollMath::planAnchor((100 - 16) / 64.0, 64, 80, 100, 600)->screenX, 0);
    // The time is chosen to lie at document x 700, which at offset 100 is exactly the right edge,
    // 600.
    EXPECT_EQ(TimelineScrollMath::planAnchor((700 - 16) / 64.0, 64, 80, 100, 600)->screenX, 600);

    // Off screen: the time under the centre stays there.
    const auto centre = TimelineScrollMath::planAnchor(100, 64, 32, 100, 600);
    // 100 s lies at 6,416, far outside the view. The centre is document x 100 + 300 = 400, which
    // is (400 - 16) / 64 = 6 s.
    EXPECT_EQ(*centre, (TimelineScrollMath::AnchorPlan{(300 + 100 - 16) / 64.0, 300}));

    // Clamped to the document; a narrow document always scrolls to 0; no viewport, no plan.
    EXPECT_EQ(TimelineScrollMath::anchoredOffset({0, 300}, 64, 5000, 600), 0);
    // Unclamped the offset would be 16 + 6,400 = 6,416; the furthest scroll is the document's
    // width less the view's, 2,000 - 600 = 1,400.
    EXPECT_EQ(TimelineScrollMath::anchoredOffset({100, 0}, 64, 2000, 600), 1400);
    EXPECT_EQ(TimelineScrollMath::anchoredOffset({100, 0}, 64, 400, 600), 0);
    EXPECT_FALSE(TimelineScrollMath::planAnchor(1, 64, 64, 0, 0));
}

// followOffset returns a value only when the view has to move. The target is clamped to the
// document before it is returned, and the difference from the current offset must exceed 0.25.
TEST(TimelineScrollMath, followingCentresThePlayheadBeyondAQuarterPoint)
{
    // Playhead at 20 s, 50 pps: target 16 + 1000 - 300 = 716.
    EXPECT_EQ(TimelineScrollMath::followOffset(20, 50, 0, 600, 5000), 716);
    EXPECT_FALSE(TimelineScrollMath::followOffset(20, 50, 715.75, 600, 5000));
    // 716 - 715.74 = 0.26 is just over the threshold, while the 0.25 of the line before is not.
    EXPECT_EQ(TimelineScrollMath::followOffset(20, 50, 715.74, 600, 5000), 716);
    // The target 16 + 50 - 300 = -234 is held at 0.
    EXPECT_EQ(TimelineScrollMath::followOffset(1, 50, 50, 600, 5000), 0);
    // 16 + 10,000 - 300 = 9,716 is held at the last offset, 5,000 - 600 = 4,400.
    EXPECT_EQ(TimelineScrollMath::followOffset(200, 50, 0, 600, 5000), 4400);
    EXPECT_FALSE(TimelineScrollMath::followOffset(20, 50, 0, 0, 5000));
}

// An out point of 0 stands for the take's end, so the clip first plays 0.5 to 4. Moving the
// trailing edge changes the out point alone; moving the leading edge shifts start and in point by
// the same amount, which keeps the remaining audio at its place in time.
TEST(TimelineEdits, trimmedClipStaysWithinTheTake)
{
    // Take 4 s, in point 0.5 s.
    TimelineClip clip = clipAt(0.3, 4);
    clip.inPointSeconds = 0.5;
    struct Case {
        TrimEdge edge;
        double delta;
        double start;
        double in;
        double out;
    };
    // At least 0.05 s must remain: trailing -10 stops at 0.5 + 0.05 = 0.55, and leading +10 stops
    // at in point 4 - 0.05 = 3.95, a move of 3.45 that puts the start at 3.75. Leading -1 goes
    // back just 0.3, because the start may not fall below 0. A delta that is not a number changes
    // nothing.
    const std::vector<Case> cases{
        {TrimEdge::trailing, -10, 0.3, 0.5, 0.55},
        {TrimEdge::trailing, +1, 0.3, 0.5, 0},
        {TrimEdge::trailing, -1, 0.3, 0.5, 3},
        {TrimEdge::leading, -1, 0, 0.2, 0},
        {TrimEdge::leading, +10, 3.75, 3.95, 0},
        {TrimEdge::leading, std::numeric_limits<double>::quiet_NaN(), 0.3, 0.5, 0},
    };
    for (const Case &c : cases) {
        const TimelineClip trimmed = TimelineEdits::trimmedClip(clip, c.edge, c.delta);
        EXPECT_DOUBLE_EQ(trimmed.startTime, c.start) << c.delta;
        EXPECT_DOUBLE_EQ(trimmed.inPointSeconds, c.in) << c.delta;
        EXPECT_NEAR(trimmed.outPointSeconds, c.out, 1e-12) << c.delta;
    }

    // Within 0.0001 s of the take's end the out point means "to the end" again.
    TimelineClip shortened = clip;
    // 3 + 0.99995 = 3.99995 is 0.00005 short of the end, so 0 is stored instead.
    shortened.outPointSeconds = 3;
    EXPECT_EQ(TimelineEdits::trimmedClip(shortened, TrimEdge::trailing, 0.99995).outPointSeconds,
              0);
    // A clip already shorter than 0.05 s can only grow.
    TimelineClip tiny = clipAt(0, 4);
    tiny.outPointSeconds = 0.03;
    EXPECT_DOUBLE_EQ(TimelineEdits::trimmedClip(tiny, TrimEdge::trailing, -1).outPointSeconds,
                     0.03);
}

TEST(TimelineEdits, overlapsArePushedApartWithinOneKind)
{
    Timeline timeline;
    // The second clip would start at 3 inside the first, which ends at 4, so it moves to 4. The
    // imported clip overlaps both in time but is another kind.
    timeline.clips = {clipAt(0, 4), clipAt(3, 2), clipAt(1, 2, TimelineClip::Kind::imported)};
    TimelineEdits::resolveOverlaps(timeline, TimelineClip::Kind::generated, {});
    EXPECT_EQ(timeline.clips[1].startTime, 4);
    EXPECT_EQ(timeline.clips[2].startTime, 1) << "the other kind never moves";

    // A third clip at 4.5 cascades to 6; one that starts at its predecessor's end stays.
    timeline.clips.push_back(clipAt(4.5, 1));
    timeline.clips.push_back(clipAt(7, 1));
    TimelineEdits::resolveOverlaps(timeline, TimelineClip::Kind::generated, {});
    // Clip 1 now fills 4 to 6, which pushes this one from 4.5 to 6. It then ends at 7, exactly
    // where the next one starts, and touching is no overlap.
    EXPECT_EQ(timeline.clips[3].startTime, 6);
    EXPECT_EQ(timeline.clips[4].startTime, 7);
    // Overlaps are resolved by moving starts; the earlier clip is not shortened.
    EXPECT_EQ(timeline.clips[0].usedLength(), 4);

    // Equal starts: the prioritised clip keeps its place, the other goes after it; without a
    // priority the array order decides, even for starts 1e-5 apart.
    Timeline same;
    same.clips = {clipAt(2, 1), clipAt(2, 1)};
    TimelineEdits::resolveOverlaps(same, TimelineClip::Kind::generated, {same.clips[1].id});
    EXPECT_EQ(same.clips[1].startTime, 2);
    EXPECT_EQ(same.clips[0].startTime, 3);
    Timeline near;
    // The first clip in the array starts later by 0.00001, which counts as equal, so it stays and
    // the second goes to its end at 3.00001.
    near.clips = {clipAt(2.00001, 1), clipAt(2, 1)};
    TimelineEdits::resolveOverlaps(near, TimelineClip::Kind::generated, {});
    EXPECT_EQ(near.clips[0].startTime, 2.00001);
    EXPECT_EQ(near.clips[1].startTime, 3.00001);
}

TEST(TimelineEdits, marqueeTouchesClipsAtLeastFourteenPointsWide)
{
    // At 10 pps a clip at 2 s, 0.5 s long: x 36, hit area 36 ... 50.
    Timeline timeline;
    timeline.clips = {clipAt(2, 0.5), clipAt(2, 0.5, TimelineClip::Kind::imported), clipAt(20, 1)};
    const QUuid dialogue = timeline.clips[0].id;
    const auto generated = TimelineClip::Kind::generated;
    // The clip is 0.5 x 10 = 5 wide, so it ends at 41. The marquee from 45 meets it just because
    // the hit area is widened to 14.
    EXPECT_EQ(TimelineEdits::marqueeHits(timeline, generated, 45, 60, 10),
              std::vector<QUuid>{dialogue});
    EXPECT_TRUE(TimelineEdits::marqueeHits(timeline, generated, 51, 60, 10).empty());
    EXPECT_EQ(TimelineEdits::marqueeHits(timeline, generated, 0, 36, 10),
              std::vector<QUuid>{dialogue})
        << "touching counts";
    // The range covers the clips of both kinds, yet the imported one is left out.
    EXPECT_EQ(TimelineEdits::marqueeHits(timeline, generated, 0, 1000, 10).size(), 2u);
}

// The arguments are the raw delta, the dragged clip's start, the earliest start in the selection,
// the targets and the reach. In the last case 1 - 0.45 = 0.55 is within 0.8 of 0, which asks for
// -1; the clip at 0.5 can go back no more than 0.5, so the whole selection moves by -0.5.
TEST(TimelineEdits, snapTakesTheFirstTargetInReachThenClamps)
{
    // At 40 pps the reach is 0.2 s; a clip at 5.0 dropped at +2.9 (7.9).
    EXPECT_DOUBLE_EQ(TimelineEdits::snappedDelta(2.9, 5, 5, {0, 0, 8.05}, 0.2), 3.05);
    // Target order beats distance: 7.75 is 0.15 away and comes first, so it wins over 7.92, which
    // is 0.02 away.
    EXPECT_DOUBLE_EQ(TimelineEdits::snappedDelta(2.9, 5, 5, {0, 7.75, 7.92}, 0.2), 2.75);
    EXPECT_DOUBLE_EQ(TimelineEdits::snappedDelta(2.9, 5, 5, {0, 0, 7.7}, 0.2), 2.9)
        << "0.2 away is not within reach";
    // The dragged clip at 1.0 snaps onto 0 while a selected clip at 0.5 would go before it.
    EXPECT_DOUBLE_EQ(TimelineEdits::snappedDelta(-0.45, 1, 0.5, {0}, 0.8), -0.5);
}

// A take name must be a single file name. Separators of either kind, the parent folder and an
// empty name give no path, so a name cannot lead out of the audio folder.
TEST(TimelineClipAudio, unsafeTakeNamesGiveNoPath)
{
    for (const QString &name : {QStringLiteral("../x.wav"), QStringLiteral("a/b.wav"), QString(),
                                QStringLiteral(".."), QStringLiteral("a\\b.wav")})
        EXPECT_FALSE(audioFilePath(QStringLiteral("/p/audio"), name)) << name.toStdString();
    EXPECT_EQ(audioFilePath(QStringLiteral("/p/audio"), QStringLiteral("take.wav")),
              QStringLiteral("/p/audio/take.wav"));
}

TEST(TimelineEdits, rippleDeleteClosesEachKindsMergedHolesOnce)
{
    using Kind = TimelineClip::Kind;
    struct Case {
        const char *name;
        // Clips as (start, length, kind); `removed` indexes them in the order the selection
        // gives them, which need not be time order.
        std::vector<std::tuple<double, double, Kind>> clips;
        std::vector<size_t> removed;
        std::vector<double> startsAfter; // of the clips left, in array order
    };
    // In the third row the removed ranges 2 to 3 and 1 to 4 merge into 3 s, so the clip at 6 goes
    // to 3; adding the lengths would give 2. In the fifth, the holes 0 to 1 and 4 to 6 move the
    // clip at 2 by 1 and those at 7 and 9 by 3.
    const std::vector<Case> cases = {
        {"touching ranges merge and move later clips once",
         {{0, 2, Kind::generated}, {2, 2, Kind::generated}, {5, 1, Kind::generated}},
         {0, 1},
         {1}},
        {"the selection's order is not time order",
         {{10, 2, Kind::generated},
          {0, 2, Kind::generated},
          {12, 1, Kind::generated},
          {5, 1, Kind::generated}},
         {0, 1},
         {8, 3}},
        {"overlapping removed clips count once",
         {{1, 3, Kind::generated}, {2, 1, Kind::generated}, {6, 1, Kind::generated}},
         {1, 0},
         {3}},
        {"dialogue leaves imported clips where they are",
         {{0, 2, Kind::generated}, {3, 1, Kind::imported}, {4, 1, Kind::generated}},
         {0},
         {3, 2}},
        {"each clip moves by the holes before it, no more",
         {{0, 1, Kind::generated},
          {2, 1, Kind::generated},
          {4, 2, Kind::generated},
          {7, 1, Kind::generated},
          {9, 1, Kind::generated}},
         {2, 0},
         {1, 4, 6}},
        {"a clip starting inside the slack before the end stops at 0",
         {{0, 1, Kind::generated}, {0.99995, 1, Kind::generated}},
         {0},
         {0}},
    };
    for (const Case &c : cases) {
        Timeline timeline;
        for (const auto &[start, length, kind] : c.clips)
            timeline.clips.push_back(clipAt(start, length, kind));
        // Copies are taken before anything is erased, because the indexes refer to the full array
        // and erasing would shift them.
        std::vector<TimelineClip> removed;
        for (size_t index : c.removed)
            removed.push_back(timeline.clips[index]);
        // rippleDelete expects the clips to be gone already: it gets the remaining timeline and
        // learns the holes from the copies. Matching by id keeps clips with equal times apart.
        std::erase_if(timeline.clips.edit(), [&](const TimelineClip &clip) {
            return std::any_of(removed.begin(), removed.end(),
                               [&](const TimelineClip &gone) { return gone.id == clip.id; });
        });
        TimelineEdits::rippleDelete(timeline, removed);
        std::vector<double> starts;
        for (const TimelineClip &clip : timeline.clips)
            starts.push_back(clip.startTime);
        // Stops here on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(starts.size(), c.startsAfter.size()) << c.name;
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.startsAfter[i], 1e-9) << c.name << " clip " << i;
    }
}
