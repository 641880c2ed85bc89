/*
 * Appends JSON text to one growing byte array as calls come in, with no tree behind it. The start
 * of a value or key goes through beforeValue, which puts the comma and the indentation from a
 * stack with one flag per open container; a key leaves a mark so that its value gets neither. The
 * caller keeps begins and ends paired and gives a key before each member of an object, since
 * nothing here checks that. finish then gives the bytes away. EncodedArray works on such finished
 * texts: it keeps them apart, lists them in order with brackets and commas between, and compares
 * them entry by entry.
 */
#include "foundation/JsonBytesWriter.h"

#include "foundation/Dates.h"
#include "foundation/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quenla {

namespace {
// Escapes in strings take the lower-case digits, UUIDs the upper-case ones.
constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";
// Integral numbers up to this magnitude are held (and written) as integers.
constexpr double kLargestHeldInteger = 9007199254740992.0; // 2^53

void appendUnicodeEscape(QByteArray &out, char16_t unit)
{
    const char escape[6] = {'\\',
                            'u',
                            kHexLower[(unit >> 12) & 0xF],
                            kHexLower[(unit >> 8) & 0xF],
                            kHexLower[(unit >> 4) & 0xF],
                            kHexLower[unit & 0xF]};
    out.append(escape, 6);
}
} // namespace

// Integral values take the short way through qint64, where minus zero loses its sign and becomes
// 0. Others are split into digits and a power of ten, from which the lengths of both forms are
// worked out before either is written. 0.00001 is "1e-05": the plain form needs 7 characters and
// the exponent form 5, so the exponent form goes out. The value must be finite, as the text of an
// infinity has no 'e' to find.
void appendJsonNumber(QByteArray &out, double value)
{
    char buffer[40];
    // The limit also keeps the cast below in range; converting a double that qint64 cannot hold is
    // undefined.
    if (std::trunc(value) == value && std::fabs(value) <= kLargestHeldInteger) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, qint64(value)).ptr;
        out.append(buffer, end - buffer);
        return;
    }
    // The shortest digits that read back as `value`, as "d.ddde-XX", then the shorter of the plain
    // and the exponent form (the plain one on a tie).
    char *const end =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific).ptr;
    *end = '\0';
    // The sign goes out first and is left out of both lengths, since it would add one to each.
    const char *at = buffer;
    if (*at == '-') {
        out.append('-');
        ++at;
    }
    const char *exponentMark = static_cast<const char *>(std::memchr(at, 'e', end - at));
    char digits[24];
    int count = 0;
    // Drops the decimal point, so "1.25e+01" leaves the digits 125 and a count of 3.
    for (const char *c = at; c < exponentMark; ++c) {
        if (*c != '.')
            digits[count++] = *c;
    }
    // atoi takes the sign along and stops at the terminator set above, which to_chars does not
    // write itself.
    const int exponent = std::atoi(exponentMark + 1);
    const int point = exponent + 1; // the value is 0.<digits> times ten to the `point`
    // In order: "0." with leading zeros, a point inside the digits, digits filled up with zeros.
    // For 0.05 the point is -1 and the count 1, so 2 + 1 + 1 = 4; for 12.5 the point is 2 and the
    // count 3, so 3 + 1 = 4.
    const int plainLength = point <= 0 ? 2 - point + count : (point < count ? count + 1 : point);
    const int magnitude = std::abs(exponent);
    // The mantissa has a point only with two digits or more; then come 'e', the sign and at least
    // two exponent digits. 1.5e+300 is 3 + 2 + 3 = 8.
    const int exponentLength = (count == 1 ? 1 : count + 1) + 2 + (magnitude >= 100 ? 3 : 2);
    if (plainLength > exponentLength) {
        out.append(at, exponentMark - at);
        out.append(exponent < 0 ? "e-" : "e+", 2);
        // Keeps the exponent at two digits, as the length above counted it.
        if (magnitude < 10)
            out.append('0');
        char exponentDigits[8];
        const auto exponentEnd =
            std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits, magnitude).ptr;
        out.append(exponentDigits, exponentEnd - exponentDigits);
    } else if (point <= 0) {
        out.append("0.", 2);
        out.append(QByteArray(-point, '0'));
        out.append(digits, count);
    } else if (point < count) {
        out.append(digits, point);
        out.append('.');
        out.append(digits + point, count - point);
    } else {
        // Only magnitudes above 2^53 get here, because smaller integral values have returned
        // already.
        out.append(digits, count);
        out.append(QByteArray(point - count, '0'));
    }
}

// The expected size only sets how much is reserved, not a limit; zero or less reserves 4096 bytes.
JsonBytesWriter::JsonBytesWriter(JsonFormat format, qsizetype expectedSize)
    : m_format(format)
{
    m_out.reserve(expectedSize > 0 ? expectedSize : 4096);
    m_hasMembers.reserve(16);
}

void JsonBytesWriter::newLineAndIndent(int depth)
{
    m_out.append('\n');
    m_out.append(QByteArray(4 * depth, ' '));
}

// Settles what stands before a value. After a key nothing is due, since the key has placed the
// comma and the line break itself. At the top level there is no container to separate in.
// Otherwise a comma follows an earlier member, and the indentation is the number of open
// containers. It must run exactly once per value, before the value's first byte.
void JsonBytesWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_hasMembers.empty())
        return;
    if (m_hasMembers.back())
        m_out.append(',');
    m_hasMembers.back() = true;
    if (m_format == JsonFormat::Pretty)
        newLineAndIndent(int(m_hasMembers.size()));
}

void JsonBytesWriter::openContainer(char bracket)
{
    // Comes before the push, so that the comma and the indentation are those of the surrounding
    // container.
    beforeValue();
    m_out.append(bracket);
    m_hasMembers.push_back(false);
}

void JsonBytesWriter::closeContainer(char bracket)
{
    // Popped first, so that the bracket lines up with the line that opened the container. A
    // container must be open here.
    m_hasMembers.pop_back();
    // Pretty, the closing bracket has a line of its own, also after an empty container.
    if (m_format == JsonFormat::Pretty)
        newLineAndIndent(int(m_hasMembers.size()));
    m_out.append(bracket);
}

JsonBytesWriter &JsonBytesWriter::beginObject()
{
    openContainer('{');
    return *this;
}

JsonBytesWriter &JsonBytesWriter::endObject()
{
    closeContainer('}');
    return *this;
}

JsonBytesWriter &JsonBytesWriter::beginArray()
{
    openContainer('[');
    return *this;
}

JsonBytesWriter &JsonBytesWriter::endArray()
{
    closeContainer(']');
    return *this;
}

// A key counts as the member for the commas, and its value does not count again. The name goes out
// as it is, without escaping.
JsonBytesWriter &JsonBytesWriter::key(std::string_view name)
{
    beforeValue();
    m_out.append('"');
    append(name);
    if (m_format == JsonFormat::Pretty)
        m_out.append("\": ", 3);
    else
        m_out.append("\":", 2);
    m_afterKey = true;
    return *this;
}

// Converts UTF-16 to UTF-8 in one pass, alternating between runs copied whole and single units
// that need an escape or several bytes.
JsonBytesWriter &JsonBytesWriter::string(QStringView text)
{
    beforeValue();
    m_out.append('"');
    const char16_t *at = text.utf16();
    const char16_t *const end = at + text.size();
    while (at < end) {
        // A run of ASCII that needs no escape goes out at once.
        const char16_t *run = at;
        while (run < end && *run < 0x80 && *run >= 0x20 && *run != u'"' && *run != u'\\')
            ++run;
        if (run > at) {
            const qsizetype length = run - at;
            const qsizetype from = m_out.size();
            // Grows once for the whole run; each unit is below 0x80, so narrowing it to a byte
            // loses nothing.
            m_out.resize(from + length);
            char *out = m_out.data() + from;
            for (qsizetype i = 0; i < length; ++i)
                out[i] = char(at[i]);
            at = run;
            continue;
        }
        const char16_t unit = *at++;
        if (unit < 0x80) {
            // What is below 0x80 and ended a run needs an escape, so the backslash can go out
            // before the case is known.
            m_out.append('\\');
            switch (unit) {
            case u'"':
                m_out.append('"');
                break;
            case u'\\':
                m_out.append('\\');
                break;
            case u'\b':
                m_out.append('b');
                break;
            case u'\f':
                m_out.append('f');
                break;
            case u'\n':
                m_out.append('n');
                break;
            case u'\r':
                m_out.append('r');
                break;
            case u'\t':
                m_out.append('t');
                break;
            default:
                m_out.append("u00", 3);
                m_out.append(kHexLower[unit >> 4]);
                m_out.append(kHexLower[unit & 0xF]);
            }
        } else if (unit < 0x800) {
            const char bytes[2] = {char(0xC0 | (unit >> 6)), char(0x80 | (unit & 0x3F))};
            m_out.append(bytes, 2);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate pair is one four-byte sequence; a surrogate alone cannot be UTF-8 and
            // is escaped, as QJsonDocument does.
            if (unit <= 0xDBFF && at < end && *at >= 0xDC00 && *at <= 0xDFFF) {
                // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600, written as F0 9F 98 80.
                const char32_t scalar =
                    0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(*at) - 0xDC00);
                ++at;
                const char bytes[4] = {
                    char(0xF0 | (scalar >> 18)), char(0x80 | ((scalar >> 12) & 0x3F)),
                    char(0x80 | ((scalar >> 6) & 0x3F)), char(0x80 | (scalar & 0x3F))};
                m_out.append(bytes, 4);
            } else {
                appendUnicodeEscape(m_out, unit);
            }
        } else {
            const char bytes[3] = {char(0xE0 | (unit >> 12)), char(0x80 | ((unit >> 6) & 0x3F)),
                                   char(0x80 | (unit & 0x3F))};
            m_out.append(bytes, 3);
        }
    }
    m_out.append('"');
    return *this;
}

JsonBytesWriter &JsonBytesWriter::number(double value)
{
    // Checked before beforeValue, so that a throw leaves no stray comma in the output.
    if (!std::isfinite(value))
        throw JsonEncodeError(QStringLiteral("%1 is not a finite number").arg(value));
    beforeValue();
    appendJsonNumber(m_out, value);
    return *this;
}

// Writes every qint64 exactly, where number() would first round large ones to a double. The
// longest has 20 characters with its sign.
JsonBytesWriter &JsonBytesWriter::integer(qint64 value)
{
    beforeValue();
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    m_out.append(buffer, end - buffer);
    return *this;
}

JsonBytesWriter &JsonBytesWriter::boolean(bool value)
{
    beforeValue();
    if (value)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
    return *this;
}

JsonBytesWriter &JsonBytesWriter::uuid(const QUuid &value)
{
    beforeValue();
    // Two quotes, 32 digits and four hyphens.
    char text[38];
    text[0] = '"';
    // Shifting the numeric fields puts their highest byte first whatever the byte order of the
    // machine.
    const unsigned char bytes[16] = {uchar(value.data1 >> 24), uchar(value.data1 >> 16),
                                     uchar(value.data1 >> 8),  uchar(value.data1),
                                     uchar(value.data2 >> 8),  uchar(value.data2),
                                     uchar(value.data3 >> 8),  uchar(value.data3),
                                     value.data4[0],           value.data4[1],
                                     value.data4[2],           value.data4[3],
                                     value.data4[4],           value.data4[5],
                                     value.data4[6],           value.data4[7]};
    int at = 1;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        const unsigned char byte = bytes[i];
        text[at++] = kHexUpper[byte >> 4];
        text[at++] = kHexUpper[byte & 0xF];
    }
    text[at++] = '"';
    m_out.append(text, at);
    return *this;
}

// Takes the number form, so a date 90 seconds after the reference is 90 and one half a second
// later 90.5.
JsonBytesWriter &JsonBytesWriter::referenceDate(const QDateTime &date)
{
    beforeValue();
    appendJsonNumber(m_out, toReferenceSeconds(date));
    return *this;
}

// Moves the buffer out, so it is the last call on a writer. Containers still open are not closed.
QByteArray JsonBytesWriter::finish()
{
    if (m_format == JsonFormat::Pretty)
        m_out.append('\n');
    return std::move(m_out);
}

// Stores the surrounding text joined to the brackets, so that pieces() has just one piece at
// either end. With no parts this still gives "[]", while a default-constructed array has no
// brackets and is empty text.
EncodedArray::EncodedArray(std::vector<QByteArray> parts, std::string_view before,
                           std::string_view after)
    : m_open(before.data(), qsizetype(before.size()))
    , m_close("]")
    , m_parts(std::move(parts))
{
    m_open.append('[');
    m_close.append(after.data(), qsizetype(after.size()));
}

std::vector<QByteArrayView> EncodedArray::pieces() const
{
    // Static, because the returned views point at it after the call has ended.
    static const char comma = ',';
    std::vector<QByteArrayView> pieces;
    pieces.reserve(2 * m_parts.size() + 2);
    pieces.emplace_back(m_open);
    for (size_t i = 0; i < m_parts.size(); ++i) {
        if (i > 0)
            pieces.emplace_back(&comma, 1);
        pieces.emplace_back(m_parts[i]);
    }
    pieces.emplace_back(m_close);
    return pieces;
}

qsizetype EncodedArray::size() const
{
    qsizetype size = m_open.size() + m_close.size();
    for (const QByteArray &part : m_parts)
        size += part.size();
    // One comma fewer than parts. The count is made signed before the subtraction, as an unsigned
    // zero would wrap around. Parts "1" and "22" give 2 + 3 + 1 = 6, the length of "[1,22]".
    return size + std::max<qsizetype>(qsizetype(m_parts.size()) - 1, 0);
}

QByteArray EncodedArray::joined() const
{
    QByteArray text;
    text.reserve(size());
    for (const QByteArrayView piece : pieces())
        text.append(piece);
    return text;
}

bool EncodedArray::operator==(const EncodedArray &other) const
{
    if (m_open != other.m_open || m_close != other.m_close ||
        m_parts.size() != other.m_parts.size())
        return false;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const QByteArray &mine = m_parts[i];
        const QByteArray &theirs = other.m_parts[i];
        // Sizes come first: equal pointers prove equal text only for equal lengths.
        if (mine.size() != theirs.size())
            return false;
        if (mine.constData() != theirs.constData() && mine != theirs)
            return false;
    }
    return true;
}

} // namespace quenla
