/*
 * Gives the window's parts their shared shortcuts to the services. Preferences are read through
 * choices built afresh from the engine, the settings and the current selection, and written back
 * under that selection's model ID.
 */
#include "workspace/window/WindowContext.h"

#include "domain/SettingsService.h"
#include "workspace/ToastManager.h"
#include "workspace/window/WindowAnalytics.h"
#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

WindowContext::WindowContext(WindowServices services)
    : services(std::move(services))
{
}

ComposerChoices WindowContext::choices() const
{
    // Calling an empty std::function throws, so the selection source must be set before this or
    // storeCurrentPreferences() runs.
    Q_ASSERT(selection);
    return ComposerChoices(*services.engine, *services.settings, selection());
}

SpeechModelPreferences WindowContext::currentPreferences() const
{
    return choices().currentPreferences();
}

void WindowContext::storeCurrentPreferences(const SpeechModelPreferences &preferences)
{
    const QString modelID = selection().selectedModelID;
    // The subscript creates a record for a model that has none yet.
    services.settings->update(
        [&](AppSettings &settings) { settings.modelPreferences[modelID] = preferences; });
}

std::optional<QString> WindowContext::switchKokoroLanguage(SpeechLanguage language)
{
    WindowSpeechEngine &engine = *services.engine;
    std::optional<QString> voice = engine.switchKokoroToLanguage(language);
    // Refreshed after the switch, so the pickers get the voices the engine lists for the new
    // language.
    engine.setKokoroVoices(engine.nativeKokoroVoices());
    return voice;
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
    // Analytics may be null; the event is then dropped.
    if (services.analytics)
        services.analytics->track(event, parameters);
}

} // namespace quenla
