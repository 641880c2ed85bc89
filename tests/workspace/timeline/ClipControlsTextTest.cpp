/*
 * Checks the texts and numbers that ClipControlsText derives from a clip: durations, volume and
 * fade read-outs, take counters, tooltips, accessibility texts and dates. The functions are called
 * directly on clips built in memory and their results compared with literal strings. Much of the
 * input is deliberately damaged (NaN, infinity, negative or huge values, ids that match no take)
 * to pin the fallback text. The date test is the one that touches shared state: it changes the
 * process-wide default locale and has to put it back.
 */
#include "workspace/timeline/ClipControlsText.h"

#include "timeline/TimelineTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

using namespace quenla;

namespace {

// Gives a clip starting at 2.0 s, which is where the start time in the accessibility texts comes
// from.
TimelineClip clipOf(double duration, int takes = 1)
{
    TimelineClip clip = test::speech(QStringLiteral("take.wav"), 24000, duration, 2.0);
    // Starts at 1 because the clip already has its first take. The copies differ from it by id
    // alone, which is enough for activeTakeID to tell them apart.
    for (int i = 1; i < takes; ++i) {
        TimelineClip::Take take = clip.takes.front();
        take.id = QUuid::createUuid();
        clip.takes.push_back(take);
    }
    return clip;
}

// The format is chosen from the unrounded value: 59.96 is below 60, so it prints as "60.0s" and
// not "1:00". From 60 on, the value is rounded to whole seconds first, so 119.5 becomes 120 and
// prints "2:00" instead of showing 60 seconds. Minutes do not roll over into hours. Negative and
// non-finite input reads as zero, and 1e300 is capped at the largest 32-bit integer, 2147483647 s,
// which is 35791394 minutes and 7 seconds.
TEST(ClipControlsText, formatClipDuration)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0.0s"},  {12.34, "12.3s"}, {59.94, "59.9s"}, {59.96, "60.0s"},
        {60, "1:00"}, {89.5, "1:30"},   {119.5, "2:00"},  {3600, "60:00"},
        {-3, "0.0s"}, {nan, "0.0s"},    {inf, "0.0s"},    {1e300, "35791394:07"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipControlsText::formatClipDuration(c.seconds), QString::fromUtf8(c.text))
            << c.seconds;
}

// No badge appears close to full volume, at least from 0.995 to 1.005. Outside that band the
// decibels are 20 * log10(volume) rounded to a whole number, with the sign kept: 1.02 is about
// +0.17 dB and reads "+0dB". Silence has no finite decibel value, so it is shown as -60, and
// non-finite volumes are treated like silence.
TEST(ClipControlsText, volumeBadge)
{
    const struct {
        double volume;
        // An empty optional means that no badge is shown, which differs from a badge reading 0 dB.
        std::optional<QString> badge;
    } cases[] = {
        {1, std::nullopt},
        {0.995, std::nullopt},
        {1.005, std::nullopt},
        {1.02, QStringLiteral("+0dB")},
        {0.98, QStringLiteral("-0dB")},
        {2.0, QStringLiteral("+6dB")},
        {0.5, QStringLiteral("-6dB")},
        {0, QStringLiteral("-60dB")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("-60dB")},
        {std::numeric_limits<double>::infinity(), QStringLiteral("-60dB")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClipControlsText::volumeBadge(c.volume), c.badge) << c.volume;
}

TEST(ClipControlsText, takeTooltipsNamesAndAccessibleTexts)
{
    TimelineClip three = clipOf(3, 3);
    // Indexes count from 0 and the text from 1, so takes[1] is "Take 2".
    three.activeTakeID = three.takes[1].id;
    EXPECT_EQ(ClipControlsText::takeBadgeTooltip(three),
              QStringLiteral("Take 2 of 3 · use ↑/↓ to cycle, or right-click for more takes"));
    // An active id that matches none of the takes falls back to the first one.
    three.activeTakeID = QUuid::createUuid();
    EXPECT_EQ(ClipControlsText::takeBadgeTooltip(three),
              QStringLiteral("Take 1 of 3 · use ↑/↓ to cycle, or right-click for more takes"));
    // With a single take there is nothing to cycle through, so the tooltip offers generating one
    // instead.
    EXPECT_EQ(ClipControlsText::takeBadgeTooltip(clipOf(3)),
              QStringLiteral("Take 1 of 1 · right-click to generate another take"));

    TimelineClip clip = clipOf(3);
    EXPECT_EQ(ClipControlsText::accessibleValue(clip),
              QStringLiteral("Starts at 2.0 seconds, duration 3.0 seconds"));
    EXPECT_EQ(ClipControlsText::accessibleLabel(clip), QStringLiteral("Generated audio clip"));
    // Text made of white space counts as no text, so a screen reader gets the generic label and
    // not silence.
    clip.sourceText = QStringLiteral("  \n ");
    EXPECT_EQ(ClipControlsText::accessibleLabel(clip), QStringLiteral("Generated audio clip"));
    // Markup in the script is ordinary text here and must come through unchanged.
    clip.sourceText = QStringLiteral("<b>Hello</b> there");
    EXPECT_EQ(ClipControlsText::accessibleLabel(clip), QStringLiteral("<b>Hello</b> there"));
    clip.kind = TimelineClip::Kind::imported;
    clip.sourceText.reset();
    EXPECT_EQ(ClipControlsText::accessibleLabel(clip), QStringLiteral("Imported media clip"));
    // Without a name in the second argument the clip's kind decides the fallback.
    EXPECT_EQ(ClipControlsText::displayName(clip, std::nullopt), QStringLiteral("Imported"));
    clip.kind = TimelineClip::Kind::generated;
    EXPECT_EQ(ClipControlsText::displayName(clip, std::nullopt), QStringLiteral("Narrator"));
    EXPECT_EQ(ClipControlsText::accessibleHint(),
              QStringLiteral("Press to select. Use the context menu for clip actions."));
}

TEST(ClipControlsText, audibleLengthFollowsInAndOutPointsAndIgnoresDamagedValues)
{
    TimelineClip clip = clipOf(4);
    // In and out points are positions inside the take, so the audible part is 3 - 0.5.
    clip.inPointSeconds = 0.5;
    clip.outPointSeconds = 3;
    EXPECT_DOUBLE_EQ(ClipControlsText::audibleLength(clip), 2.5);
    // The out point is limited to the take's 4 s, which leaves 4 - 0.5.
    clip.outPointSeconds = 9; // beyond the take
    EXPECT_DOUBLE_EQ(ClipControlsText::audibleLength(clip), 3.5);
    // An in point behind the end gives zero, not a negative length.
    clip.inPointSeconds = 5;
    EXPECT_DOUBLE_EQ(ClipControlsText::audibleLength(clip), 0);
    clip.inPointSeconds = 0;
    clip.outPointSeconds = 0;
    clip.takes.front().durationSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(ClipControlsText::audibleLength(clip), 0);
    // The spoken duration has to survive the same damaged take and must not read "nan".
    EXPECT_EQ(ClipControlsText::accessibleValue(clip),
              QStringLiteral("Starts at 2.0 seconds, duration 0.0 seconds"));
}

TEST(ClipControlsText, inspectorReadOuts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Volume {
        double volume;
        const char *text;
    };
    // The decibel part is left out near full volume, as with the badge. Percentages are cut, not
    // rounded: 0.996 gives 99%. For 1e300 the percentage stops at 1e12, while the decibels still
    // follow the real value, 20 * 300 = 6000.
    for (const Volume &c :
         {Volume{1, "100%"}, Volume{0.5, "50% / -6.0 dB"}, Volume{2, "200% / +6.0 dB"},
          Volume{0, "0% / -60.0 dB"}, Volume{0.996, "99%"}, Volume{nan, "0% / -60.0 dB"},
          Volume{1e300, "1000000000000% / +6000.0 dB"}})
        EXPECT_EQ(ClipControlsText::volumeReadout(c.volume), QString::fromUtf8(c.text)) << c.volume;

    EXPECT_EQ(ClipControlsText::fadeReadout(0), QStringLiteral("None"));
    EXPECT_EQ(ClipControlsText::fadeReadout(0.1), QStringLiteral("0.10s"));
    EXPECT_EQ(ClipControlsText::fadeReadout(1), QStringLiteral("1.00s"));
    // A non-finite fade reads like no fade at all.
    EXPECT_EQ(ClipControlsText::fadeReadout(inf), QStringLiteral("None"));
    QStringList labels;
    // Chip labels use the shortest form of the number, unlike the read-out with its two fixed
    // decimals.
    for (const double preset : ClipControlsText::fadePresets())
        labels << ClipControlsText::fadeChipLabel(preset);
    EXPECT_EQ(labels, (QStringList{"0", "0.1", "0.25", "0.5", "1"}));
    // The result is an index into fadePresets(), empty when no preset is close enough. 0.255 still
    // matches 0.25 at index 2, while 0.3 matches nothing. NaN selects the chip for no fade.
    EXPECT_EQ(ClipControlsText::currentFadeChip(0), 0u);
    EXPECT_EQ(ClipControlsText::currentFadeChip(0.3), std::nullopt);
    EXPECT_EQ(ClipControlsText::currentFadeChip(0.255), 2u);
    EXPECT_EQ(ClipControlsText::currentFadeChip(nan), 0u);

    TimelineClip three = clipOf(3, 3);
    three.activeTakeID = three.takes[2].id;
    EXPECT_EQ(ClipControlsText::takeCounter(three), QStringLiteral("Take 3 of 3"));
    // The counter shares the tooltip's fallback to the first take.
    three.activeTakeID = QUuid::createUuid();
    EXPECT_EQ(ClipControlsText::takeCounter(three), QStringLiteral("Take 1 of 3"));
    EXPECT_EQ(ClipControlsText::takeCounter(clipOf(1)), QStringLiteral("Take 1 of 1"));

    struct Time {
        double seconds;
        const char *text;
    };
    // Hundredths are cut, not rounded, so 65.437 ends in .43. Minutes go on past 60: 3725.5 s is
    // 62 minutes and 5.5 seconds. Huge values are capped at 1e12 s, which is 16666666666 minutes
    // and 40 seconds.
    for (const Time &c : {Time{0, "0:00.00"}, Time{65.437, "1:05.43"}, Time{3725.5, "62:05.50"},
                          Time{nan, "0:00.00"}, Time{-3, "0:00.00"}, Time{inf, "0:00.00"},
                          Time{1e300, "16666666666:40.00"}})
        EXPECT_EQ(ClipControlsText::formatTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

} // namespace

namespace {

// The active take's date as each language writes an abbreviated month, day, hour and minute; the
// day-period marker only where the language counts twelve hours.
TEST(ClipControlsText, activeTakeDateFollowsTheLanguage)
{
    TimelineClip clip = clipOf(2, 2);
    // The two takes differ in month, day and half of the day, so a date taken from the wrong take
    // cannot pass.
    clip.takes[0].createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 5));
    // An evening hour separates the two clocks: 22:13 against 10:13 PM. The expected English text
    // has a narrow no-break space, U+202F, before PM.
    clip.takes[1].createdAt = QDateTime(QDate(2025, 11, 14), QTime(22, 13));
    clip.activeTakeID = clip.takes[1].id;
    struct Case {
        QLocale locale;
        QString text;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Nov 14, 10:13\u202FPM")},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("14 Nov, 22:13")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("14. Nov., 22:13")},
        {QLocale(QLocale::French, QLocale::France), QStringLiteral("14 nov., 22:13")},
        {QLocale::c(), QStringLiteral("Nov 14, 10:13\u202FPM")},
    };
    // A default-constructed QLocale copies the current default, which is kept here for restoring
    // at the end.
    const QLocale before;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // activeTakeDate takes no locale argument, so the language is switched through the
        // process-wide default.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(ClipControlsText::activeTakeDate(clip), c.text);
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    clip.activeTakeID = clip.takes[0].id;
    // The day has no leading zero but the hour does, and this German month name stays unshortened.
    EXPECT_EQ(ClipControlsText::activeTakeDate(clip), QStringLiteral("1. März, 09:05"));
    // Unlike the take counter, the date does not fall back to the first take when the id is
    // unknown.
    clip.activeTakeID = QUuid::createUuid();
    EXPECT_EQ(ClipControlsText::activeTakeDate(clip), std::nullopt) << "no active take, no date";
    // Later tests in the same process would otherwise run with German formatting.
    QLocale::setDefault(before);
}

} // namespace
