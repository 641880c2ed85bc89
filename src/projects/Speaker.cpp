/*
 * Resolves a speaker's assigned voice to a display name, and turns speakers into JSON, back again
 * and into a hash. A speaker holds only ids, so the label needs the caller's lists of voices and
 * samples; an id found in neither gives no label although hasVoice() is true. toJson and writeJson
 * put out the same six keys, so a new stored field belongs in both, in fromJson and in qHash.
 */
#include "projects/Speaker.h"

#include "foundation/JsonBytesWriter.h"

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"

#include <QHashFunctions>

namespace quenla {

bool Speaker::hasVoice() const
{
    return voiceID.has_value() || referenceProfileID.has_value();
}

std::optional<QString>
Speaker::voiceAssignmentLabel(const SpeechModelDescriptor *model,
                              const std::vector<SpeechVoiceOption> &presetVoices,
                              const std::vector<ReferenceVoiceProfile> &referenceProfiles) const
{
    // A sample that is not in the list does not end the search: the preset below still gets its
    // turn, so a speaker with both ids can fall back to the preset's name.
    if (referenceProfileID && (!model || model->features.supportsReferenceCloning)) {
        for (const ReferenceVoiceProfile &profile : referenceProfiles) {
            if (profile.id == *referenceProfileID)
                return profile.name;
        }
    }
    if (voiceID && (!model || model->features.supportsPresetVoices)) {
        for (const SpeechVoiceOption &option : presetVoices) {
            if (option.id == *voiceID)
                return option.name;
        }
    }
    return std::nullopt;
}

QJsonValue toJson(const Speaker &speaker)
{
    return JsonObjectWriter()
        .set(u"id", speaker.id)
        .set(u"name", speaker.name)
        .set(u"colorHex", speaker.colorHex)
        .set(u"voiceID", speaker.voiceID)
        .set(u"referenceProfileID", speaker.referenceProfileID)
        .set(u"modelID", speaker.modelID);
}

void writeJson(JsonBytesWriter &writer, const Speaker &speaker)
{
    // Keys go out in alphabetical order, the order a QJsonObject keeps, so each optional key is
    // written at its sorted place between the required ones.
    writer.beginObject().key("colorHex").string(speaker.colorHex).key("id").uuid(speaker.id);
    if (speaker.modelID)
        writer.key("modelID").string(*speaker.modelID);
    writer.key("name").string(speaker.name);
    if (speaker.referenceProfileID)
        writer.key("referenceProfileID").uuid(*speaker.referenceProfileID);
    if (speaker.voiceID)
        writer.key("voiceID").string(*speaker.voiceID);
    writer.endObject();
}

template <> Speaker fromJson<Speaker>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Speaker speaker;
    speaker.id = reader.require<QUuid>(u"id");
    speaker.name = reader.require<QString>(u"name");
    speaker.colorHex = reader.require<QString>(u"colorHex");
    speaker.voiceID = reader.optional<QString>(u"voiceID");
    speaker.referenceProfileID = reader.optional<QUuid>(u"referenceProfileID");
    speaker.modelID = reader.optional<QString>(u"modelID");
    return speaker;
}

size_t qHash(const Speaker &speaker, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, speaker.id);
    seed = combine(seed, speaker.name);
    seed = combine(seed, speaker.colorHex);
    // Equality tells an empty voice id from none, but value_or() maps both to the same string;
    // hashing has_value() as well keeps the two apart.
    seed = combine(seed, speaker.voiceID.value_or(QString()));
    seed = combine(seed, speaker.voiceID.has_value());
    seed = combine(seed, speaker.referenceProfileID.value_or(QUuid()));
    seed = combine(seed, speaker.referenceProfileID.has_value());
    seed = combine(seed, speaker.modelID.value_or(QString()));
    return combine(seed, speaker.modelID.has_value());
}

} // namespace quenla
