/*
 * Works out what a timeline clip plays, steps through its takes, and codes clips and takes as
 * JSON. Nearly everything goes through the active take: its duration bounds the out point, which
 * gives the used length and with it the end time. `activeTakeID` may name no take, and then the
 * first take stands in. The code keeps `takes` non-empty by refusing an empty replacement list and
 * by building a take for stored clips that have none. Audio names become paths only after a check
 * that they are plain file names.
 */
#include "projects/TimelineClip.h"

#include "foundation/JsonBytesWriter.h"

#include "foundation/Text.h"

#include <QDir>

#include <algorithm>

namespace quenla {

namespace {
// Serves both directions, and the strings are what JSON holds for `kind`: renaming one would leave
// stored clips unreadable under the old word.
constexpr RawValueTable<TimelineClip::Kind, 2> kKinds{{
    {TimelineClip::Kind::generated, u"generated"},
    {TimelineClip::Kind::imported, u"imported"},
}};

// Position of the take named by `activeTakeID`, or nothing.
std::optional<size_t> activeTakeIndex(const TimelineClip &clip)
{
    for (size_t i = 0; i < clip.takes.size(); ++i) {
        if (clip.takes[i].id == clip.activeTakeID)
            return i;
    }
    return std::nullopt;
}

// `wanted` when one of the takes has that id, otherwise the first take's id.
QUuid knownTakeIDOrFirst(const std::vector<TimelineClip::Take> &takes,
                         const std::optional<QUuid> &wanted)
{
    const bool known = wanted && std::any_of(takes.begin(), takes.end(),
                                             [&](const auto &take) { return take.id == *wanted; });
    // front() needs at least one take: replaceTakes() returns early on an empty list, and
    // fromJson() adds a take before it calls this.
    return known ? *wanted : takes.front().id;
}
} // namespace

QString rawValue(TimelineClip::Kind kind)
{
    return rawValueIn(kKinds, kind);
}

template <> std::optional<TimelineClip::Kind> fromRawValue<TimelineClip::Kind>(const QString &raw)
{
    return lookupRawValue(kKinds, raw);
}

const TimelineClip::Take &TimelineClip::activeTake() const
{
    if (const auto index = activeTakeIndex(*this))
        return takes[*index];
    if (!takes.empty())
        return takes.front();
    // Only a clip that broke the non-empty invariant gets here: it plays nothing.
    static const Take none;
    return none;
}

double TimelineClip::effectiveOutPoint() const
{
    const double duration = activeTake().durationSeconds;
    // An out point of 0 or less means the end of the take, and one past the end is cut back. For a
    // take of 5 seconds, 0 gives 5, 3 gives 3 and 8 gives 5.
    return outPointSeconds > 0 ? std::min(outPointSeconds, duration) : duration;
}

double TimelineClip::usedLength() const
{
    // In point 1 and out point 3 leave 2 seconds; an in point at or past the out point leaves 0,
    // so a clip never ends before it starts.
    return std::max(0.0, effectiveOutPoint() - inPointSeconds);
}

double TimelineClip::endTime() const
{
    return startTime + usedLength();
}

QString TimelineClip::takeBadgeLabel() const
{
    const auto index = activeTakeIndex(*this);
    // Counted from 1. An unknown active id shows as the first take, matching activeTake(), and a
    // clip without takes reads "1/1".
    const size_t position = index ? *index + 1 : 1;
    const size_t count = takes.empty() ? 1 : takes.size();
    return QStringLiteral("%1/%2").arg(position).arg(count);
}

bool TimelineClip::canGenerateAnotherTake() const
{
    return kind == Kind::generated && sourceSegmentID.has_value();
}

bool TimelineClip::isOutOfSync(const std::optional<QString> &currentText,
                               const std::optional<QUuid> &currentSpeakerID) const
{
    // Without both texts there is nothing to compare, so the clip counts as in sync, whatever its
    // speaker.
    if (kind == Kind::imported || !sourceText || !currentText)
        return false;
    // Only the ends are trimmed: a changed line break inside the text still counts as a change.
    if (trimmedWhitespaceAndNewlinesView(*sourceText) !=
        trimmedWhitespaceAndNewlinesView(*currentText))
        return true;
    // Two missing speakers are equal; gaining or losing one puts the clip out of sync.
    return speakerID != currentSpeakerID;
}

void TimelineClip::selectPreviousTake()
{
    const size_t count = takes.size();
    if (count < 2)
        return;
    const size_t index = activeTakeIndex(*this).value_or(0);
    // `count` is added before 1 is taken away because the index is unsigned: from the first of 3
    // takes, (0 + 3 - 1) % 3 gives 2, the last.
    activeTakeID = takes[(index + count - 1) % count].id;
}

void TimelineClip::selectNextTake()
{
    const size_t count = takes.size();
    if (count < 2)
        return;
    const size_t index = activeTakeIndex(*this).value_or(0);
    // Wraps from the last take to the first: (2 + 1) % 3 is 0.
    activeTakeID = takes[(index + 1) % count].id;
}

void TimelineClip::replaceTakes(std::vector<Take> newTakes, const std::optional<QUuid> &makeActive)
{
    // An empty list is ignored, and the clip keeps its takes and its active one.
    if (newTakes.empty())
        return;
    takes = std::move(newTakes);
    // Looked up in the new list, after the move. With no wanted id, or one that is not among the
    // new takes, the first becomes active, even if the old active take is still in the list.
    activeTakeID = knownTakeIDOrFirst(takes, makeActive);
}

QJsonValue toJson(const TimelineClip::Take &take)
{
    return JsonObjectWriter()
        .set(u"id", take.id)
        .set(u"audioFilename", take.audioFilename)
        .set(u"durationSeconds", take.durationSeconds)
        .set(u"sampleRate", take.sampleRate)
        .setReferenceDate(u"createdAt", take.createdAt);
}

void writeJson(JsonBytesWriter &writer, const TimelineClip::Take &take)
{
    // The same five keys as toJson(), in alphabetical order.
    writer.beginObject()
        .key("audioFilename")
        .string(take.audioFilename)
        .key("createdAt")
        .referenceDate(take.createdAt)
        .key("durationSeconds")
        .number(take.durationSeconds)
        .key("id")
        .uuid(take.id)
        .key("sampleRate")
        .integer(take.sampleRate)
        .endObject();
}

template <> TimelineClip::Take fromJson<TimelineClip::Take>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    TimelineClip::Take take;
    take.id = reader.require<QUuid>(u"id");
    take.audioFilename = reader.require<QString>(u"audioFilename");
    take.durationSeconds = reader.require<double>(u"durationSeconds");
    take.sampleRate = reader.require<int>(u"sampleRate");
    take.createdAt = reader.requireReferenceDate(u"createdAt");
    return take;
}

QJsonValue toJson(const TimelineClip &clip)
{
    // The active take's filename, duration and sample rate are repeated at the clip's own level.
    // fromJson() reads these copies only when the clip has no takes; otherwise the takes decide.
    const TimelineClip::Take &active = clip.activeTake();
    return JsonObjectWriter()
        .set(u"id", clip.id)
        .set(u"kind", clip.kind)
        .set(u"sourceSegmentID", clip.sourceSegmentID)
        .set(u"speakerID", clip.speakerID)
        .set(u"sourceText", clip.sourceText)
        .set(u"takes", clip.takes)
        .set(u"activeTakeID", clip.activeTakeID)
        .set(u"laneID", clip.laneID)
        .set(u"audioFilename", active.audioFilename)
        .set(u"durationSeconds", active.durationSeconds)
        .set(u"sampleRate", active.sampleRate)
        .set(u"startTime", clip.startTime)
        .set(u"inPointSeconds", clip.inPointSeconds)
        .set(u"outPointSeconds", clip.outPointSeconds)
        .set(u"fadeInSeconds", clip.fadeInSeconds)
        .set(u"fadeOutSeconds", clip.fadeOutSeconds)
        .set(u"volume", clip.volume)
        .set(u"isMuted", clip.isMuted);
}

void writeJson(JsonBytesWriter &writer, const TimelineClip &clip)
{
    const TimelineClip::Take &active = clip.activeTake();
    writer.beginObject()
        .key("activeTakeID")
        .uuid(clip.activeTakeID)
        .key("audioFilename")
        .string(active.audioFilename)
        .key("durationSeconds")
        .number(active.durationSeconds)
        .key("fadeInSeconds")
        .number(clip.fadeInSeconds)
        .key("fadeOutSeconds")
        .number(clip.fadeOutSeconds)
        .key("id")
        .uuid(clip.id)
        .key("inPointSeconds")
        .number(clip.inPointSeconds)
        .key("isMuted")
        .boolean(clip.isMuted)
        .key("kind")
        .string(rawValue(clip.kind));
    // The chain is broken off here and below so that an absent optional leaves out its key while
    // the others stay in sorted order.
    if (clip.laneID)
        writer.key("laneID").uuid(*clip.laneID);
    writer.key("outPointSeconds")
        .number(clip.outPointSeconds)
        .key("sampleRate")
        .integer(active.sampleRate);
    if (clip.sourceSegmentID)
        writer.key("sourceSegmentID").uuid(*clip.sourceSegmentID);
    if (clip.sourceText)
        writer.key("sourceText").string(*clip.sourceText);
    if (clip.speakerID)
        writer.key("speakerID").uuid(*clip.speakerID);
    writer.key("startTime").number(clip.startTime).key("takes");
    writeJsonArray(writer, clip.takes);
    writer.key("volume").number(clip.volume).endObject();
}

template <> TimelineClip fromJson<TimelineClip>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    TimelineClip clip;
    clip.id = reader.require<QUuid>(u"id");
    clip.kind = reader.require<TimelineClip::Kind>(u"kind");
    clip.sourceSegmentID = reader.optional<QUuid>(u"sourceSegmentID");
    clip.speakerID = reader.optional<QUuid>(u"speakerID");
    clip.sourceText = reader.optional<QString>(u"sourceText");
    clip.takes = reader.value<std::vector<TimelineClip::Take>>(u"takes", {});
    // Held back until the takes are known, since it may name none of them.
    const std::optional<QUuid> activeTakeID = reader.optional<QUuid>(u"activeTakeID");
    clip.laneID = reader.optional<QUuid>(u"laneID");
    if (clip.takes.empty()) {
        // A clip written before takes existed: its one file becomes its one take.
        TimelineClip::Take take;
        // Made anew on each read, so reading the same old clip twice gives takes with different
        // ids; the creation time is likewise the time of reading.
        take.id = QUuid::createUuid();
        take.audioFilename = reader.require<QString>(u"audioFilename");
        take.durationSeconds = reader.require<double>(u"durationSeconds");
        take.sampleRate = reader.require<int>(u"sampleRate");
        take.createdAt = QDateTime::currentDateTimeUtc();
        clip.takes.push_back(std::move(take));
    }
    // From here on the active id names one of the takes, even when the stored id was missing or
    // stale.
    clip.activeTakeID = knownTakeIDOrFirst(clip.takes, activeTakeID);
    clip.startTime = reader.value<double>(u"startTime", 0);
    clip.inPointSeconds = reader.value<double>(u"inPointSeconds", 0);
    // The default of 0 plays to the end of the take.
    clip.outPointSeconds = reader.value<double>(u"outPointSeconds", 0);
    clip.fadeInSeconds = reader.value<double>(u"fadeInSeconds", 0);
    clip.fadeOutSeconds = reader.value<double>(u"fadeOutSeconds", 0);
    // Defaults to 1, not 0 like the numbers above: a clip stored without a volume must not turn
    // silent.
    clip.volume = reader.value<double>(u"volume", 1);
    clip.isMuted = reader.value<bool>(u"isMuted", false);
    return clip;
}

bool isPlainAudioFilename(QStringView name)
{
    // The dot names stand for directories, not files. They are refused only as whole names, so
    // "a..b" passes.
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        // Both separators are refused on every platform, so a project gets the same answer
        // wherever it is opened.
        if (c == u'/' || c == u'\\' || c.unicode() == 0)
            return false;
    }
    return true;
}

std::optional<QString> audioFilePath(const QString &audioDirectory, const QString &audioFilename)
{
    // Checked before joining, because QDir::filePath returns an absolute name as it is, without
    // the directory. Whether the file exists is not looked at.
    if (!isPlainAudioFilename(audioFilename))
        return std::nullopt;
    return QDir(audioDirectory).filePath(audioFilename);
}

} // namespace quenla
