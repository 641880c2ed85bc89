#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <string_view>
#include <vector>

namespace quenla {

// Writes JSON text straight to bytes, the same bytes that QJsonDocument writes for the same tree:
// its indentation, its string escapes and its number forms (integral values below 2^53 as
// integers, other numbers in the shorter of the plain and the exponent form of their shortest
// digits). Keys go out in the order they are given: the caller gives them sorted, as a
// QJsonObject would hold them. Records that are saved often (the project file with its
// timelines) write themselves through it instead of building a QJsonObject tree first: such a
// record X provides `void writeJson(JsonBytesWriter &, const X &)` beside its `toJson`.
class JsonBytesWriter {
public:
    explicit JsonBytesWriter(JsonFormat format, qsizetype expectedSize = 0);

    JsonBytesWriter &beginObject();
    JsonBytesWriter &endObject();
    JsonBytesWriter &beginArray();
    JsonBytesWriter &endArray();
    // The key of the next member; plain ASCII without characters to escape.
    JsonBytesWriter &key(std::string_view name);

    JsonBytesWriter &string(QStringView text);
    // Throws JsonEncodeError for NaN and the infinities, as the tree encoders do.
    JsonBytesWriter &number(double value);
    JsonBytesWriter &integer(qint64 value);
    JsonBytesWriter &boolean(bool value);
    // Upper-case hyphenated text.
    JsonBytesWriter &uuid(const QUuid &value);
    // Seconds since 2001-01-01 00:00:00 UTC.
    JsonBytesWriter &referenceDate(const QDateTime &date);

    // The text; a pretty document ends in a line break, as QJsonDocument's does.
    QByteArray finish();

private:
    void beforeValue();
    void openContainer(char bracket);
    void closeContainer(char bracket);
    void newLineAndIndent(int depth);
    void append(std::string_view text) { m_out.append(text.data(), qsizetype(text.size())); }

    JsonFormat m_format;
    QByteArray m_out;
    // One entry per open container: whether it holds a member yet.
    std::vector<bool> m_hasMembers;
    bool m_afterKey = false;
};

// An array of records that write themselves (`writeJson(JsonBytesWriter &, const T &)`).
template <class T> void writeJsonArray(JsonBytesWriter &writer, const std::vector<T> &items)
{
    writer.beginArray();
    for (const T &item : items)
        writeJson(writer, item);
    writer.endArray();
}

// `[part,part,…]` of texts each already one compact JSON value, between `before` and `after`:
// for files written whole that keep each entry's text from the last write. It is written from
// its pieces one after another, never joined in memory, so that a long file costs no copy of
// itself on every save.
class EncodedArray {
public:
    EncodedArray() = default;
    EncodedArray(std::vector<QByteArray> parts, std::string_view before = {},
                 std::string_view after = {});

    const std::vector<QByteArray> &parts() const { return m_parts; }
    // The text in order, as views into the parts: valid while this array is.
    std::vector<QByteArrayView> pieces() const;
    QByteArray joined() const;
    qsizetype size() const;

    // The same text. Parts that share their storage are the same without reading them, so a
    // save that kept every entry's text compares in a pass over the list.
    bool operator==(const EncodedArray &other) const;

private:
    QByteArray m_open;
    QByteArray m_close;
    std::vector<QByteArray> m_parts;
};

// The data forms of the tree coders (`toJson` into a QJsonValue, then its text; the text parsed
// into a QJsonValue, then `fromJson`), which the fast coders fall back on and are held to.
template <class T>
QByteArray encodeJsonTreeData(const T &value, JsonFormat format = JsonFormat::Compact)
{
    return serializeJson(encodeJson(value), format);
}

template <class T> T decodeJsonTreeData(const QByteArray &data)
{
    return decodeJson<T>(parseJson(data));
}

// The text of one number in QJsonDocument's form; `value` is finite.
void appendJsonNumber(QByteArray &out, double value);

} // namespace quenla
