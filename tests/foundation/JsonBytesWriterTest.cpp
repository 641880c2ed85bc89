/*
 * Compares two ways of producing JSON: bytes emitted directly by JsonBytesWriter, and a QJson tree
 * handed to the serializer. RandomDocument drives both from one random sequence, passing each
 * value to the writer and returning the same value as a tree node, so a difference in the output
 * comes from the encoders and not from the input. The fixed tests cover edge-case doubles, refusal
 * of non-finite numbers, and ids and dates. Calls to the writer must follow document order: begin,
 * then for an object each key before its value, then end, and finish() last.
 */
#include "foundation/Json.h"
#include "foundation/JsonBytesWriter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

using namespace quenla;

namespace {

// Builds the same random document twice: as a QJsonValue tree and through the writer.
class RandomDocument {
public:
    // The seed alone determines the draws, so the seed printed by a failed assertion is enough to
    // rebuild that document.
    explicit RandomDocument(quint64 seed)
        : m_random(seed)
    {
    }

    QJsonValue write(JsonBytesWriter &writer, int depth = 0)
    {
        // From depth 4 on only the four scalar kinds can be drawn, which bounds the recursion: a
        // container at depth 3 may still have children, but those are scalars.
        const int kind = depth >= 4 ? int(m_random() % 4) : int(m_random() % 6);
        switch (kind) {
        case 0: {
            const double value = number();
            writer.number(value);
            return QJsonValue(value);
        }
        case 1: {
            const QString text = string();
            writer.string(text);
            return QJsonValue(text);
        }
        case 2: {
            const bool value = m_random() % 2;
            writer.boolean(value);
            return QJsonValue(value);
        }
        case 3: {
            // The remainder runs from 0 to 2000000, so the value lies between -1000000 and
            // 1000000, both included.
            const auto value = qint64(m_random() % 2000001) - 1000000;
            writer.integer(value);
            return QJsonValue(value);
        }
        case 4: {
            QJsonArray array;
            writer.beginArray();
            const int count = int(m_random() % 4);
            for (int i = 0; i < count; ++i)
                array.append(write(writer, depth + 1));
            writer.endArray();
            return array;
        }
        default: {
            // Keys go out sorted, as a QJsonObject keeps them.
            std::map<std::string, int> keys;
            // This is an upper limit: emplace() ignores a key drawn twice, so three draws may
            // leave two members. The writer thus gets no duplicate key, which QJsonObject would
            // silently merge.
            const int count = int(m_random() % 4);
            for (int i = 0; i < count; ++i)
                keys.emplace(key(), 0);
            QJsonObject object;
            writer.beginObject();
            for (const auto &entry : keys) {
                // The key goes out before the recursive write() below emits its value; swapping
                // the two would break the pairing in the byte output while the tree stayed
                // correct.
                writer.key(entry.first);
                object.insert(QString::fromStdString(entry.first), write(writer, depth + 1));
            }
            writer.endObject();
            return object;
        }
        }
    }

    double number()
    {
        switch (m_random() % 5) {
        case 0: {
            const quint64 bits = m_random();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            // Random bits can form a NaN or an infinity, which the writer refuses with an
            // exception, so those are replaced by an ordinary number.
            return std::isfinite(value) ? value : 0.5;
        }
        case 1:
            // The random shift of 0 to 63 bits spreads the integers over many magnitudes instead
            // of leaving nearly all of them close to the 64-bit limit.
            return double(qint64(m_random() >> (m_random() % 64))) * (m_random() % 2 ? 1 : -1);
        case 2:
            // Shifting by 11 leaves 53 bits, as many as a double holds exactly; the exponent then
            // ranges from -70 to 69.
            return std::ldexp(double(m_random() >> 11), int(m_random() % 140) - 70);
        case 3:
            // Gives decimal fractions with few digits, for example 12345 / 10^3 = 12.345.
            return double(m_random() % 100000) / std::pow(10.0, int(m_random() % 12));
        default:
            return double(m_random() % 1000) * std::pow(10.0, int(m_random() % 40) - 20);
        }
    }

    QString string()
    {
        // ASCII with the escaped characters, two- and three-byte characters, pairs and lone
        // surrogates.
        static const char16_t kUnits[] = {
            u'a', u'Z', u' ', u'"',  u'\\', u'/',   0x01,   0x08,   0x09,   0x0A,   0x0C,  0x0D,
            0x1F, 0x7F, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
        QString text;
        // Zero to eleven units, so the empty string occurs too. Units are drawn independently:
        // 0xD83D followed by 0xDE00 makes a valid pair, while either one elsewhere stays a lone
        // surrogate.
        const int length = int(m_random() % 12);
        for (int i = 0; i < length; ++i)
            text.append(QChar(kUnits[m_random() % std::size(kUnits)]));
        return text;
    }

    std::string key()
    {
        std::string text;
        // At least one character, so a key is never empty. The characters are plain ASCII, for
        // which the byte order of std::string and the order of QString agree.
        const int length = 1 + int(m_random() % 6);
        for (int i = 0; i < length; ++i)
            text.push_back("aBcDzZ09_"[m_random() % 9]);
        return text;
    }

private:
    std::mt19937_64 m_random;
};

TEST(JsonBytesWriter, writesWhatTheTreeWritesInBothForms)
{
    for (quint64 seed = 1; seed <= 3000; ++seed) {
        for (const JsonFormat format : {JsonFormat::Compact, JsonFormat::Pretty}) {
            // Recreated for each format, so that the generator starts over and both formats are
            // checked on the same document.
            RandomDocument document(seed);
            JsonBytesWriter writer(format);
            // The top level is an object or an array, as in a stored file.
            writer.beginArray();
            QJsonArray tree;
            // The second call carries on with the same generator, so the array gets two different
            // documents and the separator between siblings is exercised even at the top level.
            tree.append(document.write(writer));
            tree.append(document.write(writer));
            writer.endArray();
            ASSERT_EQ(writer.finish(), serializeJson(tree, format)) << "seed " << seed;
        }
    }
}

TEST(JsonBytesWriter, numbersInTheTreesForm)
{
    // Covers both zeros, whole numbers around 2^53 = 9007199254740992, where doubles stop holding
    // every integer, magnitudes that may call for an exponent, and the extremes down to the
    // smallest subnormal, 5e-324.
    const double rows[] = {0.0,
                           -0.0,
                           1,
                           -1,
                           0.1,
                           0.7,
                           3.25,
                           1e15,
                           1e16,
                           9007199254740992.0,
                           9007199254740994.0,
                           -9007199254740992.0,
                           12345678901234567.0,
                           1e21,
                           1e-4,
                           0.00012345,
                           1.5e-7,
                           800000000.123,
                           5e-324,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min()};
    for (const double value : rows) {
        QByteArray ours;
        appendJsonNumber(ours, value);
        EXPECT_EQ(ours, serializeJson(QJsonValue(value))) << value;
    }
}

TEST(JsonBytesWriter, refusesWhatTheTreeEncodersRefuse)
{
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        JsonBytesWriter writer(JsonFormat::Compact);
        writer.beginArray();
        // The error has to come from the call that passes the value, not from finish(), which is
        // not reached here.
        EXPECT_THROW(writer.number(value), JsonEncodeError);
    }
}

TEST(JsonBytesWriter, uuidsAndDatesAsTheTreeWritesThem)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    // The 123 milliseconds put the instant off a whole second, so both encoders must also treat
    // the fraction alike.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    JsonBytesWriter writer(JsonFormat::Compact);
    // The writer is given "at" before "id", whereas the tree is filled the other way round.
    // QJsonObject sorts its keys, so only the sorted order on the writer's side can match.
    writer.beginObject().key("at").referenceDate(date).key("id").uuid(id).endObject();
    EXPECT_EQ(writer.finish(),
              encodeJsonTreeData(
                  JsonObjectWriter().set(u"id", id).setReferenceDate(u"at", date).object()));
}

} // namespace
