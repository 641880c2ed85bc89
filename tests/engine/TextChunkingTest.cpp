#include "engine/SpeechEngineManager.h"

#include "foundation/Text.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

SpeechModelDescriptor model(const char *id)
{
    return *SpeechModelDescriptor::catalogEntry(QString::fromLatin1(id));
}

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
    EXPECT_EQ(SpeechEngineManager::normalizeFishPrompt(
                  QStringLiteral("Hello[laugh]there [sigh]  ok[pause]. [whisper]3 items")),
              QStringLiteral("Hello [laugh] there [sigh] ok [pause]. [whisper] 3 items"));
    EXPECT_EQ(SpeechEngineManager::normalizeFishPrompt(QStringLiteral("a[[b]]c")),
              QStringLiteral("a [[b]] c"));
    EXPECT_EQ(SpeechEngineManager::normalizeFishPrompt(QStringLiteral("   ")), QString());
    EXPECT_EQ(SpeechEngineManager::fishTagCount(QStringLiteral("[a] [b\nc] [] [d")), 2);
    EXPECT_EQ(
        SpeechEngineManager::sentenceSegments(QStringLiteral("Hi. e.g.this is it! Really?No. End")),
        (std::vector<QString>{"Hi.", "e.g.this is it!", "Really?No.", "End"}));
}

TEST(TextChunking, serverModelsCutByTheirLimits)
{
    const QString word300(300, u'x');
    const auto chatterbox =
        SpeechEngineManager::stabilizedBridgeChunks(word300, model("chatterbox"));
    ASSERT_EQ(chatterbox.size(), 2u);
    EXPECT_EQ(chatterbox[0].size(), 240);
    EXPECT_EQ(chatterbox[1].size(), 60);
    EXPECT_EQ(
        SpeechEngineManager::stabilizedBridgeChunks(word300, model("qwen3-voice-design")).size(),
        1u);

    QStringList sentences;
    for (int i = 0; i < 20; ++i)
        sentences << QStringLiteral("First sentence here.");
    EXPECT_EQ(SpeechEngineManager::stabilizedBridgeChunks(sentences.join(u' '), model("omnivoice"))
                  .size(),
              20u);
    EXPECT_EQ(
        SpeechEngineManager::stabilizedBridgeChunks(QStringLiteral("  hi  "), model("kokoro")),
        std::vector<QString>{QStringLiteral("  hi  ")});
    EXPECT_EQ(SpeechEngineManager::stabilizedBridgeChunks(QStringLiteral("  "), model("spark")),
              std::vector<QString>{QString()});
    EXPECT_EQ(
        SpeechEngineManager::stabilizedBridgeChunks(QStringLiteral("  "), model("fish-s2-pro")),
        std::vector<QString>{QString()});
    // Clusters, not code units: 240 flags fit the Chatterbox limit.
    QString flags;
    for (int i = 0; i < 240; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(SpeechEngineManager::stabilizedBridgeChunks(flags, model("chatterbox")).size(), 1u);
    // Text without spaces or Latin sentence ends is cut hard at the limit.
    const auto chinese =
        SpeechEngineManager::stabilizedBridgeChunks(QString(500, QChar(0x4E2D)), model("spark"));
    ASSERT_EQ(chinese.size(), 3u);
    EXPECT_EQ(chinese[2].size(), 20);
}

TEST(TextChunking, fishThresholdsWordsAndSeparators)
{
    const auto thirty = SpeechEngineManager::stabilizedFishChunks(words(30));
    ASSERT_EQ(thirty.size(), 2u);
    EXPECT_EQ(SpeechEngineManager::fishWordCount(thirty[0]), 24);
    EXPECT_EQ(SpeechEngineManager::fishWordCount(thirty[1]), 6);

    const QString comma = words(3) + u',' + u' ' + words(22);
    const auto byComma = SpeechEngineManager::stabilizedFishChunks(comma);
    ASSERT_EQ(byComma.size(), 2u);
    EXPECT_EQ(byComma[0], words(3) + u',');

    EXPECT_EQ(SpeechEngineManager::stabilizedFishChunks(QString(220, u'a')).size(), 1u);
    EXPECT_EQ(SpeechEngineManager::stabilizedFishChunks(QString(221, u'a')).size(), 2u);

    QString tags = QStringLiteral("[a] [b] [c] [d] [e] [f] ") + QString(156, u'x');
    ASSERT_EQ(graphemeCount(tags), 180);
    const auto tagChunks = SpeechEngineManager::stabilizedFishChunks(tags);
    ASSERT_EQ(tagChunks.size(), 2u);
    EXPECT_EQ(tagChunks[0], QStringLiteral("[a] [b] [c] [d] [e] [f]"));
    EXPECT_EQ(tagChunks[1], QString(156, u'x'));

    const QString dense =
        QStringLiteral("[a] ") + words(20) + QStringLiteral(" [b] last [c]. ") + words(5, "next");
    const auto denseChunks = SpeechEngineManager::stabilizedFishChunks(dense);
    ASSERT_EQ(denseChunks.size(), 3u);
    EXPECT_EQ(denseChunks[0], QStringLiteral("[a] ") + words(18));
    EXPECT_EQ(denseChunks[2], words(5, "next"));
    EXPECT_EQ(
        SpeechEngineManager::fishWordCount(SpeechEngineManager::normalizeFishPrompt("one[x]two")),
        2);
}
