/*
 * Checks speech generation from text to joined samples, first over a fake backend and then over
 * the real Kokoro engine. The fake turns a sentence into a block whose length follows from its
 * text, so a test can compute the exact sample count and tell which sentences were spoken or left
 * out. The fixture loads the model up front, since an unloaded service refuses to generate. A task
 * that was created but not yet awaited has already begun to run, which the waiting and loading
 * tests depend on. Sample counts assume 24000 samples per second.
 */
#include "engine/KokoroTTSService.h"
#include "engine/NativeKokoroEngine.h"
#include "engine/SpeechEngineManager.h"
#include "engine/kokoro/MLXKokoroBackend.h"

#include "engine/EngineTestSupport.h"
#include "foundation/DefaultsStore.h"
#include "support/ResidentMemory.h"

#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cmath>
#include <functional>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// Speaks each sentence as a block of samples whose value and length come from the text, so that
// joins and skips can be read off the result.
class FakeBackend : public KokoroBackend {
public:
    // Grows over the whole life of the backend and is not cleared between generations, so a test
    // that compares it has to count earlier calls too.
    QStringList sentences;
    // Matched against the whole sentence with its punctuation: "Bad." fails, "Bad" would not.
    QStringList failing;
    // Zero skips the sleep, so generate() then finishes without suspending; a test that must act
    // in the middle of a sentence needs a nonzero delay.
    std::chrono::milliseconds delay{0};
    // With the default of 10, "One two." (8 characters) becomes 80 samples.
    size_t samplesPerCharacter = 10;
    // Told of each sentence as it is asked for, before its audio comes.
    std::function<void()> onSentence;
    // Passed on by canEmitErrorTone(). It does not change the samples, so the same tone can be
    // offered with and without the service looking for it.
    bool errorTone = true;

    QString deviceName() const override { return QStringLiteral("fake"); }
    bool isModelAvailable() const override { return true; }
    bool canEmitErrorTone() const override { return errorTone; }
    void load() override {}
    // Records the text and calls onSentence before it sleeps, so a hook sees the sentence counted
    // while its audio is still pending. Failure is decided after the sleep and before the tone, so
    // a text listed in failing throws even if it starts with "tone". The text is taken by value
    // because it is used again after the suspension.
    QCoro::Task<std::vector<float>> generate(QString text, QString, float) override
    {
        sentences << text;
        if (onSentence)
            onSentence();
        if (delay.count())
            co_await QCoro::sleepFor(delay);
        if (failing.contains(text))
            throw KokoroTTSError::generationFailed(QStringLiteral("broken ") + text);
        if (text.startsWith(QStringLiteral("tone"))) {
            // 4800 samples are 0.2 seconds at 24000 per second; the loop fills them with an 880 Hz
            // sine at half amplitude, which the service takes for unreadable text when the backend
            // may emit such a tone.
            std::vector<float> tone(4800);
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = 0.5f * std::sin(2 * M_PI * 880 * i / 24000.0);
            co_return tone;
        }
        co_return std::vector<float>(static_cast<size_t>(text.size()) * samplesPerCharacter, 0.5f);
    }
};

struct ServiceFixture {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    // The 300 ms here is shorter than the 500 ms sentence in the waiting test, so a second
    // generation there gives up before the first one ends. The backend is declared first because
    // this initializer reads it.
    KokoroTTSService service{backend, KokoroTTSService::Options{300ms, 1ms}};

    ServiceFixture() { test::awaitTask(service.loadModel()); }

    std::vector<float> speak(const QString &text) { return speakAll(text).samples; }
    KokoroSpeech speakAll(const QString &text)
    {
        return test::awaitTask(
            service.generate(text, std::nullopt, 1.0f, VoiceSettings::defaults()));
    }
};

// Returns the text a user would see for the error. A run that does not throw yields "(no error)",
// so the comparison fails with a readable value.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &error) {
        return userFacingDescription(error);
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(KokoroTTSService, joinsSentencesWithFiftyMillisecondsOfSilence)
{
    ServiceFixture f;
    const std::vector<float> samples = f.speak(QStringLiteral("One two. Three."));
    EXPECT_EQ(f.backend->sentences, (QStringList{"One two.", "Three."}));
    // "One two." gives 80 samples, the 50 ms gap 24000 * 0.05 = 1200, and "Three." 60. The gap
    // therefore fills indexes 80 to 1279.
    ASSERT_EQ(samples.size(), 80u + 1200u + 60u);
    EXPECT_EQ(samples[79], 0.5f);
    EXPECT_EQ(samples[80], 0.0f);
    EXPECT_EQ(samples[1279], 0.0f);
    EXPECT_EQ(samples[1280], 0.5f);
    // A skipped last sentence leaves the gap at the end.
    f.backend->failing = {QStringLiteral("Bad.")};
    EXPECT_EQ(f.speak(QStringLiteral("Good. Bad.")).size(), 50u + 1200u);
    // Text without a sentence gives an empty result and no error, unlike text whose sentences were
    // all left out.
    EXPECT_TRUE(f.speak(QStringLiteral(" \n ")).empty());
}

TEST(KokoroTTSService, reportsWhyNoAudioCameOut)
{
    ServiceFixture f;
    f.backend->failing = {QStringLiteral("Bad.")};
    // Both sentences come back as the tone, so there is no thrown error to quote and the general
    // explanation is used.
    EXPECT_EQ(failureOf([&] { f.speak(QStringLiteral("tone one. tone two.")); }),
              QStringLiteral("Failed to generate speech: No audio generated. Kokoro could not read "
                             "this text; it may be in a language this voice does not support."));
    // One sentence is a tone and the other throws; the message quotes the thrown error.
    EXPECT_EQ(failureOf([&] { f.speak(QStringLiteral("tone one. Bad.")); }),
              QStringLiteral("Failed to generate speech: No audio generated: Failed to generate "
                             "speech: broken Bad."));
    // loadModel() is not called on this service. The text is empty as well, so the expected
    // message shows that the model check comes before blank text is let through.
    KokoroTTSService unloaded(f.backend);
    EXPECT_EQ(failureOf([&] {
                  test::awaitTask(unloaded.generate(QString(), std::nullopt, 1, VoiceSettings()));
              }),
              QStringLiteral("Voice model is not loaded. Please wait for initialization."));
}

TEST(KokoroTTSService, namesEachSentenceItLeftOutAndWhy)
{
    ServiceFixture f;
    f.backend->failing = {QStringLiteral("Bad.")};
    const QString toneReason = QStringLiteral(
        "Kokoro could not read this sentence; it may be in a language this voice does not "
        "support.");
    // Two of four sentences are spoken: "Good one." gives 90 samples and "Fine." 50, with one gap
    // of 1200. The skipped pair between them adds no gap of its own.
    const KokoroSpeech speech = f.speakAll(QStringLiteral("Good one. Bad. tone three. Fine."));
    EXPECT_EQ(
        speech.omittedSentences,
        (std::vector<OmittedSentence>{
            {QStringLiteral("Bad."), QStringLiteral("Failed to generate speech: broken Bad.")},
            {QStringLiteral("tone three."), toneReason}}));
    // The spoken sentences, each followed by the gap (the last sentence of the list is spoken).
    EXPECT_EQ(speech.samples.size(), 90u + 1200u + 50u);
    EXPECT_EQ(omittedSentencesText(speech.omittedSentences),
              QStringLiteral("2 sentences could not be spoken: “Bad.” (Failed to generate speech: "
                             "broken Bad.); “tone three.” (") +
                  toneReason + u')');

    // Chunks pass on what their sentences left out, in order.
    const KokoroSpeech chunked = test::awaitTask(
        f.service.generateChunked({QStringLiteral("Bad. One."), QStringLiteral("Two. Bad.")},
                                  std::nullopt, 1, VoiceSettings::defaults(), {}, 0.1));
    // "Bad." is left out of both chunks and is listed twice: equal entries are not merged.
    ASSERT_EQ(chunked.omittedSentences.size(), 2u);
    EXPECT_EQ(chunked.omittedSentences[0].text, QStringLiteral("Bad."));

    // A backend that cannot emit the tone has no sentence of its judged by it.
    f.backend->errorTone = false;
    // The samples are the same tone as before; with errorTone off they are accepted as speech.
    EXPECT_EQ(f.speakAll(QStringLiteral("tone three.")).omittedSentences,
              std::vector<OmittedSentence>());
}

TEST(KokoroTTSService, cancelStopsBeforeTheNextSentenceAndTheNextGenerationRuns)
{
    ServiceFixture f;
    f.backend->delay = 20ms;
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("Sentence %1. ").arg(i);
    // The user cancels while the second sentence is being spoken.
    f.backend->onSentence = [&] {
        if (f.backend->sentences.size() == 2)
            QTimer::singleShot(0, &f.service, [&] { f.service.cancelGeneration(); });
    };
    EXPECT_EQ(failureOf([&] { f.speak(text); }), QStringLiteral("Generation was cancelled."));
    EXPECT_LT(f.backend->sentences.size(), 20);
    f.backend->delay = 0ms;
    // The cancel must not stick to the service. The sentence list is already past two entries, so
    // the hook does not post another cancel.
    EXPECT_FALSE(f.speak(QStringLiteral("Again.")).empty());
}

TEST(KokoroTTSService, secondGenerationWaitsAndTimesOutWhileTheFirstHoldsTheService)
{
    ServiceFixture f;
    f.backend->delay = 500ms;
    // Runs up to the backend's 500 ms sleep before it returns, so the service is already taken
    // when "Second." is asked for.
    auto first = f.service.generate(QStringLiteral("Long."), std::nullopt, 1, VoiceSettings());
    EXPECT_EQ(
        failureOf([&] { f.speak(QStringLiteral("Second.")); }),
        QStringLiteral("Failed to generate speech: Previous generation is still in progress"));
    // The caller that timed out must not disturb the first generation, which still delivers its 50
    // samples for "Long.".
    EXPECT_EQ(test::awaitTask(std::move(first)).samples.size(), 50u);
}

TEST(KokoroTTSService, chunkedGenerationReportsProgressAndJoinsWithPauses)
{
    ServiceFixture f;
    std::vector<std::pair<int, int>> progress;
    // The pause is 0.12 * 24000 = 2880 samples, and it appears once, between "a" and "b".
    const std::vector<float> samples =
        test::awaitTask(f.service.generateChunked(
                            {QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("b")},
                            std::nullopt, 1, VoiceSettings::defaults(),
                            [&](int i, int n) { progress.emplace_back(i, n); }, 0.12))
            .samples;
    // Three chunks give four reports: one per chunk with the number already done, the blank one
    // included, and a last one when all are done.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // The blank chunk adds neither audio nor a pause of its own.
    EXPECT_EQ(samples.size(), 10u + 2880u + 10u);
    // A negative pause counts as none, so the two blocks of 10 samples touch. An empty progress
    // handler is accepted.
    EXPECT_EQ(test::awaitTask(f.service.generateChunked({QStringLiteral("a"), QStringLiteral("b")},
                                                        std::nullopt, 1, VoiceSettings(), {}, -1))
                  .samples.size(),
              20u);
}

TEST(KokoroTTSService, chunkedGenerationHoldsTheAudioOnceWhileJoiningIt)
{
    // 33 chunks of 3.2 MB: growing one block as they come held the old and the new block at
    // each growth, and the last growth of this text (at 32 chunks) held almost twice its audio;
    // the joined audio now costs little more than the audio itself.
    ServiceFixture f;
    f.backend->samplesPerCharacter = 100000;
    std::vector<QString> chunks;
    for (int i = 0; i < 33; ++i)
        chunks.push_back(QStringLiteral("Chunk %1.").arg(i % 10));
    // VmHWM is the highest resident size so far. Without the reset, an earlier peak could hide the
    // growth measured here.
    ASSERT_TRUE(test::resetPeakResidentMemory());
    const qint64 before = test::statusKilobytes("VmHWM:") * 1024;
    const std::vector<float> samples =
        test::awaitTask(
            f.service.generateChunked(chunks, std::nullopt, 1, VoiceSettings::defaults(), {}, 0.5))
            .samples;
    const qint64 added = test::statusKilobytes("VmHWM:") * 1024 - before;
    const qint64 audioBytes = qint64(samples.size() * sizeof(float));
    ASSERT_EQ(f.backend->sentences.size(), 33);
    const size_t chunk = size_t(f.backend->sentences.front().size()) * 100000;
    // 33 blocks of 800000 samples and 32 pauses of 0.5 * 24000 = 12000 make 26784000 samples,
    // about 107 million bytes.
    ASSERT_EQ(samples.size(), 33 * chunk + 32 * 12000);
    EXPECT_EQ(samples[chunk - 1], 0.5f);
    EXPECT_EQ(samples[chunk], 0.0f);
    EXPECT_EQ(samples[chunk + 11999], 0.0f);
    EXPECT_EQ(samples[chunk + 12000], 0.5f);
    // The limit leaves a quarter of the audio, about 27 million bytes or eight chunks, for
    // everything else. A second full copy of the audio would go past it.
    EXPECT_LT(added, audioBytes * 5 / 4) << "peak grew by " << added / 1048576 << " MB for "
                                         << audioBytes / 1048576 << " MB of audio";
}

TEST(KokoroTTSService, concurrentCallersShareOneModelLoad)
{
    auto backend = std::make_shared<FakeBackend>();
    KokoroTTSService service(backend, KokoroTTSService::Options{1s, 50ms});
    auto loading = service.loadModel();
    // The fake's load() does nothing, yet the first call has to return with the load unfinished
    // for this to hold; the second call then meets a load in progress.
    EXPECT_TRUE(service.isLoading());
    // Started while the model loads: waits for that load instead of failing.
    test::awaitTask(service.loadModel());
    EXPECT_TRUE(service.isModelLoaded());
    test::awaitTask(std::move(loading));
}

TEST(KokoroTTSService, picksVoicesByLanguage)
{
    // The voice list can be queried without loading the model, so no load is awaited here.
    KokoroTTSService service(std::make_shared<FakeBackend>());
    ASSERT_EQ(service.kokoroVoices().size(), 53u);
    EXPECT_TRUE(std::is_sorted(service.kokoroVoices().begin(), service.kokoroVoices().end(),
                               [](auto &a, auto &b) { return a.id < b.id; }));
    EXPECT_EQ(service.defaultNativeVoice(SpeechLanguage::japanese)->id, QStringLiteral("jf_alpha"));
    EXPECT_EQ(service.nativeVoices(SpeechLanguage::portuguese).size(), 3u);
    EXPECT_FALSE(service.defaultNativeVoice(SpeechLanguage::german));
    NativeKokoroEngine engine(service);
    // No voice speaks German, so the engine falls back to a fixed voice instead of returning
    // nothing.
    EXPECT_EQ(engine.switchToLanguage(SpeechLanguage::german), QStringLiteral("af_bella"));
    EXPECT_EQ(engine.switchToLanguage(SpeechLanguage::englishUK), QStringLiteral("bf_alice"));
}

TEST(KokoroOnEspeak, helloWorldWithHeartIsRealSpeech)
{
    SpeechEngineManager manager{DefaultsStore::standard()};
    SpeechGenerationRequest request;
    request.text = QStringLiteral("Hello world.");
    request.modelID = QStringLiteral("kokoro");
    request.voiceID = QStringLiteral("af_heart");
    const SpeechGenerationResult result = test::awaitTask(manager.performGenerate(request));
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.modelID, QStringLiteral("kokoro"));
    EXPECT_EQ(result.voiceLabel, QStringLiteral("Heart"));
    EXPECT_FALSE(result.referenceProfileID);
    EXPECT_GT(test::rms(result.samples), 0.01);
    // Together with the next check this bounds the length between 9600 and 96000 samples, wide
    // enough not to depend on the exact timing of the voice.
    EXPECT_GE(result.samples.size() / 24000.0, 0.4);
    EXPECT_LE(result.samples.size() / 24000.0, 4.0);
    EXPECT_EQ(manager.statusMessage(), QString());

    std::vector<std::vector<float>> voices;
    for (const char *voice : {"af_bella", "am_adam", "bf_emma"}) {
        request.voiceID = QString::fromLatin1(voice);
        voices.push_back(test::awaitTask(manager.performGenerate(request)).samples);
    }
    // Three voices speak the same text, so equal samples would mean that the voice ID did not
    // reach the engine.
    EXPECT_NE(voices[0], voices[1]);
    EXPECT_NE(voices[1], voices[2]);
    EXPECT_NE(voices[0], voices[2]);
    request.voiceID = QStringLiteral("nope");
    // An unknown voice ID is not an error: speech is still generated, under a general label.
    EXPECT_EQ(test::awaitTask(manager.performGenerate(request)).voiceLabel,
              QStringLiteral("Kokoro Voice"));
}

TEST(KokoroOnEspeak, sentencesAreSpokenApartAndJoinedByExactlyTwelveHundredZeros)
{
    KokoroTTSService service(std::make_shared<MLXKokoroBackend>());
    test::awaitTask(service.loadModel());
    auto speak = [&](const char *text) {
        return test::awaitTask(service.generate(QString::fromLatin1(text), std::nullopt, 1,
                                                VoiceSettings::defaults()))
            .samples;
    };
    const std::vector<float> whole = speak("Dr. Smith arrived. He sat.");
    std::vector<float> apart = speak("Dr. Smith arrived.");
    apart.insert(apart.end(), 1200, 0.0f);
    const std::vector<float> second = speak("He sat.");
    apart.insert(apart.end(), second.begin(), second.end());
    // Compared sample for sample, so the engine must give the same output for the same sentence
    // and carry nothing over from the one before it.
    EXPECT_EQ(whole, apart);
}

// The engine speaks through a data folder of its own in the user's cache. Emptied while the
// program runs (a cache cleaner, a user freeing space), it is made again for the next sentence:
// the voices it held are not lost for the rest of the run, leaving every later sentence silent.
TEST(KokoroOnEspeak, speaksOnAfterItsCacheFolderIsRemoved)
{
    KokoroTTSService service(std::make_shared<MLXKokoroBackend>());
    test::awaitTask(service.loadModel());
    auto speak = [&](const char *id) {
        Voice voice;
        voice.id = QString::fromLatin1(id);
        return test::awaitTask(service.generate(QStringLiteral("Hello world."), voice, 1,
                                                VoiceSettings::defaults()))
            .samples;
    };
    // Proves that speech works before the folder goes, so that a silent result further down can be
    // blamed on the removal.
    EXPECT_GT(test::rms(speak("af_heart")), 0.01);
    // Run on its own, as the suite runs each test, the engine made its folder in this cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                          QStringLiteral("/Quenla");
    QDir(cache).removeRecursively();
    // Another voice, so that its variant is read from the folder again.
    const std::vector<float> again = speak("am_adam");
    EXPECT_GT(test::rms(again), 0.01);
    EXPECT_GE(again.size() / 24000.0, 0.4);
}

TEST(KokoroOnEspeak, preparingTheBundledModelPublishesTheVoices)
{
    SpeechEngineManager manager{DefaultsStore::standard()};
    std::vector<QString> statuses;
    QObject::connect(&manager, &SpeechEngineManager::statusMessageChanged,
                     [&] { statuses.push_back(manager.statusMessage()); });
    test::awaitTask(manager.prepareBundledModel());
    // The whole sequence is compared, so an extra or repeated status change fails the test as
    // well.
    EXPECT_EQ(statuses, (std::vector<QString>{QStringLiteral("Preparing Kokoro\u2026"),
                                              QStringLiteral("Kokoro ready")}));
    ASSERT_EQ(manager.kokoroVoices().size(), 53u);
    EXPECT_EQ(manager.kokoroVoices().front().id, QStringLiteral("af_alloy"));
    EXPECT_TRUE(manager.bundledModelLoaded());
    // The default is the first voice of the sorted list, not the af_bella that the engine falls
    // back to for a language without voices.
    EXPECT_EQ(manager.defaultPreferences(QStringLiteral("kokoro")).selectedVoiceID,
              QStringLiteral("af_alloy"));
}
