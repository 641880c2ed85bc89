/*
 * Saves one model's user choices as a JSON object and restores them, filling in whatever the
 * object lacks. The shared default value comes from the member initialisers of the struct.
 */
#include "domain/SpeechModelPreferences.h"

namespace quenla {

// Built on the first call and shared by reference afterwards; it is const, so a caller who wants
// to change something works on a copy.
const SpeechModelPreferences &SpeechModelPreferences::defaults()
{
    static const SpeechModelPreferences value;
    return value;
}

QJsonValue toJson(const SpeechModelPreferences &preferences)
{
    return JsonObjectWriter()
        .set(u"selectedVoiceID", preferences.selectedVoiceID)
        .set(u"selectedReferenceProfileID", preferences.selectedReferenceProfileID)
        .set(u"selectedLanguage", preferences.selectedLanguage)
        .set(u"styleInstruction", preferences.styleInstruction)
        .set(u"voiceDesignPrompt", preferences.voiceDesignPrompt)
        .set(u"voiceSettings", preferences.voiceSettings)
        .set(u"selectedOmniVoiceLanguageCode", preferences.selectedOmniVoiceLanguageCode);
}

template <> SpeechModelPreferences fromJson<SpeechModelPreferences>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SpeechModelPreferences preferences;
    preferences.selectedVoiceID = reader.optional<QString>(u"selectedVoiceID");
    preferences.selectedReferenceProfileID = reader.optional<QUuid>(u"selectedReferenceProfileID");
    preferences.selectedLanguage = reader.optional<SpeechLanguage>(u"selectedLanguage");
    // The two texts have no unset state: a missing key and a stored empty text read the same,
    // unlike the optional fields.
    preferences.styleInstruction = reader.value(u"styleInstruction", QString());
    preferences.voiceDesignPrompt = reader.value(u"voiceDesignPrompt", QString());
    // An empty object equals defaults() only as long as VoiceSettings::defaults() equals a
    // default-constructed VoiceSettings.
    preferences.voiceSettings = reader.value(u"voiceSettings", VoiceSettings::defaults());
    preferences.selectedOmniVoiceLanguageCode =
        reader.optional<QString>(u"selectedOmniVoiceLanguageCode");
    return preferences;
}

} // namespace quenla
