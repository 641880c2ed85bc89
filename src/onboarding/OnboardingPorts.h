#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechVoiceOption.h"
#include "reporting/OnboardingSurvey.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <vector>

namespace quenla {

// What the first-run flow needs of the engine manager: the shipped model's loading, its voices,
// its preparation and a generation. `changed` follows every one of the values.
class OnboardingEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool bundledModelLoaded() const = 0;
    virtual double bundledModelLoadingProgress() const = 0;
    virtual std::vector<SpeechVoiceOption> kokoroVoices() const = 0;
    virtual QCoro::Task<void> prepareBundledModel() = 0;
    virtual QCoro::Task<SpeechGenerationResult>
    performGenerate(SpeechGenerationRequest request) = 0;

signals:
    void changed();
};

// The flow's other neighbours, by what they do.
struct OnboardingServices {
    // The survey upload (answers, completed).
    std::function<void(const OnboardingSurveyAnswers &, bool)> submitSurvey;
    // A usage event with its parameters.
    std::function<void(const QString &, const std::map<QString, QString> &)> track;
    // Stores the chosen use case's key under "com.quenla.onboarding.useCase".
    std::function<void(const QString &)> rememberUseCase;
    // The line and voice handed to the first main window.
    std::function<void(const QString &, const std::optional<QString> &)> handOff;
    // Ends the flow: the shell marks set-up complete.
    std::function<void()> onComplete;
};

} // namespace quenla
