/*
 * Checks how text is cut into chunks that each speech model can take in one go. Plain literals fix
 * the rules one at a time: tag spacing, sentence ends, size limits and the preferred places to
 * cut. The last test then runs long generated texts through three models and checks properties of
 * the result instead of exact strings. Sizes are mostly counted in grapheme clusters, so a flag or
 * an accented letter counts once however many code units it takes.
 */
#include "engine/SpeechTextChunking.h"

#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace quenla;

namespace {

// The catalog lookup is dereferenced unchecked, so the id must be one that the catalog holds.
SpeechModelDescriptor model(const char *id)
{
    return *SpeechModelDescriptor::catalogEntry(QString::fromLatin1(id));
}

// Single spaces join the words, so the length is easy to work out: 30 words of four letters give
// 30 * 4 + 29 = 149 characters.
QString words(int count, const QString &word = QStringLiteral("word"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << word;
    return list.join(u' ');
}

} // namespace

TEST(TextChunking, fishPromptRulesFromTheTable)
{
    // A tag gets one space on each side, except that none goes between a tag and the full stop
    // after it. The double space after "[sigh]" shrinks to one.
    EXPECT_EQ(SpeechTextChunking::normalizeFishPrompt(
                  QStringLiteral("Hello[laugh]there [sigh]  ok[pause]. [whisper]3 items")),
              QStringLiteral("Hello [laugh] there [sigh] ok [pause]. [whisper] 3 items"));
    // Nested brackets count as one tag and are spaced from the outside only.
    EXPECT_EQ(SpeechTextChunking::normalizeFishPrompt(QStringLiteral("a[[b]]c")),
              QStringLiteral("a [[b]] c"));
    EXPECT_EQ(SpeechTextChunking::normalizeFishPrompt(QStringLiteral("   ")), QString());
    EXPECT_EQ(SpeechTextChunking::fishTagCount(QStringLiteral("[a] [b\nc] [] [d")), 2);
    // A sentence ends only where whitespace follows the mark, so "e.g.this" and "Really?No." stay
    // whole. The rest without an end mark is still a segment.
    EXPECT_EQ(
        SpeechTextChunking::sentenceSegments(QStringLiteral("Hi. e.g.this is it! Really?No. End")),
        (std::vector<QString>{"Hi.", "e.g.this is it!", "Really?No.", "End"}));
}

TEST(TextChunking, serverModelsCutByTheirLimits)
{
    const QString word300(300, u'x');
    const auto chatterbox =
        SpeechTextChunking::stabilizedBridgeChunks(word300, model("chatterbox"));
    ASSERT_EQ(chatterbox.size(), 2u);
    EXPECT_EQ(chatterbox[0].size(), 240);
    EXPECT_EQ(chatterbox[1].size(), 60);
    // The same 300 characters fit this model's limit, so the limit depends on the descriptor.
    EXPECT_EQ(
        SpeechTextChunking::stabilizedBridgeChunks(word300, model("qwen3-voice-design")).size(),
        1u);

    QStringList sentences;
    for (int i = 0; i < 20; ++i)
        sentences << QStringLiteral("First sentence here.");
    // The 20 sentences come to 20 * 20 + 19 = 419 characters. They are not packed together up to
    // the limit; each becomes a chunk.
    EXPECT_EQ(
        SpeechTextChunking::stabilizedBridgeChunks(sentences.join(u' '), model("omnivoice")).size(),
        20u);
    // Text that needs no cut keeps its outer spaces here, while blank text gives one empty chunk
    // rather than an empty list.
    EXPECT_EQ(SpeechTextChunking::stabilizedBridgeChunks(QStringLiteral("  hi  "), model("kokoro")),
              std::vector<QString>{QStringLiteral("  hi  ")});
    EXPECT_EQ(SpeechTextChunking::stabilizedBridgeChunks(QStringLiteral("  "), model("spark")),
              std::vector<QString>{QString()});
    EXPECT_EQ(
        SpeechTextChunking::stabilizedBridgeChunks(QStringLiteral("  "), model("fish-s2-pro")),
        std::vector<QString>{QString()});
    // Clusters, not code units: 240 flags fit the Chatterbox limit.
    QString flags;
    for (int i = 0; i < 240; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(SpeechTextChunking::stabilizedBridgeChunks(flags, model("chatterbox")).size(), 1u);
    // Text without spaces or Latin sentence ends is cut hard at the limit.
    const auto chinese =
        SpeechTextChunking::stabilizedBridgeChunks(QString(500, QChar(0x4E2D)), model("spark"));
    ASSERT_EQ(chinese.size(), 3u);
    // The last chunk takes what the first two leave: 500 - 2 * 240 = 20.
    EXPECT_EQ(chinese[2].size(), 20);
}

TEST(TextChunking, fishThresholdsWordsAndSeparators)
{
    // At 149 characters this is far below the character limit tested further down, so it is the
    // word count that forces the cut after 24.
    const auto thirty = SpeechTextChunking::stabilizedFishChunks(words(30));
    ASSERT_EQ(thirty.size(), 2u);
    EXPECT_EQ(SpeechTextChunking::fishWordCount(thirty[0]), 24);
    EXPECT_EQ(SpeechTextChunking::fishWordCount(thirty[1]), 6);

    // 25 words are one too many. The cut goes to the comma after word 3, though a space much later
    // would fill the chunk better.
    const QString comma = words(3) + u',' + u' ' + words(22);
    const auto byComma = SpeechTextChunking::stabilizedFishChunks(comma);
    ASSERT_EQ(byComma.size(), 2u);
    EXPECT_EQ(byComma[0], words(3) + u',');

    EXPECT_EQ(SpeechTextChunking::stabilizedFishChunks(QString(220, u'a')).size(), 1u);
    EXPECT_EQ(SpeechTextChunking::stabilizedFishChunks(QString(221, u'a')).size(), 2u);

    // Six tags of four characters each, spaces included, plus 156 make 180. That is under the 220
    // allowed to plain text, yet the tagged text is cut, and the space at the cut is dropped.
    QString tags = QStringLiteral("[a] [b] [c] [d] [e] [f] ") + QString(156, u'x');
    ASSERT_EQ(graphemeCount(tags), 180);
    const auto tagChunks = SpeechTextChunking::stabilizedFishChunks(tags);
    ASSERT_EQ(tagChunks.size(), 2u);
    EXPECT_EQ(tagChunks[0], QStringLiteral("[a] [b] [c] [d] [e] [f]"));
    EXPECT_EQ(tagChunks[1], QString(156, u'x'));

    const QString dense =
        QStringLiteral("[a] ") + words(20) + QStringLiteral(" [b] last [c]. ") + words(5, "next");
    const auto denseChunks = SpeechTextChunking::stabilizedFishChunks(dense);
    ASSERT_EQ(denseChunks.size(), 3u);
    // With tags this dense the first chunk stops at 18 words instead of 24.
    EXPECT_EQ(denseChunks[0], QStringLiteral("[a] ") + words(18));
    EXPECT_EQ(denseChunks[2], words(5, "next"));
    EXPECT_EQ(
        SpeechTextChunking::fishWordCount(SpeechTextChunking::normalizeFishPrompt("one[x]two")), 2);
}

// Long texts are cut on one table of clusters; every chunk must still be a whole run of the text,
// within its limit, with nothing lost or doubled at the cuts, whatever the clusters are made of.
TEST(TextChunking, longMixedTextsAreCutWithoutLosingOrSplittingClusters)
{
    const QStringList pieces = {
        QStringLiteral("plain words"),
        QStringLiteral("caf\u00E9 e\u0301t\u00E9"),
        QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"),
        QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"),
        QStringLiteral("\U0001F44D\U0001F3FD"),
        QStringLiteral("\u4ECA\u65E5\u306F\u3002\u6211\u4EEC"),
        QStringLiteral("[laugh] yes"),
        QStringLiteral("wait, no;"),
        QStringLiteral("end."),
        QStringLiteral("\uD55C\uAD6D\uC5B4"),
    };
    struct Case {
        const char *model;
        qsizetype limit;
    };
    const Case cases[] = {{"chatterbox", 240}, {"omnivoice", 360}, {"fish-s2-pro", 220}};
    // Whitespace at a cut belongs to no chunk, so joined chunks can only be compared with the text
    // once spaces and line breaks are gone from both.
    auto withoutSpaces = [](QString text) {
        text.remove(u' ');
        text.remove(u'\n');
        return text;
    };
    for (int seed = 1; seed <= 3; ++seed) {
        QString text;
        for (int i = 0; i < 400; ++i) {
            // Every other stretch of 60 pieces holds no sentence end, so long runs are cut too.
            const QString &piece = pieces[(i * 7 + seed * 3 + i / 5) % pieces.size()];
            text += (i / 60) % 2 == 1 && piece.endsWith(u'.') ? pieces.front() : piece;
            text += (i + seed) % 11 == 0 ? u'\n' : u' ';
        }
        const std::vector<qsizetype> bounds = graphemeBoundaries(text);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.model) + " seed " + std::to_string(seed));
            const std::vector<QString> chunks =
                SpeechTextChunking::stabilizedBridgeChunks(text, model(c.model));
            ASSERT_GT(chunks.size(), 10u);
            QString joined;
            qsizetype searchFrom = 0;
            for (const QString &chunk : chunks) {
                EXPECT_LE(graphemeCount(chunk), c.limit);
                // Chunks are looked up verbatim, each behind the one before. A repeated phrase
                // therefore cannot match an earlier place, and overlapping chunks fail.
                const qsizetype at = text.indexOf(chunk, searchFrom);
                ASSERT_GE(at, 0) << qPrintable(chunk);
                EXPECT_TRUE(std::binary_search(bounds.begin(), bounds.end(), at));
                EXPECT_TRUE(std::binary_search(bounds.begin(), bounds.end(), at + chunk.size()));
                searchFrom = at + chunk.size();
                joined += chunk;
            }
            // The search above would skip over text missing between two chunks; this comparison
            // catches it.
            EXPECT_EQ(withoutSpaces(joined), withoutSpaces(text));
        }
    }
}
