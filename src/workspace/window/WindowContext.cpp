#include "workspace/window/WindowContext.h"

#include "domain/SettingsService.h"
#include "workspace/ToastManager.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowAnalytics.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

WindowContext::WindowContext(WindowServices services)
    : services(std::move(services))
{
}

ComposerChoices WindowContext::choices() const
{
    return ComposerChoices(*services.engine, *services.settings,
                           {models->selectedModelID(), navigation->selectedNav(),
                            voices->temporaryReferenceProfile()});
}

SpeechModelPreferences WindowContext::currentPreferences() const
{
    return choices().currentPreferences();
}

void WindowContext::storeCurrentPreferences(const SpeechModelPreferences &preferences)
{
    const QString modelID = models->selectedModelID();
    services.settings->update(
        [&](AppSettings &settings) { settings.modelPreferences[modelID] = preferences; });
}

std::optional<QString> WindowContext::switchKokoroLanguage(SpeechLanguage language)
{
    WindowSpeechEngine &engine = *services.engine;
    std::optional<QString> voice = engine.switchKokoroToLanguage(language);
    engine.setKokoroVoices(engine.nativeKokoroVoices());
    return voice;
}

const QString &WindowContext::composerText() const
{
    return draft->composerText(navigation->selectedNav());
}

int WindowContext::systemMemoryGB() const
{
    return services.systemMemoryGB.value_or(SpeechModelDescriptor::systemMemoryGB());
}

void WindowContext::toast(ToastType type, const QString &message, double seconds)
{
    services.toasts->show(Toast(type, message, seconds));
}

void WindowContext::track(const QString &event, const std::map<QString, QString> &parameters)
{
    if (services.analytics)
        services.analytics->track(event, parameters);
}

} // namespace quenla
