/*
 * Fixes the rules for moving typed values in and out of JSON objects. On the way in, text is
 * parsed, wrapped in a JsonObjectReader and asked for fields by type; a missing or unsuitable
 * value raises JsonDecodeError. On the way out, a JsonObjectWriter collects fields into an object
 * that serializeJson turns into bytes, and numbers JSON cannot express raise JsonEncodeError. A
 * small enumeration with its own text table shows how enumerations take part in both directions.
 */
#include "foundation/Json.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;

namespace quenla {
enum class Fruit { apple, pear };
// The single source for both directions: rawValue() goes from enumerator to text and
// fromRawValue() from text to enumerator, so a new enumerator needs a row here and a larger table
// size.
static const RawValueTable<Fruit, 2> kFruitValues{
    {{Fruit::apple, u"apple"}, {Fruit::pear, u"pear"}}};
QString rawValue(Fruit fruit)
{
    return rawValueIn(kFruitValues, fruit);
}
// The specialization must stand in a namespace enclosing the primary template, which is why Fruit
// and its helpers are outside the unnamed namespace.
template <> std::optional<Fruit> fromRawValue<Fruit>(const QString &raw)
{
    return lookupRawValue(kFruitValues, raw);
}
} // namespace quenla

namespace {

// toObject() gives an empty object when the text holds another kind of value, so a test literal
// that is not an object would look like one with no fields.
QJsonObject object(const char *text)
{
    return parseJson(QByteArray(text)).toObject();
}

TEST(JsonReader, absentAndNullAreAlike)
{
    const JsonObjectReader reader(object(R"({"a": null})"));
    EXPECT_FALSE(reader.has(u"a"));
    EXPECT_FALSE(reader.has(u"b"));
    EXPECT_EQ(reader.optional<QString>(u"a"), std::nullopt);
    // A null field takes the fallback just as a missing one does.
    EXPECT_EQ(reader.value<int>(u"a", 7), 7);
    EXPECT_THROW(reader.require<QString>(u"a"), JsonDecodeError);
    EXPECT_THROW(reader.require<QString>(u"b"), JsonDecodeError);
}

TEST(JsonReader, wrongKindFailsEvenWhenOptional)
{
    // Each field holds a neighbouring kind: a number for text, text for a number, 1 for a boolean,
    // an object for a list. Nothing is converted, and neither a fallback nor optional() hides the
    // mismatch.
    const JsonObjectReader reader(object(R"({"s": 5, "n": "5", "b": 1, "l": {}})"));
    EXPECT_THROW(reader.optional<QString>(u"s"), JsonDecodeError);
    EXPECT_THROW(reader.value<double>(u"n", 0), JsonDecodeError);
    EXPECT_THROW(reader.value<bool>(u"b", false), JsonDecodeError);
    EXPECT_THROW(reader.value<QStringList>(u"l", {}), JsonDecodeError);
}

TEST(JsonReader, integersAcceptIntegralNumbersOnly)
{
    struct Case {
        const char *json;
        bool ok;
        qint64 expected;
    };
    // What counts is the value, not its spelling: 50.0 passes as 50, while 50.5 has a fraction and
    // 1e300 is whole but far outside the range of int. Quoted digits are still text.
    const Case cases[] = {
        {R"({"v": 50})", true, 50},   {R"({"v": 50.0})", true, 50},  {R"({"v": -3})", true, -3},
        {R"({"v": 50.5})", false, 0}, {R"({"v": 1e300})", false, 0}, {R"({"v": "50"})", false, 0},
    };
    for (const Case &c : cases) {
        const JsonObjectReader reader(object(c.json));
        if (c.ok)
            EXPECT_EQ(reader.require<int>(u"v"), c.expected) << c.json;
        else
            EXPECT_THROW(reader.require<int>(u"v"), JsonDecodeError) << c.json;
    }
}

TEST(JsonReader, unknownEnumerationTextFailsAlsoInsideAList)
{
    EXPECT_EQ(JsonObjectReader(object(R"({"f": "pear"})")).require<Fruit>(u"f"), Fruit::pear);
    EXPECT_THROW(JsonObjectReader(object(R"({"f": "plum"})")).require<Fruit>(u"f"),
                 JsonDecodeError);
    const auto list =
        JsonObjectReader(object(R"({"f": ["apple", "pear"]})")).require<std::vector<Fruit>>(u"f");
    EXPECT_EQ(list, (std::vector<Fruit>{Fruit::apple, Fruit::pear}));
    EXPECT_EQ(serializeJson(encodeJson(list)), R"(["apple","pear"])");
    // One unknown element fails the whole list; it is neither skipped nor replaced.
    EXPECT_THROW(
        JsonObjectReader(object(R"({"f": ["apple", "plum"]})")).require<std::vector<Fruit>>(u"f"),
        JsonDecodeError);
}

TEST(JsonReader, mapsOfValues)
{
    const auto map = JsonObjectReader(object(R"({"m": {"x": 1, "y": 2}})"))
                         .require<std::map<QString, int>>(u"m");
    EXPECT_EQ(map.at(QStringLiteral("y")), 2);
    using IntMap = std::map<QString, int>;
    // The alias keeps the comma of std::map<QString, int> out of the macro call, where the
    // preprocessor would take it for an argument separator.
    EXPECT_THROW(JsonObjectReader(object(R"({"m": {"x": "1"}})")).require<IntMap>(u"m"),
                 JsonDecodeError);
}

TEST(JsonWriter, optionalFieldsAreLeftOutAndListsAlwaysWritten)
{
    JsonObjectWriter writer;
    // An empty optional drops its key, but an empty list and a null QString are real values and
    // appear as [] and "".
    writer.set(u"present", std::optional<QString>(QStringLiteral("x")))
        .set(u"absent", std::optional<QString>())
        .set(u"empty", QStringList{})
        .set(u"text", QString());
    EXPECT_EQ(serializeJson(writer.object()), R"({"empty":[],"present":"x","text":""})");
}

TEST(JsonWriter, floatsInShortestFormAndNonFiniteRefused)
{
    JsonObjectWriter writer;
    // 0.7f widened to double is about 0.69999999, so a float has to be written by its own shortest
    // form to come out as 0.7.
    writer.set(u"pacing", 0.7f).set(u"energy", 1.0f).set(u"d", 0.1);
    EXPECT_EQ(serializeJson(writer.object()), R"({"d":0.1,"energy":1,"pacing":0.7})");
    // The refusal comes from set() itself, before anything is serialized.
    EXPECT_THROW(JsonObjectWriter().set(u"x", std::numeric_limits<float>::quiet_NaN()),
                 JsonEncodeError);
    EXPECT_THROW(JsonObjectWriter().set(u"x", std::numeric_limits<double>::infinity()),
                 JsonEncodeError);
    // List elements are checked too: the valid 1.0 does not save a list that also holds a NaN.
    EXPECT_THROW(encodeJson(std::vector<double>{1.0, std::nan("")}), JsonEncodeError);
}

TEST(JsonWriter, keysAreSortedInBothForms)
{
    JsonObjectWriter writer;
    writer.set(u"b", 1).set(u"a", 2);
    EXPECT_EQ(serializeJson(writer.object()), R"({"a":2,"b":1})");
    const QByteArray pretty = serializeJson(writer.object(), JsonFormat::Pretty);
    // Compares positions only, so the test does not depend on the indentation of the pretty form.
    EXPECT_LT(pretty.indexOf("\"a\""), pretty.indexOf("\"b\""));
    EXPECT_TRUE(pretty.contains('\n'));
}

TEST(JsonDocument, malformedTextFails)
{
    EXPECT_THROW(parseJson("{\"a\": "), JsonDecodeError);
    // A bare scalar is accepted as a whole document.
    EXPECT_EQ(parseJson("42").toInt(), 42);
}

TEST(JsonDates, referenceAndIsoForms)
{
    JsonObjectWriter writer;
    // 978307200 is 2001-01-01T00:00:00Z in Unix seconds. One day later, the reference form counts
    // from that moment and gives 86400, while the ISO form gives the calendar date.
    writer.setReferenceDate(u"r",
                            QDateTime::fromSecsSinceEpoch(978307200 + 86400, QTimeZone::utc()));
    writer.setIsoDate(u"i", QDateTime::fromSecsSinceEpoch(978307200 + 86400, QTimeZone::utc()));
    EXPECT_EQ(serializeJson(writer.object()), R"({"i":"2001-01-02T00:00:00Z","r":86400})");
    const JsonObjectReader reader(writer.object());
    // Both encodings must decode to the same instant.
    EXPECT_EQ(reader.requireReferenceDate(u"r"), reader.requireIsoDate(u"i"));
    EXPECT_THROW(JsonObjectReader(object(R"({"i": "yesterday"})")).requireIsoDate(u"i"),
                 JsonDecodeError);
}

} // namespace
