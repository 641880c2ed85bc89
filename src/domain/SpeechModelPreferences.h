#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/VoiceSettings.h"
#include "foundation/Json.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quenla {

// A user's choices for one model, kept in the settings by model id. Every key is optional on
// reading: an empty object gives defaults().
struct SpeechModelPreferences {
    std::optional<QString> selectedVoiceID;
    std::optional<QUuid> selectedReferenceProfileID;
    std::optional<SpeechLanguage> selectedLanguage;
    QString styleInstruction;
    QString voiceDesignPrompt;
    VoiceSettings voiceSettings;
    std::optional<QString> selectedOmniVoiceLanguageCode;

    bool operator==(const SpeechModelPreferences &) const = default;

    static const SpeechModelPreferences &defaults();
};

QJsonValue toJson(const SpeechModelPreferences &preferences);
template <> SpeechModelPreferences fromJson<SpeechModelPreferences>(const QJsonValue &json);

} // namespace quenla
