/*
 * Checks the transport bar's rules as plain functions, with no editor or player. Text goes in and
 * seconds come out, or numbers, clips and flags go in and the label, seek target or loop points
 * come out. The timelines are built by two small helpers, and most cases sit in tables with the
 * expected answer beside the input, chosen at the edges where an answer changes.
 */
#include "timeline/TimelineTestSupport.h"

#include "workspace/timeline/TimelineRuler.h"
#include "workspace/timeline/TransportRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

TimelineClip clipAt(double start, double duration, bool muted = false)
{
    TimelineClip clip =
        makeClip(TimelineClip::Kind::generated, QStringLiteral("take.wav"), 24000, duration, start);
    clip.isMuted = muted;
    return clip;
}

// Keeps the clips in the order given, so a test can pass them out of time order.
Timeline timelineOf(std::vector<TimelineClip> clips)
{
    Timeline timeline;
    timeline.clips = std::move(clips);
    return timeline;
}

} // namespace

TEST(TransportRules, typedTimecodes)
{
    // An empty second value means the text is refused. Outer blanks are dropped, inner ones are
    // not. After a colon a field must stay below 60, while the first may be larger: "90:00" is
    // 5400, yet "1:60" fails. Only the last field may have decimals, so "1:02:03.5" is 3600 + 120
    // + 3.5 = 3723.5 and "1.5:00" fails. Numbers that are infinite or overflow, such as "1e400",
    // are refused too.
    const std::vector<std::pair<QString, std::optional<double>>> cases = {
        {"  75  ", 75},        {"1:15", 75},     {"0:00:75", {}},  {"01:05", 65},   {"1e2", 100},
        {"1:5", 65},           {"-0", 0},        {"0x10", 16},     {"90:00", 5400}, {"2.5", 2.5},
        {"1:02:03.5", 3723.5}, {"0:59.9", 59.9}, {"1:2.5:00", {}}, {"1.5:00", {}},  {"1:60", {}},
        {"1:-5", {}},          {"1:", {}},       {":30", {}},      {"", {}},        {"1:2:3:4", {}},
        {"1: 30", {}},         {"1 :30", {}},    {"inf", {}},      {"nan", {}},     {"-1", {}},
        {"1,5", {}},           {"1e400", {}},    {"\n12\t", 12},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<double> parsed = TransportRules::parseTimelineTimecode(text);
        // Asserted, because the value is read below and an empty optional must not be.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text.toStdString();
        if (expected) {
            // This comparison takes -0 and 0 as equal, so the sign needs the check after the loop.
            EXPECT_DOUBLE_EQ(*parsed, *expected) << text.toStdString();
        }
    }
    // A minus zero reads as a plain 0.
    EXPECT_FALSE(std::signbit(*TransportRules::parseTimelineTimecode("-0")));
}

TEST(TransportRules, timeTextsHalvesUpAndNeverUndefined)
{
    const double huge = std::numeric_limits<double>::max();
    // Minutes are never turned into hours: 3725 is 62 * 60 + 5, shown as "62:05". Negative and
    // infinite times read as zero. The largest double is held to 2147483647 seconds, the top of a
    // 32-bit int, which is 35791394 * 60 + 7.
    const std::vector<std::pair<double, QString>> cases = {
        {0.49, "0:00"},
        {0.5, "0:01"},
        {59.5, "1:00"},
        {3600, "60:00"},
        {3725, "62:05"},
        {-4, "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {huge, "35791394:07"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(TimelineRuler::formatTime(seconds), text) << seconds;
}

TEST(TransportRules, shortTexts)
{
    const std::vector<std::pair<double, QString>> shuttle = {
        {1, "▶"}, {2, "2x▶"}, {4, "4x▶"}, {-1, "◀"}, {-2, "2x◀"}, {-4, "4x◀"}, {0, ""}};
    for (const auto &[speed, text] : shuttle)
        EXPECT_EQ(TransportRules::shuttleText(speed), text) << speed;

    EXPECT_EQ(TransportRules::selectionCountText(1), "1 clip");
    EXPECT_EQ(TransportRules::selectionCountText(3), "3 clips");
    EXPECT_EQ(TransportRules::selectionLengthText({clipAt(4, 2.46)}), "2.5s");
    // The lengths are added, 30 + 30 + 15.4 = 75.4, which reads "1:15". The span from first start
    // to last end would be 65.4 instead.
    EXPECT_EQ(
        TransportRules::selectionLengthText({clipAt(0, 30), clipAt(10, 30), clipAt(50, 15.4)}),
        "1:15")
        << "overlapping clips count fully";

    EXPECT_EQ(TransportRules::projectCheckTooltip(0), "Check project for issues before export");
    EXPECT_EQ(TransportRules::projectCheckTooltip(1), "1 issue found");
    EXPECT_EQ(TransportRules::projectCheckTooltip(4), "4 issues found");
    EXPECT_EQ(TransportRules::readinessText(1), "Ready · 1 segment");
    EXPECT_EQ(TransportRules::readinessText(12), "Ready · 12 segments");

    QStringList volumes;
    for (double gain : {0.25, 0.5, 0.75, 1.0, 1.25, 1.5})
        volumes << TransportRules::volumeMenuTitle(gain);
    EXPECT_EQ(volumes, (QStringList{"25%", "50%", "75%", "100%", "125%", "150%"}));
    QStringList fades;
    for (double seconds : {0.0, 0.1, 0.25, 0.5, 1.0})
        fades << TransportRules::fadeMenuTitle(seconds);
    EXPECT_EQ(fades, (QStringList{"None", "0.10s", "0.25s", "0.50s", "1.00s"}));

    // Unmute is offered only when there are clips and all of them are muted; a mixed selection
    // still says Mute.
    EXPECT_EQ(TransportRules::toggleMuteTitle({}), "Mute");
    EXPECT_EQ(TransportRules::toggleMuteTitle({clipAt(0, 1, true), clipAt(2, 1)}), "Mute");
    EXPECT_EQ(TransportRules::toggleMuteTitle({clipAt(0, 1, true), clipAt(2, 1, true)}), "Unmute");

    EXPECT_EQ(TransportRules::generateButtonTitle("  Intro  ", false), "Generate Intro");
    // Eighteen characters is the longest name shown. One more, or a name of blanks alone, falls
    // back to "Script".
    EXPECT_EQ(TransportRules::generateButtonTitle(QString(18, u'a'), false),
              "Generate " + QString(18, u'a'));
    EXPECT_EQ(TransportRules::generateButtonTitle(QString(19, u'a'), false), "Generate Script");
    EXPECT_EQ(TransportRules::generateButtonTitle(" \n ", false), "Generate Script");
    EXPECT_EQ(TransportRules::generateButtonTitle("Intro", true), "Generating...");
    // A total of 0 is printed as it is; nothing divides by it.
    EXPECT_EQ(TransportRules::progressText(1, 0), "1/0");
}

TEST(TransportRules, previousAndNextClipKeepTheirMargins)
{
    // Out of time order on purpose: the targets must be found by start time, not by place in the
    // list.
    const Timeline timeline = timelineOf({clipAt(10, 2), clipAt(0, 2), clipAt(5, 2)});
    struct Case {
        double playhead;
        double previous;
        double next;
    };
    // 42 is the total passed in and is the next target when no clip starts late enough. At 9.94
    // the clip at 10 is 0.06 s ahead and so counts. At 0.05 no start lies more than 0.1 s back, so
    // the previous target is 0.
    for (const Case &c : std::vector<Case>{{10.05, 5, 42}, // 10 is not more than 0.1 s back
                                           {10.2, 10, 42},
                                           {9.96, 5, 42}, // the clip at 10 is within 0.05 s ahead
                                           {9.94, 5, 10},
                                           {0.05, 0, 5},
                                           {-1, 0, 0}}) {
        EXPECT_DOUBLE_EQ(TransportRules::previousClipTarget(timeline, c.playhead), c.previous)
            << c.playhead;
        EXPECT_DOUBLE_EQ(TransportRules::nextClipTarget(timeline, c.playhead, 42), c.next)
            << c.playhead;
    }
    EXPECT_DOUBLE_EQ(TransportRules::previousClipTarget({}, 30), 0);
    EXPECT_DOUBLE_EQ(TransportRules::nextClipTarget({}, 30, 7), 7);
}

TEST(TransportRules, theLoopStepSpansTheSelectionElseEverything)
{
    using Points = TransportRules::LoopPoints;
    const TimelineClip a = clipAt(3, 2);
    const TimelineClip b = clipAt(6, 1.5);
    const Timeline timeline = timelineOf({a, b, clipAt(20, 4)});
    // The selection is given in reverse, yet the points run from the earliest start, 3, to the
    // latest end, 6 + 1.5 = 7.5.
    EXPECT_EQ(TransportRules::loopStep(false, {b, a}, timeline, 0), (Points{3.0, 7.5}));
    // The last clip ends at 20 + 4 = 24, which beats the total of 10.
    EXPECT_EQ(TransportRules::loopStep(false, {}, timeline, 10), (Points{0.0, 24.0}));
    EXPECT_EQ(TransportRules::loopStep(false, {}, timeline, 30), (Points{0.0, 30.0}))
        << "the player's total when it is the larger";
    // With the first argument true the step gives empty points, even though a clip is selected.
    EXPECT_EQ(TransportRules::loopStep(true, {a}, timeline, 30), Points{});
}
