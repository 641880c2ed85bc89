/*
 * Adapts the speech engine manager to the engine interface of the onboarding flow. Queries and
 * work are passed straight to the manager, and its change signals come out as the single changed()
 * signal; no state is kept here.
 */
#include "onboarding/EngineManagerOnboardingEngine.h"

#include "engine/SpeechEngineManager.h"

namespace quenla {

EngineManagerOnboardingEngine::EngineManagerOnboardingEngine(SpeechEngineManager &manager,
                                                             QObject *parent)
    : OnboardingEngine(parent)
    , m_manager(manager)
{
    // The three signals must share one signature for this list to compile. Listeners are not told
    // which value changed, so they have to read again whatever they show.
    for (auto signal : {&SpeechEngineManager::bundledModelLoadedChanged,
                        &SpeechEngineManager::bundledModelLoadingProgressChanged,
                        &SpeechEngineManager::kokoroVoicesChanged})
        connect(&manager, signal, this, &OnboardingEngine::changed);
}

bool EngineManagerOnboardingEngine::bundledModelLoaded() const
{
    return m_manager.bundledModelLoaded();
}

double EngineManagerOnboardingEngine::bundledModelLoadingProgress() const
{
    return m_manager.bundledModelLoadingProgress();
}

std::vector<SpeechVoiceOption> EngineManagerOnboardingEngine::kokoroVoices() const
{
    return m_manager.kokoroVoices();
}

QCoro::Task<void> EngineManagerOnboardingEngine::prepareBundledModel()
{
    return m_manager.prepareBundledModel();
}

QCoro::Task<SpeechGenerationResult>
EngineManagerOnboardingEngine::performGenerate(SpeechGenerationRequest request)
{
    return m_manager.performGenerate(std::move(request));
}

} // namespace quenla
