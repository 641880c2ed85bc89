#include "voices/community/CommunityVoicePage.h"

#include "foundation/JsonTextReader.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <array>
#include <limits>
#include <optional>
#include <string_view>

namespace quenla {

namespace {

// Why a value read so far cannot become its record. It is kept, not thrown, until the object
// that holds it is complete: a later copy of the same key replaces the value and its fault.
struct Fault {
    JsonDecodeError::Kind kind = JsonDecodeError::TypeMismatch;
    QString detail;
};

enum class Slot : unsigned char { Absent, Null, Set, Wrong };

// What one key of an object read into, the last copy of the key deciding.
struct Field {
    Slot slot = Slot::Absent;
    Fault fault;

    static Field wrong(const char *expected)
    {
        return Field{Slot::Wrong,
                     {JsonDecodeError::TypeMismatch,
                      QStringLiteral("expected %1").arg(QLatin1StringView(expected))}};
    }
};

// No catalogue writes a key that starts with a written byte-order mark, which Qt's reader reads
// by rules of its own; a voice that has one is left to Qt's reader as a whole, so that the page
// reads exactly as it did.
struct LeftToQtJson {};

// The keys a record reads; any other key is checked and passed over.
constexpr std::array<std::string_view, 12> kVoiceKeys = {
    "id",    "name",    "author", "description", "language",   "usage",
    "likes", "fishUrl", "tags",   "audioFile",   "avatarFile", "transcript"};
constexpr int kTagsKey = 8;
constexpr int kFirstOptionalKey = 9;
constexpr std::array<std::string_view, 5> kPageKeys = {"voices", "total", "page", "pageSize",
                                                       "totalPages"};

std::optional<Fault> faultOf(const Field &field, std::string_view key, bool required)
{
    const auto name = [key] {
        return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    };
    if (field.slot == Slot::Wrong)
        return Fault{field.fault.kind, QStringLiteral("%1: %2").arg(name(), field.fault.detail)};
    if (required && field.slot != Slot::Set)
        return Fault{JsonDecodeError::KeyNotFound,
                     QStringLiteral("key \"%1\" not found").arg(name())};
    return std::nullopt;
}

class PageReader {
public:
    explicit PageReader(QByteArrayView body)
        : m_text(body)
    {
    }

    CommunityVoiceResponse read();

private:
    using Kind = JsonTextReader::Kind;
    using Span = JsonTextReader::Span;

    // Starts a value meant to be of the `wanted` kind. When it is null or of another kind (that
    // one checked and passed over), nothing more is to be read, and the field says which.
    std::optional<Field> expect(Kind wanted, int depth, const char *name)
    {
        const Kind kind = m_text.startValue();
        if (kind == wanted)
            return std::nullopt;
        if (kind == Kind::Null)
            return Field{Slot::Null, {}};
        m_text.skipRest(kind, depth);
        return Field::wrong(name);
    }

    Field readText(int depth, QString &text)
    {
        if (std::optional<Field> other = expect(Kind::String, depth, "string"))
            return *other;
        text = JsonTextReader::textOf(m_text.readString());
        return {Slot::Set, {}};
    }

    Field readTags(int depth, QStringList &tags)
    {
        if (std::optional<Field> other = expect(Kind::Array, depth, "array"))
            return *other;
        tags.clear();
        bool allText = true;
        m_text.forEachElement(depth, [&] {
            const Kind element = m_text.startValue();
            if (element == Kind::String) {
                tags.append(JsonTextReader::textOf(m_text.readString()));
            } else {
                m_text.skipRest(element, depth + 1);
                allText = false;
            }
        });
        return allText ? Field{Slot::Set, {}} : Field::wrong("string among the tags");
    }

    Field readInteger(int depth, qint64 &value)
    {
        if (std::optional<Field> other = expect(Kind::Number, depth, "integer"))
            return *other;
        try {
            value =
                json_detail::decodeInteger(m_text.readNumber(), std::numeric_limits<qint64>::min(),
                                           std::numeric_limits<qint64>::max());
        } catch (const JsonDecodeError &error) {
            return {Slot::Wrong,
                    {static_cast<JsonDecodeError::Kind>(error.code()), error.detail()}};
        }
        return {Slot::Set, {}};
    }

    // After the opening brace; the voice, or why it cannot be one.
    std::optional<Fault> readVoice(int depth, CommunityVoice &voice)
    {
        std::array<Field, kVoiceKeys.size()> fields;
        std::array<QString *, kTagsKey> required = {
            &voice.modelId,  &voice.name,  &voice.author, &voice.description,
            &voice.language, &voice.usage, &voice.likes,  &voice.fishUrl};
        std::array<std::optional<QString> *, 3> optional = {&voice.audioFile, &voice.avatarFile,
                                                            &voice.transcript};
        m_text.forEachMember(depth, [&](const Span &key) {
            if (JsonTextReader::startsWithByteOrderMark(key))
                throw LeftToQtJson();
            const int index = JsonTextReader::keyIndex(key, kVoiceKeys);
            if (index < 0) {
                m_text.skipValue(depth + 1);
            } else if (index < kTagsKey) {
                fields[index] = readText(depth + 1, *required[index]);
            } else if (index == kTagsKey) {
                fields[index] = readTags(depth + 1, voice.tags);
            } else {
                QString text;
                fields[index] = readText(depth + 1, text);
                std::optional<QString> &target = *optional[index - kFirstOptionalKey];
                if (fields[index].slot == Slot::Set)
                    target = std::move(text);
                else
                    target.reset();
            }
        });
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (auto fault = faultOf(fields[i], kVoiceKeys[i], int(i) < kFirstOptionalKey))
                return fault;
        }
        return std::nullopt;
    }

    Field readVoices(int depth, std::vector<CommunityVoice> &voices)
    {
        if (std::optional<Field> other = expect(Kind::Array, depth, "array"))
            return *other;
        voices.clear();
        Field field{Slot::Set, {}};
        m_text.forEachElement(depth, [&] {
            const Kind element = m_text.startValue();
            if (element != Kind::Object) {
                m_text.skipRest(element, depth + 1);
                if (field.slot == Slot::Set)
                    field = Field::wrong("object");
                return;
            }
            CommunityVoice voice;
            if (std::optional<Fault> fault = readVoice(depth + 1, voice)) {
                if (field.slot == Slot::Set)
                    field = Field{Slot::Wrong, std::move(*fault)};
            } else {
                voices.push_back(std::move(voice));
            }
        });
        return field;
    }

    JsonTextReader m_text;
};

CommunityVoiceResponse PageReader::read()
{
    m_text.skipByteOrderMark();
    if (m_text.nextToken() != '{') {
        throw JsonDecodeError(JsonDecodeError::TypeMismatch,
                              QStringLiteral("a page of voices is one JSON object"));
    }
    CommunityVoiceResponse response;
    std::array<Field, kPageKeys.size()> fields;
    std::array<qint64 *, 4> counts = {&response.total, &response.page, &response.pageSize,
                                      &response.totalPages};
    m_text.forEachMember(1, [&](const Span &key) {
        const int index = JsonTextReader::keyIndex(key, kPageKeys);
        if (index < 0)
            m_text.skipValue(2);
        else if (index == 0)
            fields[0] = readVoices(2, response.voices);
        else
            fields[index] = readInteger(2, *counts[index - 1]);
    });
    m_text.expectEnd();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (std::optional<Fault> fault = faultOf(fields[i], kPageKeys[i], true))
            throw JsonDecodeError(fault->kind, std::move(fault->detail));
    }
    return response;
}

} // namespace

CommunityVoiceResponse readCommunityVoicePage(QByteArrayView body)
{
    try {
        return PageReader(body).read();
    } catch (const LeftToQtJson &) {
        return decodeJsonData<CommunityVoiceResponse>(body.toByteArray());
    }
}

} // namespace quenla
