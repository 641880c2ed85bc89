#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

#include <QString>

#include <vector>

namespace quenla {

struct VoiceSettings;

// A named combination of the four general delivery values of VoiceSettings. Coded as its name.
enum class VoiceStylePreset {
    custom,
    calm,
    expressive,
    dramatic,
    natural,
    energetic,
    measured,
};

QString rawValue(VoiceStylePreset preset);
template <> std::optional<VoiceStylePreset> fromRawValue<VoiceStylePreset>(const QString &raw);
template <> std::vector<VoiceStylePreset> allCases<VoiceStylePreset>();

// Every preset but `custom`, in declaration order: the presets offered and tried by detection.
std::vector<VoiceStylePreset> displayablePresets();

// The settings a preset stands for: VoiceSettings::defaults() with the four general controls
// replaced (`custom` gives the defaults unchanged); `activePreset` is always empty.
VoiceSettings presetSettings(VoiceStylePreset preset);

QString displayName(VoiceStylePreset preset);
// The symbol name of the preset's card.
QString iconName(VoiceStylePreset preset);
QString description(VoiceStylePreset preset);
QString useCases(VoiceStylePreset preset);

} // namespace quenla
