/*
 * Moves one position through the text and checks as it goes. startValue tells the kind of a value
 * from its first character, and readString, readNumber or the container walks then take the rest.
 * Reading a string only checks it and notes its bounds; textOf decodes it later, and relies on
 * those checks instead of repeating them. Refusals go through malformed, which throws, so no code
 * after it has to deal with bad input. skipRest runs the same readers and drops their results.
 */
#include "foundation/JsonTextReader.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quenla {

namespace {

constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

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
    // These bounds apply to the second byte only, where the special cases show: after E0 a byte
    // below A0 would be overlong, and after ED one above 9F would be a surrogate.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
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
    // The length is tested first, so that no byte past the end is read.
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
QString unescaped(const JsonTextReader::Span &span)
{
    // One unit per byte is always enough: an escape takes at least two bytes for one unit, and a
    // four-byte sequence gives two. The surplus is cut off at the end.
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
            // Also serves the quote, the backslash and the slash, which stand for themselves.
            default:
                *out++ = escape;
                break;
            }
        } else if (c < 0x80) {
            *out++ = c;
            ++at;
        } else {
            const int length = utf8SequenceLength(at, stop);
            // The lead byte gives its low 5, 4 or 3 bits and each further byte adds six. E2 82 AC
            // goes from 0x2 over 0x82 to 0x20AC.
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

} // namespace

// Picks the cheapest conversion the span's flags allow. The span must come from readString, and
// the text it points into must still exist.
QString JsonTextReader::textOf(const Span &span)
{
    if (span.escaped)
        return unescaped(span);
    if (span.ascii)
        return QString::fromLatin1(span.begin, span.size);
    return QString::fromUtf8(span.begin, span.size);
}

bool JsonTextReader::startsWithByteOrderMark(const Span &key)
{
    return !key.escaped && key.size >= 3 && std::memcmp(key.begin, kByteOrderMark, 3) == 0;
}

// The offset counts bytes from the start of the text, its byte-order mark included, to where
// reading stopped, which may be past the start of the faulty value.
void JsonTextReader::malformed(const char *what) const
{
    throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                          QStringLiteral("malformed JSON at offset %1: %2")
                              .arg(m_at - m_begin)
                              .arg(QLatin1StringView(what)));
}

void JsonTextReader::skipByteOrderMark()
{
    // Qt's reader steps over a UTF-8 byte-order mark only when something follows it.
    if (m_end - m_at > 3 && std::memcmp(m_at, kByteOrderMark, 3) == 0)
        m_at += 3;
}

void JsonTextReader::expectEnd()
{
    skipSpace();
    if (m_at < m_end)
        malformed("garbage at the end of the document");
}

// Reads a character without testing for the end, so the caller must have seen that there is one,
// as skipSpace reports.
JsonTextReader::Kind JsonTextReader::startValue()
{
    const char c = *m_at++;
    // The first letter is taken already, so only the rest is compared. With the extra character,
    // "null]" passes, but "null" as the very end of the text is refused.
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
        // A number has no opening mark, so its first character is put back for readNumber.
        // Characters that start no value come this way too, and are refused there.
        --m_at;
        return Kind::Number;
    }
}

// Finds the closing quote and checks everything before it, without copying. The span points into
// the text.
JsonTextReader::Span JsonTextReader::readString()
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
            // Cleared even if each byte is ASCII, because the bytes of an escape are not the text
            // it stands for.
            span.ascii = false;
            if (++m_at >= m_end)
                malformed("invalid escape sequence");
            // Takes the character after the backslash whatever it is, so that an escaped quote
            // does not end the string.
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
    // Measured before the step over the closing quote, which is not part of the span.
    span.size = m_at - span.begin;
    // As with the literals, something must follow: a closing quote that is the last byte of the
    // text is refused.
    if (++m_at >= m_end)
        malformed("unterminated string");
    return span;
}

// First finds where the number ends and what form it has, then converts it: to an integer if it
// has no exponent and no fraction but zeros, otherwise to a double. Text outside the strict
// grammar skips the standard library and goes straight to Qt's conversions.
QJsonValue JsonTextReader::readNumber()
{
    const char *start = m_at;
    bool isInteger = true;
    // Whether the text is a number of the JSON grammar, which Qt's conversions read as the
    // standard library's do; other forms are left to Qt's.
    bool strict = true;
    const auto digits = [this] {
        const char *first = m_at;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
        return m_at > first;
    };
    if (m_at < m_end && *m_at == '-')
        ++m_at;
    // A leading zero stands alone. Of "01" only the 0 is taken, and the 1 is left for the caller
    // to trip over.
    if (m_at < m_end && *m_at == '0')
        ++m_at;
    else
        strict = digits();
    if (m_at < m_end && *m_at == '.') {
        ++m_at;
        const char *fraction = m_at;
        strict = digits() && strict;
        isInteger = std::all_of(fraction, m_at, [](char c) { return c == '0'; });
    }
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        isInteger = false;
        ++m_at;
        if (m_at < m_end && (*m_at == '-' || *m_at == '+'))
            ++m_at;
        strict = digits() && strict;
    }
    if (m_at >= m_end)
        malformed("invalid termination by number");
    if (strict) {
        if (isInteger) {
            long long integer = 0;
            const auto [end, error] = std::from_chars(start, m_at, integer);
            // Fails for "2.0", where the conversion stops at the point, and for integers too large
            // for 64 bits; both go on as doubles.
            if (error == std::errc() && end == m_at)
                return QJsonValue(qint64(integer));
        }
        // Both conversions round correctly, so they agree on every finite result of normal size;
        // an overflow, an underflow and a tiny number go to Qt's, whose verdict on them counts.
        double real = 0;
        const auto [end, error] = std::from_chars(start, m_at, real);
        // Tells a written zero from a number too small to hold. "0.0" passes, and "1e-400" is left
        // to Qt's conversion. The exponent's digits count as well, so "0e5" also goes there.
        const bool zero =
            real == 0 && std::none_of(start, m_at, [](char c) { return c >= '1' && c <= '9'; });
        if (error == std::errc() && end == m_at && std::isfinite(real) &&
            (std::fabs(real) >= std::numeric_limits<double>::min() || zero))
            return QJsonValue(real);
    }
    // Wraps the bytes without copying them, which is enough as it is used only within this call.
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

// Strings and numbers are still read in full, so a dropped value is refused for the same faults as
// one that is used.
void JsonTextReader::skipRest(Kind kind, int depth)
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
        // Each level passes a depth one greater, so the nesting limit checked on entering a
        // container also bounds this recursion. In "[[1]]" skipped at depth 1, the inner array is
        // entered at depth 2.
        forEachElement(depth, [&] { skipValue(depth + 1); });
        break;
    case Kind::Object:
        forEachMember(depth, [&](const Span &) { skipValue(depth + 1); });
        break;
    }
}

} // namespace quenla
