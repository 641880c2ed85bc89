// Every built-in Kokoro voice, on the shipped engine, speaks every sentence it is given: a long
// English passage and a sentence whose sustained vowel once looked like the neural model's error
// tone all come back whole, with nothing skipped.

#include "engine/KokoroTTSService.h"
#include "engine/kokoro/MLXKokoroBackend.h"

#include "engine/EngineTestSupport.h"

#include <QFile>
#include <QMutex>

#include <gtest/gtest.h>

#include <map>

using namespace quenla;

namespace {

constexpr size_t kSentenceGap = 1200;
// The first letters of the voice ids: the language of each voice.
const std::vector<char> kLanguages = {'a', 'b', 'e', 'f', 'h', 'i', 'j', 'p', 'z'};

QString passage()
{
    QFile file(
        QStringLiteral(QUENLA_TEST_SOURCE_DIR "/fixtures/engine/alice-down-the-rabbit-hole.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The service's log lines that say a sentence was left out, gathered while it lives.
class SkippedSentenceLog {
public:
    SkippedSentenceLog()
    {
        gathered().clear();
        previous() = qInstallMessageHandler(&record);
    }
    ~SkippedSentenceLog() { qInstallMessageHandler(previous()); }

    QStringList lines() const
    {
        QMutexLocker locker(&mutex());
        return gathered();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QStringLiteral("Skipping sentence")) ||
            message.contains(QStringLiteral("could not be spoken"))) {
            QMutexLocker locker(&mutex());
            gathered() << message;
        }
        if (previous())
            previous()(type, context, message);
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList &gathered()
    {
        static QStringList lines;
        return lines;
    }
};

// The voice ids of the service's table, by the language letter they start with.
std::map<QChar, QStringList> voicesByLanguage()
{
    std::map<QChar, QStringList> voices;
    for (const KokoroVoiceDefinition &voice : KokoroTTSService::voiceDefinitions())
        voices[voice.id.at(0)] << voice.id;
    return voices;
}

class EveryVoice : public testing::TestWithParam<char> {};

} // namespace

TEST(KokoroEverySentence, coversAllFiftyThreeVoicesAndASixtySentencePassage)
{
    qsizetype voices = 0;
    std::vector<char> letters;
    for (const auto &[letter, ids] : voicesByLanguage()) {
        voices += ids.size();
        letters.push_back(letter.toLatin1());
    }
    EXPECT_EQ(voices, 53);
    EXPECT_EQ(letters, kLanguages);
    const qsizetype sentences = KokoroTTSService::splitIntoSentences(passage()).size();
    EXPECT_GE(sentences, 55);
    EXPECT_LE(sentences, 80);
}

// One language's voices per test, so that the languages run side by side as separate programs.
TEST_P(EveryVoice, speaksEverySentenceOfThePassageAndOfTheNovaLine)
{
    const QStringList ids = voicesByLanguage()[QChar::fromLatin1(GetParam())];
    ASSERT_FALSE(ids.isEmpty());
    const QStringList texts = {QStringLiteral("And the person on the other end said what?"),
                               passage()};
    ASSERT_FALSE(texts.last().isEmpty());

    auto backend = std::make_shared<MLXKokoroBackend>();
    ASSERT_FALSE(backend->canEmitErrorTone());
    KokoroTTSService service(backend);
    test::awaitTask(service.loadModel());
    SkippedSentenceLog log;

    for (const QString &id : ids) {
        Voice voice;
        voice.id = id;
        for (const QString &text : texts) {
            const QStringList sentences = KokoroTTSService::splitIntoSentences(text);
            size_t alone = 0;
            for (const QString &sentence : sentences)
                alone += test::awaitTask(backend->generate(sentence, id, 1.0f)).size();
            const size_t gaps = kSentenceGap * static_cast<size_t>(sentences.size() - 1);
            const KokoroSpeech joined =
                test::awaitTask(service.generate(text, voice, 1.0f, VoiceSettings::defaults()));
            EXPECT_EQ(joined.omittedSentences, std::vector<OmittedSentence>()) << id.toStdString();
            EXPECT_GE(static_cast<double>(joined.samples.size()),
                      0.99 * static_cast<double>(alone + gaps))
                << id.toStdString() << " lost speech of " << sentences.size()
                << " sentences: " << joined.samples.size() << " samples joined, " << alone
                << " spoken alone";
        }
    }
    EXPECT_EQ(log.lines(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(KokoroEverySentence, EveryVoice, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<char> &info) {
                             return std::string(1, info.param);
                         });
