// The data coders of the project file and of a timeline. Writing goes straight to bytes
// (JsonBytesWriter). Reading uses simdjson's On-Demand parser straight into the records, without
// a QJsonObject tree. They read only what the tree decoders would read to
// the same value: every known key once, every value of its expected kind. Anything else (an
// unknown or repeated key, a null where a value is required, a legacy single-take clip, a number
// such as 0.0 or 1e-400 whose reading the tree decides, any malformed text) gives nothing, and
// the tree decoder reads the text and gives the answer with its own error.

#include "foundation/Dates.h"
#include "foundation/JsonBytesWriter.h"
#include "foundation/Uuid.h"
#include "projects/Project.h"

#include <simdjson.h>

#include <algorithm>
#include <limits>

namespace quenla {

namespace {

namespace od = simdjson::ondemand;

// Raised inside this file only, for whatever the tree decoder must judge.
struct LeftToTheTreeDecoder {};

// The exception leaves any depth of nested readers at once and is caught in readDocument(), which
// turns it into an empty result. Whatever was read up to then is dropped with the unwound frames.
[[noreturn]] void leaveToTree()
{
    throw LeftToTheTreeDecoder{};
}

// The parser works lazily, so a wrong type or broken syntax may show only when a value is reached.
// Passing each access through here makes every such error end the fast read. T is named by the
// caller, as it cannot be deduced from the result.
template <class T, class Result> T must(Result &&result)
{
    T value;
    if (std::forward<Result>(result).get(value) != simdjson::SUCCESS)
        leaveToTree();
    return value;
}

// Marks `bit` as read; a key met twice is for the tree decoder (its duplicates rule wins).
void markRead(unsigned &seen, unsigned bit)
{
    // Each key of a record has its own power of two, so one unsigned holds the set of keys met:
    // after bits 1 and 4 it is 5, and a second 4 is noticed.
    if (seen & bit)
        leaveToTree();
    seen |= bit;
}

bool isNull(od::value &value)
{
    // type() goes by the first character alone, so is_null() has to confirm the whole word.
    return must<od::json_type>(value.type()) == od::json_type::null && must<bool>(value.is_null());
}

QString readString(od::value &value)
{
    // The view points into the parser's own buffer, with escapes resolved; copying it to a QString
    // lets the text outlive the parse.
    const auto text = must<std::string_view>(value.get_string());
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QUuid readUuid(od::value &value)
{
    // Text that parseUuid() does not accept is not an error here: the tree decoder reads the file
    // again and decides.
    if (std::optional<QUuid> uuid = parseUuid(must<std::string_view>(value.get_string())))
        return *uuid;
    leaveToTree();
}

double readDouble(od::value &value)
{
    const double number = must<double>(value.get_double());
    // simdjson 3.0 reads a number below 1 whose digits from the first that is not 0 are more than
    // 19 far from its value (0.1 written with 36 digits gives 4e-16, "0.123" and 26 zeros 1e-11).
    // The writer never writes so many; such a number, which a person or another program may have
    // written, is the tree's to read.
    const std::string_view token = value.raw_json_token();
    // The raw token can carry the white space that follows the number, so the cut is made at a
    // blank as well as at an exponent: "-0.00123 " leaves "-0.00123".
    std::string_view mantissa = token.substr(0, token.find_first_of("eE \t\r\n"));
    if (mantissa.starts_with('-'))
        mantissa.remove_prefix(1);
    if (mantissa.starts_with("0.")) {
        // Leading zeros do not count as digits. In "0.00123" the first digit that counts is at
        // index 4 of 7 characters, which makes 3 digits, well within 19. With no such digit the
        // number is zero and is handled below.
        const size_t first = mantissa.find_first_of("123456789");
        if (first != std::string_view::npos && mantissa.size() - first > 19)
            leaveToTree();
    }
    if (number == 0) {
        // The tree holds "0" and "-0" as the integer 0; "0.0", "-0.0" and underflowing numbers
        // are its to read.
        const size_t end = token.find_first_of(" \t\r\n");
        const std::string_view digits = token.substr(0, end);
        // Compares the text and not the value, because "0.0" and "1e-400" have also become 0 by
        // now. "-0" is returned as plain 0.0, without its sign, like the integer 0 of the tree.
        if (digits != "0" && digits != "-0")
            leaveToTree();
        return 0.0;
    }
    return number;
}

int readInt(od::value &value)
{
    // Read as 64 bits first so that the range can be tested before narrowing: 2147483647 passes,
    // 2147483648 is left to the tree. A number with a fraction or an exponent is no integer to the
    // parser and fails in must().
    const auto number = must<int64_t>(value.get_int64());
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        leaveToTree();
    return int(number);
}

bool readBool(od::value &value)
{
    return must<bool>(value.get_bool());
}

QDateTime readDate(od::value &value)
{
    // Dates are stored as a number of seconds, so they pass the checks of readDouble() first; a
    // number that gives no date is left to the tree.
    if (auto date = tryFromReferenceSeconds(readDouble(value)))
        return *date;
    leaveToTree();
}

// Calls `onField(key, value)` for every member of the object `value`.
template <class OnField> void forEachField(od::value &value, OnField &&onField)
{
    // The parser only moves forward, so onField has to read the value before it returns; neither
    // the value nor its reference may be kept for later. A null or any other kind of value in
    // place of the object fails here.
    auto object = must<od::object>(value.get_object());
    for (auto member : object) {
        od::field field = must<od::field>(std::move(member));
        const auto key = must<std::string_view>(field.unescaped_key());
        od::value &fieldValue = field.value();
        onField(key, fieldValue);
    }
}

template <class T, class ReadElement>
std::vector<T> readArray(od::value &value, ReadElement &&readElement)
{
    std::vector<T> items;
    // A null is no array and fails here, so callers that accept null have to test for it before
    // calling.
    auto array = must<od::array>(value.get_array());
    for (auto element : array) {
        // Each element is read in full before the loop steps on, as the parser cannot go back; the
        // items keep the order of the file.
        od::value elementValue = must<od::value>(std::move(element));
        items.push_back(readElement(elementValue));
    }
    return items;
}

// Every key of `required` has to have been read.
void requireAll(unsigned seen, unsigned required)
{
    // Bits outside the mask are ignored, so optional keys do not matter here. With a mask of 31, a
    // record that lacks only the key of bit 2 has seen 29 and is left to the tree.
    if ((seen & required) != required)
        leaveToTree();
}

TimelineClip::Take readTake(od::value &value)
{
    TimelineClip::Take take;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "id") {
            markRead(seen, 1);
            take.id = readUuid(field);
        } else if (key == "audioFilename") {
            markRead(seen, 2);
            take.audioFilename = readString(field);
        } else if (key == "durationSeconds") {
            markRead(seen, 4);
            take.durationSeconds = readDouble(field);
        } else if (key == "sampleRate") {
            markRead(seen, 8);
            take.sampleRate = readInt(field);
        } else if (key == "createdAt") {
            markRead(seen, 16);
            take.createdAt = readDate(field);
        } else {
            leaveToTree();
        }
    });
    // 31 is 1 + 2 + 4 + 8 + 16: all five keys are required, and a null in any of them already
    // failed in its reader.
    requireAll(seen, 31);
    return take;
}

TimelineClip readClip(od::value &value)
{
    TimelineClip clip;
    unsigned seen = 0;
    // Kept aside because keys may come in any order: the id can be read before the takes it has to
    // be checked against.
    std::optional<QUuid> activeTakeID;
    forEachField(value, [&](std::string_view key, od::value &field) {
        // Optional keys: null reads as absent.
        const auto optionalField = [&](unsigned bit) {
            // Marked before the null test, so a null followed by a second value under the same key
            // still counts as a repeated key.
            markRead(seen, bit);
            return !isNull(field);
        };
        if (key == "id") {
            markRead(seen, 1);
            clip.id = readUuid(field);
        } else if (key == "kind") {
            markRead(seen, 2);
            const auto text = must<std::string_view>(field.get_string());
            if (text == "generated")
                clip.kind = TimelineClip::Kind::generated;
            else if (text == "imported")
                clip.kind = TimelineClip::Kind::imported;
            else
                leaveToTree();
        } else if (key == "sourceSegmentID") {
            if (optionalField(4))
                clip.sourceSegmentID = readUuid(field);
        } else if (key == "speakerID") {
            if (optionalField(8))
                clip.speakerID = readUuid(field);
        } else if (key == "sourceText") {
            if (optionalField(16))
                clip.sourceText = readString(field);
        } else if (key == "takes") {
            if (optionalField(32))
                clip.takes = readArray<TimelineClip::Take>(field, readTake);
        } else if (key == "activeTakeID") {
            if (optionalField(64))
                activeTakeID = readUuid(field);
        } else if (key == "laneID") {
            if (optionalField(128))
                clip.laneID = readUuid(field);
        } else if (key == "audioFilename") {
            // The single-take keys are read only for a clip without takes, which is left to the
            // tree; beside takes their values are checked for their kind and dropped.
            if (optionalField(256))
                readString(field);
        } else if (key == "durationSeconds") {
            if (optionalField(512))
                readDouble(field);
        } else if (key == "sampleRate") {
            if (optionalField(1024))
                readInt(field);
        } else if (key == "startTime") {
            // When the key is absent or null the field keeps the default of a new TimelineClip;
            // the same holds for the other optional fields.
            if (optionalField(2048))
                clip.startTime = readDouble(field);
        } else if (key == "inPointSeconds") {
            if (optionalField(4096))
                clip.inPointSeconds = readDouble(field);
        } else if (key == "outPointSeconds") {
            if (optionalField(8192))
                clip.outPointSeconds = readDouble(field);
        } else if (key == "fadeInSeconds") {
            if (optionalField(16384))
                clip.fadeInSeconds = readDouble(field);
        } else if (key == "fadeOutSeconds") {
            if (optionalField(32768))
                clip.fadeOutSeconds = readDouble(field);
        } else if (key == "volume") {
            if (optionalField(65536))
                clip.volume = readDouble(field);
        } else if (key == "isMuted") {
            if (optionalField(131072))
                clip.isMuted = readBool(field);
        } else {
            leaveToTree();
        }
    });
    // 3 is id and kind; the other keys may be missing as far as this test goes.
    requireAll(seen, 3);
    // Covers a missing, null or empty "takes" alike. It also guarantees the first take which the
    // fallback below uses.
    if (clip.takes.empty())
        leaveToTree();
    const bool known =
        activeTakeID && std::any_of(clip.takes.begin(), clip.takes.end(),
                                    [&](const auto &t) { return t.id == *activeTakeID; });
    // An id that is absent or names none of the clip's takes gives way to the first take, so the
    // active id matches a take of the clip.
    clip.activeTakeID = known ? *activeTakeID : clip.takes.front().id;
    return clip;
}

MediaLane readLane(od::value &value)
{
    MediaLane lane;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "id") {
            markRead(seen, 1);
            lane.id = readUuid(field);
        } else if (key == "name") {
            markRead(seen, 2);
            lane.name = readString(field);
        } else if (key == "isMuted") {
            markRead(seen, 4);
            lane.isMuted = readBool(field);
        } else if (key == "isSolo") {
            markRead(seen, 8);
            lane.isSolo = readBool(field);
        } else if (key == "volume") {
            markRead(seen, 16);
            lane.volume = readDouble(field);
        } else if (key == "duckingEnabled") {
            markRead(seen, 32);
            lane.duckingEnabled = readBool(field);
        } else if (key == "duckingAmountDB") {
            markRead(seen, 64);
            lane.duckingAmountDB = readDouble(field);
        } else if (key == "duckingAttack") {
            markRead(seen, 128);
            lane.duckingAttack = readDouble(field);
        } else if (key == "duckingRelease") {
            markRead(seen, 256);
            lane.duckingRelease = readDouble(field);
        } else if (key == "isCollapsed") {
            markRead(seen, 512);
            lane.isCollapsed = readBool(field);
        } else if (key == "height") {
            markRead(seen, 1024);
            lane.height = readDouble(field);
        } else {
            leaveToTree();
        }
    });
    // 2047 is the sum of the eleven bits from 1 to 1024, the same eleven keys that
    // fromJson<MediaLane> requires. A new lane key needs a branch above, the next bit, 2048, and a
    // mask of 4095.
    requireAll(seen, 2047);
    return lane;
}

TimelineMarker readMarker(od::value &value)
{
    TimelineMarker marker;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "id") {
            markRead(seen, 1);
            marker.id = readUuid(field);
        } else if (key == "name") {
            markRead(seen, 2);
            marker.name = readString(field);
        } else if (key == "time") {
            markRead(seen, 4);
            marker.time = readDouble(field);
        } else {
            leaveToTree();
        }
    });
    // 7 stands for all three keys of a marker.
    requireAll(seen, 7);
    return marker;
}

Timeline readTimeline(od::value &value)
{
    Timeline timeline;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "clips") {
            markRead(seen, 1);
            if (!isNull(field))
                timeline.clips = readArray<TimelineClip>(field, readClip);
        } else if (key == "markers") {
            markRead(seen, 2);
            if (!isNull(field))
                timeline.markers = readArray<TimelineMarker>(field, readMarker);
        } else if (key == "mediaLanes") {
            markRead(seen, 4);
            if (!isNull(field))
                timeline.mediaLanes = readArray<MediaLane>(field, readLane);
        } else {
            leaveToTree();
        }
    });
    // No key is required: "{}" or a null list leaves the vector empty. The marks serve only to
    // notice repeated keys.
    return timeline;
}

Speaker readSpeaker(od::value &value)
{
    Speaker speaker;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "id") {
            markRead(seen, 1);
            speaker.id = readUuid(field);
        } else if (key == "name") {
            markRead(seen, 2);
            speaker.name = readString(field);
        } else if (key == "colorHex") {
            markRead(seen, 4);
            speaker.colorHex = readString(field);
        } else if (key == "voiceID") {
            markRead(seen, 8);
            if (!isNull(field))
                speaker.voiceID = readString(field);
        } else if (key == "referenceProfileID") {
            markRead(seen, 16);
            if (!isNull(field))
                speaker.referenceProfileID = readUuid(field);
        } else if (key == "modelID") {
            markRead(seen, 32);
            if (!isNull(field))
                speaker.modelID = readString(field);
        } else {
            leaveToTree();
        }
    });
    // 7 is id, name and colorHex. The voice, the sample and the model may be absent or null and
    // then stay unset.
    requireAll(seen, 7);
    return speaker;
}

Script readScript(od::value &value)
{
    Script script;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "id") {
            markRead(seen, 1);
            script.id = readUuid(field);
        } else if (key == "name") {
            markRead(seen, 2);
            script.name = readString(field);
        } else if (key == "modelID") {
            markRead(seen, 4);
            script.modelID = readString(field);
        } else if (key == "speakers") {
            markRead(seen, 8);
            script.speakers = readArray<Speaker>(field, readSpeaker);
        } else if (key == "bodyMarkup") {
            markRead(seen, 16);
            script.bodyMarkup = readString(field);
        } else if (key == "timeline") {
            markRead(seen, 32);
            // The key itself is required and must hold an object, although that object may be
            // empty; a null timeline goes to the tree.
            script.timeline = readTimeline(field);
        } else if (key == "createdAt") {
            markRead(seen, 64);
            script.createdAt = readDate(field);
        } else if (key == "updatedAt") {
            markRead(seen, 128);
            script.updatedAt = readDate(field);
        } else {
            leaveToTree();
        }
    });
    // 255 covers all eight keys. Unlike the project's own, a script's model and speakers may not
    // be left out.
    requireAll(seen, 255);
    return script;
}

Project readProject(od::value &value)
{
    Project project;
    unsigned seen = 0;
    forEachField(value, [&](std::string_view key, od::value &field) {
        if (key == "id") {
            markRead(seen, 1);
            project.id = readUuid(field);
        } else if (key == "name") {
            markRead(seen, 2);
            project.name = readString(field);
        } else if (key == "kind") {
            markRead(seen, 4);
            if (!isNull(field)) {
                // A kind with no row in the table is not taken as "no kind" here; the tree decoder
                // decides what it means.
                project.kind = fromRawValue<ProjectKind>(readString(field));
                if (!project.kind)
                    leaveToTree();
            }
        } else if (key == "createdAt") {
            markRead(seen, 8);
            project.createdAt = readDate(field);
        } else if (key == "updatedAt") {
            markRead(seen, 16);
            project.updatedAt = readDate(field);
        } else if (key == "archivedAt") {
            markRead(seen, 32);
            if (!isNull(field))
                project.archivedAt = readDate(field);
        } else if (key == "scripts") {
            markRead(seen, 64);
            project.scripts = readArray<Script>(field, readScript);
        } else if (key == "modelID") {
            markRead(seen, 128);
            if (!isNull(field))
                project.modelID = readString(field);
        } else if (key == "speakers") {
            markRead(seen, 256);
            if (!isNull(field))
                project.speakers = readArray<Speaker>(field, readSpeaker);
        } else {
            leaveToTree();
        }
    });
    // Left out of the mask are kind (4), archivedAt (32), modelID (128) and speakers (256), which
    // may be absent or null.
    requireAll(seen, 1 | 2 | 8 | 16 | 64);
    // The same last step as in fromJson<Project>, so that a file gives the same project whichever
    // reader takes it. It needs the model, cast and scripts in place, hence its position after the
    // loop.
    completeDecodedProject(project);
    return project;
}

template <class T, class Read> std::optional<T> readDocument(const QByteArray &data, Read &&read)
{
    // A leading byte-order mark is the tree decoder's to judge.
    if (data.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    // Keeps its buffers from one call to the next, and each thread has its own. A parser serves
    // one document at a time, so a read step must not call readDocument() again on the same
    // thread.
    thread_local od::parser parser;
    // Copies the bytes with spare room behind them, because simdjson may read a little past the
    // end of the text. The copy has to outlive the document, which refers to it.
    const simdjson::padded_string padded(data.constData(), size_t(data.size()));
    od::document document;
    // Success here does not yet mean well-formed JSON: much of the syntax is checked only as the
    // readers walk through it.
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS)
        return std::nullopt;
    try {
        // Succeeds only for an object or an array at the root; a bare number or string goes to the
        // tree.
        od::value root = must<od::value>(document.get_value());
        T result = read(root);
        // Whatever follows the one value makes the text malformed.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return std::nullopt;
        return result;
    } catch (const LeftToTheTreeDecoder &) {
        return std::nullopt;
    }
}

} // namespace

// The type_identity argument carries no data: it picks the overload, since functions cannot differ
// by return type alone.
std::optional<Timeline> readJsonFast(const QByteArray &data, std::type_identity<Timeline>)
{
    return readDocument<Timeline>(data, readTimeline);
}

std::optional<Project> readJsonFast(const QByteArray &data, std::type_identity<Project>)
{
    return readDocument<Project>(data, readProject);
}

namespace {
// About what a clip takes in the pretty form, so that the text grows without copies.
constexpr qsizetype kBytesPerClip = 1100;
} // namespace

template <> QByteArray encodeJsonData<Timeline>(const Timeline &timeline, JsonFormat format)
{
    // Only a first guess of the size, from the clips alone: 20 clips give 22000 bytes, a timeline
    // without clips 0.
    JsonBytesWriter writer(format, qsizetype(timeline.clips.size()) * kBytesPerClip);
    writeJson(writer, timeline);
    return writer.finish();
}

template <> Timeline decodeJsonData<Timeline>(const QByteArray &data)
{
    // An empty result means "not decided here", not "invalid", so it must not be reported as an
    // error. The move takes the timeline out of the optional without copying its lists.
    if (std::optional<Timeline> timeline = readJsonFast(data, std::type_identity<Timeline>{}))
        return std::move(*timeline);
    return decodeJsonTreeData<Timeline>(data);
}

template <> QByteArray encodeJsonData<Project>(const Project &project, JsonFormat format)
{
    // Clips are counted over all scripts, as each script has its own timeline. 100 clips give a
    // guess of 4096 + 110000 = 114096 bytes.
    qsizetype clips = 0;
    for (const Script &script : project.scripts)
        clips += qsizetype(script.timeline.clips.size());
    JsonBytesWriter writer(format, 4096 + clips * kBytesPerClip);
    writeJson(writer, project);
    return writer.finish();
}

template <> Project decodeJsonData<Project>(const QByteArray &data)
{
    if (std::optional<Project> project = readJsonFast(data, std::type_identity<Project>{}))
        return std::move(*project);
    // Starts again from the first byte; nothing of the fast attempt is carried over. Malformed
    // text also ends up here, so callers see the errors of the tree decoder.
    return decodeJsonTreeData<Project>(data);
}

} // namespace quenla
