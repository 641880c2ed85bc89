#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelInstallState.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "workspace/window/NavigationItem.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

class SettingsService;
class WindowSpeechEngine;

// The current model and voice choices of the main window, computed afresh from the window's
// selection, the settings and the engine on every read; nothing is cached. Only
// ensurePreferences writes (the settings).
class ComposerChoices {
public:
    struct Selection {
        QString selectedModelID;
        NavigationItem selectedNav = NavigationItem::tts;
        std::optional<ReferenceVoiceProfile> temporaryReferenceProfile;
    };

    ComposerChoices(const WindowSpeechEngine &engine, const SettingsService &settings,
                    Selection selection);

    const Selection &selection() const { return m_selection; }
    const WindowSpeechEngine &engine() const { return m_engine; }
    const SettingsService &settings() const { return m_settings; }

    // The catalogue entry of the selected id, else the shipped Kokoro descriptor.
    SpeechModelDescriptor currentModel() const;
    // The stored record of the selected model, else the engine's defaults for it.
    SpeechModelPreferences currentPreferences() const;
    ContentViewWorkspaceMode workspaceMode() const;
    // Kokoro's voices for "kokoro", otherwise the catalogue entry's own voices.
    std::vector<SpeechVoiceOption> availableVoices() const;
    std::optional<SpeechVoiceOption> currentPresetVoice() const;
    std::optional<SpeechLanguage> selectedLanguage() const;

    std::vector<ReferenceVoiceProfile> importedProfiles() const;
    std::vector<ReferenceVoiceProfile> demoProfiles() const;
    std::vector<ReferenceVoiceProfile> availableProfiles() const;
    std::optional<ReferenceVoiceProfile> storedReferenceProfile() const;
    std::optional<ReferenceVoiceProfile> activeReferenceProfile() const;

    std::vector<SpeechModelDescriptor> writeModels() const;
    std::vector<SpeechModelDescriptor> cloneModels() const;
    std::vector<SpeechModelDescriptor> voiceDesignModels() const;
    std::vector<SpeechModelDescriptor> models(ContentViewWorkspaceMode mode) const;

    SpeechModelInstallState installState() const;
    std::optional<QString> currentInstallProgressText() const;

    // The model to select when a mode is entered.
    QString preferredModelID(ContentViewWorkspaceMode mode, const QString &currentSelection) const;

private:
    bool isUsable(const QString &modelID) const;

    const WindowSpeechEngine &m_engine;
    const SettingsService &m_settings;
    Selection m_selection;
};

// Stores the engine's defaults for a model that has no record yet, and completes a catalogued
// model's record: its first language when it offers a choice, and for Kokoro a voice and a
// language.
void ensurePreferences(const WindowSpeechEngine &engine, SettingsService &settings,
                       const QString &modelID);

inline constexpr const char *kKokoroModelID = "kokoro";
inline constexpr const char *kQwen3VoiceDesignModelID = "qwen3-voice-design";
inline constexpr const char *kQwen3BaseModelID = "qwen3-base";
inline constexpr const char *kOmniVoiceModelID = "omnivoice";
inline constexpr const char *kFallbackKokoroVoiceID = "af_bella";

} // namespace quenla
