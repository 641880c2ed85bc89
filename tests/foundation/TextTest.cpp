#include "foundation/Text.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

TEST(Graphemes, countsWhatAReaderSees)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("Hello"), 5},
        {QString::fromUtf8("👍🏽"), 1},
        {QString::fromUtf8("🇩🇪"), 1},
        {QString::fromUtf8("e\u0301"), 1},
        {QString::fromUtf8("👨‍👩‍👧‍👦"), 1},
        {QString::fromUtf8("👍🏽 ok"), 4},
        {QStringLiteral("a\r\nb"), 3},
        {QString::fromUtf8("日本語"), 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
}

TEST(Graphemes, cutsNeverSplitACluster)
{
    const QString text = QString::fromUtf8("a👍🏽b🇩🇪c");
    EXPECT_EQ(graphemePrefix(text, 2), QString::fromUtf8("a👍🏽"));
    EXPECT_EQ(graphemeMid(text, 1, 3), QString::fromUtf8("👍🏽b🇩🇪"));
    EXPECT_EQ(graphemeSuffix(text, 2), QString::fromUtf8("🇩🇪c"));
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(graphemeOffset(text, 2), 5);
    EXPECT_EQ(graphemes(text).size(), 5u);
    EXPECT_EQ(graphemeBoundaries(QString()), std::vector<qsizetype>{0});
}

TEST(Whitespace, trimmingSetsAndNilIfBlank)
{
    const QString padded = QString::fromUtf8("\u00a0\t hi there \n\u2028");
    EXPECT_EQ(trimmedWhitespaceAndNewlines(padded), QStringLiteral("hi there"));
    EXPECT_EQ(trimmedWhitespace(padded), QString::fromUtf8("hi there \n\u2028"));
    EXPECT_EQ(nilIfBlank(QStringLiteral(" \n\t")), std::nullopt);
    EXPECT_EQ(nilIfBlank(QStringLiteral(" x ")), QStringLiteral(" x "));
    EXPECT_TRUE(isBlank(QString::fromUtf8("\u3000")));
}

} // namespace

TEST(Words, countsRunsBetweenWhitespaceAndLineBreaks)
{
    struct Case {
        QString text;
        qsizetype words;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral(" \t\r\n "), 0},
        {QStringLiteral("Hello world"), 2},
        {QStringLiteral("  one\t\ttwo\n\nthree  "), 3},
        {QStringLiteral("a\r\nb"), 2},
        {QString::fromUtf8("👍🏽 ok"), 2},
        {QString::fromUtf8("one\u2028two\u0085three\u00a0four"), 4},
        {QString::fromUtf8("日本語"), 1},
        // A space carrying a combining mark is still a separator: its first scalar is a space.
        {QString::fromUtf8("a \u0301b"), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wordCount(c.text), c.words) << c.text.toStdString();
}
