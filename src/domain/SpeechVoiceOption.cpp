/*
 * Codes a preset voice as a JSON object and back, using the same six keys in both directions.
 */
#include "domain/SpeechVoiceOption.h"

namespace quenla {

QJsonValue toJson(const SpeechVoiceOption &option)
{
    return JsonObjectWriter()
        .set(u"id", option.id)
        .set(u"name", option.name)
        .set(u"description", option.description)
        .set(u"gender", option.gender)
        .set(u"language", option.language)
        .set(u"previewSampleFilename", option.previewSampleFilename);
}

template <> SpeechVoiceOption fromJson<SpeechVoiceOption>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SpeechVoiceOption option;
    option.id = reader.require<QString>(u"id");
    option.name = reader.require<QString>(u"name");
    option.description = reader.require<QString>(u"description");
    // No fallback is given here: the field's initial value, unknown, does not stand in for a
    // missing gender.
    option.gender = reader.require<SpeechVoiceGender>(u"gender");
    // The language and the preview file name may be absent; their fields then stay empty.
    option.language = reader.optional<SpeechLanguage>(u"language");
    option.previewSampleFilename = reader.optional<QString>(u"previewSampleFilename");
    return option;
}

} // namespace quenla
