/*
 * Writes a voice as a JSON object of strings and reads it back, requiring each key, so a partial
 * object yields no voice with blank fields.
 */
#include "domain/KokoroVoice.h"

namespace quenla {

QJsonValue toJson(const KokoroVoice &voice)
{
    return JsonObjectWriter()
        .set(u"id", voice.id)
        .set(u"name", voice.name)
        .set(u"gender", voice.gender)
        .set(u"accent", voice.accent)
        .set(u"description", voice.description);
}

template <> KokoroVoice fromJson<KokoroVoice>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    // Filled by position: swapping two calls would still compile, since each field is a QString.
    return KokoroVoice{
        reader.require<QString>(u"id"),          reader.require<QString>(u"name"),
        reader.require<QString>(u"gender"),      reader.require<QString>(u"accent"),
        reader.require<QString>(u"description"),
    };
}

} // namespace quenla
