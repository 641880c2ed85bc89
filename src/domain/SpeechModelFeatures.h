#pragma once

#include "foundation/Json.h"

namespace quenla {

// What a model can do; views show their controls by these flags.
struct SpeechModelFeatures {
    bool supportsPresetVoices = false;
    bool supportsReferenceCloning = false;
    bool requiresReferenceTranscript = false;
    bool supportsLanguageSelection = false;
    bool supportsStyleInstruction = false;
    bool supportsVoiceDesign = false;
    bool supportsSpeedControl = false;
    bool supportsFadeOutControl = false;
    bool supportsDemoProfiles = false;
    bool supportsChatterboxControls = false;
    bool supportsChatterboxTurboTags = false;
    bool supportsQwen3Controls = false;
    bool supportsFishControls = false;
    bool supportsBreezeControls = false;

    bool operator==(const SpeechModelFeatures &) const = default;
};

// All fourteen flags are written. On reading, the first nine are required and the five engine
// flags (added later) are false when absent.
QJsonValue toJson(const SpeechModelFeatures &features);
template <> SpeechModelFeatures fromJson<SpeechModelFeatures>(const QJsonValue &json);

} // namespace quenla
