/*
 * Converts between JSON values and checked C++ values, and splits and rejoins the text of JSON
 * arrays. Decoding goes from parseJson() through the header's templates into the json_detail
 * helpers, which throw JsonDecodeError for a value of the wrong kind or outside the target range.
 * Encoding goes from those templates and JsonObjectWriter to serializeJson().
 * splitJsonArrayElements() and joinJsonArray() handle bytes instead of values, so that an element
 * can pass from one to the other unchanged.
 */
#include "foundation/Json.h"

#include "foundation/Dates.h"
#include "foundation/Uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace quenla {

namespace {
const QString kDecodeDomain = QStringLiteral("JSONDecoding");

QString decodeDescription(JsonDecodeError::Kind kind)
{
    return kind == JsonDecodeError::KeyNotFound
               ? QStringLiteral("The data couldn\u2019t be read because it is missing.")
               : QStringLiteral(
                     "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}
} // namespace

// The kind becomes the error's code. JsonObjectReader::decodeAt() casts that code back to a Kind
// when it puts the key in front of the detail, so the two must keep the same numbers.
JsonDecodeError::JsonDecodeError(Kind kind, QString detail)
    : QuenlaError(kDecodeDomain, kind, decodeDescription(kind), std::move(detail))
{
}

JsonEncodeError::JsonEncodeError(QString detail)
    : QuenlaError(QStringLiteral("JSONEncoding"), 1,
                  QStringLiteral("The data couldn\u2019t be written because it isn\u2019t valid."),
                  std::move(detail))
{
}

namespace json_detail {

QString kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    // QJsonObject gives Undefined for an absent key. With no default label, a compiler can still
    // warn about a type that has no case.
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// A null or absent value is reported as KeyNotFound even where a caller skipped the has() test,
// for example a null inside a list of strings; other wrong kinds are TypeMismatch.
void throwMismatch(const char *expected, const QJsonValue &value)
{
    throw JsonDecodeError(value.isNull() || value.isUndefined() ? JsonDecodeError::KeyNotFound
                                                                : JsonDecodeError::TypeMismatch,
                          QStringLiteral("expected %1, found %2")
                              .arg(QString::fromLatin1(expected), kindName(value)));
}

// Both bounds are inclusive. For a 32-bit target, 2147483648 is an exact 64-bit integer but lies
// one above the maximum, so it is refused here and the caller's narrowing cast never sees it.
qint64 decodeInteger(const QJsonValue &value, qint64 min, qint64 max)
{
    if (!value.isDouble())
        throwMismatch("integer", value);
    // A number written as an integer that fits 64 bits is held exactly; only its range is left
    // to test. Converting it through a double would round 2^63 - 1 up to 2^63.
    const QVariant held = value.toVariant();
    if (held.typeId() == QMetaType::LongLong) {
        const qint64 integer = held.toLongLong();
        if (integer < min || integer > max)
            throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                                  QStringLiteral("%1 is out of range").arg(integer));
        return integer;
    }
    const double number = value.toDouble();
    // The finite test is needed as well as the floor test, because an infinity equals its own
    // floor. 50.5 fails since its floor is 50.
    if (!std::isfinite(number) || std::floor(number) != number)
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("%1 is not an integer").arg(number));
    // [-2^63, 2^63) is the range a double converts to a 64-bit integer in; 2^63 itself does not.
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    // This must come before the cast: converting a double outside the 64-bit range to an integer
    // is undefined behaviour in C++.
    if (number < -kTwoToThe63 || number >= kTwoToThe63)
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("%1 is out of range").arg(number));
    const auto integer = static_cast<qint64>(number);
    if (integer < min || integer > max)
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("%1 is out of range").arg(integer));
    return integer;
}

double decodeDouble(const QJsonValue &value)
{
    if (!value.isDouble())
        throwMismatch("number", value);
    // A number beyond the double range (1e400) reads as an infinity, which no save could write.
    const double number = value.toDouble();
    if (!std::isfinite(number))
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("%1 is not a finite number").arg(number));
    return number;
}

// decodeDouble() has already refused NaN and infinities, so only the size is left to test. 1e39 is
// above the float maximum of about 3.4e38 and throws; a number that merely has too many digits is
// rounded by the cast.
float decodeFloat(const QJsonValue &value)
{
    const double number = decodeDouble(value);
    // Beyond the float range the value would become an infinity that no later save could write.
    if (!(std::fabs(number) <= double(std::numeric_limits<float>::max())))
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("%1 is out of the range of a decimal").arg(number));
    return static_cast<float>(number);
}

// JSON has no text for NaN or an infinity. Qt would write null, which the readers here take for an
// absent key, so the value would be lost without an error.
QJsonValue encodeDouble(double value)
{
    if (!std::isfinite(value))
        throw JsonEncodeError(QStringLiteral("%1 is not a finite number").arg(value));
    return QJsonValue(value);
}

QJsonValue encodeFloat(float value)
{
    if (!std::isfinite(value))
        throw JsonEncodeError(QStringLiteral("%1 is not a finite number").arg(value));
    // The shortest text that reads back as this float, held as the double of that text, so
    // that 0.7f is written "0.7" and not "0.699999988079071".
    char buffer[64];
    // to_chars writes no terminator, and strtod needs one. The shortest form of a float is far
    // shorter than 64 characters, so there is room for it at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    *result.ptr = '\0';
    return QJsonValue(std::strtod(buffer, nullptr));
}

// A value that is not a string is a mismatch; a string that parseUuid() does not accept is
// DataCorrupted, with the text quoted in the detail.
QUuid decodeUuid(const QJsonValue &value)
{
    if (!value.isString())
        throwMismatch("UUID string", value);
    if (auto uuid = parseUuid(value.toString()))
        return *uuid;
    throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                          QStringLiteral("\"%1\" is not a UUID").arg(value.toString()));
}

} // namespace json_detail

JsonObjectReader::JsonObjectReader(const QJsonValue &value)
{
    if (!value.isObject())
        json_detail::throwMismatch("object", value);
    m_object = value.toObject();
}

JsonObjectReader::JsonObjectReader(QJsonObject object)
    : m_object(std::move(object))
{
}

// The header's require(), optional() and value() all ask this first, which is what makes a JSON
// null count as an absent key.
bool JsonObjectReader::has(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

namespace {
// The key is put in the message here because this check runs after the number was decoded, outside
// decodeAt(), which would otherwise add it.
QDateTime referenceDateAt(QStringView key, double seconds)
{
    if (auto date = tryFromReferenceSeconds(seconds))
        return *date;
    throw JsonDecodeError(
        JsonDecodeError::DataCorrupted,
        QStringLiteral("%1: %2 is out of the range of a date").arg(key).arg(seconds));
}
} // namespace

QDateTime JsonObjectReader::requireReferenceDate(QStringView key) const
{
    return referenceDateAt(key, require<double>(key));
}

// Only an absent or null key gives nothing. A value that is no number, or is out of the range of a
// date, still throws.
std::optional<QDateTime> JsonObjectReader::optionalReferenceDate(QStringView key) const
{
    if (auto seconds = optional<double>(key))
        return referenceDateAt(key, *seconds);
    return std::nullopt;
}

QDateTime JsonObjectReader::requireIsoDate(QStringView key) const
{
    const QString text = require<QString>(key);
    if (auto date = parseIso8601(text))
        return *date;
    throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                          QStringLiteral("%1: \"%2\" is not an ISO 8601 date").arg(key, text));
}

// Testing has() first leaves requireIsoDate() to fail only on a value that is present but wrong.
std::optional<QDateTime> JsonObjectReader::optionalIsoDate(QStringView key) const
{
    if (!has(key))
        return std::nullopt;
    return requireIsoDate(key);
}

JsonObjectWriter &JsonObjectWriter::setReferenceDate(QStringView key, const QDateTime &date)
{
    m_object.insert(key, toReferenceSeconds(date));
    return *this;
}

// An empty date leaves the object as it is: no key is added, and one set earlier under the same
// name stays.
JsonObjectWriter &JsonObjectWriter::setReferenceDate(QStringView key,
                                                     const std::optional<QDateTime> &date)
{
    if (date)
        setReferenceDate(key, *date);
    return *this;
}

JsonObjectWriter &JsonObjectWriter::setIsoDate(QStringView key, const QDateTime &date,
                                               bool fractionalSeconds)
{
    m_object.insert(key, toIso8601(date, fractionalSeconds));
    return *this;
}

JsonObjectWriter &JsonObjectWriter::setIsoDate(QStringView key,
                                               const std::optional<QDateTime> &date,
                                               bool fractionalSeconds)
{
    if (date)
        setIsoDate(key, *date, fractionalSeconds);
    return *this;
}

// The format matters only for objects and arrays, the two kinds a QJsonDocument can hold at its
// top; a scalar has the same text in both formats.
QByteArray serializeJson(const QJsonValue &value, JsonFormat format)
{
    const auto docFormat =
        format == JsonFormat::Pretty ? QJsonDocument::Indented : QJsonDocument::Compact;
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(docFormat);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(docFormat);
    // A bare scalar: wrap it and cut the brackets away.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The string "a" is written as ["a"], and dropping the first and last byte leaves "a" with its
    // quotes. This relies on the compact format, which adds no line breaks around the brackets.
    return wrapped.mid(1, wrapped.size() - 2);
}

QJsonValue parseJson(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        // QJsonDocument reads only objects and arrays at the top; scalars come wrapped. The
        // error reported is that of the text as it stands, not of the wrapped retry.
        QJsonParseError wrappedError{};
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + data + "]", &wrappedError);
        // Exactly one element is required: the text 1,2 becomes a valid array of two once wrapped,
        // and empty text a valid array of none, yet neither is a JSON value.
        if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().at(0);
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("malformed JSON at offset %1: %2")
                                  .arg(error.offset)
                                  .arg(error.errorString()));
    }
    if (document.isObject())
        return document.object();
    return document.array();
}

namespace {
// These four are the only white space JSON allows; isspace() would also accept a vertical tab or a
// form feed.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

namespace {
// `data` with every byte of a malformed UTF-8 sequence replaced by "?": the same length, so that
// positions found in it hold in `data` too.
QByteArray withMalformedUtf8Masked(const QByteArray &data)
{
    // Bytes are judged in `data` and replaced only in this copy, so a "?" already written cannot
    // affect a later decision.
    QByteArray masked = data;
    const qsizetype size = data.size();
    qsizetype at = 0;
    while (at < size) {
        const auto lead = static_cast<unsigned char>(data[at]);
        // A length left at 0 marks a byte that cannot start a sequence, such as a stray
        // continuation byte. The minimum is the smallest code point that needs that length;
        // anything below it is an overlong form.
        qsizetype length = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
        }
        bool valid = length > 0 && at + length <= size;
        // The shift keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the
        // mask 0x0F, giving 0x2; the two following bytes bring it to 0x82 and then 0x20AC.
        char32_t scalar = valid ? char32_t(lead & (0xFF >> (length + 1))) : 0;
        for (qsizetype i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(data[at + i]);
            valid = (next & 0xC0) == 0x80;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates (ED A0 80 would be D800) and values above 10FFFF are
        // malformed even when their continuation bytes look right.
        valid = valid && scalar >= minimum && scalar <= 0x10FFFF &&
                !(scalar >= 0xD800 && scalar <= 0xDFFF);
        if (valid) {
            at += length;
        } else {
            masked[at] = '?';
            ++at;
        }
    }
    return masked;
}
} // namespace

std::optional<std::vector<QByteArray>> splitJsonArrayElements(const QByteArray &data,
                                                              MalformedUtf8 malformedUtf8)
{
    if (malformedUtf8 == MalformedUtf8::keptInElements) {
        const QByteArray masked = withMalformedUtf8Masked(data);
        // With nothing masked, the plain split gives the same answer and the search below is not
        // needed.
        if (masked == data)
            return splitJsonArrayElements(data);
        std::optional<std::vector<QByteArray>> elements = splitJsonArrayElements(masked);
        if (!elements)
            return std::nullopt;
        // Each element is found again in `data` at the same place, with its own bytes.
        qsizetype from = masked.indexOf('[') + 1;
        // Only white space and commas lie between two elements, and no element starts with either,
        // so the first match from the end of the previous one is the right place, also for equal
        // elements as in [1,1].
        for (QByteArray &element : *elements) {
            from = masked.indexOf(element, from);
            element = data.mid(from, element.size());
            from += element.size();
        }
        return elements;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    // The text is known to be well formed, so a scan that follows strings and nesting finds the
    // commas between the top-level elements.
    const qsizetype size = data.size();
    qsizetype at = 0;
    while (at < size && data[at] != '[')
        ++at;
    ++at;
    std::vector<QByteArray> elements;
    int depth = 0;
    bool inString = false;
    qsizetype start = at;
    // Adds the text from `start` to `end` without its outer white space. A blank range adds
    // nothing, which is how "[ ]" gives no elements.
    auto finish = [&](qsizetype end) {
        qsizetype from = start;
        while (from < end && isJsonSpace(data[from]))
            ++from;
        while (end > from && isJsonSpace(data[end - 1]))
            --end;
        if (end > from)
            elements.push_back(data.mid(from, end - from));
    };
    for (; at < size; ++at) {
        const char c = data[at];
        if (inString) {
            // Skipping the byte after a backslash keeps an escaped quote from ending the string,
            // and an escaped backslash from hiding the quote behind it.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // A closing bracket at depth 0 is that of the array itself and ends the last element.
            // In [1,{"a":[2,3]}] the inner comma is met at depth 2, so the result is 1 and
            // {"a":[2,3]}.
            if (depth == 0) {
                finish(at);
                break;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            finish(at);
            start = at + 1;
        }
    }
    // The parser's own count is the cross-check: if the scan disagrees, the caller gets nothing
    // instead of wrongly cut elements.
    if (qsizetype(elements.size()) != document.array().size())
        return std::nullopt;
    return elements;
}

// The verbatim texts are not parsed here, so each must already be one well-formed JSON value, as
// splitJsonArrayElements() gives them.
QByteArray joinJsonArray(const QJsonArray &encoded, const std::vector<QByteArray> &verbatim)
{
    QByteArray text = serializeJson(encoded, JsonFormat::Compact);
    if (verbatim.empty())
        return text;
    text.chop(1); // the closing bracket
    for (size_t i = 0; i < verbatim.size(); ++i) {
        // Only the first element after an empty `encoded` goes without a comma: [] with 3 and 4
        // gives [3,4], while [1] with 3 gives [1,3].
        if (!encoded.isEmpty() || i > 0)
            text.append(',');
        text.append(verbatim[i]);
    }
    text.append(']');
    return text;
}

} // namespace quenla
