/*
 * Drives the Kokoro backend twice over: with its default engine, which has to produce audible 24
 * kHz speech, and with a scripted engine that delivers chunks of set sizes after set delays. Two
 * helpers turn the asynchronous generation into a plain call, one giving the samples and the other
 * the error text. A test fills in the fields of ScriptedProvider before it speaks, because they
 * are copied into the engine at its creation. Between these, the lookup of the weights file is
 * tested on files in a temporary directory. The last test starts a separate program and checks
 * that it ends.
 */
#include "engine/kokoro/EspeakKokoroEngine.h"
#include "engine/kokoro/KokoroTTSError.h"
#include "engine/kokoro/KokoroWeightsFileProvider.h"
#include "engine/kokoro/MLXKokoroBackend.h"

#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <future>
#include <cmath>
#include <map>
#include <thread>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// Waits for the whole generation at speed 1. A KokoroTTSError from it comes out of this call,
// which the tests of failures rely on.
std::vector<float> speak(MLXKokoroBackend &backend, const QString &text, const QString &voice)
{
    return test::awaitTask(backend.generate(text, voice, 1.0f));
}

// A scripted engine: each step waits, then delivers a chunk of that many samples, from a thread
// of its own, optionally followed by the end signal.
struct Step {
    // Counted from the chunk before, not from the start, so delays add up: 0, 400 and 400 ms
    // deliver at about 0, 400 and 800 ms.
    std::chrono::milliseconds delay;
    // Zero is allowed and still delivers a chunk, an empty one.
    size_t samples;
};

// Generation normally returns at once and the chunks follow from a detached thread, so the backend
// has to gather audio after the engine call is over. The two exceptions are a scripted throw and a
// future that holds the call back.
class ScriptedEngine : public KokoroInferenceEngine {
public:
    ScriptedEngine(std::vector<Step> steps, bool signalsEnd, bool throws,
                   std::shared_future<void> returns)
        : m_steps(std::move(steps))
        , m_signalsEnd(signalsEnd)
        , m_throws(throws)
        , m_returns(std::move(returns))
    {
    }
    // The same flag decides what the engine announces and whether it sends the end signal, so the
    // two cannot disagree.
    bool signalsEnd() const override { return m_signalsEnd; }
    void generateAudio(const QString &, const QString &, float, Handlers handlers) override
    {
        // Thrown on the calling thread before the delivery thread exists, so no chunk can come
        // before or after the error.
        if (m_throws)
            throw KokoroTTSError::generationFailed(QStringLiteral("engine broke"));
        // A default-made shared_future has no state and must not be waited on; it stands for a
        // call that returns immediately.
        if (m_returns.valid())
            m_returns.wait();
        // The thread is detached and can outlive the engine, so it captures copies of the steps,
        // the flag and the handlers and never touches this.
        std::thread([steps = m_steps, end = m_signalsEnd, handlers] {
            for (const Step &step : steps) {
                // The engine's pace is what the backend's silence timing is tested against.
                std::this_thread::sleep_for(step.delay);
                handlers.onChunk(std::vector<float>(step.samples, 0.25f));
            }
            // Without this signal the backend can only tell from its timings that the speech is
            // over.
            if (end)
                handlers.onEnd(nullptr);
        }).detach();
    }

private:
    std::vector<Step> m_steps;
    bool m_signalsEnd;
    bool m_throws;
    std::shared_future<void> m_returns;
};

// Each engine gets a copy of the settings when it is made. Changing a field later affects only
// engines created after that.
class ScriptedProvider : public KokoroEngineProvider {
public:
    std::vector<Step> steps;
    bool signalsEnd = true;
    bool throws = false;
    // When set, the engine call returns only once it is ready.
    std::shared_future<void> returns;
    // Only has to hold a value for the model to count as found; createEngine ignores the path, so
    // nothing needs to exist there.
    std::optional<QString> location = QStringLiteral("/scripted");
    // Mutable because createEngine is const, and atomic so that the count holds whichever thread
    // creates the engine.
    mutable std::atomic<int> created{0};

    std::optional<QString> locateModel() const override { return location; }
    std::unique_ptr<KokoroInferenceEngine> createEngine(const QString &) const override
    {
        ++created;
        return std::make_unique<ScriptedEngine>(steps, signalsEnd, throws, returns);
    }
    QStringList voiceNames() const override { return {QStringLiteral("af_bella")}; }
    QString missingModelMessage() const override { return QStringLiteral("missing"); }
    bool emitsErrorTone() const override { return true; }
};

// Short enough to keep the tests quick. The last value is the safety time-out, which the expected
// messages quote as 0.9 seconds. The scripted gaps keep clear of the other two: 50 and 100 ms lie
// below 150, and 400 ms lies above 300.
KokoroBackendTimings fastTimings()
{
    return {std::chrono::milliseconds(150), std::chrono::milliseconds(300),
            std::chrono::milliseconds(900)};
}

// Gives a marker text when generation succeeds, so a comparison with the expected message fails
// and shows why. Exceptions of other types pass through to the test.
QString generationFailure(MLXKokoroBackend &backend)
{
    try {
        speak(backend, QStringLiteral("text"), QStringLiteral("af_bella"));
    } catch (const KokoroTTSError &error) {
        return error.description();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(EspeakKokoroEngine, speaksHelloWorldAsRealSpeechAt24kHz)
{
    MLXKokoroBackend backend;
    ASSERT_TRUE(backend.isModelAvailable());
    const std::vector<float> samples =
        speak(backend, QStringLiteral("Hello world."), QStringLiteral("af_heart"));
    // At 24000 samples a second the bounds below allow 9600 to 96000 samples. They are wide
    // because only a plausible speaking time is wanted, not an exact one.
    const double seconds = samples.size() / 24000.0;
    // Rules out silence, which would pass the check of the length alone.
    EXPECT_GT(test::rms(samples), 0.01);
    EXPECT_GE(seconds, 0.4);
    EXPECT_LE(seconds, 4.0);
}

TEST(EspeakKokoroEngine, sameTextGivesTheSameAudioEveryTime)
{
    MLXKokoroBackend backend;
    const QString text = QStringLiteral("Testing the same sentence.");
    // Compared sample for sample below, so no state of the engine may carry over from one sentence
    // to the next.
    const std::vector<float> first = speak(backend, text, QStringLiteral("af_sky"));
    // Straight after in the same voice (kept selected), and after another voice (loaded anew).
    EXPECT_EQ(speak(backend, text, QStringLiteral("af_sky")), first);
    speak(backend, QStringLiteral("Something else in between."), QStringLiteral("am_onyx"));
    EXPECT_EQ(speak(backend, text, QStringLiteral("af_sky")), first);
}

// A cancelled generation ends the sentence being spoken at its next chunk instead of waiting for
// the rest of it, which a slow machine takes seconds over; a sentence started after the stop is
// spoken whole.
TEST(EspeakKokoroEngine, aStopEndsOnlyTheSentenceBeingSpoken)
{
    MLXKokoroBackend backend;
    QString sentence;
    for (int i = 0; i < 30; ++i)
        sentence += QStringLiteral("the keeper climbed the stairs and lit the lamp again, ");
    const std::vector<float> whole = speak(backend, sentence, QStringLiteral("af_heart"));
    // More than 30 s of speech, or 720000 samples. The tenth that the stopped call must stay under
    // is then still over 3 s, which leaves room for the chunk that is under way when the stop
    // comes.
    ASSERT_GT(whole.size(), size_t(24000 * 30));

    // A QCoro task starts running when it is created, so the sentence is already under way when
    // the stop is called; awaiting it first would leave nothing to stop.
    QCoro::Task<std::vector<float>> speaking =
        backend.generate(sentence, QStringLiteral("af_heart"), 1.0f);
    backend.stopSentencesInFlight();
    const std::vector<float> stopped = test::awaitTask(std::move(speaking));
    // A stopped sentence gives back the audio made so far and is not reported as an error.
    EXPECT_FALSE(stopped.empty());
    EXPECT_LT(stopped.size(), whole.size() / 10);

    EXPECT_EQ(speak(backend, sentence, QStringLiteral("af_heart")).size(), whole.size());
}

TEST(EspeakKokoroEngine, everyVoiceOfALanguageSoundsDifferent)
{
    MLXKokoroBackend backend;
    // Grouped because voices need to differ only from others of the same language.
    std::map<QString, std::vector<std::pair<QString, std::vector<float>>>> byLanguage;
    for (const EspeakVoice &voice : espeakVoices()) {
        byLanguage[voice.language].emplace_back(
            voice.name, speak(backend, QStringLiteral("One two three."), voice.name));
    }
    for (const auto &[language, voices] : byLanguage) {
        for (size_t a = 0; a < voices.size(); ++a) {
            EXPECT_GT(test::rms(voices[a].second), 0.01) << voices[a].first.toStdString();
            // Starting at a + 1 compares each pair once and no voice with itself: three voices
            // give 0-1, 0-2 and 1-2.
            for (size_t b = a + 1; b < voices.size(); ++b)
                EXPECT_NE(voices[a].second, voices[b].second)
                    << voices[a].first.toStdString() << " vs " << voices[b].first.toStdString();
        }
    }
}

TEST(EspeakKokoroEngine, voicesFollowTheLanguageLetterAndGender)
{
    // Keyed by the first letter of the voice name. The lookup below uses at(), which throws for a
    // letter not listed, so a voice in a new language fails here until its letter is added.
    const std::map<QChar, QString> languages = {{u'a', "en-us"}, {u'b', "en-gb"}, {u'e', "es"},
                                                {u'f', "fr-fr"}, {u'h', "hi"},    {u'i', "it"},
                                                {u'j', "ja"},    {u'p', "pt-br"}, {u'z', "cmn"}};
    ASSERT_EQ(espeakVoices().size(), 53u);
    for (const EspeakVoice &voice : espeakVoices()) {
        EXPECT_EQ(voice.language, languages.at(voice.name.at(0))) << voice.name.toStdString();
        // The second letter gives the gender: "pm_alex" has an m, so it is not female, and its p
        // makes it Brazilian Portuguese.
        EXPECT_EQ(voice.female, voice.name.at(1) == u'f') << voice.name.toStdString();
    }
    const auto alex = espeakVoice(QStringLiteral("pm_alex"));
    ASSERT_TRUE(alex);
    EXPECT_EQ(alex->language, QStringLiteral("pt-br"));
    EXPECT_FALSE(alex->female);
}

TEST(EspeakKokoroEngine, japaneseVoiceSpeaksJapaneseText)
{
    MLXKokoroBackend backend;
    const QString text = QStringLiteral("こんにちは、ありがとう。");
    const std::vector<float> japanese = speak(backend, text, QStringLiteral("jf_alpha"));
    const std::vector<float> english = speak(backend, text, QStringLiteral("af_alloy"));
    EXPECT_GT(test::rms(japanese), 0.01);
    // Half a second, 12000 samples.
    EXPECT_GT(japanese.size(), 24000 * 0.5);
    // Read as Japanese the kana are syllables; an English voice spells out unknown letters.
    EXPECT_NE(japanese.size(), english.size());
}

TEST(MLXKokoroBackend, mapsVoiceIdsExactlyWithBellaAsFallback)
{
    MLXKokoroBackend backend;
    // Known ids pass through unchanged. Matching is case-sensitive, so "AF_HEART" becomes the
    // fallback voice and not af_heart.
    EXPECT_EQ(backend.engineVoice(QStringLiteral("pm_alex")), QStringLiteral("pm_alex"));
    EXPECT_EQ(backend.engineVoice(QStringLiteral("AF_HEART")), QStringLiteral("af_bella"));
    EXPECT_EQ(backend.engineVoice(QStringLiteral("nope")), QStringLiteral("af_bella"));
    EXPECT_EQ(backend.engineVoice(QStringLiteral("zm_yunxi")), QStringLiteral("zm_yunxi"));
}

TEST(MLXKokoroBackend, missingEngineDataFailsLoadAndGeneration)
{
    // The only directory to search is the test's temporary one, which holds no engine data.
    auto provider = std::make_shared<EspeakKokoroEngineProvider>(
        QStringList{test::currentEnvironment().tempDir()});
    MLXKokoroBackend backend(provider);
    EXPECT_FALSE(backend.isModelAvailable());
    try {
        backend.load();
        FAIL() << "load succeeded";
    } catch (const KokoroTTSError &error) {
        EXPECT_EQ(error.errorCase(), KokoroTTSError::Case::modelLoadFailed);
    }
    // Speaking without a loaded model reports another case than the failed load above, so callers
    // can tell the two apart.
    try {
        speak(backend, QStringLiteral("Hi."), QStringLiteral("af_bella"));
        FAIL() << "generation succeeded";
    } catch (const KokoroTTSError &error) {
        EXPECT_EQ(error.errorCase(), KokoroTTSError::Case::modelNotLoaded);
    }
}

TEST(KokoroWeightsFileProvider, acceptsOnlyFilesOfAtLeastOneMillionBytes)
{
    const QString resources = test::currentEnvironment().tempDir() + QStringLiteral("/res");
    QDir().mkpath(resources + QStringLiteral("/KokoroModel"));
    const QString primary = resources + QStringLiteral("/KokoroModel/kokoro-v1_0.safetensors");
    const QString alternative = resources + QStringLiteral("/KokoroModel/model.safetensors");
    // Resizing a truncated file gives it the wanted length without writing speech data, which is
    // enough because only the size decides here. The asserts leave just the lambda, not the test,
    // and need it to return void.
    auto makeFile = [](const QString &path, qint64 size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(size));
    };
    // Git LFS pointers under both names.
    QFile::copy(test::fixturePath(QStringLiteral("engine/kokoro-lfs-pointer.txt")), primary);
    QFile::copy(test::fixturePath(QStringLiteral("engine/kokoro-lfs-pointer.txt")), alternative);
    EXPECT_EQ(KokoroWeightsFileProvider::bundledModelURL(resources), std::nullopt);

    struct Case {
        qint64 primarySize, alternativeSize;
        std::optional<QString> expected;
    };
    // A size of 0 means that the file is not made at all. The rows sit on both sides of the limit:
    // 999999 bytes are refused and 1000000 accepted. The primary name wins when both files are
    // large enough.
    const std::vector<Case> cases = {
        {999999, 0, std::nullopt},      {1000000, 0, primary},       {0, 1000000, alternative},
        {999999, 999999, std::nullopt}, {2000000, 2000000, primary},
    };
    for (const Case &c : cases) {
        // Files from the previous row must go first, or a row with size 0 would find the old one.
        QFile::remove(primary);
        QFile::remove(alternative);
        if (c.primarySize)
            makeFile(primary, c.primarySize);
        if (c.alternativeSize)
            makeFile(alternative, c.alternativeSize);
        EXPECT_EQ(KokoroWeightsFileProvider::bundledModelURL(resources), c.expected)
            << c.primarySize << " " << c.alternativeSize;
    }
    EXPECT_EQ(KokoroWeightsFileProvider::bundledModelURL(QString()), std::nullopt);
}

TEST(KokoroWeightsFileProvider, pointerFilesGiveTheGitLfsHint)
{
    const QString resources = test::currentEnvironment().tempDir();
    QDir().mkpath(resources + QStringLiteral("/KokoroModel"));
    QFile::copy(test::fixturePath(QStringLiteral("engine/kokoro-lfs-pointer.txt")),
                resources + QStringLiteral("/KokoroModel/kokoro-v1_0.safetensors"));

    // Fills in what the base class leaves open, so that its own lookup and message are tested.
    // Loading is expected to fail on the pointer file, so no real engine is needed.
    class PointerProvider : public KokoroWeightsFileProvider {
    public:
        using KokoroWeightsFileProvider::KokoroWeightsFileProvider;
        std::unique_ptr<KokoroInferenceEngine> createEngine(const QString &) const override
        {
            return nullptr;
        }
        QStringList voiceNames() const override { return {}; }
    };
    MLXKokoroBackend backend(std::make_shared<PointerProvider>(resources));
    EXPECT_FALSE(backend.isModelAvailable());
    try {
        backend.load();
        FAIL() << "load succeeded";
    } catch (const KokoroTTSError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Failed to load voice model: Voice model not found or invalid. If "
                                 "running from source, ensure Git LFS files are pulled (install "
                                 "git-lfs and run `git lfs pull`)."));
    }
}

TEST(MLXKokoroBackend, engineWithEndSignalFinishesWithEverythingGathered)
{
    // Chunks further apart than the quiet period: an engine that signals its end is not cut short.
    auto provider = std::make_shared<ScriptedProvider>();
    // The last chunk comes at about 800 ms, still before the safety time-out at 900. All three add
    // up to 100 + 200 + 300 = 600 samples.
    provider->steps = {{0ms, 100}, {400ms, 200}, {400ms, 300}};
    MLXKokoroBackend backend(provider, fastTimings());
    EXPECT_EQ(speak(backend, QStringLiteral("x"), QStringLiteral("af_bella")).size(), 600u);
    EXPECT_EQ(provider->created, 1);
}

TEST(MLXKokoroBackend, safetyTimeOutRunsFromTheStartOfACallWhoseEngineCallNeverReturns)
{
    auto provider = std::make_shared<ScriptedProvider>();
    std::promise<void> release;
    // Until the promise is set the engine call blocks before it starts its delivery thread, so no
    // chunk ever arrives. A time-out that began only after the engine call returned would never
    // fire.
    provider->returns = release.get_future().share();
    provider->steps = {{0ms, 100}};
    MLXKokoroBackend backend(provider, fastTimings());
    EXPECT_EQ(generationFailure(backend),
              QStringLiteral("Failed to generate speech: Generation timed out after 0.9 seconds"));
    // The engine call returns at last and delivers; the serial queue is free for the next call.
    release.set_value();
    // An engine created from here on does not wait; one made earlier holds a future that is ready
    // by now.
    provider->returns = {};
    // Exactly 100: the late chunk of the call that timed out must not be added to this one.
    EXPECT_EQ(speak(backend, QStringLiteral("x"), QStringLiteral("af_bella")).size(), 100u);
}

TEST(MLXKokoroBackend, collectorEndings)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        bool signalsEnd;
        bool throws;
        // Holds the expected sample count of a successful call. When empty, the call must fail
        // with the text in error.
        std::optional<size_t> samples;
        QString error;
    };
    // Without an end signal, a 50 ms gap stays within the quiet period and both chunks count, 200
    // samples; a 400 ms gap exceeds it and only the first 100 are kept. Empty chunks count as a
    // reply, so they give another message than no chunk at all. In the last row eleven gaps of 100
    // ms never let the quiet period run out, and the final chunk is due at 1100 ms, past the 900
    // ms time-out. The call then fails although samples were gathered.
    const std::vector<Case> cases = {
        {"quiet period after the last chunk", {{0ms, 100}, {50ms, 100}}, false, false, 200, {}},
        {"chunks further apart than the quiet period",
         {{0ms, 100}, {400ms, 100}},
         false,
         false,
         100,
         {}},
        {"engine throws",
         {},
         true,
         true,
         std::nullopt,
         QStringLiteral("Failed to generate speech: engine broke")},
        {"no chunk at all",
         {},
         false,
         false,
         std::nullopt,
         QStringLiteral("Failed to generate speech: Generation timed out - no audio produced")},
        {"only empty chunks",
         {{0ms, 0}, {10ms, 0}},
         false,
         false,
         std::nullopt,
         QStringLiteral("Failed to generate speech: No audio data generated")},
        {"end without audio",
         {},
         true,
         false,
         std::nullopt,
         QStringLiteral("Failed to generate speech: No audio data generated")},
        {"still producing at the safety time-out",
         {{0ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10},
          {100ms, 10}},
         false,
         false,
         std::nullopt,
         QStringLiteral("Failed to generate speech: Generation timed out after 0.9 seconds")},
    };
    for (const Case &c : cases) {
        auto provider = std::make_shared<ScriptedProvider>();
        provider->steps = c.steps;
        provider->signalsEnd = c.signalsEnd;
        provider->throws = c.throws;
        // A new backend for each row keeps late chunks of one script away from the next.
        MLXKokoroBackend backend(provider, fastTimings());
        if (c.samples) {
            EXPECT_EQ(speak(backend, QStringLiteral("x"), QStringLiteral("af_bella")).size(),
                      *c.samples)
                << c.name;
        } else {
            EXPECT_EQ(generationFailure(backend), c.error) << c.name;
        }
    }
}

// A program that spoke and then ends while a late reply of the engine for a finished call still
// waits in its event queue ends: the teardown that deletes that reply, the last hold on the call,
// must not wait for the event queue it is emptying.
TEST(MLXKokoroBackend, aProgramEndsWithAReplyForAFinishedCallStillQueued)
{
    QProcess child;
    child.setProgram(QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/kokoro_exit_child"));
    // Error output goes straight to that of the test run, while standard output stays captured for
    // the check at the end.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    ASSERT_TRUE(child.waitForStarted(10000));
    // The child needs well under a second; a child stuck at its end never finishes.
    const bool ended = child.waitForFinished(30000);
    // Kills a hanging child and waits for it, so that no process is left behind when the assert
    // below ends the test.
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "still running 30 s after it started: it hangs as it ends";
    // Checked apart from the exit code, which means nothing after a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    // Proves that the child did speak before it ended; leaving early with code 0 is not enough.
    EXPECT_EQ(child.readAllStandardOutput(), QByteArray("spoke 480\n"));
}
