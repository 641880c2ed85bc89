/*
 * Supplies the default generation settings, recognises which preset a set of controls corresponds
 * to, and codes the settings as JSON. Encoding has two routes, a JSON tree and a direct writer,
 * which must stay in step with each other and with the decoder: a new field has to be added to all
 * three. Detection compares against the values that presetSettings produces, so the preset table
 * remains the one source of those numbers.
 */
#include "domain/VoiceSettings.h"

#include "foundation/JsonBytesWriter.h"

#include <cmath>

namespace quenla {

const VoiceSettings &VoiceSettings::defaults()
{
    static const VoiceSettings value;
    return value;
}

// Compares only the four general controls; the stored activePreset and the engine fields play no
// part. The presets' emotionEnergy values are at least 0.05 apart, so with a tolerance of 0.01 at
// most one can match and the order of trial does not matter. Untouched defaults (0.5, 0.5, 1.0,
// 0.0) give natural, because custom is not among the candidates. Moving pacing to 1.1 matches
// nothing and gives custom.
VoiceStylePreset VoiceSettings::detectedPreset() const
{
    // A NaN control fails every comparison, so it never matches a preset.
    const auto near = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
    for (VoiceStylePreset preset : displayablePresets()) {
        const VoiceSettings candidate = presetSettings(preset);
        if (near(emotionEnergy, candidate.emotionEnergy) &&
            near(voiceMatchStrength, candidate.voiceMatchStrength) &&
            near(pacing, candidate.pacing) && near(fadeOutLength, candidate.fadeOutLength))
            return preset;
    }
    return VoiceStylePreset::custom;
}

QJsonValue toJson(const VoiceSettings &settings)
{
    // The order of these calls does not show in the output, since QJsonObject keeps its keys
    // sorted.
    return JsonObjectWriter()
        .set(u"emotionEnergy", settings.emotionEnergy)
        .set(u"voiceMatchStrength", settings.voiceMatchStrength)
        .set(u"pacing", settings.pacing)
        .set(u"fadeOutLength", settings.fadeOutLength)
        .set(u"activePreset", settings.activePreset)
        .set(u"chatterboxExaggeration", settings.chatterboxExaggeration)
        .set(u"chatterboxCFGWeight", settings.chatterboxCFGWeight)
        .set(u"chatterboxTemperature", settings.chatterboxTemperature)
        .set(u"chatterboxSeed", settings.chatterboxSeed)
        .set(u"fishTemperature", settings.fishTemperature)
        .set(u"fishTopP", settings.fishTopP)
        .set(u"fishRepetitionPenalty", settings.fishRepetitionPenalty)
        .set(u"fishSeed", settings.fishSeed)
        .set(u"qwen3Temperature", settings.qwen3Temperature)
        .set(u"qwen3TopK", settings.qwen3TopK)
        .set(u"qwen3TopP", settings.qwen3TopP)
        .set(u"qwen3RepetitionPenalty", settings.qwen3RepetitionPenalty)
        .set(u"qwen3MaxNewTokens", settings.qwen3MaxNewTokens)
        .set(u"breezeTemperature", settings.breezeTemperature)
        .set(u"breezeCFGScale", settings.breezeCFGScale)
        .set(u"breezeSeed", settings.breezeSeed);
}

void writeJson(JsonBytesWriter &writer, const VoiceSettings &settings)
{
    // A float goes out as the tree encoder writes it: the shortest text that reads back as it.
    const auto decimal = [&writer](std::string_view key, float value) {
        // Widening 0.8f directly to double would give about 0.800000011920929; going through
        // encodeFloat keeps the number the same as in the tree encoding.
        writer.key(key).number(json_detail::encodeFloat(value).toDouble());
    };
    writer.beginObject();
    // The keys from here on are written by hand in ascending order, the order a QJsonObject has. A
    // new field must go to its sorted place, not to the end, or the bytes would differ from those
    // of toJson. Capitals sort before small letters, so chatterboxCFGWeight precedes
    // chatterboxExaggeration.
    if (settings.activePreset)
        writer.key("activePreset").string(rawValue(*settings.activePreset));
    decimal("breezeCFGScale", settings.breezeCFGScale);
    writer.key("breezeSeed").integer(settings.breezeSeed);
    decimal("breezeTemperature", settings.breezeTemperature);
    decimal("chatterboxCFGWeight", settings.chatterboxCFGWeight);
    decimal("chatterboxExaggeration", settings.chatterboxExaggeration);
    writer.key("chatterboxSeed").integer(settings.chatterboxSeed);
    decimal("chatterboxTemperature", settings.chatterboxTemperature);
    decimal("emotionEnergy", settings.emotionEnergy);
    decimal("fadeOutLength", settings.fadeOutLength);
    decimal("fishRepetitionPenalty", settings.fishRepetitionPenalty);
    writer.key("fishSeed").integer(settings.fishSeed);
    decimal("fishTemperature", settings.fishTemperature);
    decimal("fishTopP", settings.fishTopP);
    decimal("pacing", settings.pacing);
    writer.key("qwen3MaxNewTokens").integer(settings.qwen3MaxNewTokens);
    decimal("qwen3RepetitionPenalty", settings.qwen3RepetitionPenalty);
    decimal("qwen3Temperature", settings.qwen3Temperature);
    writer.key("qwen3TopK").integer(settings.qwen3TopK);
    decimal("qwen3TopP", settings.qwen3TopP);
    decimal("voiceMatchStrength", settings.voiceMatchStrength);
    writer.endObject();
}

template <> VoiceSettings fromJson<VoiceSettings>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    const VoiceSettings &d = VoiceSettings::defaults();
    VoiceSettings settings;
    settings.emotionEnergy = reader.require<float>(u"emotionEnergy");
    settings.voiceMatchStrength = reader.require<float>(u"voiceMatchStrength");
    settings.pacing = reader.require<float>(u"pacing");
    settings.fadeOutLength = reader.require<float>(u"fadeOutLength");
    // Taken as stored and not checked against the four controls, so it can differ from what
    // detectedPreset returns.
    settings.activePreset = reader.optional<VoiceStylePreset>(u"activePreset");
    // From here on a missing key takes its value from the defaults, so a record that lacks an
    // engine's fields can still be read. Changing a default therefore also changes how such
    // records are read.
    settings.chatterboxExaggeration =
        reader.value(u"chatterboxExaggeration", d.chatterboxExaggeration);
    settings.chatterboxCFGWeight = reader.value(u"chatterboxCFGWeight", d.chatterboxCFGWeight);
    settings.chatterboxTemperature =
        reader.value(u"chatterboxTemperature", d.chatterboxTemperature);
    settings.chatterboxSeed = reader.value(u"chatterboxSeed", d.chatterboxSeed);
    settings.fishTemperature = reader.value(u"fishTemperature", d.fishTemperature);
    settings.fishTopP = reader.value(u"fishTopP", d.fishTopP);
    settings.fishRepetitionPenalty =
        reader.value(u"fishRepetitionPenalty", d.fishRepetitionPenalty);
    settings.fishSeed = reader.value(u"fishSeed", d.fishSeed);
    settings.qwen3Temperature = reader.value(u"qwen3Temperature", d.qwen3Temperature);
    settings.qwen3TopK = reader.value(u"qwen3TopK", d.qwen3TopK);
    settings.qwen3TopP = reader.value(u"qwen3TopP", d.qwen3TopP);
    settings.qwen3RepetitionPenalty =
        reader.value(u"qwen3RepetitionPenalty", d.qwen3RepetitionPenalty);
    settings.qwen3MaxNewTokens = reader.value(u"qwen3MaxNewTokens", d.qwen3MaxNewTokens);
    settings.breezeTemperature = reader.value(u"breezeTemperature", d.breezeTemperature);
    settings.breezeCFGScale = reader.value(u"breezeCFGScale", d.breezeCFGScale);
    settings.breezeSeed = reader.value(u"breezeSeed", d.breezeSeed);
    return settings;
}

} // namespace quenla
