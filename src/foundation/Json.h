#pragma once

#include "foundation/QuenlaError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// JSON coding rules shared by every stored record:
// - a JSON null counts as an absent key;
// - a value of the wrong kind fails the whole decode, also inside a list;
// - an enumeration text that is no raw value fails the whole decode, also as one element of a list;
// - integers accept integral numbers (50.0) and refuse fractions (50.5) and numbers outside
//   the target type (2^63 for a 64-bit integer);
// - a decimal (float) refuses a number beyond the float range (1e39) instead of holding an
//   infinity, which no encode could write back;
// - optional fields are left out when empty, never written as null;
// - floats are written in their shortest form ("0.7"), NaN and infinities fail the encode;
// - keys are always written sorted (QJsonObject keeps them sorted).
//
// A record type X provides, in namespace quenla:
//     QJsonValue toJson(const X &value);
//     template <> X fromJson<X>(const QJsonValue &json);      // throws JsonDecodeError
// An enumeration E provides:
//     QString rawValue(E value);
//     template <> std::optional<E> fromRawValue<E>(const QString &raw);
// and then works everywhere below: in readers, writers, lists and maps.

namespace quenla {

class JsonDecodeError : public QuenlaError {
public:
    enum Kind { KeyNotFound = 1, TypeMismatch = 2, DataCorrupted = 3 };
    JsonDecodeError(Kind kind, QString detail);
};

class JsonEncodeError : public QuenlaError {
public:
    explicit JsonEncodeError(QString detail);
};

template <class T> T fromJson(const QJsonValue &json);

template <class E> std::optional<E> fromRawValue(const QString &raw);

// Helpers to implement rawValue/fromRawValue from one table.
template <class E, std::size_t N>
using RawValueTable = std::array<std::pair<E, const char16_t *>, N>;

template <class E, std::size_t N> QString rawValueIn(const RawValueTable<E, N> &table, E value)
{
    for (const auto &[item, text] : table) {
        if (item == value)
            return QString::fromUtf16(text);
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> lookupRawValue(const RawValueTable<E, N> &table, const QString &raw)
{
    for (const auto &[item, text] : table) {
        if (raw == QStringView(text))
            return item;
    }
    return std::nullopt;
}

namespace json_detail {
template <class T> struct IsVector : std::false_type {
};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {
};
template <class T> struct IsStringMap : std::false_type {
};
template <class T, class C, class A>
struct IsStringMap<std::map<QString, T, C, A>> : std::true_type {
};
template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};

QString kindName(const QJsonValue &value);
[[noreturn]] void throwMismatch(const char *expected, const QJsonValue &value);
qint64 decodeInteger(const QJsonValue &value, qint64 min, qint64 max);
double decodeDouble(const QJsonValue &value);
// Fails for a number outside the float range rather than turning it into an infinity.
float decodeFloat(const QJsonValue &value);
QJsonValue encodeDouble(double value);
QJsonValue encodeFloat(float value);
QUuid decodeUuid(const QJsonValue &value);
} // namespace json_detail

template <class T> T decodeJson(const QJsonValue &value)
{
    using namespace json_detail;
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.isBool())
            throwMismatch("bool", value);
        return value.toBool();
    } else if constexpr (std::is_same_v<T, float>) {
        return decodeFloat(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeDouble(value);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(decodeInteger(value,
                                            static_cast<qint64>(std::numeric_limits<T>::min()),
                                            static_cast<qint64>(std::numeric_limits<T>::max())));
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!value.isString())
            throwMismatch("string", value);
        return value.toString();
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return decodeUuid(value);
    } else if constexpr (std::is_same_v<T, QJsonValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, QJsonObject>) {
        if (!value.isObject())
            throwMismatch("object", value);
        return value.toObject();
    } else if constexpr (std::is_same_v<T, QJsonArray>) {
        if (!value.isArray())
            throwMismatch("array", value);
        return value.toArray();
    } else if constexpr (std::is_same_v<T, QStringList>) {
        if (!value.isArray())
            throwMismatch("array", value);
        QStringList list;
        for (const QJsonValue &item : value.toArray())
            list.append(decodeJson<QString>(item));
        return list;
    } else if constexpr (IsVector<T>::value) {
        if (!value.isArray())
            throwMismatch("array", value);
        T list;
        const QJsonArray array = value.toArray();
        list.reserve(array.size());
        for (const QJsonValue &item : array)
            list.push_back(decodeJson<typename T::value_type>(item));
        return list;
    } else if constexpr (IsStringMap<T>::value) {
        if (!value.isObject())
            throwMismatch("object", value);
        T map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.emplace(it.key(), decodeJson<typename T::mapped_type>(it.value()));
        return map;
    } else if constexpr (std::is_enum_v<T>) {
        if (!value.isString())
            throwMismatch("string", value);
        if (auto decoded = fromRawValue<T>(value.toString()))
            return *decoded;
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("unknown raw value \"%1\"").arg(value.toString()));
    } else {
        return fromJson<T>(value);
    }
}

template <class T> QJsonValue encodeJson(const T &value)
{
    using namespace json_detail;
    if constexpr (std::is_same_v<T, bool>) {
        return QJsonValue(value);
    } else if constexpr (std::is_same_v<T, float>) {
        return encodeFloat(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return encodeDouble(value);
    } else if constexpr (std::is_integral_v<T>) {
        return QJsonValue(static_cast<qint64>(value));
    } else if constexpr (std::is_same_v<T, QString>) {
        return QJsonValue(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return QJsonValue(value.toString(QUuid::WithoutBraces).toUpper());
    } else if constexpr (std::is_same_v<T, QJsonValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, QJsonObject> || std::is_same_v<T, QJsonArray>) {
        return QJsonValue(value);
    } else if constexpr (std::is_same_v<T, QStringList>) {
        return QJsonValue(QJsonArray::fromStringList(value));
    } else if constexpr (IsVector<T>::value) {
        QJsonArray array;
        for (const auto &item : value)
            array.append(encodeJson(item));
        return array;
    } else if constexpr (IsStringMap<T>::value) {
        QJsonObject object;
        for (const auto &[key, item] : value)
            object.insert(key, encodeJson(item));
        return object;
    } else if constexpr (std::is_enum_v<T>) {
        return QJsonValue(rawValue(value));
    } else {
        return toJson(value);
    }
}

// Reads the fields of one JSON object under the rules above.
class JsonObjectReader {
public:
    // Throws JsonDecodeError when `value` is not an object.
    explicit JsonObjectReader(const QJsonValue &value);
    explicit JsonObjectReader(QJsonObject object);

    // Present and not null.
    bool has(QStringView key) const;
    QJsonValue raw(QStringView key) const { return m_object.value(key); }
    const QJsonObject &object() const { return m_object; }

    // Absent or null throws KeyNotFound; wrong kind throws.
    template <class T> T require(QStringView key) const
    {
        if (!has(key))
            throw JsonDecodeError(JsonDecodeError::KeyNotFound,
                                  QStringLiteral("key \"%1\" not found").arg(key));
        return decodeAt<T>(key);
    }

    // Absent or null gives nothing; wrong kind throws.
    template <class T> std::optional<T> optional(QStringView key) const
    {
        if (!has(key))
            return std::nullopt;
        return decodeAt<T>(key);
    }

    // Absent or null gives `fallback`; wrong kind throws.
    template <class T> T value(QStringView key, T fallback) const
    {
        if (!has(key))
            return fallback;
        return decodeAt<T>(key);
    }

    // Dates as seconds since 2001-01-01 00:00:00 UTC.
    QDateTime requireReferenceDate(QStringView key) const;
    std::optional<QDateTime> optionalReferenceDate(QStringView key) const;
    // Dates as ISO 8601 text, with or without fractional seconds.
    QDateTime requireIsoDate(QStringView key) const;
    std::optional<QDateTime> optionalIsoDate(QStringView key) const;

private:
    template <class T> T decodeAt(QStringView key) const
    {
        try {
            return decodeJson<T>(m_object.value(key));
        } catch (const JsonDecodeError &error) {
            throw JsonDecodeError(static_cast<JsonDecodeError::Kind>(error.code()),
                                  QStringLiteral("%1: %2").arg(key, error.detail()));
        }
    }

    QJsonObject m_object;
};

// Builds one JSON object under the rules above.
class JsonObjectWriter {
public:
    template <class T> JsonObjectWriter &set(QStringView key, const T &value)
    {
        if constexpr (json_detail::IsOptional<T>::value) {
            if (value)
                m_object.insert(key, encodeJson(*value));
        } else {
            m_object.insert(key, encodeJson(value));
        }
        return *this;
    }
    JsonObjectWriter &set(QStringView key, const char *value)
    {
        m_object.insert(key, QString::fromUtf8(value));
        return *this;
    }
    JsonObjectWriter &setReferenceDate(QStringView key, const QDateTime &date);
    JsonObjectWriter &setReferenceDate(QStringView key, const std::optional<QDateTime> &date);
    JsonObjectWriter &setIsoDate(QStringView key, const QDateTime &date,
                                 bool fractionalSeconds = false);
    JsonObjectWriter &setIsoDate(QStringView key, const std::optional<QDateTime> &date,
                                 bool fractionalSeconds = false);

    QJsonObject object() const { return m_object; }
    operator QJsonValue() const { return m_object; }

private:
    QJsonObject m_object;
};

enum class JsonFormat { Compact, Pretty };

// Keys are always sorted. Throws JsonDecodeError on malformed text.
QByteArray serializeJson(const QJsonValue &value, JsonFormat format = JsonFormat::Compact);
QJsonValue parseJson(const QByteArray &data);

// The text of each element of a top-level JSON array, exactly as it stands in `data` (without
// the white space around it), so that an element a reader cannot decode can be written back
// byte for byte. Nothing when `data` is not one well-formed array. With `keptInElements`, text
// that is malformed only in its UTF-8 still splits: such an element holds its bytes as they
// stand, and a reader of its own refuses it alone.
enum class MalformedUtf8 { refused, keptInElements };
std::optional<std::vector<QByteArray>>
splitJsonArrayElements(const QByteArray &data,
                       MalformedUtf8 malformedUtf8 = MalformedUtf8::refused);
// A compact array of `encoded` followed by the elements `verbatim`, taken as they stand.
QByteArray joinJsonArray(const QJsonArray &encoded, const std::vector<QByteArray> &verbatim);

template <class T> T decodeJsonData(const QByteArray &data)
{
    return decodeJson<T>(parseJson(data));
}

template <class T>
QByteArray encodeJsonData(const T &value, JsonFormat format = JsonFormat::Compact)
{
    return serializeJson(encodeJson(value), format);
}

} // namespace quenla
