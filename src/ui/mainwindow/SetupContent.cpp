/*
 * Assembles the first-run flow: an engine adapter, a flow model whose callbacks lead to the
 * application's services, and the view that is returned. The model reaches the survey, analytics,
 * stored settings and first clip only through these callbacks.
 */
#include "ui/mainwindow/SetupContent.h"

#include "foundation/DefaultsStore.h"
#include "onboarding/EngineManagerOnboardingEngine.h"
#include "onboarding/OnboardingFlowModel.h"
#include "reporting/AnalyticsService.h"
#include "reporting/OnboardingSurveyService.h"
#include "ui/onboarding/OnboardingView.h"
#include "workspace/window/FirstClip.h"

#include <QPointer>

namespace quenla {

QWidget *makeSetupContent(const SetupServices &services, std::function<void()> onComplete)
{
    // Made without a parent because the model's constructor needs it first; the model becomes its
    // owner below.
    auto *engine = new EngineManagerOnboardingEngine(services.engine);
    // The callbacks capture the store and the clip themselves, not the services struct, which may
    // be gone by the time they run. Both must therefore outlive the flow.
    DefaultsStore &defaults = services.defaults;
    FirstClip *firstClip = services.firstClip;
    // The survey service lives for the whole run; the flow may not.
    const QPointer<OnboardingSurveyService> survey(&services.survey);
    auto *model = new OnboardingFlowModel(
        *engine, services.sound,
        {.submitSurvey =
             [survey](const OnboardingSurveyAnswers &answers, bool completed) {
                 // An answer that comes after the survey service has gone is dropped.
                 if (survey)
                     survey->submit(answers, completed);
             },
         .track =
             [](const QString &name, const std::map<QString, QString> &parameters) {
                 AnalyticsService::track(name, parameters);
             },
         .rememberUseCase =
             [&defaults](const QString &key) {
                 defaults.setValue(QStringLiteral("com.quenla.onboarding.useCase"), key);
             },
         .handOff =
             [firstClip](const QString &text, const std::optional<QString> &voice) {
                 if (firstClip)
                     firstClip->setHandoff(FirstClip::Handoff{text, voice});
             },
         .onComplete = std::move(onComplete)});
    engine->setParent(model);
    return new OnboardingView(model, services.motion);
}

} // namespace quenla
