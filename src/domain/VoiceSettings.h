#pragma once

#include "domain/VoiceStylePreset.h"
#include "foundation/Json.h"

#include <optional>

namespace quenla {

class JsonBytesWriter;

// The generation parameters that travel with every request: four general controls, the preset last
// applied, and one group of sampling parameters per engine family. The record sets no ranges.
struct VoiceSettings {
    float emotionEnergy = 0.5f;
    float voiceMatchStrength = 0.5f;
    // Speaking-rate factor; 1.0 is the normal rate.
    float pacing = 1.0f;
    // Seconds of linear fade-out at the end of the audio; 0 means none.
    float fadeOutLength = 0.0f;
    std::optional<VoiceStylePreset> activePreset;

    float chatterboxExaggeration = 0.5f;
    float chatterboxCFGWeight = 0.5f;
    float chatterboxTemperature = 0.8f;
    qint64 chatterboxSeed = 0;

    float fishTemperature = 0.7f;
    float fishTopP = 0.7f;
    float fishRepetitionPenalty = 1.2f;
    qint64 fishSeed = 0;

    float qwen3Temperature = 0.9f;
    qint64 qwen3TopK = 50;
    float qwen3TopP = 1.0f;
    float qwen3RepetitionPenalty = 1.05f;
    qint64 qwen3MaxNewTokens = 200;

    float breezeTemperature = 0.9f;
    float breezeCFGScale = 4.0f;
    qint64 breezeSeed = 0;

    bool operator==(const VoiceSettings &) const = default;

    static const VoiceSettings &defaults();

    // The displayable preset whose four general controls lie within 0.01 of these, else `custom`.
    VoiceStylePreset detectedPreset() const;
};

// Written with every field (`activePreset` only when set); a decimal that is not finite fails the
// encode. Reading requires the four general controls and defaults the sixteen engine fields.
QJsonValue toJson(const VoiceSettings &settings);
// The same bytes, written straight (JsonBytesWriter.h).
void writeJson(JsonBytesWriter &writer, const VoiceSettings &settings);
template <> VoiceSettings fromJson<VoiceSettings>(const QJsonValue &json);

} // namespace quenla
