/*
 * Stands in for the speech engine behind the onboarding code, with public fields that a test sets
 * before or during a call. The two coroutines count or record the call first, then wait for
 * release() if told to, and only then choose between failing and succeeding. Loading state goes
 * out through changed(), which setLoaded() emits.
 */
#pragma once

#include "foundation/QuenlaError.h"
#include "onboarding/OnboardingPorts.h"

#include <qcoro/qcorosignal.h>

#include <vector>

namespace quenla::test {

// The engine port as the tests drive it: loading, voices, a preparation and generations that
// end when the test says so, or at once.
class TestEngine : public OnboardingEngine {
    Q_OBJECT

public:
    bool loaded = false;
    double progress = 0;
    std::vector<SpeechVoiceOption> voices;
    // returnsUnloaded finishes without an error yet leaves loaded as it was; waits holds until
    // release() and then loads.
    enum class Prepare { loads, returnsUnloaded, fails, waits };
    Prepare prepare = Prepare::loads;
    bool generationFails = false;
    bool generationWaits = false;
    int prepareCalls = 0;
    std::vector<SpeechGenerationRequest> requests;

    bool bundledModelLoaded() const override { return loaded; }
    double bundledModelLoadingProgress() const override { return progress; }
    std::vector<SpeechVoiceOption> kokoroVoices() const override { return voices; }

    static SpeechVoiceOption voice(const QString &id, const QString &name)
    {
        SpeechVoiceOption option;
        option.id = id;
        option.name = name;
        option.language = SpeechLanguage::englishUS;
        return option;
    }

    void setLoaded(bool value)
    {
        // Stored before the signal, so a slot that asks bundledModelLoaded() gets the new value.
        loaded = value;
        emit changed();
    }
    // Resumes the calls waiting at this moment. The signal is not remembered, so a release() sent
    // before a call starts to wait does not let it through.
    void release() { emit released(); }

    QCoro::Task<void> prepareBundledModel() override
    {
        ++prepareCalls;
        if (prepare == Prepare::waits)
            co_await qCoro(this, &TestEngine::released);
        // Read again after the wait, so a test can switch prepare to fails while the call is held
        // and have it throw on release.
        if (prepare == Prepare::fails)
            throw QuenlaError(QStringLiteral("Test"), 1,
                              QStringLiteral("The model file is damaged."));
        if (prepare != Prepare::returnsUnloaded)
            setLoaded(true);
    }
    QCoro::Task<SpeechGenerationResult> performGenerate(SpeechGenerationRequest request) override
    {
        // Recorded before any wait or failure, so held and failed requests are listed too.
        requests.push_back(request);
        if (generationWaits)
            co_await qCoro(this, &TestEngine::released);
        if (generationFails)
            throw QuenlaError(QStringLiteral("Test"), 2, QStringLiteral("secret detail"));
        SpeechGenerationResult result;
        // One second of sound: 24000 samples at 24000 per second.
        result.samples = std::vector<float>(24000, 0.1f);
        result.sampleRate = 24000;
        result.modelID = QStringLiteral("kokoro");
        co_return result;
    }

signals:
    void released();
};

} // namespace quenla::test
