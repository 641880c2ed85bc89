/*
 * Checks the list of issues that preflightCheck() returns for a script: abutting clips, long gaps,
 * speakers without a voice, clips with outdated text and muted clips. Small builders make clips
 * and speakers that pass by default, so a test changes just what it is about; check() wraps them
 * in a script and runs the check. Most expectations compare the complete list of messages in
 * order, so a surplus issue fails a test just as a missing one does.
 */
#include "timeline/AudioMeteringService.h"

#include "TimelineTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace quenla;
using namespace quenla::test;
using Issue = quenla::AudioMeteringService::PreflightIssue;
using Severity = Issue::Severity;
using Segment = quenla::ScriptSegmenter::Segment;

namespace {

// Times are in seconds. Without fades the clip can take part in a splice warning, so cases about
// something else pass fades or keep the clips apart.
TimelineClip clipAt(double start, double length, double fadeIn = 0, double fadeOut = 0,
                    bool muted = false)
{
    TimelineClip clip = speech(QStringLiteral("take.wav"), 24000, length, start);
    clip.fadeInSeconds = fadeIn;
    clip.fadeOutSeconds = fadeOut;
    clip.isMuted = muted;
    return clip;
}

// Has a preset voice and so passes the speaker check; tests reset voiceID to provoke the error.
Speaker voiced(QString name)
{
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    speaker.name = std::move(name);
    speaker.voiceID = QStringLiteral("af_heart");
    return speaker;
}

// The default speaker has a voice, so that cases about clips alone get no speaker error mixed in.
// The timeline goes in twice, inside the script and as an argument of its own, and both copies are
// equal.
std::vector<Issue> check(const std::vector<TimelineClip> &clips,
                         const std::vector<Speaker> &speakers = {voiced(QStringLiteral("Ana"))},
                         const std::vector<Segment> &segments = {})
{
    Timeline timeline;
    timeline.clips = clips;
    Script script;
    script.id = QUuid::createUuid();
    script.timeline = timeline;
    script.speakers = speakers;
    return AudioMeteringService::preflightCheck(script, timeline, speakers, segments);
}

QStringList messages(const std::vector<Issue> &issues)
{
    QStringList list;
    for (const Issue &issue : issues)
        list.append(issue.message);
    return list;
}

} // namespace

// Splices and gaps are found between neighbours in order of start time. Splices skip muted clips
// and gaps do not, so the same muted clip can be passed over by one check and counted by the
// other.
TEST(PreflightCheck, reportsSplicesGapsAndMutedClips)
{
    struct Case {
        const char *name;
        std::vector<TimelineClip> clips;
        QStringList expected;
    };
    // The pairs enclose the limits: 0.0005 s apart is a splice and 0.002 s is not; a gap of 2.0 s
    // passes and one of 2.04 s is reported. In the row with the 2.8 s gap, the muted clip ends at
    // 0.5 + 0.2 = 0.7 and the next starts at 3.5. The gap runs from that end, though the first
    // clip lasts until 1. Times drop the fraction, so 0.7 shows as 0:00 and 3.5 as 0:03. Minutes
    // run past 60: 3600 + 1 is 60:01.
    const std::vector<Case> cases = {
        {"an empty timeline", {}, {}},
        {"clips 0.0005 s apart without fades, named by the first clip's start",
         {clipAt(5, 2), clipAt(7.0005, 1)},
         {QStringLiteral("Clips at 0:05 butt against each other with no crossfade -- this may "
                         "produce a click.")}},
        {"a fade-out of 0.005 s avoids the click", {clipAt(5, 2, 0, 0.005), clipAt(7.0005, 1)}, {}},
        {"a fade-in of 0.005 s avoids the click", {clipAt(5, 2), clipAt(7.0005, 1, 0.005)}, {}},
        {"0.002 s apart is no splice", {clipAt(5, 2), clipAt(7.002, 1)}, {}},
        {"clips listed out of time order are sorted",
         {clipAt(70, 5), clipAt(60, 10)},
         {QStringLiteral("Clips at 1:00 butt against each other with no crossfade -- this may "
                         "produce a click.")}},
        {"a gap of exactly 2.0 s", {clipAt(0, 1), clipAt(3, 1)}, {}},
        {"a gap of 2.04 s shows one decimal",
         {clipAt(5, 2), clipAt(9.04, 1)},
         {QStringLiteral("Gap of 2.0s between clips at 0:07 -- 0:09.")}},
        {"overlapping clips give no gap", {clipAt(0, 10), clipAt(4, 1)}, {}},
        {"a muted clip between splice neighbours counts for gaps only",
         {clipAt(0, 1), clipAt(0.5, 0.2, 0, 0, true), clipAt(1.0005, 1)},
         {QStringLiteral("Clips at 0:00 butt against each other with no crossfade -- this may "
                         "produce a click."),
          QStringLiteral("1 muted clip will be silent in the export.")}},
        {"a muted clip closes a long gap it sits in",
         {clipAt(0, 1), clipAt(0.5, 0.2, 0, 0, true), clipAt(3.5, 1)},
         {QStringLiteral("Gap of 2.8s between clips at 0:00 -- 0:03."),
          QStringLiteral("1 muted clip will be silent in the export.")}},
        {"three muted clips",
         {clipAt(0, 1, 0.1, 0.1, true), clipAt(1, 1, 0.1, 0.1, true), clipAt(2, 1, 0.1, 0.1, true)},
         {QStringLiteral("3 muted clips will be silent in the export.")}},
        {"minutes beyond the hour",
         {clipAt(3595, 5, 0, 0), clipAt(3600, 1, 0, 0), clipAt(3700, 1, 0.1)},
         {QStringLiteral("Clips at 59:55 butt against each other with no crossfade -- this may "
                         "produce a click."),
          QStringLiteral("Gap of 99.0s between clips at 60:01 -- 61:40.")}},
    };
    for (const Case &c : cases) {
        // Puts the name of the row into the message of a failure inside the loop.
        SCOPED_TRACE(c.name);
        const std::vector<Issue> issues = check(c.clips);
        EXPECT_EQ(messages(issues), c.expected);
        for (const Issue &issue : issues)
            EXPECT_EQ(issue.severity, Severity::warning);
    }
}

// A speaker counts as voiced with either a voiceID or a reference profile. "Cy" has only the
// profile and "Di" a voiceID that is present but null, and both pass, so only "Bo" is reported.
TEST(PreflightCheck, reportsSpeakersWithoutAVoiceAsErrors)
{
    Speaker none = voiced(QStringLiteral("Bo"));
    none.voiceID.reset();
    Speaker cloned = voiced(QStringLiteral("Cy"));
    cloned.voiceID.reset();
    cloned.referenceProfileID = QUuid::createUuid();
    Speaker emptyPreset = voiced(QStringLiteral("Di"));
    emptyPreset.voiceID = QString();
    const std::vector<Issue> issues =
        check({}, {voiced(QStringLiteral("Ana")), none, cloned, emptyPreset});
    // Has to stop the test on failure, because the lines below index into the list.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::error);
    EXPECT_EQ(issues[0].message, QStringLiteral("Speaker \"Bo\" has no voice assigned."));
}

// A clip is out of sync when it is generated, its segment still exists and its text differs from
// the segment's by more than surrounding white space. Each clip below but the first misses one of
// these conditions.
TEST(PreflightCheck, marksGeneratedClipsWhoseTextChanged)
{
    const QUuid speaker = QUuid::createUuid();
    const Segment current{QUuid::createUuid(), speaker, QStringLiteral("Hello there."),
                          QStringLiteral("Hello there.")};
    // Every clip starts out linked to `current`; the orphan gets another segment identifier
    // afterwards.
    auto madeFrom = [&](QString text, double start, TimelineClip::Kind kind) {
        TimelineClip clip = makeClip(kind, QStringLiteral("t.wav"), 24000, 1, start);
        clip.sourceSegmentID = current.id;
        clip.speakerID = speaker;
        clip.sourceText = std::move(text);
        return clip;
    };
    TimelineClip orphan = madeFrom(QStringLiteral("Old words."), 74, TimelineClip::Kind::generated);
    orphan.sourceSegmentID = QUuid::createUuid(); // its segment is gone
    const std::vector<TimelineClip> clips = {
        madeFrom(QStringLiteral("Hello there, friend."), 75.9, TimelineClip::Kind::generated),
        madeFrom(QStringLiteral("  Hello there.\n"), 77.9, TimelineClip::Kind::generated),
        madeFrom(QStringLiteral("Other words."), 79.9, TimelineClip::Kind::imported),
        orphan,
    };
    // The one reported clip starts at 75.9 s, which shows as 1:15: the seconds are cut off, not
    // rounded to 1:16.
    EXPECT_EQ(
        messages(check(clips, {voiced(QStringLiteral("Ana"))}, {current})),
        QStringList{QStringLiteral("Clip at 1:15 is out of sync with the current script text.")});
    // With no segments there is no text to compare with, so even the first clip passes.
    EXPECT_TRUE(check(clips, {voiced(QStringLiteral("Ana"))}, {}).empty());
}

// The order is splices, gaps, speakers, then muted clips. The clips at 0 and 1 abut, the muted one
// starts at 5, which is 3.0 s after the second ends, and "Bo" has no voice, so each check gives
// one issue.
TEST(PreflightCheck, listsChecksInOrderWithFreshIdentifiers)
{
    Speaker none = voiced(QStringLiteral("Bo"));
    none.voiceID.reset();
    const std::vector<TimelineClip> clips = {clipAt(0, 1), clipAt(1, 1), clipAt(5, 1, 0, 0, true)};
    const std::vector<Issue> first = check(clips, {none});
    const std::vector<Issue> second = check(clips, {none});
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(first[0].message.startsWith(QStringLiteral("Clips at 0:00")));
    EXPECT_TRUE(first[1].message.startsWith(QStringLiteral("Gap of 3.0s")));
    EXPECT_EQ(first[2].severity, Severity::error);
    EXPECT_TRUE(first[3].message.startsWith(QStringLiteral("1 muted clip")));
    std::set<QUuid> ids;
    for (const auto *list : {&first, &second}) {
        for (const Issue &issue : *list)
            ids.insert(issue.id);
    }
    // The set drops duplicates, so 8 entries mean that no identifier came twice, neither within a
    // run nor between two runs on the same input.
    EXPECT_EQ(ids.size(), first.size() + second.size());
}
