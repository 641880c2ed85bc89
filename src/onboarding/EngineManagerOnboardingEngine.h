/*
 * Declares the adapter through which the onboarding flow uses the speech engine manager without
 * depending on its type; a forward declaration is enough here because only a reference is held.
 */
#pragma once

#include "onboarding/OnboardingPorts.h"

namespace quenla {

class SpeechEngineManager;

// The flow's engine port on the program's engine manager.
class EngineManagerOnboardingEngine : public OnboardingEngine {
    Q_OBJECT

public:
    explicit EngineManagerOnboardingEngine(SpeechEngineManager &manager, QObject *parent = nullptr);

    bool bundledModelLoaded() const override;
    double bundledModelLoadingProgress() const override;
    std::vector<SpeechVoiceOption> kokoroVoices() const override;
    QCoro::Task<void> prepareBundledModel() override;
    QCoro::Task<SpeechGenerationResult> performGenerate(SpeechGenerationRequest request) override;

private:
    // Not owned: the manager must outlive this object.
    SpeechEngineManager &m_manager;
};

} // namespace quenla
