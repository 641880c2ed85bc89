#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

namespace quenla {

// The engine that serves a catalogue model.
enum class SpeechBackendKind {
    nativeKokoro,
    mlxBridge,
    omniVoiceBridge,
    torchBridge,
    nativeFishS2,
};

QString rawValue(SpeechBackendKind kind);
template <> std::optional<SpeechBackendKind> fromRawValue<SpeechBackendKind>(const QString &raw);
template <> std::vector<SpeechBackendKind> allCases<SpeechBackendKind>();

} // namespace quenla
