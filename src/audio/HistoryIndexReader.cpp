/*
 * Turns the JSON list of the history index into entries, each with a record or with its own text
 * and the problem found. readHistoryIndex first lets IndexReader walk the text, collecting an
 * object's members in slots and building the record once the object ends. An entry it cannot
 * settle comes back as text and is decoded alone by fromJson, which supplies the error. When the
 * document as a whole is refused or left to Qt, readHistoryIndexWithQtJson reads everything again
 * from the start.
 */
#include "audio/HistoryIndexReader.h"

#include "domain/SpeechLanguage.h"
#include "domain/VoiceStylePreset.h"
#include "foundation/Dates.h"
#include "foundation/JsonTextReader.h"
#include "foundation/Uuid.h"

#include <QJsonArray>

#include <array>
#include <limits>
#include <string_view>
#include <type_traits>

namespace quenla {

namespace {

using Kind = JsonTextReader::Kind;
using Span = JsonTextReader::Span;

// What the last copy of one key of an object read into (a later copy replaces an earlier one).
enum class State : unsigned char { Absent, Null, Set, Wrong };

// The value counts only while the state is Set. A later null changes the state but leaves the old
// value behind, so after "text":"a","text":null the slot is not set; read through isSet, optional
// or valueOr. In the same way a good later copy lifts an earlier Wrong.
template <class T> struct Slot {
    State state = State::Absent;
    T value{};

    bool isSet() const { return state == State::Set; }
    // Absent and null are one to the record rules.
    std::optional<T> optional() &&
    {
        return isSet() ? std::optional<T>(std::move(value)) : std::nullopt;
    }
    T valueOr(T fallback) && { return isSet() ? std::move(value) : std::move(fallback); }
};

// Absent and null slots pass this test; required members need an isSet check as well.
template <class... Fields> bool anyWrong(const Fields &...fields)
{
    return ((fields.state == State::Wrong) || ...);
}

// The document is left to Qt's reader as a whole.
struct LeftToQtJson {};

// The position of a key is its case number in readRecord, so the two must change together. The
// last key, index 15, lands in the default branch there.
constexpr std::array<std::string_view, 16> kRecordKeys = {"id",
                                                          "text",
                                                          "modelID",
                                                          "modelName",
                                                          "voiceID",
                                                          "voiceId",
                                                          "voiceLabel",
                                                          "voiceName",
                                                          "referenceProfileID",
                                                          "request",
                                                          "createdAt",
                                                          "durationSeconds",
                                                          "generationTimeSeconds",
                                                          "sampleRate",
                                                          "audioFilename",
                                                          "omittedSentences"};

// The order is that of the cases in readRequest; index 11, the last, is its default branch.
constexpr std::array<std::string_view, 12> kRequestKeys = {"text",
                                                           "modelID",
                                                           "voiceID",
                                                           "referenceProfileID",
                                                           "temporaryReferenceAudioPath",
                                                           "temporaryReferenceTranscript",
                                                           "temporaryReferenceName",
                                                           "language",
                                                           "styleInstruction",
                                                           "voiceDesignPrompt",
                                                           "voiceSettings",
                                                           "omniVoiceLanguageCode"};

// The numbers of the voice settings, the four general controls (required) first.
struct SettingsNumber {
    std::string_view key;
    // A table row sets one of the two pointers. readSettings tests decimal first and uses integer
    // when decimal is null, so a row with neither would write through a null member pointer.
    float VoiceSettings::*decimal = nullptr;
    qint64 VoiceSettings::*integer = nullptr;
};
constexpr int kRequiredSettingsNumbers = 4;
// The position matters twice: indices 0 to 3 are the required numbers, and readSettings uses the
// same index for its slots. A new optional number belongs after the first four, with the array
// size raised to match.
constexpr std::array<SettingsNumber, 20> kSettingsNumbers = {{
    {"emotionEnergy", &VoiceSettings::emotionEnergy},
    {"voiceMatchStrength", &VoiceSettings::voiceMatchStrength},
    {"pacing", &VoiceSettings::pacing},
    {"fadeOutLength", &VoiceSettings::fadeOutLength},
    {"chatterboxExaggeration", &VoiceSettings::chatterboxExaggeration},
    {"chatterboxCFGWeight", &VoiceSettings::chatterboxCFGWeight},
    {"chatterboxTemperature", &VoiceSettings::chatterboxTemperature},
    {"chatterboxSeed", nullptr, &VoiceSettings::chatterboxSeed},
    {"fishTemperature", &VoiceSettings::fishTemperature},
    {"fishTopP", &VoiceSettings::fishTopP},
    {"fishRepetitionPenalty", &VoiceSettings::fishRepetitionPenalty},
    {"fishSeed", nullptr, &VoiceSettings::fishSeed},
    {"qwen3Temperature", &VoiceSettings::qwen3Temperature},
    {"qwen3TopK", nullptr, &VoiceSettings::qwen3TopK},
    {"qwen3TopP", &VoiceSettings::qwen3TopP},
    {"qwen3RepetitionPenalty", &VoiceSettings::qwen3RepetitionPenalty},
    {"qwen3MaxNewTokens", nullptr, &VoiceSettings::qwen3MaxNewTokens},
    {"breezeTemperature", &VoiceSettings::breezeTemperature},
    {"breezeCFGScale", &VoiceSettings::breezeCFGScale},
    {"breezeSeed", nullptr, &VoiceSettings::breezeSeed},
}};
// The keys of the voice settings: the numbers', then the preset's.
constexpr auto kSettingsKeys = [] {
    std::array<std::string_view, kSettingsNumbers.size() + 1> keys{};
    for (std::size_t i = 0; i < kSettingsNumbers.size(); ++i)
        keys[i] = kSettingsNumbers[i].key;
    // Sits one past the numbers, at index 20, which is how readSettings tells the preset from a
    // number.
    keys.back() = "activePreset";
    return keys;
}();

std::optional<QUuid> uuidOf(const Span &span)
{
    if (span.ascii) {
        // A UUID is 36 characters; anything else fails without a string being made for it.
        if (span.size != 36)
            return std::nullopt;
        // An ASCII byte is one UTF-16 unit, so widening into a stack array gives parseUuid its
        // view without a QString being allocated.
        std::array<char16_t, 36> wide{};
        for (std::size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<unsigned char>(span.begin[i]);
        return parseUuid(QStringView(wide.data(), qsizetype(wide.size())));
    }
    return parseUuid(JsonTextReader::textOf(span));
}

// Reads the index's entries into records by the rules of their own decoders (GenerationRecord,
// SpeechGenerationRequest, VoiceSettings). An entry that breaks one of those rules is read no
// further than needed to step over it and gets no record: the caller asks those decoders for
// their answer, so that this reader never has to give their reasons.
class IndexReader {
public:
    // The view does not own its bytes: the caller's data must stay alive and unchanged until read
    // returns.
    explicit IndexReader(QByteArrayView data)
        : m_text(data)
    {
    }

    // Returns one entry per list element, in order, with either a record or a copy of the
    // element's text. Problems are not filled in here; readHistoryIndex does that. Depths are
    // counted from the list, which is 1, so an entry's object is 2, its request 3 and the voice
    // settings inside that 4.
    std::vector<HistoryIndexEntry> read()
    {
        m_text.skipByteOrderMark();
        // A document that is not a list is not judged here: Qt's reader gets it and raises the
        // type mismatch.
        if (m_text.nextToken() != '[')
            throw LeftToQtJson();
        std::vector<HistoryIndexEntry> entries;
        m_text.forEachElement(1, [&] {
            // Marked before startValue moves on, so that the text copied below covers the entry
            // from its opening.
            const char *start = m_text.position();
            const Kind kind = m_text.startValue();
            // The reference stays valid because nothing else is appended until this element is
            // finished.
            HistoryIndexEntry &entry = entries.emplace_back();
            if (kind == Kind::Object)
                entry.record = readRecord(2);
            else
                m_text.skipRest(kind, 2);
            if (!entry.record)
                entry.text = QByteArray(start, m_text.position() - start);
        });
        m_text.expectEnd();
        return entries;
    }

private:
    // Starts a member's value; true when it is of the `wanted` kind and is to be read. Otherwise
    // the value (checked and passed over) leaves the slot null or wrong. `depth`: that of a
    // container the value would open.
    bool start(Kind wanted, int depth, State &state)
    {
        const Kind kind = m_text.startValue();
        if (kind == wanted)
            return true;
        if (kind == Kind::Null) {
            // Nothing of a null is left to pass over, so only other kinds need skipRest.
            state = State::Null;
        } else {
            // Reading goes on after a mismatch, since the walk must still reach the end of the
            // entry for the next one to start in the right place.
            m_text.skipRest(kind, depth);
            state = State::Wrong;
        }
        return false;
    }

    void read(int depth, Slot<QString> &slot)
    {
        if (!start(Kind::String, depth, slot.state))
            return;
        slot.value = JsonTextReader::textOf(m_text.readString());
        slot.state = State::Set;
    }

    // A string that is no UUID becomes Wrong rather than Absent. Otherwise a damaged record id
    // would quietly be replaced by a new one in readRecord.
    void read(int depth, Slot<QUuid> &slot)
    {
        if (!start(Kind::String, depth, slot.state))
            return;
        const std::optional<QUuid> uuid = uuidOf(m_text.readString());
        slot.state = uuid ? State::Set : State::Wrong;
        if (uuid)
            slot.value = *uuid;
    }

    // A number is kept as Qt's reader holds it; the record rules convert it once its object is
    // complete.
    void read(int depth, Slot<QJsonValue> &slot)
    {
        if (!start(Kind::Number, depth, slot.state))
            return;
        slot.value = m_text.readNumber();
        slot.state = State::Set;
    }

    // Maps the string to an enum by fromRawValue. A name it does not know is Wrong, so the entry
    // goes to the record's own decoder instead of losing the value here.
    template <class E>
    requires std::is_enum_v<E>
    void read(int depth, Slot<E> &slot)
    {
        if (!start(Kind::String, depth, slot.state))
            return;
        const std::optional<E> value = fromRawValue<E>(JsonTextReader::textOf(m_text.readString()));
        slot.state = value ? State::Set : State::Wrong;
        if (value)
            slot.value = *value;
    }

    void read(int depth, Slot<VoiceSettings> &slot)
    {
        readObject(depth, slot, &IndexReader::readSettings);
    }

    void read(int depth, Slot<SpeechGenerationRequest> &slot)
    {
        readObject(depth, slot, &IndexReader::readRequest);
    }

    // Shared by the two nested types, with the member function that reads the object passed in. An
    // empty result becomes Wrong in the parent's slot, so one bad settings number fails the
    // settings, then the request, then the record, and the whole entry is left to its decoder.
    template <class T>
    void readObject(int depth, Slot<T> &slot, std::optional<T> (IndexReader::*readValue)(int))
    {
        if (!start(Kind::Object, depth, slot.state))
            return;
        std::optional<T> value = (this->*readValue)(depth);
        slot.state = value ? State::Set : State::Wrong;
        if (value)
            slot.value = std::move(*value);
    }

    // Walks the members of an object whose brace has been taken, handing each key this reader
    // decodes to `member` with its index in `keys` and the depth of a container its value would
    // open; other keys are checked and passed over.
    template <std::size_t N, class Member>
    void readMembers(int depth, const std::array<std::string_view, N> &keys, Member &&member)
    {
        m_text.forEachMember(depth, [&](const Span &key) {
            // The throw leaves all nested readers at once and gives up the records read so far;
            // readHistoryIndexAlone catches it.
            if (JsonTextReader::startsWithByteOrderMark(key))
                throw LeftToQtJson();
            const int index = JsonTextReader::keyIndex(key, keys);
            // An unknown key does not fail the object, but its value must still be consumed before
            // the next member can be read.
            if (index < 0)
                m_text.skipValue(depth + 1);
            else
                member(index, depth + 1);
        });
    }

    // Collects the members first and converts afterwards, because a later copy of a key may
    // replace an earlier one: a number out of range does no harm when a good copy follows it.
    // Returns nothing when a value is wrong, a conversion throws or a required number is missing.
    std::optional<VoiceSettings> readSettings(int depth)
    {
        std::array<Slot<QJsonValue>, kSettingsNumbers.size()> numbers;
        Slot<VoiceStylePreset> preset;
        readMembers(depth, kSettingsKeys, [&](int index, int inner) {
            // Indices 0 to 19 are numbers and 20 is the preset.
            if (std::size_t(index) < numbers.size())
                read(inner, numbers[std::size_t(index)]);
            else
                read(inner, preset);
        });
        if (preset.state == State::Wrong)
            return std::nullopt;
        VoiceSettings settings;
        try {
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                const Slot<QJsonValue> &number = numbers[i];
                if (number.state == State::Wrong)
                    return std::nullopt;
                if (!number.isSet()) {
                    // A missing or null number fails the settings only among the first four; a
                    // later one keeps the default that VoiceSettings gave it.
                    if (int(i) < kRequiredSettingsNumbers)
                        return std::nullopt;
                    continue;
                }
                const SettingsNumber &field = kSettingsNumbers[i];
                // Writes through the row's member pointer, so the table alone decides which field
                // a key fills and whether it is read as a float or a 64-bit integer.
                if (field.decimal)
                    settings.*field.decimal = json_detail::decodeFloat(number.value);
                else
                    settings.*field.integer =
                        json_detail::decodeInteger(number.value, std::numeric_limits<qint64>::min(),
                                                   std::numeric_limits<qint64>::max());
            }
        } catch (const JsonDecodeError &) {
            return std::nullopt;
        }
        settings.activePreset = std::move(preset).optional();
        return settings;
    }

    // Needs text, modelID, styleInstruction, voiceDesignPrompt and voiceSettings; an empty string
    // counts as present. The other members may be absent or null and then stay empty in the
    // request.
    std::optional<SpeechGenerationRequest> readRequest(int depth)
    {
        Slot<QString> text, modelID, voiceID, audioPath, transcript, name, style, prompt, omni;
        Slot<QUuid> profile;
        Slot<SpeechLanguage> language;
        Slot<VoiceSettings> settings;
        // The case numbers are positions in kRequestKeys. The read overload is chosen by the
        // slot's type, so changing a slot's type also changes which JSON values are accepted.
        readMembers(depth, kRequestKeys, [&](int index, int inner) {
            switch (index) {
            case 0:
                return read(inner, text);
            case 1:
                return read(inner, modelID);
            case 2:
                return read(inner, voiceID);
            case 3:
                return read(inner, profile);
            case 4:
                return read(inner, audioPath);
            case 5:
                return read(inner, transcript);
            case 6:
                return read(inner, name);
            case 7:
                return read(inner, language);
            case 8:
                return read(inner, style);
            case 9:
                return read(inner, prompt);
            case 10:
                return read(inner, settings);
            default:
                return read(inner, omni);
            }
        });
        // A wrong value fails the request even where the member is optional: "language": 5 is
        // refused, while "language": null is the same as leaving it out.
        if (anyWrong(text, modelID, voiceID, audioPath, transcript, name, style, prompt, omni,
                     profile, language, settings) ||
            !text.isSet() || !modelID.isSet() || !style.isSet() || !prompt.isSet() ||
            !settings.isSet())
            return std::nullopt;
        SpeechGenerationRequest request;
        request.text = std::move(text.value);
        request.modelID = std::move(modelID.value);
        request.voiceID = std::move(voiceID).optional();
        request.referenceProfileID = std::move(profile).optional();
        request.temporaryReferenceAudioPath = std::move(audioPath).optional();
        request.temporaryReferenceTranscript = std::move(transcript).optional();
        request.temporaryReferenceName = std::move(name).optional();
        request.language = std::move(language).optional();
        request.styleInstruction = std::move(style.value);
        request.voiceDesignPrompt = std::move(prompt.value);
        request.voiceSettings = std::move(settings.value);
        request.omniVoiceLanguageCode = std::move(omni).optional();
        return request;
    }

    // Builds a record from the entry's object, with fallbacks for most missing members. Only text
    // and audioFilename must be present, and the filename must also pass isPlainHistoryFilename.
    // An empty result is not a verdict: readHistoryIndex hands the entry's text to the record's
    // own decoder, which may still accept it.
    std::optional<GenerationRecord> readRecord(int depth)
    {
        Slot<QUuid> id, profile;
        Slot<QString> text, modelID, modelName, voiceID, voiceId, voiceLabel, voiceName, audio;
        Slot<SpeechGenerationRequest> request;
        Slot<QJsonValue> createdAt, duration, generationTime, sampleRate;
        // A recording that lacks sentences is rare: its entry is left to the record's decoder.
        bool omits = false;
        // The case numbers are positions in kRecordKeys.
        readMembers(depth, kRecordKeys, [&](int index, int inner) {
            switch (index) {
            case 0:
                return read(inner, id);
            case 1:
                return read(inner, text);
            case 2:
                return read(inner, modelID);
            case 3:
                return read(inner, modelName);
            case 4:
                return read(inner, voiceID);
            case 5:
                return read(inner, voiceId);
            case 6:
                return read(inner, voiceLabel);
            case 7:
                return read(inner, voiceName);
            case 8:
                return read(inner, profile);
            case 9:
                return read(inner, request);
            case 10:
                return read(inner, createdAt);
            case 11:
                return read(inner, duration);
            case 12:
                return read(inner, generationTime);
            case 13:
                return read(inner, sampleRate);
            case 14:
                return read(inner, audio);
            default:
                // The key's presence is enough, whatever its value, even null. The value is still
                // skipped so that the walk can go on to the end of the entry.
                omits = true;
                return m_text.skipValue(inner);
            }
        });
        if (omits)
            return std::nullopt;
        // A wrong "voiceId" beside a good "voiceID" does not fail the record by its rules; the
        // reader leaves such rare entries to them rather than repeating each of their branches.
        if (anyWrong(id, profile, text, modelID, modelName, voiceID, voiceId, voiceLabel, voiceName,
                     audio, request, createdAt, duration, generationTime, sampleRate) ||
            !text.isSet() || !audio.isSet() || !isPlainHistoryFilename(audio.value))
            return std::nullopt;
        GenerationRecord record;
        // An entry without an id gets a new random one at each reading, so such an id does not
        // identify the record from one reading to the next.
        record.id = id.isSet() ? id.value : QUuid::createUuid();
        record.text = std::move(text.value);
        record.modelID = std::move(modelID).valueOr(QStringLiteral("kokoro"));
        record.modelName = std::move(modelName).valueOr(QStringLiteral("Kokoro"));
        // "voiceID" wins when both spellings are set. With "voiceID": null and "voiceId": "x" the
        // result is "x", and the literal is used only when neither is set. The label below chooses
        // between "voiceLabel" and "voiceName" in the same way.
        record.voiceID = voiceID.isSet() ? std::move(voiceID.value)
                                         : std::move(voiceId).valueOr(QStringLiteral("af_bella"));
        record.voiceLabel = voiceLabel.isSet()
                                ? std::move(voiceLabel.value)
                                : std::move(voiceName).valueOr(QStringLiteral("Voice"));
        record.referenceProfileID = std::move(profile).optional();
        // Empty here means absent or null, since a request that failed to read has already turned
        // the entry away.
        record.request = std::move(request).optional();
        try {
            if (createdAt.isSet()) {
                // The number is taken as seconds from the reference date. One that gives no date
                // refuses the record, so the current time stands in only for a missing createdAt,
                // never for a bad one.
                std::optional<QDateTime> date =
                    tryFromReferenceSeconds(json_detail::decodeDouble(createdAt.value));
                if (!date)
                    return std::nullopt;
                record.createdAt = std::move(*date);
            } else {
                record.createdAt = QDateTime::currentDateTimeUtc();
            }
            // An unset number leaves the field at the value GenerationRecord starts with.
            if (duration.isSet())
                record.durationSeconds = json_detail::decodeDouble(duration.value);
            if (generationTime.isSet())
                record.generationTimeSeconds = json_detail::decodeDouble(generationTime.value);
            // Decoding within the limits of int keeps the cast from changing the value.
            if (sampleRate.isSet())
                record.sampleRate = int(
                    json_detail::decodeInteger(sampleRate.value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
        } catch (const JsonDecodeError &) {
            return std::nullopt;
        }
        record.audioFilename = std::move(audio.value);
        return record;
    }

    JsonTextReader m_text;
};

} // namespace

// Parses the whole document with Qt and decodes its elements one by one, so a bad element costs
// only its own record. A document that does not parse or is not a list throws JsonDecodeError to
// the caller.
std::vector<HistoryIndexEntry> readHistoryIndexWithQtJson(const QByteArray &data)
{
    const QJsonValue document = parseJson(data);
    if (!document.isArray())
        throw JsonDecodeError(JsonDecodeError::TypeMismatch,
                              QStringLiteral("the index is not a list"));
    const QJsonArray array = document.toArray();
    // Sized up front, so that entry i, array element i and verbatim piece i all describe the same
    // element.
    std::vector<HistoryIndexEntry> entries(static_cast<size_t>(array.size()));
    std::optional<std::vector<QByteArray>> verbatim;
    // Kept apart from verbatim because splitting can itself give nothing; the flag stops a second
    // attempt for each further bad element. With no bad element the text is never split.
    bool split = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        HistoryIndexEntry &entry = entries[size_t(i)];
        try {
            entry.record = fromJson<GenerationRecord>(array.at(i));
        } catch (const JsonDecodeError &error) {
            entry.problem = error;
            if (!split) {
                verbatim = splitJsonArrayElements(data);
                split = true;
            }
            // The entry's original bytes are preferred. Serialising the parsed value is the
            // fallback, and it may differ from the source in spacing and key order.
            entry.text = verbatim ? (*verbatim)[size_t(i)] : serializeJson(array.at(i));
        }
    }
    return entries;
}

// An empty optional means that Qt's reader has to take the document; it is not the same as an
// index without entries, which gives an empty vector. Entries without a record carry their text
// but no problem yet.
std::optional<std::vector<HistoryIndexEntry>> readHistoryIndexAlone(const QByteArray &data)
{
    try {
        return IndexReader(data).read();
    } catch (const LeftToQtJson &) {
        return std::nullopt;
    } catch (const JsonDecodeError &) {
        // Refused: Qt's reader says why in its own words.
        return std::nullopt;
    }
}

// The entry point that joins both ways of reading. Of a thousand entries with one unsettled, only
// that one is parsed a second time. Errors of single entries are stored in them, while errors of
// the document leave as exceptions from readHistoryIndexWithQtJson.
std::vector<HistoryIndexEntry> readHistoryIndex(const QByteArray &data)
{
    std::optional<std::vector<HistoryIndexEntry>> alone = readHistoryIndexAlone(data);
    if (!alone)
        return readHistoryIndexWithQtJson(data);
    std::vector<HistoryIndexEntry> entries = std::move(*alone);
    for (HistoryIndexEntry &entry : entries) {
        if (entry.record)
            continue;
        try {
            entry.record = fromJson<GenerationRecord>(parseJson(entry.text));
            // The text is kept only beside a problem, so it is dropped once the decoder has
            // accepted the entry.
            entry.text.clear();
        } catch (const JsonDecodeError &error) {
            entry.problem = error;
        }
    }
    return entries;
}

} // namespace quenla
