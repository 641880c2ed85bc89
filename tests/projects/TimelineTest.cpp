/*
 * Checks the timeline model in memory: how a clip's length, active take and sync state follow from
 * its fields, how a timeline is read from and written to JSON, and how the gaps between clips are
 * found, shortened or widened. No audio files are made; a take here is just a name, a duration and
 * an ID. Small builders derive clips and takes from a number, so an ID in an expectation can be
 * traced back to what it belongs to. Each test builds its own values, so the order of the tests
 * does not matter.
 */
#include "projects/Timeline.h"

#include "foundation/Dates.h"
#include "foundation/Uuid.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;

namespace {

// Pads n with zeros to the twelve digits of the last group, so uuid(60) ends in 000000000060. The
// parse result is dereferenced unchecked, which holds for n from zero up; a minus sign would not
// parse.
QUuid uuid(int n)
{
    return *parseUuid(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Take IDs start at 1000 to keep them apart from the clip, segment and speaker IDs, which stay
// below that: take(8) has the ID uuid(1008) and the file take-8.wav.
TimelineClip::Take take(int n, double duration = 2.0)
{
    return {uuid(1000 + n), QStringLiteral("take-%1.wav").arg(n), duration, 24000,
            fromReferenceSeconds(800000000 + n)};
}

// The clip's only take has the same number as the clip and is active, so `duration` is also the
// used length until a test sets in or out points.
TimelineClip clip(int n, double start, double duration,
                  TimelineClip::Kind kind = TimelineClip::Kind::generated)
{
    TimelineClip c;
    c.id = uuid(n);
    c.kind = kind;
    c.takes = {take(n, duration)};
    c.activeTakeID = c.takes.front().id;
    c.startTime = start;
    return c;
}

// Each take lasts as many seconds as its number, so a length shows which take was used. The second
// is active, which tells a correct lookup apart from a fallback to the first.
TimelineClip threeTakeClip()
{
    TimelineClip c = clip(1, 0, 1);
    c.takes = {take(1, 1), take(2, 2), take(3, 3)};
    c.activeTakeID = c.takes[1].id;
    return c;
}

QJsonObject object(const char *text)
{
    return parseJson(QByteArray(text)).toObject();
}

// The used length is the out point, limited to the take's end, minus the in point, and never below
// zero. For {4, 1, 9} the out point becomes 4, so 3 s are used and a clip that starts at 10 ends
// at 13.
TEST(TimelineClip, derivedLengthsFollowTheActiveTake)
{
    struct Row {
        double duration, in, out, used;
    };
    const Row rows[] = {
        {4, 0, 0, 4},  // no out point: to the end of the take
        {4, 0, -1, 4}, // a negative out point also means the end
        {4, 1, 3, 2},  // a window inside the take
        {4, 1, 9, 3},  // an out point beyond the take is the take's end
        {4, 3, 2, 0},  // in at or beyond the out point uses nothing
        {4, 4, 0, 0},
    };
    for (const Row &row : rows) {
        TimelineClip c = clip(1, 10, row.duration);
        c.inPointSeconds = row.in;
        c.outPointSeconds = row.out;
        EXPECT_DOUBLE_EQ(c.usedLength(), row.used) << row.in << " " << row.out;
        EXPECT_DOUBLE_EQ(c.endTime(), 10 + row.used);
    }
}

TEST(TimelineClip, activeTakeAndBadge)
{
    TimelineClip c = threeTakeClip();
    EXPECT_EQ(c.activeTake().id, c.takes[1].id);
    EXPECT_EQ(c.takeBadgeLabel(), "2/3");
    EXPECT_DOUBLE_EQ(c.endTime(), 2);

    // An active ID that matches no take counts as the first take, for lookup and badge alike.
    // Stepping back from there wraps to the third.
    c.activeTakeID = uuid(999);
    EXPECT_EQ(c.activeTake().id, c.takes[0].id);
    EXPECT_EQ(c.takeBadgeLabel(), "1/3");
    c.selectPreviousTake();
    EXPECT_EQ(c.activeTakeID, c.takes[2].id);

    // The unknown ID is set again because the step above replaced it. Stepping forward from the
    // assumed first take gives the second, not the first.
    c.activeTakeID = uuid(999);
    c.selectNextTake();
    EXPECT_EQ(c.activeTakeID, c.takes[1].id);
}

TEST(TimelineClip, takeSteppingWraps)
{
    TimelineClip c = threeTakeClip();
    c.activeTakeID = c.takes[2].id;
    c.selectNextTake();
    EXPECT_EQ(c.activeTakeID, c.takes[0].id);
    c.selectPreviousTake();
    EXPECT_EQ(c.activeTakeID, c.takes[2].id);

    // With one take, both steps lead back to the same take, so the whole clip must stay equal to
    // its copy, active ID included.
    TimelineClip single = clip(2, 0, 1);
    const TimelineClip before = single;
    single.selectNextTake();
    single.selectPreviousTake();
    EXPECT_EQ(single, before);
    EXPECT_EQ(single.takeBadgeLabel(), "1/1");
}

TEST(TimelineClip, replaceTakes)
{
    TimelineClip c = threeTakeClip();
    const TimelineClip before = c;
    // A clip must keep at least one take, so an empty list is ignored instead of clearing the
    // clip.
    c.replaceTakes({});
    EXPECT_EQ(c, before);

    c.replaceTakes({take(7), take(8)}, uuid(1008));
    EXPECT_EQ(c.takes.size(), 2u);
    EXPECT_EQ(c.activeTakeID, uuid(1008));

    // The wanted ID 1008 is not among the new takes, so the first one, 1005, becomes active.
    // Leaving the ID out, as below, has the same result.
    c.replaceTakes({take(5), take(6)}, uuid(1008));
    EXPECT_EQ(c.activeTakeID, uuid(1005));
    c.replaceTakes({take(4)});
    EXPECT_EQ(c.activeTakeID, uuid(1004));
}

// Both conditions are needed: the clip is of the generated kind and it names a source segment. The
// test turns them on and off one at a time.
TEST(TimelineClip, anotherTakeOnlyForGeneratedClipsOfASegment)
{
    TimelineClip c = clip(1, 0, 1);
    EXPECT_FALSE(c.canGenerateAnotherTake());
    c.sourceSegmentID = uuid(50);
    EXPECT_TRUE(c.canGenerateAnotherTake());
    c.kind = TimelineClip::Kind::imported;
    EXPECT_FALSE(c.canGenerateAnotherTake());
}

// A clip is compared with its segment's current text and speaker. Blank characters at either end
// are ignored, including U+2028, while a speaker that is set on just one side counts as a change.
// Imported clips, clips without source text and clips whose segment is gone (no current text) are
// never out of sync.
TEST(TimelineClip, outOfSync)
{
    const std::optional<QUuid> none;
    const std::optional<QUuid> a = uuid(1);
    const std::optional<QUuid> b = uuid(2);
    struct Row {
        const char *name;
        TimelineClip::Kind kind;
        std::optional<QString> source;
        std::optional<QUuid> speaker;
        std::optional<QString> current;
        std::optional<QUuid> currentSpeaker;
        bool outOfSync;
    };
    const auto gen = TimelineClip::Kind::generated;
    const Row rows[] = {
        {"imported never", TimelineClip::Kind::imported, "x", a, "y", b, false},
        {"no source text", gen, std::nullopt, a, "y", b, false},
        {"segment gone", gen, "x", a, std::nullopt, std::nullopt, false},
        {"same", gen, "Hello", a, "Hello", a, false},
        {"blank ends", gen, " Hello\n", a, "\tHello\u2028 ", a, false},
        {"text changed", gen, "Hello", a, "Hello!", a, true},
        {"speaker changed", gen, "Hello", a, "Hello", b, true},
        {"speaker added", gen, "Hello", none, "Hello", a, true},
        {"speaker removed", gen, "Hello", a, "Hello", none, true},
        {"no speakers", gen, "Hello", none, "Hello", none, false},
        // The editor stores LF only; a CR inside the text is a different text.
        {"inner CRLF differs", gen, "a\nb", none, "a\r\nb", none, true},
    };
    for (const Row &row : rows) {
        TimelineClip c = clip(1, 0, 1, row.kind);
        c.sourceText = row.source;
        c.speakerID = row.speaker;
        EXPECT_EQ(c.isOutOfSync(row.current, row.currentSpeaker), row.outOfSync) << row.name;
    }
}

// A name is plain if it can only mean a file directly inside the audio folder. Separators of
// either kind, the names "." and "..", an empty name and an embedded NUL are refused; leading dots
// alone, as in "..a.wav", are fine. audioFilePath must give no path for exactly the names that
// isPlainAudioFilename refuses.
TEST(TimelineClip, plainAudioFilenames)
{
    struct Row {
        QString name;
        bool plain;
    };
    const Row rows[] = {
        {"a.wav", true},
        {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.wav", true},
        {"..a.wav", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../a.wav", false},
        {"a/b.wav", false},
        {"/etc/passwd", false},
        {"a\\b.wav", false},
        {QString::fromUtf16(u"a\0b", 3), false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(isPlainAudioFilename(row.name), row.plain) << row.name.toStdString();
        EXPECT_EQ(audioFilePath("/p/audio", row.name).has_value(), row.plain);
    }
    EXPECT_EQ(audioFilePath("/p/audio", "a.wav"), QString("/p/audio/a.wav"));
}

TEST(TimelineJson, legacyClipReadsAsOneFreshTake)
{
    // A clip from before takes existed: the audio keys sit on the clip itself, and activeTakeID
    // names a take that is not there.
    const QJsonObject legacy = object(R"({"id":"00000000-0000-4000-8000-000000000001",
        "kind":"generated","audioFilename":"old.wav","durationSeconds":1.5,"sampleRate":24000,
        "activeTakeID":"00000000-0000-4000-8000-000000000099"})");
    // Captured before reading, since the take made from the old keys is stamped with the time of
    // the read. The comparison below allows a millisecond for rounding.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const TimelineClip first = fromJson<TimelineClip>(legacy);
    const TimelineClip second = fromJson<TimelineClip>(legacy);
    ASSERT_EQ(first.takes.size(), 1u);
    EXPECT_EQ(first.takes[0].audioFilename, "old.wav");
    EXPECT_DOUBLE_EQ(first.takes[0].durationSeconds, 1.5);
    EXPECT_EQ(first.takes[0].sampleRate, 24000);
    EXPECT_GE(first.takes[0].createdAt, before.addMSecs(-1));
    EXPECT_EQ(first.activeTakeID, first.takes[0].id);
    // The take's ID is made anew on each read, so reading the same object twice gives different
    // IDs, and the stored activeTakeID is replaced to match.
    EXPECT_NE(first.takes[0].id, second.takes[0].id);
    EXPECT_DOUBLE_EQ(first.volume, 1);
    EXPECT_FALSE(first.isMuted);
    EXPECT_DOUBLE_EQ(first.startTime, 0);
    EXPECT_DOUBLE_EQ(first.outPointSeconds, 0);

    // A null `takes` is treated like a missing one and falls back to the single-take keys.
    QJsonObject nullTakes = legacy;
    nullTakes.insert("takes", QJsonValue::Null);
    EXPECT_EQ(fromJson<TimelineClip>(nullTakes).takes[0].audioFilename, "old.wav");
}

TEST(TimelineJson, clipsThatFailToRead)
{
    // Each row breaks one thing in an otherwise readable clip. After the empty takes come a
    // missing sampleRate, an unknown kind, a missing id, a fractional sample rate, a volume of the
    // wrong type, and a take without its creation time.
    const char *rows[] = {
        // empty takes without the single-take keys
        R"({"id":"00000000-0000-4000-8000-000000000001","kind":"generated","takes":[]})",
        R"({"id":"00000000-0000-4000-8000-000000000001","kind":"generated","takes":[],
            "audioFilename":"a.wav","durationSeconds":1})",
        R"({"id":"00000000-0000-4000-8000-000000000001","kind":"music",
            "audioFilename":"a.wav","durationSeconds":1,"sampleRate":24000})",
        R"({"kind":"generated","audioFilename":"a.wav","durationSeconds":1,"sampleRate":24000})",
        R"({"id":"00000000-0000-4000-8000-000000000001","kind":"generated",
            "audioFilename":"a.wav","durationSeconds":1,"sampleRate":24000.5})",
        R"({"id":"00000000-0000-4000-8000-000000000001","kind":"generated",
            "audioFilename":"a.wav","durationSeconds":1,"sampleRate":24000,"volume":"loud"})",
        R"({"id":"00000000-0000-4000-8000-000000000001","kind":"generated",
            "takes":[{"id":"00000000-0000-4000-8000-000000000002","audioFilename":"a.wav",
            "durationSeconds":1,"sampleRate":24000}]})",
    };
    for (const char *row : rows)
        EXPECT_THROW(fromJson<TimelineClip>(object(row)), JsonDecodeError) << row;

    // One bad clip fails the whole timeline.
    EXPECT_THROW(fromJson<Timeline>(object(R"({"clips":[{"id":"x"}]})")), JsonDecodeError);
}

TEST(TimelineJson, writesTheActiveTakesLegacyKeysAndReadsBackEqual)
{
    Timeline timeline;
    TimelineClip c = threeTakeClip();
    c.sourceSegmentID = uuid(77);
    c.speakerID = uuid(78);
    c.sourceText = QStringLiteral("Hello\nthere");
    c.startTime = 1.25;
    c.inPointSeconds = 0.1;
    c.outPointSeconds = 1.9;
    c.fadeInSeconds = 0.05;
    c.fadeOutSeconds = 0.3;
    c.volume = 0.7;
    c.isMuted = true;
    timeline.clips.push_back(c);
    TimelineClip media = clip(2, 3, 10, TimelineClip::Kind::imported);
    media.laneID = uuid(90);
    timeline.clips.push_back(media);
    timeline.markers.push_back({uuid(60), QStringLiteral("Chorus"), 4.5});
    timeline.mediaLanes.push_back(
        {uuid(90), QStringLiteral("Music"), false, true, 0.8, true, -12, 0.1, 0.4, true, 64});

    const QJsonObject json = toJson(timeline).toObject();
    const QJsonObject written = json["clips"].toArray()[0].toObject();
    // The clip repeats the active take's file, duration and rate at its top level. The second take
    // is active here, so take-2.wav and 2 s are expected, not the first take's values.
    EXPECT_EQ(written["audioFilename"].toString(), "take-2.wav");
    EXPECT_EQ(written["durationSeconds"].toDouble(), 2);
    EXPECT_EQ(written["sampleRate"].toInt(), 24000);
    EXPECT_EQ(written["takes"].toArray().size(), 3);
    EXPECT_EQ(written["activeTakeID"].toString(), uuidText(c.takes[1].id));
    EXPECT_EQ(written["kind"].toString(), "generated");
    // Fourteen keys are written for every clip; the segment, speaker and source text add three.
    // The media clip below sets just laneID and so has fifteen. Optional fields that are unset are
    // left out, not written as null.
    EXPECT_EQ(written.size(), 17);
    EXPECT_FALSE(json["clips"].toArray()[1].toObject().contains("sourceText"));
    EXPECT_EQ(json["clips"].toArray()[1].toObject().size(), 15);
    EXPECT_EQ(json["mediaLanes"].toArray()[0].toObject().size(), 11);

    // Through text, as the project file holds it.
    const Timeline back = decodeJsonData<Timeline>(encodeJsonData(timeline));
    // Equality is exact, so values such as 0.1 and 0.7 must come back from the text as the same
    // doubles.
    EXPECT_EQ(back, timeline);
}

TEST(TimelineJson, emptyObjectIsAnEmptyTimelineAndWritesAllLists)
{
    const Timeline timeline = fromJson<Timeline>(QJsonObject());
    EXPECT_EQ(timeline, Timeline());
    EXPECT_EQ(encodeJsonData(timeline), QByteArray(R"({"clips":[],"markers":[],"mediaLanes":[]})"));
}

TEST(TimelineJson, keysComeOutSorted)
{
    Timeline timeline;
    timeline.clips.push_back(threeTakeClip());
    const QByteArray text = encodeJsonData(timeline);
    // Cut to start at the first clip's opening brace, so that the search begins inside that clip.
    const QByteArray clipText = text.mid(text.indexOf("[{") + 1);
    QList<QByteArray> keys;
    qsizetype at = clipText.indexOf("\"activeTakeID\"");
    ASSERT_GE(at, 0);
    for (const char *key :
         {"\"activeTakeID\"", "\"audioFilename\"", "\"durationSeconds\"", "\"fadeInSeconds\"",
          "\"fadeOutSeconds\"", "\"id\"", "\"inPointSeconds\"", "\"isMuted\"", "\"kind\"",
          "\"outPointSeconds\"", "\"sampleRate\"", "\"startTime\"", "\"takes\"", "\"volume\""}) {
        // Each search starts at the previous hit, so a key written too early is not found at its
        // place. The clip's own `id` is hit before those of its takes because `takes` sorts after
        // it.
        const qsizetype next = clipText.indexOf(key, at);
        EXPECT_GE(next, at) << key;
        at = next;
    }
}

// JSON has no number for infinity. The conversion must throw instead of letting a start time turn
// into something that reads back differently.
TEST(TimelineJson, infiniteTimeFailsTheEncode)
{
    Timeline timeline;
    timeline.clips.push_back(clip(1, std::numeric_limits<double>::infinity(), 1));
    EXPECT_THROW(toJson(timeline), JsonEncodeError);
}

using Kind = TimelineClip::Kind;

// Start times in list order, not time order; the spacing operations move clips but do not reorder
// the list.
std::vector<double> starts(const Timeline &timeline)
{
    std::vector<double> result;
    for (const TimelineClip &c : timeline.clips)
        result.push_back(c.startTime);
    return result;
}

TEST(TimelineSpacing, gapsAroundTheMillisecondThreshold)
{
    struct Row {
        double secondStart;
        size_t gaps;
    };
    // The first clip ends at 1 s; 2^-11 and 2^-9 s sit clearly below and above a millisecond.
    const Row rows[] = {{1.0, 0},
                        {1.0 + std::ldexp(1.0, -11), 0},
                        {1.0 + std::ldexp(1.0, -9), 1},
                        {0.5, 0},
                        {3.0, 1}};
    for (const Row &row : rows) {
        Timeline timeline;
        // Listed in reverse, so gaps() has to order the clips by start time itself. The offsets
        // are powers of two, which keeps the sums with 1.0 exact.
        timeline.clips = {clip(2, row.secondStart, 1), clip(1, 0, 1)};
        const auto gaps = timeline.gaps(Kind::generated);
        ASSERT_EQ(gaps.size(), row.gaps) << row.secondStart;
        if (!gaps.empty()) {
            EXPECT_EQ(gaps[0], (TimelineGap{uuid(1), uuid(2), 1.0, row.secondStart}));
        }
    }
}

TEST(TimelineSpacing, gapsAreMeasuredFromThePreviousClip)
{
    Timeline timeline;
    // A short clip inside a long one: the gap to the next clip starts where the short one ends.
    timeline.clips = {clip(1, 0, 10), clip(2, 1, 1), clip(3, 5, 1),
                      clip(4, 2.5, 1, Kind::imported)};
    // Clip 2 ends at 2 and clip 3 starts at 5, which makes a gap even though clip 1 sounds until
    // 10. The imported clip at 2.5 does not split it, as only clips of the asked kind take part.
    const auto gaps = timeline.gaps(Kind::generated);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0], (TimelineGap{uuid(2), uuid(3), 2.0, 5.0}));
    EXPECT_TRUE(timeline.gaps(Kind::imported).empty());
}

TEST(TimelineSpacing, tightenSilences)
{
    Timeline timeline;
    // 1 s clips with gaps of 3, 0.5 and 2 s, one media clip that must not move.
    timeline.clips = {clip(1, 0, 1), clip(2, 4, 1), clip(3, 5.5, 1), clip(4, 8.5, 1),
                      clip(5, 6, 1, Kind::imported)};
    // Gaps longer than 1 s are cut to 0.25 s and all later clips of the kind move along. The 3 s
    // gap takes 2.75 s off clips 2 and 3; the 2 s gap takes off 1.75 s more, so clip 4 moves by
    // 4.5 s to 4. The 0.5 s gap is under the threshold and stays.
    timeline.tightenSilences(1, 0.25, Kind::generated);
    const std::vector<double> expected{0, 4 - 2.75, 5.5 - 2.75, 8.5 - 4.5, 6};
    EXPECT_EQ(starts(timeline), expected);
    std::vector<double> lengths;
    for (const TimelineGap &gap : timeline.gaps(Kind::generated))
        lengths.push_back(gap.endTime - gap.startTime);
    EXPECT_EQ(lengths, (std::vector<double>{0.25, 0.5, 0.25}));
}

TEST(TimelineSpacing, tightenToATargetAboveTheThresholdWidens)
{
    Timeline timeline;
    timeline.clips = {clip(1, 0, 1), clip(2, 2.5, 1), clip(3, 4, 1)};
    // The 1.5 s gap is over the threshold and is set to the target of 2 s, moving clip 2 from 2.5
    // to 3. Clip 3 follows by the same 0.5 s, and its own gap stays at 0.5 s.
    timeline.tightenSilences(1, 2, Kind::generated);
    EXPECT_EQ(starts(timeline), (std::vector<double>{0, 3, 4.5}));
}

TEST(TimelineSpacing, addBreathingRoom)
{
    Timeline timeline;
    // An overlap of 0.2 s, then a gap of 0.4 s.
    timeline.clips = {clip(1, 0, 1), clip(2, 0.8, 1), clip(3, 2.2, 1),
                      clip(4, 0.9, 1, Kind::imported)};
    // Gaps below 0.3 s, overlaps included, are widened to it. Clip 2 moves from 0.8 to 1.3, a
    // shift of 0.5 s that clip 3 shares; its 0.4 s gap is already enough and is kept.
    timeline.addBreathingRoom(0.3, Kind::generated);
    const std::vector<double> expected{0, 1.3, 2.7, 0.9};
    ASSERT_EQ(starts(timeline).size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(timeline.clips[i].startTime, expected[i], 1e-12) << i;
}

TEST(TimelineSpacing, equalStartsKeepListOrder)
{
    Timeline timeline;
    timeline.clips = {clip(1, 0, 1), clip(2, 0, 1)};
    Timeline tightened = timeline;
    // Clips with the same start overlap, which is no gap, so there is nothing to tighten even with
    // a target of 0.
    tightened.tightenSilences(0.1, 0, Kind::generated);
    EXPECT_EQ(tightened, timeline);
    timeline.addBreathingRoom(0.5, Kind::generated);
    // The first in the list stays at 0 and the second moves to 1 + 0.5. An unstable sort could
    // move the first one instead.
    EXPECT_EQ(starts(timeline), (std::vector<double>{0, 1.5}));
}

TEST(TimelineSpacing, unusableArgumentsChangeNothing)
{
    Timeline timeline;
    // Out of time order and with a 1.9 s gap before clip 2, so these clips would move if a bad
    // value were let through.
    timeline.clips = {clip(1, 0, 1), clip(2, 4, 1), clip(3, 1.1, 1)};
    const Timeline before = timeline;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf, -0.5}) {
        timeline.tightenSilences(bad, 0.25, Kind::generated);
        timeline.tightenSilences(1, bad, Kind::generated);
        timeline.addBreathingRoom(bad, Kind::generated);
        EXPECT_EQ(timeline, before) << bad;
    }
    Timeline single;
    single.clips = {clip(1, 5, 1)};
    const Timeline singleBefore = single;
    // Spacing is about pairs of clips: the 5 s of silence before a lone clip is not a gap.
    single.tightenSilences(0, 0, Kind::generated);
    single.addBreathingRoom(3, Kind::generated);
    EXPECT_EQ(single, singleBefore);
}

TEST(TimelineSpacing, totalDuration)
{
    Timeline timeline;
    EXPECT_EQ(timeline.totalDuration(), 0);
    TimelineClip c = clip(1, 10, 4);
    c.inPointSeconds = 0.5;
    c.outPointSeconds = 3;
    timeline.clips = {clip(2, 1, 1), c};
    // The last clip starts at 10 and uses 3 - 0.5 = 2.5 s, not the 4 s of its take.
    EXPECT_DOUBLE_EQ(timeline.totalDuration(), 12.5);
    TimelineClip muted = clip(3, 20, 1, Kind::imported);
    muted.isMuted = true;
    timeline.clips.push_back(muted);
    timeline.markers.push_back({uuid(9), "Late", 99});
    // A muted clip still counts, 20 + 1; the marker at 99 does not.
    EXPECT_DOUBLE_EQ(timeline.totalDuration(), 21);
}

} // namespace
