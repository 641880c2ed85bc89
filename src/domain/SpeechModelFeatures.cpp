/*
 * Converts a model's capability flags to a JSON object and back. Both directions spell out the
 * same key strings by hand, so a key changed in one function has to change in the other, or a flag
 * that was written will not be found when it is read.
 */
#include "domain/SpeechModelFeatures.h"

namespace quenla {

QJsonValue toJson(const SpeechModelFeatures &f)
{
    return JsonObjectWriter()
        .set(u"supportsPresetVoices", f.supportsPresetVoices)
        .set(u"supportsReferenceCloning", f.supportsReferenceCloning)
        .set(u"requiresReferenceTranscript", f.requiresReferenceTranscript)
        .set(u"supportsLanguageSelection", f.supportsLanguageSelection)
        .set(u"supportsStyleInstruction", f.supportsStyleInstruction)
        .set(u"supportsVoiceDesign", f.supportsVoiceDesign)
        .set(u"supportsSpeedControl", f.supportsSpeedControl)
        .set(u"supportsFadeOutControl", f.supportsFadeOutControl)
        .set(u"supportsDemoProfiles", f.supportsDemoProfiles)
        .set(u"supportsChatterboxControls", f.supportsChatterboxControls)
        .set(u"supportsChatterboxTurboTags", f.supportsChatterboxTurboTags)
        .set(u"supportsQwen3Controls", f.supportsQwen3Controls)
        .set(u"supportsFishControls", f.supportsFishControls)
        .set(u"supportsBreezeControls", f.supportsBreezeControls);
}

// The result starts with every flag false and is then filled key by key, so a new field in the
// struct stays false after a round trip until it gets a line here and one in toJson.
template <> SpeechModelFeatures fromJson<SpeechModelFeatures>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    SpeechModelFeatures f;
    f.supportsPresetVoices = reader.require<bool>(u"supportsPresetVoices");
    f.supportsReferenceCloning = reader.require<bool>(u"supportsReferenceCloning");
    f.requiresReferenceTranscript = reader.require<bool>(u"requiresReferenceTranscript");
    f.supportsLanguageSelection = reader.require<bool>(u"supportsLanguageSelection");
    f.supportsStyleInstruction = reader.require<bool>(u"supportsStyleInstruction");
    f.supportsVoiceDesign = reader.require<bool>(u"supportsVoiceDesign");
    f.supportsSpeedControl = reader.require<bool>(u"supportsSpeedControl");
    f.supportsFadeOutControl = reader.require<bool>(u"supportsFadeOutControl");
    f.supportsDemoProfiles = reader.require<bool>(u"supportsDemoProfiles");
    // From here on a missing key counts as false, so an object holding just the nine keys above
    // still loads. A flag added in future belongs in this group: objects saved before it existed
    // cannot contain its key.
    f.supportsChatterboxControls = reader.value(u"supportsChatterboxControls", false);
    f.supportsChatterboxTurboTags = reader.value(u"supportsChatterboxTurboTags", false);
    f.supportsQwen3Controls = reader.value(u"supportsQwen3Controls", false);
    f.supportsFishControls = reader.value(u"supportsFishControls", false);
    f.supportsBreezeControls = reader.value(u"supportsBreezeControls", false);
    return f;
}

} // namespace quenla
