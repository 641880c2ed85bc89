/*
 * Checks the text half of the import on strings alone: cleaning, splitting into chunks, the
 * preview and the statistics. Cleaning is tested twice, once with a table of chosen cases and once
 * against a slower model made of regular expressions. The chunk tests build paragraphs of known
 * length and compare the lengths that come out, so most expected values can be added up by hand,
 * with two characters for each blank line between joined parts. Lengths are counted in graphemes,
 * as the service's limits are.
 */
#include "documents/DocumentImportService.h"

#include "DocumentTestFiles.h"
#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

using namespace quenla;
using Service = DocumentImportService;

namespace {

std::vector<int> lengthsOf(const std::vector<Service::TextChunk> &chunks)
{
    std::vector<int> lengths;
    for (const auto &chunk : chunks)
        lengths.push_back(int(graphemeCount(chunk.text)));
    return lengths;
}

// Gives each paragraph its own letter and puts a blank line between them. For {300, 300, 300} the
// text is 300 + 2 + 300 + 2 + 300 = 904 characters long.
QString paragraphs(std::initializer_list<int> lengths)
{
    QStringList parts;
    char letter = 'a';
    for (int length : lengths)
        parts << test::sentenceText(length, letter++);
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace

TEST(DocumentTextCleaning, repairsWhatExtractionLeavesBehind)
{
    struct Case {
        // UTF-16 literals hold control characters and letters outside ASCII directly. fromUtf16
        // reads up to the terminating zero, so a case cannot contain U+0000.
        const char16_t *input;
        const char16_t *expected;
    };
    // Two cases show the order of the rules. In the "crlf" one, the paired ends become a kept
    // blank line, while the lone carriage return becomes a single line feed and then a space. In
    // the last one, the control character keeps the two line feeds apart, so each turns into a
    // space, and both spaces remain once it is removed.
    const Case cases[] = {
        {u"exam-\nple", u"example"},
        {u"first line\nsecond line", u"first line second line"},
        {u"one\n\n\n\ntwo", u"one\n\ntwo"},
        {u"a\t\tb   c", u"a b c"},
        {u"form\ffeed\x01gone", u"formfeedgone"},
        {u"crlf\r\n\r\nends\rhere", u"crlf\n\nends here"},
        {u"  \n padded \n  ", u"padded"},
        // A line of only spaces does not separate paragraphs: both of its line feeds join.
        {u"above\n   \nbelow", u"above below"},
        // Hyphens between non-letters stay.
        {u"1-\n2", u"1- 2"},
        {u"\u00e9t\u00e9-\n\u00e9t\u00e9", u"\u00e9t\u00e9\u00e9t\u00e9"},
        {u"\u00e9-\r\n\U0001D49C", u"\u00e9\U0001D49C"},
        // A carriage return alone ends a line too.
        {u"exam-\rple", u"example"},
        // A hyphen before a blank line ends a paragraph, not a word.
        {u"re-\n\nturn", u"re-\n\nturn"},
        {u"a \t\n\t b", u"a b"},
        // Control characters go last: the spaces that stood around one stay.
        {u"a \x01 b", u"a  b"},
        {u"x\n\x0b\ny", u"x  y"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Service::cleanText(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.input).toStdString();
    }
}

// The cleaning rules as regular expressions, one replacement after another, against random
// texts of the characters the rules treat apart: every interplay of two rules shows here.
TEST(DocumentTextCleaning, agreesWithTheRulesAsRegularExpressions)
{
    // The Unicode option makes [[:alpha:]] match letters such as é; without it the model would
    // join hyphenated words in ASCII only.
    const auto pattern = [](const char *text) {
        return QRegularExpression(QString::fromUtf8(text),
                                  QRegularExpression::UseUnicodePropertiesOption);
    };
    // The letters are matched by lookaround and so are not part of the match: the replacement
    // removes just the hyphen and the line feed.
    const QRegularExpression hyphenatedBreak = pattern("(?<=[[:alpha:]])-\\n(?=[[:alpha:]])");
    const QRegularExpression loneLineFeed = pattern("(?<!\\n)\\n(?!\\n)");
    const QRegularExpression spaces = pattern("[ \\t]+");
    const QRegularExpression lineFeeds = pattern("\\n{3,}");
    // The gaps in the ranges spare tab, line feed and carriage return, which the other rules deal
    // with.
    const QRegularExpression controls = pattern("[\\x00-\\x08\\x0B\\x0C\\x0E-\\x1F]");
    // With so few characters, texts of at most 16 often contain the sequences on which two rules
    // meet.
    const char16_t alphabet[] = {u'a',  u'\u00e9', u'1',  u'-', u'\n',
                                 u'\r', u' ',      u'\t', 0x01, 0x0B};
    // The fixed seed makes a failing text come up again on the next run with the same standard
    // library.
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::uniform_int_distribution<int> length(0, 16);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        // The length is drawn once per text, in the loop's first clause; zero gives the empty
        // string, which is tested too.
        for (int n = length(random); n > 0; --n)
            text += QChar(alphabet[pick(random)]);
        QString expected = text;
        // Pairs go first: if lone carriage returns were replaced before them, "\r\n" would become
        // two line feeds and thus a paragraph break.
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        expected.replace(u'\r', u'\n');
        // Has to come before lone line feeds turn into spaces, as no hyphen would stand before a
        // line feed after that.
        expected.replace(hyphenatedBreak, QString());
        expected.replace(loneLineFeed, QStringLiteral(" "));
        expected.replace(spaces, QStringLiteral(" "));
        expected.replace(lineFeeds, QStringLiteral("\n\n"));
        expected.replace(controls, QString());
        ASSERT_EQ(Service::cleanText(text), trimmedWhitespaceAndNewlines(expected))
            << QString(text).replace(u'\n', u'|').toStdString();
    }
}

TEST(DocumentChunking, joinsParagraphsUpToTheMaximumAndMergesShortOnes)
{
    const Service service(400, 1000);
    struct Case {
        const char *name;
        QString text;
        std::vector<int> expected;
    };
    // The blank line counts towards the limit: 499 + 2 + 499 is exactly 1000 and fits, while 600 +
    // 2 + 500 = 1102 and 960 + 2 + 50 = 1012 do not. The 50 and the first 300 in the last case are
    // below the minimum, yet stay alone because a merge may not pass the maximum.
    const Case cases[] = {
        {"three of 300 in one chunk", paragraphs({300, 300, 300}), {904}},
        {"600 and 500 stay apart", paragraphs({600, 500}), {600, 500}},
        {"exactly 1000 is not split", paragraphs({1000}), {1000}},
        {"two of 499 join into 1000", paragraphs({499, 499}), {1000}},
        {"a short last chunk stays short", paragraphs({960, 50}), {960, 50}},
        {"a short chunk too big to join stays", paragraphs({300, 800}), {300, 800}},
    };
    for (const Case &c : cases) {
        const auto chunks = service.createChunks({{1, c.text}});
        EXPECT_EQ(lengthsOf(chunks), c.expected) << c.name;
    }
}

TEST(DocumentChunking, splitsLongParagraphsBySentencesThenWords)
{
    const Service service(400, 1000);
    // 100 characters, then a paragraph of eight 400-character sentences.
    QStringList sentences;
    // Full stops become exclamation marks, so the split has to know more than one kind of sentence
    // end. Eight sentences and the seven spaces between them make 8 * 400 + 7 = 3207 characters,
    // more than three times the maximum.
    for (int i = 0; i < 8; ++i)
        sentences << test::sentenceText(400, char('b' + i)).replace(u'.', u'!') + u' ';
    QString longParagraph = sentences.join(QString()).trimmed();
    const QString text = test::sentenceText(100) + QStringLiteral("\n\n") + longParagraph;
    const auto chunks = service.createChunks({{4, text}});
    ASSERT_GE(chunks.size(), 2u) << ::testing::PrintToString(lengthsOf(chunks));
    // The 100-character chunk is merged with the first sentence chunk.
    EXPECT_TRUE(chunks[0].text.startsWith(test::sentenceText(100) + QStringLiteral("\n\n")))
        << ::testing::PrintToString(lengthsOf(chunks));
    for (const auto &chunk : chunks) {
        EXPECT_LE(graphemeCount(chunk.text), 1000);
        EXPECT_EQ(chunk.pageNumber, 4);
        EXPECT_TRUE(chunk.isSelected);
    }
    // No text is lost or reordered.
    QString rejoined;
    for (const auto &chunk : chunks)
        rejoined += chunk.text;
    // Blanks are left out on both sides, because the spaces and breaks at the edges of chunks may
    // change while the other characters may not.
    rejoined.remove(u' ').remove(u'\n');
    EXPECT_EQ(rejoined, QString(text).remove(u' ').remove(u'\n'));

    // A string without spaces or sentence ends is never cut.
    const QString address(1500, u'x');
    EXPECT_EQ(lengthsOf(service.createChunks({{1, address}})), std::vector<int>{1500});
    // Words of a sentence longer than the maximum fill chunks up to it.
    const auto words = service.splitByWords(test::sentenceText(2500), 1);
    for (const auto &chunk : words)
        EXPECT_LE(graphemeCount(chunk.text), 1000);
    // 2500 characters cannot fit into two chunks of 1000, and a fourth would mean that chunks were
    // closed too early.
    EXPECT_EQ(words.size(), 3u);
}

TEST(DocumentChunking, countsGraphemesNotCodeUnits)
{
    const Service service(4, 10);
    // Each thumbs-up with a skin tone is four UTF-16 code units and one character.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString five = thumbs.repeated(5);
    const auto chunks = service.createChunks({{1, five + QStringLiteral("\n\n") + five}});
    // 5 + 2 + 5 > 10 characters: two chunks, although each is 20 code units.
    EXPECT_EQ(lengthsOf(chunks), (std::vector<int>{5, 5}));
}

TEST(DocumentChunking, mergesAcrossPagesKeepingTheFirstPageNumber)
{
    const Service service(400, 1000);
    const auto chunks =
        service.createChunks({{2, test::sentenceText(100)}, {3, test::sentenceText(200)}});
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].pageNumber, 2);
    // 100 + 2 + 200: the blank line is also put between texts from different pages.
    EXPECT_EQ(graphemeCount(chunks[0].text), 302);
}

TEST(DocumentChunking, stopsWhenCancelled)
{
    const Service service;
    CancellationToken token;
    // Cancelled before the call, so the token has to be looked at even for a single short page.
    token.cancel();
    EXPECT_THROW(service.createChunks({{1, QStringLiteral("text")}}, token), CancellationError);
}

TEST(DocumentPreview, cutsAtSixThousandCharactersWithTheMark)
{
    // Each chunk is a run of one letter, which shows in the preview exactly how much of it was
    // taken.
    const auto chunksOf = [](std::initializer_list<int> lengths) {
        std::vector<Service::TextChunk> chunks;
        char letter = 'a';
        for (int length : lengths) {
            Service::TextChunk chunk;
            chunk.text = QString(length, QChar(letter++));
            chunks.push_back(chunk);
        }
        return chunks;
    };
    // Two chunks and two breaks use 2500 + 2 + 2500 + 2 = 5004 characters, which leaves 996 for
    // the third. The mark is added on top of the 6000.
    const auto cut = Service::makePreviewText(chunksOf({2500, 2500, 2500}));
    EXPECT_TRUE(cut.isTruncated);
    EXPECT_EQ(cut.text, QString(2500, u'a') + QStringLiteral("\n\n") + QString(2500, u'b') +
                            QStringLiteral("\n\n") + QString(996, u'c') +
                            QStringLiteral("\n\n\u2026"));

    // 2998 + 2 + 3000 fills the limit exactly, and that does not count as a cut.
    const auto exact = Service::makePreviewText(chunksOf({2998, 3000}));
    EXPECT_FALSE(exact.isTruncated);
    EXPECT_EQ(graphemeCount(exact.text), 6000);

    // The limit is reached before the third chunk, so none of it appears, nor a break for it: the
    // mark follows the second chunk directly.
    const auto full = Service::makePreviewText(chunksOf({2998, 3000, 5}));
    EXPECT_TRUE(full.isTruncated);
    EXPECT_TRUE(full.text.endsWith(QString(3000, u'b') + QStringLiteral("\n\n\u2026")));

    EXPECT_EQ(Service::makePreviewText({}).text, QString());
}

TEST(DocumentStatistics, countsJoinedCharactersAndWhitespaceSeparatedWords)
{
    Service::PageStatistics stats;
    stats.add(QString(10, u'x'));
    stats.add(QString(20, u'y'));
    // 10 + 20 and two characters for the break between the pages.
    EXPECT_EQ(stats.totalCharacters, 32);

    Service::PageStatistics words;
    // U+2003 is an em space and separates words like a tab or a line feed; blanks at the ends do
    // not make empty words.
    words.add(QStringLiteral("  one\ttwo\n three \u2003"));
    EXPECT_EQ(words.wordCount, 3);
}
