/*
 * Checks the text helpers against two kinds of truth: tables of hand-picked strings with known
 * answers, and ICU's character break iterator run over the same text. The hand-written cases fix
 * the contract for clusters, trimming, blankness and word counts, including empty strings. The two
 * ICU comparisons cover random mixtures and single characters beside chosen neighbours, where a
 * shortcut around ICU could go wrong. Offsets and boundaries are in UTF-16 units, the units of
 * QString, while counts are in clusters.
 */
#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>

#include <memory>
#include <random>

using namespace quenla;

namespace {

TEST(Graphemes, countsWhatAReaderSees)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    // Units and clusters differ widely here: the family emoji is four surrogate pairs and three
    // joiners, 11 units but one cluster, and CR LF is two units but one cluster.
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
    // Clusters start at units 0, 1, 5, 6 and 10, and the text ends at 11: thumb and skin tone take
    // four units, as do the two halves of the flag. Cluster 2 therefore starts at 1 + 4 = 5.
    const QString text = QString::fromUtf8("a👍🏽b🇩🇪c");
    EXPECT_EQ(graphemePrefix(text, 2), QString::fromUtf8("a👍🏽"));
    EXPECT_EQ(graphemeMid(text, 1, 3), QString::fromUtf8("👍🏽b🇩🇪"));
    EXPECT_EQ(graphemeSuffix(text, 2), QString::fromUtf8("🇩🇪c"));
    // A count past the end gives the whole text.
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(graphemeOffset(text, 2), 5);
    EXPECT_EQ(graphemes(text).size(), 5u);
    // Empty text still has the boundary 0, so the cluster count is the number of boundaries minus
    // one.
    EXPECT_EQ(graphemeBoundaries(QString()), std::vector<qsizetype>{0});
}

// Most characters are measured without ICU; mixed with every kind of character that joins a
// cluster (marks, joiners, pictographs, flags, Hangul, prepended and spacing marks, CR LF) and
// with Greek, Cyrillic, Armenian and Hebrew letters and marks, the
// boundaries must still be the ones ICU finds over the whole text.
TEST(Graphemes, findTheBoundariesICUFindsInMixedText)
{
    const char32_t alphabet[] = {
        u'a',   u' ',    u'\n',   u'\r',   0x0B,    0xAD,   0xE9,   0xA9,   0x0301, 0x200D, 0x200C,
        0xFE0F, 0x1F44D, 0x1F3FD, 0x1F1E9, 0x1F1EA, 0x0600, 0x0903, 0x0915, 0x094D, 0x1100, 0x1161,
        0xAC00, 0x2019,  0x2026,  0x2028,  0x203C,  0x3042, 0x03B1, 0x0436, 0x0483, 0x0531, 0x0591};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> reference(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 14);
    for (int round = 0; round < 4000; ++round) {
        std::u32string code;
        for (int n = length(random); n > 0; --n)
            code += alphabet[pick(random)];
        const QString text = QString::fromStdU32String(code);
        // Aliases the QString's buffer instead of copying it, and the iterator reads through this
        // object, so both must outlive the walk below.
        const icu::UnicodeString unicode(false, reinterpret_cast<const UChar *>(text.utf16()),
                                         int32_t(text.size()));
        reference->setText(unicode);
        std::vector<qsizetype> expected;
        for (int32_t at = reference->first(); at != icu::BreakIterator::DONE;
             at = reference->next())
            expected.push_back(at);
        ASSERT_EQ(graphemeBoundaries(text), expected) << text.toStdString();
        ASSERT_EQ(graphemeCount(text), qsizetype(expected.size()) - 1) << text.toStdString();
    }
}

// Every character of the Basic Multilingual Plane beside the kinds of neighbour a cluster
// rule could join it to (a letter on either side, itself, a line feed): counted as ICU counts.
TEST(Graphemes, countEveryBasicCharacterBesideItsNeighboursAsICUDoes)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> reference(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const auto icuCount = [&](const QString &text) {
        const icu::UnicodeString unicode(false, reinterpret_cast<const UChar *>(text.utf16()),
                                         int32_t(text.size()));
        reference->setText(unicode);
        qsizetype count = 0;
        // setText leaves the iterator at 0, so each further boundary closes one cluster.
        for (int32_t at = reference->next(); at != icu::BreakIterator::DONE; at = reference->next())
            ++count;
        return count;
    };
    // The counter is wider than 16 bits because a char16_t would wrap at 0xFFFF and the loop would
    // never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const QChar ch{char16_t(c)};
        for (const QString &text :
             {QString(u'a') + ch, ch + QString(u'a'), QString(2, ch), ch + QString(u'\n')}) {
            ASSERT_EQ(graphemeCount(text), icuCount(text)) << "U+" << std::hex << unsigned(c);
        }
    }
}

TEST(Whitespace, trimmingSetsAndNilIfBlank)
{
    // U+2028 is a line break and not plain whitespace, so it stops the narrower trim at the end
    // and shields the space and line feed before it.
    const QString padded = QString::fromUtf8("\u00a0\t hi there \n\u2028");
    EXPECT_EQ(trimmedWhitespaceAndNewlines(padded), QStringLiteral("hi there"));
    EXPECT_EQ(trimmedWhitespace(padded), QString::fromUtf8("hi there \n\u2028"));
    EXPECT_EQ(nilIfBlank(QStringLiteral(" \n\t")), std::nullopt);
    // Text that isn't blank comes back untrimmed.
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
