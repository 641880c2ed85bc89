/*
 * Holds the seven style presets in one table and answers lookups on it: texts, case lists and the
 * settings a preset stands for. Lookups by preset go through row, which indexes the table
 * directly, while fromRawValue searches it by text. VoiceSettings::detectedPreset uses
 * displayablePresets and presetSettings from here to run the mapping backwards.
 */
#include "domain/VoiceStylePreset.h"

#include "domain/VoiceSettings.h"

#include <array>

namespace quenla {

namespace {

// The texts are zero-terminated UTF-16 literals; QString::fromUtf16 is called without a length and
// relies on that terminator.
struct PresetRow {
    VoiceStylePreset preset;
    const char16_t *rawValue;
    const char16_t *displayName;
    const char16_t *iconName;
    const char16_t *description;
    const char16_t *useCases;
    float emotionEnergy;
    float voiceMatchStrength;
    float pacing;
    float fadeOutLength;
};

// The rows must stand in the declaration order of VoiceStylePreset, because row uses the enum
// value as the index: calm is 1 and finds the second row. The same order is what allCases returns.
constexpr std::array<PresetRow, 7> kPresets{{
    {VoiceStylePreset::custom, u"custom", u"Custom", u"slider.horizontal.3",
     u"Manually adjust all parameters", u"Fine-tune to your needs", 0.5f, 0.5f, 1.0f, 0.0f},
    {VoiceStylePreset::calm, u"calm", u"Calm", u"moon.fill", u"Subdued, relaxed delivery",
     u"Meditation, relaxation, bedtime", 0.2f, 0.4f, 0.85f, 0.5f},
    {VoiceStylePreset::expressive, u"expressive", u"Expressive", u"face.smiling.fill",
     u"Lively, engaging tone", u"Storytelling, presentations", 0.75f, 0.6f, 1.05f, 0.0f},
    {VoiceStylePreset::dramatic, u"dramatic", u"Dramatic", u"theatermasks.fill",
     u"Bold, theatrical presence", u"Trailers, announcements, impact", 0.95f, 0.8f, 0.9f, 0.75f},
    {VoiceStylePreset::natural, u"natural", u"Natural", u"waveform", u"Balanced, conversational",
     u"Podcasts, audiobooks, general", 0.5f, 0.5f, 1.0f, 0.0f},
    {VoiceStylePreset::energetic, u"energetic", u"Energetic", u"bolt.fill",
     u"High energy, enthusiastic", u"Ads, promos, gaming, sports", 0.9f, 0.65f, 1.2f, 0.0f},
    {VoiceStylePreset::measured, u"measured", u"Measured", u"metronome.fill",
     u"Slow, deliberate pacing", u"Instructions, poetry, emphasis", 0.4f, 0.5f, 0.75f, 0.25f},
}};

const PresetRow &row(VoiceStylePreset preset)
{
    return kPresets[static_cast<std::size_t>(preset)];
}

} // namespace

QString rawValue(VoiceStylePreset preset)
{
    return QString::fromUtf16(row(preset).rawValue);
}

template <> std::optional<VoiceStylePreset> fromRawValue<VoiceStylePreset>(const QString &raw)
{
    for (const PresetRow &item : kPresets) {
        // The comparison is exact and case-sensitive: "calm" is found, "Calm" is not.
        if (raw == QStringView(item.rawValue))
            return item.preset;
    }
    return std::nullopt;
}

template <> std::vector<VoiceStylePreset> allCases<VoiceStylePreset>()
{
    std::vector<VoiceStylePreset> cases;
    for (const PresetRow &item : kPresets)
        cases.push_back(item.preset);
    return cases;
}

std::vector<VoiceStylePreset> displayablePresets()
{
    std::vector<VoiceStylePreset> presets = allCases<VoiceStylePreset>();
    std::erase(presets, VoiceStylePreset::custom);
    return presets;
}

VoiceSettings presetSettings(VoiceStylePreset preset)
{
    VoiceSettings settings = VoiceSettings::defaults();
    if (preset == VoiceStylePreset::custom)
        return settings;
    // Only the four general controls are overwritten, so the engine fields keep their defaults.
    // Calm, for example, gives 0.2, 0.4, 0.85 and 0.5, while natural gives the same values as the
    // defaults.
    const PresetRow &values = row(preset);
    settings.emotionEnergy = values.emotionEnergy;
    settings.voiceMatchStrength = values.voiceMatchStrength;
    settings.pacing = values.pacing;
    settings.fadeOutLength = values.fadeOutLength;
    // The result does not name its preset; a caller that wants it recorded has to set activePreset
    // itself.
    settings.activePreset = std::nullopt;
    return settings;
}

QString displayName(VoiceStylePreset preset)
{
    return QString::fromUtf16(row(preset).displayName);
}

QString iconName(VoiceStylePreset preset)
{
    return QString::fromUtf16(row(preset).iconName);
}

QString description(VoiceStylePreset preset)
{
    return QString::fromUtf16(row(preset).description);
}

QString useCases(VoiceStylePreset preset)
{
    return QString::fromUtf16(row(preset).useCases);
}

} // namespace quenla
