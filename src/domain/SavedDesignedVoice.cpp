/*
 * Saves a designed voice as one flat JSON object and restores it. The language alone may be
 * absent; any other key is required, so a voice is not restored without its prompt or settings.
 */
#include "domain/SavedDesignedVoice.h"

namespace quenla {

QJsonValue toJson(const SavedDesignedVoice &voice)
{
    return JsonObjectWriter()
        .set(u"id", voice.id)
        .set(u"name", voice.name)
        .set(u"modelID", voice.modelID)
        .set(u"prompt", voice.prompt)
        .set(u"language", voice.language)
        .set(u"voiceSettings", voice.voiceSettings)
        .setReferenceDate(u"createdAt", voice.createdAt);
}

template <> SavedDesignedVoice fromJson<SavedDesignedVoice>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SavedDesignedVoice voice;
    voice.id = reader.require<QUuid>(u"id");
    voice.name = reader.require<QString>(u"name");
    voice.modelID = reader.require<QString>(u"modelID");
    voice.prompt = reader.require<QString>(u"prompt");
    // Absence stays an empty optional instead of turning into some default language.
    voice.language = reader.optional<SpeechLanguage>(u"language");
    voice.voiceSettings = reader.require<VoiceSettings>(u"voiceSettings");
    // Must remain the counterpart of setReferenceDate above, or the number would be read from a
    // different epoch.
    voice.createdAt = reader.requireReferenceDate(u"createdAt");
    return voice;
}

} // namespace quenla
