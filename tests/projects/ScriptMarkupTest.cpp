#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"

#include "foundation/Uuid.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <random>

using namespace quenla;
using MarkupRun = ScriptDocument::Run;

namespace {

const QString kUpper = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const QString kLower = kUpper.toLower();
const QUuid kId = *parseUuid(kUpper);

QString pill(const QString &id)
{
    return QStringLiteral("<<speaker:") + id + QStringLiteral(">>");
}

std::vector<MarkupRun> runs(const QString &markup)
{
    return ScriptMarkupCodec::decode(markup).runs;
}

std::string describe(const std::vector<MarkupRun> &list)
{
    std::string out;
    for (const MarkupRun &run : list) {
        if (const auto *t = run.asText())
            out += "text(" + t->text.toStdString() + ") ";
        else if (const auto *p = run.asSpeakerPill())
            out += "pill(" + uuidText(p->speakerID).toStdString() + ") ";
        else if (const auto *g = run.asExpressionTag())
            out += "tag(" + g->name.toStdString() + ") ";
        else if (const auto *h = run.asPronunciationHint())
            out += "hint(" + h->display.toStdString() + "|" + h->phonetic.toStdString() + ") ";
    }
    return out;
}

TEST(ScriptMarkupCodec, decodesTheTokenTable)
{
    struct Row {
        QString markup;
        std::vector<MarkupRun> expected;
    };
    const QString a39(39, u'a');
    const QString a40(40, u'a');
    const std::vector<Row> rows = {
        {"", {}},
        {"Hello, world.\n(not a hint) [1.5]",
         {MarkupRun::text("Hello, world.\n(not a hint) [1.5]")}},
        {pill(kLower) + "Hi", {MarkupRun::speakerPill(kId), MarkupRun::text("Hi")}},
        {pill(kUpper), {MarkupRun::speakerPill(kId)}},
        {"<<Speaker:" + kUpper + ">>Hi", {MarkupRun::text("<<Speaker:" + kUpper + ">>Hi")}},
        {"<<speaker:{" + kUpper + "}>>", {MarkupRun::text("<<speaker:{" + kUpper + "}>>")}},
        {"<<speaker:" + kUpper, {MarkupRun::text("<<speaker:" + kUpper)}},
        {"<<speaker: " + kUpper + ">>", {MarkupRun::text("<<speaker: " + kUpper + ">>")}},
        {"[ soft laugh ]", {MarkupRun::expressionTag(" soft laugh ")}},
        {"[]", {MarkupRun::text("[]")}},
        {"[a.b]", {MarkupRun::text("[a.b]")}},
        {"[laugh", {MarkupRun::text("[laugh")}},
        {"[lau\ngh]", {MarkupRun::text("[lau\ngh]")}},
        {"[lau\tgh]", {MarkupRun::text("[lau\tgh]")}},
        {"[" + a40 + "]", {MarkupRun::text("[" + a40 + "]")}},
        {"[" + a39 + "]", {MarkupRun::expressionTag(a39)}},
        {"[snake_case-2 \u0663]", {MarkupRun::expressionTag("snake_case-2 \u0663")}},
        {"[[laugh]", {MarkupRun::text("["), MarkupRun::expressionTag("laugh")}},
        {"[cafe\u0301]", {MarkupRun::expressionTag("cafe\u0301")}},
        {"[\u0301x]", {MarkupRun::text("[\u0301x]")}},
        // The closing bracket with a mark on it is not a closer; the next one is, and the name
        // then holds a bracket.
        {"[a]\u0301]", {MarkupRun::text("[a]\u0301]")}},
        // 39 characters that are 78 code units still fit.
        {"[" + QString("e\u0301").repeated(39) + "]",
         {MarkupRun::expressionTag(QString("e\u0301").repeated(39))}},
        {"[" + QString("e\u0301").repeated(40) + "]",
         {MarkupRun::text("[" + QString("e\u0301").repeated(40) + "]")}},
        {"(( tomato | tuh )) ",
         {MarkupRun::pronunciationHint("tomato", "tuh"), MarkupRun::text(" ")}},
        {"((a|b|c))", {MarkupRun::pronunciationHint("a", "b|c")}},
        {"((a\n|b))", {MarkupRun::pronunciationHint("a\n", "b")}},
        {"((\ta\u00A0|\u3000b))", {MarkupRun::pronunciationHint("a", "b")}},
        {"((tomato))", {MarkupRun::text("((tomato))")}},
        {"(( |x))", {MarkupRun::text("(( |x))")}},
        {"((a|b)", {MarkupRun::text("((a|b)")}},
        {"(((a|b)))", {MarkupRun::pronunciationHint("(a", "b"), MarkupRun::text(")")}},
        {"x ((a|b)) y",
         {MarkupRun::text("x "), MarkupRun::pronunciationHint("a", "b"), MarkupRun::text(" y")}},
        {"(\u0301(a|b))", {MarkupRun::text("(\u0301(a|b))")}},
        // The first closer decides: the hint ends at the first "))".
        {"((a))|b))", {MarkupRun::text("((a))|b))")}},
        {"Host: " + pill(kUpper) + "[sigh] ((GIF|jif))\r\n",
         {MarkupRun::text("Host: "), MarkupRun::speakerPill(kId), MarkupRun::expressionTag("sigh"),
          MarkupRun::text(" "), MarkupRun::pronunciationHint("GIF", "jif"),
          MarkupRun::text("\r\n")}},
    };
    for (const Row &row : rows) {
        const std::vector<MarkupRun> decoded = runs(row.markup);
        EXPECT_EQ(decoded, row.expected)
            << row.markup.toStdString() << "\n  got " << describe(decoded);
    }
}

TEST(ScriptMarkupCodec, encodesWithoutEscaping)
{
    ScriptDocument document;
    EXPECT_EQ(ScriptMarkupCodec::encode(document), "");
    document.runs = {MarkupRun::text("[looks like a tag]"), MarkupRun::speakerPill(kId),
                     MarkupRun::expressionTag(" soft "), MarkupRun::pronunciationHint("a|b", "c"),
                     MarkupRun::text("\r\n")};
    EXPECT_EQ(ScriptMarkupCodec::encode(document),
              "[looks like a tag]" + pill(kUpper) + "[ soft ]((a|b|c))\r\n");
    EXPECT_EQ(ScriptMarkupCodec::encode(ScriptMarkupCodec::decode(pill(kLower) + "Hi")),
              pill(kUpper) + "Hi");

    // A phonetic part that ends in ")" is kept apart from the closer by a blank, which reading
    // trims again; written right against it, the ")" would move out of the hint on every save.
    const ScriptDocument hint = ScriptMarkupCodec::decode("((a|(b) ))");
    ASSERT_EQ(hint.runs, (std::vector<MarkupRun>{MarkupRun::pronunciationHint("a", "(b)")}));
    EXPECT_EQ(ScriptMarkupCodec::encode(hint), "((a|(b) ))");
    EXPECT_EQ(ScriptMarkupCodec::decode(ScriptMarkupCodec::encode(hint)), hint);
}

// A blank trimmed from a hint part must not join what follows it to the "|" or the "((" before
// it (a combining mark), or what precedes it to the "|" after it (a prepended mark): the written
// hint would split elsewhere on the next read, and the text shown and spoken change on every open.
TEST(ScriptMarkupCodec, writingADecodedBodyIsAFixedPoint)
{
    struct Row {
        QString markup;
        std::vector<MarkupRun> expected;
    };
    const std::vector<Row> rows = {
        {"((x| \u05C7| a))", {MarkupRun::pronunciationHint("x", " \u05C7| a")}},
        {"Say ((caf\u00E9| \u0301| ka-fay)) now",
         {MarkupRun::text("Say "), MarkupRun::pronunciationHint("caf\u00E9", " \u0301| ka-fay"),
          MarkupRun::text(" now")}},
        // Only the blank next to the mark stays; the ones before it go.
        {"((x|\t \u0301y))", {MarkupRun::pronunciationHint("x", " \u0301y")}},
        // After a tab a mark stands alone, so the tab is a character of its own.
        {"((x|\t\u0301y))", {MarkupRun::pronunciationHint("x", "\t\u0301y")}},
        {"((\t\u0301x|y))", {MarkupRun::pronunciationHint("\t\u0301x", "y")}},
        {"((x\u0600\t|y))", {MarkupRun::pronunciationHint("x\u0600\t", "y")}},
        {"((x\u0600 \t|y))", {MarkupRun::pronunciationHint("x\u0600 ", "y")}},
        // A zero-width joiner and a spacing mark join the character before them too.
        {"((x| \u200Dy))", {MarkupRun::pronunciationHint("x", " \u200Dy")}},
        {"((x| \u093Ey))", {MarkupRun::pronunciationHint("x", " \u093Ey")}},
        // Blanks next to ordinary characters still go.
        {"(( x |\u00A0y\t))", {MarkupRun::pronunciationHint("x", "y")}},
    };
    for (const Row &row : rows) {
        const ScriptDocument document = ScriptMarkupCodec::decode(row.markup);
        EXPECT_EQ(document.runs, row.expected)
            << row.markup.toStdString() << "\n  got " << describe(document.runs);
        const QString written = ScriptMarkupCodec::encode(document);
        EXPECT_EQ(ScriptMarkupCodec::decode(written), document)
            << row.markup.toStdString() << "\n  read back " << describe(runs(written));
        EXPECT_EQ(ScriptMarkupCodec::encode(ScriptMarkupCodec::decode(written)), written)
            << row.markup.toStdString();
    }
}

TEST(ScriptMarkupCodec, speakerIDsInUseInFirstPillOrder)
{
    const QUuid other = QUuid::createUuid();
    const ScriptDocument document = ScriptMarkupCodec::decode(
        pill(uuidText(other)) + "a" + pill(kLower) + "b" + pill(uuidText(other)) + pill(kUpper));
    EXPECT_EQ(document.speakerIDsInUse(), (std::vector<QUuid>{other, kId}));
    EXPECT_TRUE(ScriptMarkupCodec::decode("no pills").speakerIDsInUse().empty());
}

// What round trips may change: ids come out upper-case and blanks around hint parts go.
QString comparable(QString markup)
{
    return markup.remove(u' ').toUpper();
}

TEST(ScriptMarkupCodec, randomStringsRoundTrip)
{
    const std::vector<QString> alphabet = {"a", " ",      "\n",     "[",          "]",
                                           "(", ")",      "|",      "<",          ">",
                                           ":", "\u00E9", "\u0301", pill(kUpper), pill(kLower)};
    std::mt19937 random(20261217);
    // Delimiters come more often than the rest, so that hints form often enough to be tested.
    std::discrete_distribution<size_t> pick({3, 1, 1, 2, 2, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1});
    std::uniform_int_distribution<int> length(0, 40);
    int tags = 0, hints = 0, pills = 0;
    for (int i = 0; i < 2000; ++i) {
        QString markup;
        for (int n = length(random); n > 0; --n)
            markup += alphabet[pick(random)];
        const ScriptDocument document = ScriptMarkupCodec::decode(markup);
        const QString encoded = ScriptMarkupCodec::encode(document);
        ASSERT_EQ(comparable(encoded), comparable(markup)) << markup.toStdString();
        ASSERT_LE(encoded.size(), markup.size());
        ASSERT_EQ(ScriptMarkupCodec::decode(encoded), document) << markup.toStdString();
        // The one-pass segmenter reads the markup as the decoder and the segmenter do together.
        ASSERT_EQ(ScriptSegmenter::segmentMarkup(markup, kId),
                  ScriptSegmenter::segment(document, kId))
            << markup.toStdString();
        bool previousWasText = false;
        for (const MarkupRun &run : document.runs) {
            const auto *text = run.asText();
            if (text) {
                ASSERT_FALSE(text->text.isEmpty() || previousWasText) << markup.toStdString();
            }
            previousWasText = text != nullptr;
            tags += run.asExpressionTag() != nullptr;
            hints += run.asPronunciationHint() != nullptr;
            pills += run.asSpeakerPill() != nullptr;
        }
    }
    // The alphabet must really make tokens, or the properties above say little.
    EXPECT_GT(tags, 40) << tags << " " << hints << " " << pills;
    EXPECT_GT(hints, 20);
    EXPECT_GT(pills, 300);
}

TEST(ScriptMarkupCodec, manyOpenersWithoutClosersDecodeAsText)
{
    // Every opener fails; each must not search the whole rest again.
    const QString markup = QString("[((<<speaker:").repeated(20000) + "|";
    const ScriptDocument document = ScriptMarkupCodec::decode(markup);
    ASSERT_EQ(document.runs.size(), 1u);
    EXPECT_EQ(document.runs[0], MarkupRun::text(markup));
}

using ScriptSegmenter::Segment;

TEST(ScriptSegmenter, cutsAtPills)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QString pa = pill(uuidText(a));
    const QString pb = pill(uuidText(b));
    struct Row {
        QString markup;
        std::vector<std::tuple<int, std::optional<QUuid>, QString, QString>> expected;
    };
    const std::vector<Row> rows = {
        {"", {}},
        {" \n ", {}},
        {pa + pb, {}},
        {"Just text", {{0, std::nullopt, "Just text", "Just text"}}},
        {"Intro " + pa + " Hi", {{0, std::nullopt, "Intro", "Intro"}, {1, a, "Hi", "Hi"}}},
        {pa + pb + "Hi", {{0, b, "Hi", "Hi"}}},
        {pa + "One" + pa + "Two", {{0, a, "One", "One"}, {1, a, "Two", "Two"}}},
        {pa + " \n" + pb + "Two", {{0, b, "Two", "Two"}}},
        {pa + "I like ((tomato|tuh-may-toh))s", {{0, a, "I like tomatos", "I like tuh-may-tohs"}}},
        {pa + "\n [sigh] \n", {{0, a, "[sigh]", "[sigh]"}}},
        {pa + "\n line one\n\nline two \u2029",
         {{0, a, "line one\n\nline two", "line one\n\nline two"}}},
        // The editor stores LF only; CR LF stays in the text, so it must normalise on the way in.
        {"a\r\nb", {{0, std::nullopt, "a\r\nb", "a\r\nb"}}},
        {"a\nb", {{0, std::nullopt, "a\nb", "a\nb"}}},
    };
    for (const Row &row : rows) {
        const auto segments = ScriptSegmenter::segment(ScriptMarkupCodec::decode(row.markup), kId);
        ASSERT_EQ(segments.size(), row.expected.size()) << row.markup.toStdString();
        for (size_t i = 0; i < segments.size(); ++i) {
            const auto &[ordinal, speaker, text, spoken] = row.expected[i];
            const Segment expected{ScriptSegmenter::stableSegmentID(kId, ordinal), speaker, text,
                                   spoken};
            EXPECT_EQ(segments[i], expected) << row.markup.toStdString() << " #" << i;
        }
    }
}

TEST(ScriptSegmenter, stableIds)
{
    const auto script = parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    struct Row {
        std::optional<QUuid> script;
        qsizetype ordinal;
        const char *id;
    };
    const Row rows[] = {
        {std::nullopt, 0, "B9A555E4-0DC4-54FA-9637-E9185490A70C"},
        {std::nullopt, 1, "B4A77F72-3464-5124-86B6-FADF7524939D"},
        {std::nullopt, 10, "1028DC8C-E11C-5364-A91B-43A14B6CEB85"},
        {script, 0, "BBBBA1CC-F641-5F47-87D6-215760170478"},
        {script, 1, "25BEADEA-34FE-540B-8951-EB9AE3B77A82"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(uuidText(ScriptSegmenter::stableSegmentID(row.script, row.ordinal)), row.id);
    // Names of every length a script's ordinals give, across the 55 bytes where the digest takes
    // a second block, against Qt's SHA-256.
    for (const qsizetype ordinal : {qsizetype(7), qsizetype(1234567890), qsizetype(12345678901),
                                    qsizetype(123456789012), qsizetype(1234567890123456789)}) {
        QByteArray digest = QCryptographicHash::hash(
            (uuidText(*script) + QStringLiteral(":segment:%1").arg(ordinal)).toLatin1(),
            QCryptographicHash::Sha256);
        digest[6] = char(0x50 | (uchar(digest[6]) & 0x0F));
        digest[8] = char(0x80 | (uchar(digest[8]) & 0x3F));
        EXPECT_EQ(ScriptSegmenter::stableSegmentID(script, ordinal),
                  QUuid::fromRfc4122(digest.left(16)))
            << ordinal;
    }
}

TEST(ScriptSegmenter, idsFollowThePlaceNotTheText)
{
    const QUuid a = QUuid::createUuid();
    const QString pa = pill(uuidText(a));
    const auto before =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(pa + "One" + pa + "Two"), kId);
    const auto edited =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode(pa + "One!" + pa + "Two"), kId);
    const auto grown =
        ScriptSegmenter::segment(ScriptMarkupCodec::decode("Intro" + pa + "One" + pa + "Two"), kId);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(edited[0].id, before[0].id);
    EXPECT_EQ(grown[2].id, ScriptSegmenter::stableSegmentID(kId, 2));
    EXPECT_EQ(grown[2].text, "Two");
    EXPECT_EQ(ScriptSegmenter::segment(ScriptMarkupCodec::decode("x"), std::nullopt)[0].id,
              ScriptSegmenter::stableSegmentID(std::nullopt, 0));
}

} // namespace
