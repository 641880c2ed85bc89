#include "voices/community/CommunityVoicePage.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace quenla {

namespace {

// Qt's reader refuses a document whose objects and arrays nest deeper than this.
constexpr int kNestingLimit = 1024;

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

// The first character of a value, its literal (null, true, false) already checked and taken.
enum class Kind { Null, Boolean, String, Array, Object, Number };

// A string as it stands in the text, between its quotes, already checked.
struct Span {
    const char *begin = nullptr;
    qsizetype size = 0;
    bool escaped = false;
    bool ascii = true;
};

constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

// Qt's JSON reader reads a key that starts with a byte-order mark written as such (not escaped)
// as another key than the same text escaped or plain, depending on the key's neighbours and
// places: under its own name for a lookup, without the mark when a record walks its keys. No
// catalogue writes such keys; a voice that has one is left to Qt's reader as a whole, so that
// the page reads exactly as it did.
struct LeftToQtJson {};

// The keys a record reads; any other key is checked and passed over.
constexpr std::array<std::string_view, 12> kVoiceKeys = {
    "id",    "name",    "author", "description", "language",   "usage",
    "likes", "fishUrl", "tags",   "audioFile",   "avatarFile", "transcript"};
constexpr int kTagsKey = 8;
constexpr int kFirstOptionalKey = 9;
constexpr std::array<std::string_view, 5> kPageKeys = {"voices", "total", "page", "pageSize",
                                                       "totalPages"};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the well-formed UTF-8 sequence at `at`, whose lead byte is 0x80 or above, or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short.
int utf8SequenceLength(const char *at, const char *end)
{
    const auto byte = [at](int i) { return static_cast<unsigned char>(at[i]); };
    const unsigned char lead = byte(0);
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (end - at < length || byte(1) < low || byte(1) > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
    }
    return length;
}

// The text of a checked string with escapes, as Qt's reader builds it: an unknown escape stands
// for the byte after the backslash, and "\u" gives one UTF-16 unit, a lone surrogate included.
QString unescaped(const Span &span)
{
    QString text(span.size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const char *at = span.begin;
    const char *const stop = span.begin + span.size;
    while (at < stop) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == '\\') {
            const auto escape = static_cast<unsigned char>(at[1]);
            at += 2;
            switch (escape) {
            case 'b':
                *out++ = 0x8;
                break;
            case 'f':
                *out++ = 0xc;
                break;
            case 'n':
                *out++ = 0xa;
                break;
            case 'r':
                *out++ = 0xd;
                break;
            case 't':
                *out++ = 0x9;
                break;
            case 'u':
                *out++ = static_cast<char16_t>(hexDigit(at[0]) << 12 | hexDigit(at[1]) << 8 |
                                               hexDigit(at[2]) << 4 | hexDigit(at[3]));
                at += 4;
                break;
            default:
                *out++ = escape;
                break;
            }
        } else if (c < 0x80) {
            *out++ = c;
            ++at;
        } else {
            const int length = utf8SequenceLength(at, stop);
            char32_t point = length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
            for (int i = 1; i < length; ++i)
                point = point << 6 | (static_cast<unsigned char>(at[i]) & 0x3f);
            if (point > 0xffff) {
                *out++ = QChar::highSurrogate(point);
                *out++ = QChar::lowSurrogate(point);
            } else {
                *out++ = static_cast<char16_t>(point);
            }
            at += length;
        }
    }
    text.truncate(out - reinterpret_cast<const char16_t *>(text.constData()));
    return text;
}

QString textOf(const Span &span)
{
    if (span.escaped)
        return unescaped(span);
    if (span.ascii)
        return QString::fromLatin1(span.begin, span.size);
    return QString::fromUtf8(span.begin, span.size);
}

// Which of `names` the key is (keys compare as text, so "i\u0064" is "id"), or -1.
template <std::size_t N> int keyIndex(const Span &key, const std::array<std::string_view, N> &names)
{
    if (!key.escaped) {
        // Well-formed UTF-8 equals an ASCII name exactly when its bytes do.
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].size() == static_cast<std::size_t>(key.size) &&
                std::memcmp(names[i].data(), key.begin, names[i].size()) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }
    const QString text = unescaped(key);
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size())))
            return static_cast<int>(i);
    }
    return -1;
}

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
        : m_begin(body.data())
        , m_at(body.data())
        , m_end(body.data() + body.size())
    {
    }

    CommunityVoiceResponse read();

private:
    [[noreturn]] void malformed(const char *what) const
    {
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("malformed JSON at offset %1: %2")
                                  .arg(m_at - m_begin)
                                  .arg(QLatin1StringView(what)));
    }

    // Steps over white space; false at the end of the text.
    bool skipSpace()
    {
        while (m_at < m_end) {
            const char c = *m_at;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return true;
            ++m_at;
        }
        return false;
    }

    // The next character after white space, taken; none at the end of the text.
    char nextToken() { return skipSpace() ? *m_at++ : '\0'; }

    void enter(int depth) const
    {
        if (depth > kNestingLimit)
            malformed("too deeply nested document");
    }

    // Called with white space behind; takes the literals and the opening quote or bracket.
    Kind startValue()
    {
        const char c = *m_at++;
        const auto literal = [this](std::string_view rest) {
            // Qt's reader wants one more character after a literal than the literal itself.
            if (m_end - m_at < static_cast<qptrdiff>(rest.size()) + 1 ||
                std::memcmp(m_at, rest.data(), rest.size()) != 0)
                malformed("illegal value");
            m_at += rest.size();
        };
        switch (c) {
        case 'n':
            literal("ull");
            return Kind::Null;
        case 't':
            literal("rue");
            return Kind::Boolean;
        case 'f':
            literal("alse");
            return Kind::Boolean;
        case '"':
            return Kind::String;
        case '[':
            return Kind::Array;
        case '{':
            return Kind::Object;
        case ',':
            malformed("illegal value");
        case '}':
        case ']':
            malformed("object is missing after a comma");
        default:
            --m_at;
            return Kind::Number;
        }
    }

    // After the opening quote; stops after the closing one.
    Span readString()
    {
        Span span{m_at, 0, false, true};
        for (;;) {
            if (m_at >= m_end)
                malformed("unterminated string");
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"')
                break;
            if (c == '\\') {
                span.escaped = true;
                span.ascii = false;
                if (++m_at >= m_end)
                    malformed("invalid escape sequence");
                if (*m_at++ == 'u') {
                    if (m_end - m_at < 4)
                        malformed("invalid escape sequence");
                    for (int i = 0; i < 4; ++i) {
                        if (hexDigit(m_at[i]) < 0)
                            malformed("invalid escape sequence");
                    }
                    m_at += 4;
                }
            } else if (c < 0x80) {
                ++m_at;
            } else {
                span.ascii = false;
                const int length = utf8SequenceLength(m_at, m_end);
                if (length == 0)
                    malformed("invalid UTF8 string");
                m_at += length;
            }
        }
        span.size = m_at - span.begin;
        if (++m_at >= m_end)
            malformed("unterminated string");
        return span;
    }

    // Numbers take Qt's own conversions, so that every form reads, or fails, as it does there.
    QJsonValue readNumber()
    {
        const char *start = m_at;
        bool isInteger = true;
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        if (m_at < m_end && *m_at == '0') {
            ++m_at;
        } else {
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at < m_end && *m_at == '.') {
            ++m_at;
            while (m_at < m_end && isDigit(*m_at)) {
                isInteger = isInteger && *m_at == '0';
                ++m_at;
            }
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            isInteger = false;
            ++m_at;
            if (m_at < m_end && (*m_at == '-' || *m_at == '+'))
                ++m_at;
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at >= m_end)
            malformed("invalid termination by number");
        const QByteArray number = QByteArray::fromRawData(start, m_at - start);
        bool ok = false;
        if (isInteger) {
            const qlonglong integer = number.toLongLong(&ok);
            if (ok)
                return QJsonValue(integer);
        }
        const double real = number.toDouble(&ok);
        if (!ok)
            malformed("illegal number");
        return QJsonValue(real);
    }

    // Walks a container's elements (members), calling `element` at the first character of each
    // value, after the opening bracket has been taken.
    template <class Element> void forEachElement(int depth, Element &&element)
    {
        enter(depth);
        if (!skipSpace())
            malformed("unterminated array");
        if (*m_at == ']') {
            ++m_at;
            return;
        }
        for (;;) {
            if (!skipSpace())
                malformed("unterminated array");
            element();
            const char token = nextToken();
            if (token == ']')
                return;
            if (token != ',')
                malformed(m_at >= m_end ? "unterminated array" : "missing value separator");
        }
    }

    template <class Member> void forEachMember(int depth, Member &&member)
    {
        enter(depth);
        char token = nextToken();
        while (token == '"') {
            const Span key = readString();
            if (nextToken() != ':')
                malformed("missing name separator");
            if (!skipSpace())
                malformed("unterminated object");
            member(key);
            token = nextToken();
            if (token != ',')
                break;
            token = nextToken();
            if (token == '}')
                malformed("object is missing after a comma");
        }
        if (token != '}')
            malformed("unterminated object");
    }

    // The rest of a value whose first character has been taken, checked and dropped.
    void skipRest(Kind kind, int depth)
    {
        switch (kind) {
        case Kind::Null:
        case Kind::Boolean:
            break;
        case Kind::String:
            readString();
            break;
        case Kind::Number:
            readNumber();
            break;
        case Kind::Array:
            forEachElement(depth, [&] { skipValue(depth + 1); });
            break;
        case Kind::Object:
            forEachMember(depth, [&](const Span &) { skipValue(depth + 1); });
            break;
        }
    }

    void skipValue(int depth) { skipRest(startValue(), depth); }

    // Starts a value meant to be of the `wanted` kind. When it is null or of another kind (that
    // one checked and passed over), nothing more is to be read, and the field says which.
    std::optional<Field> expect(Kind wanted, int depth, const char *name)
    {
        const Kind kind = startValue();
        if (kind == wanted)
            return std::nullopt;
        if (kind == Kind::Null)
            return Field{Slot::Null, {}};
        skipRest(kind, depth);
        return Field::wrong(name);
    }

    Field readText(int depth, QString &text)
    {
        if (std::optional<Field> other = expect(Kind::String, depth, "string"))
            return *other;
        text = textOf(readString());
        return {Slot::Set, {}};
    }

    Field readTags(int depth, QStringList &tags)
    {
        if (std::optional<Field> other = expect(Kind::Array, depth, "array"))
            return *other;
        tags.clear();
        bool allText = true;
        forEachElement(depth, [&] {
            const Kind element = startValue();
            if (element == Kind::String) {
                tags.append(textOf(readString()));
            } else {
                skipRest(element, depth + 1);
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
            value = json_detail::decodeInteger(readNumber(), std::numeric_limits<qint64>::min(),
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
        forEachMember(depth, [&](const Span &key) {
            if (!key.escaped && key.size >= 3 && std::memcmp(key.begin, kByteOrderMark, 3) == 0)
                throw LeftToQtJson();
            const int index = keyIndex(key, kVoiceKeys);
            if (index < 0) {
                skipValue(depth + 1);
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
        forEachElement(depth, [&] {
            const Kind element = startValue();
            if (element != Kind::Object) {
                skipRest(element, depth + 1);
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

    const char *m_begin;
    const char *m_at;
    const char *m_end;
};

CommunityVoiceResponse PageReader::read()
{
    // Qt's reader steps over a UTF-8 byte-order mark only when something follows it.
    if (m_end - m_at > 3 && std::memcmp(m_at, kByteOrderMark, 3) == 0)
        m_at += 3;
    if (nextToken() != '{') {
        throw JsonDecodeError(JsonDecodeError::TypeMismatch,
                              QStringLiteral("a page of voices is one JSON object"));
    }
    CommunityVoiceResponse response;
    std::array<Field, kPageKeys.size()> fields;
    std::array<qint64 *, 4> counts = {&response.total, &response.page, &response.pageSize,
                                      &response.totalPages};
    forEachMember(1, [&](const Span &key) {
        const int index = keyIndex(key, kPageKeys);
        if (index < 0)
            skipValue(2);
        else if (index == 0)
            fields[0] = readVoices(2, response.voices);
        else
            fields[index] = readInteger(2, *counts[index - 1]);
    });
    skipSpace();
    if (m_at < m_end)
        malformed("garbage at the end of the document");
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
