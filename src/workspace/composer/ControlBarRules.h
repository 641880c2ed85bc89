#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"
#include "workspace/window/NavigationItem.h"

#include <QLocale>
#include <QString>

#include <array>
#include <optional>

namespace quenla::ComposerRules {

inline constexpr const char *kOmniVoiceModelID = "omnivoice";

// True when the model designs voices and its stored description is not blank: the write mode then
// speaks with that designed voice.
bool hasDesignedVoice(const SpeechModelDescriptor &model,
                      const SpeechModelPreferences &preferences);

// Which controls the bar above the text shows.
struct ControlBarLayout {
    bool voicePill = false;
    bool designedVoicePill = false;
    bool languageMenu = false;
    bool omniVoiceLanguagePill = false;
    bool speedMenu = false;
    bool stylePill = false;

    bool operator==(const ControlBarLayout &) const = default;
};
ControlBarLayout controlBarLayout(const SpeechModelDescriptor &model, ContentViewWorkspaceMode mode,
                                  bool hasDesignedVoice, bool hasAdvancedControls);

// The "Voice" pill's value: a chosen community voice wins over the preset voice.
QString voicePillValue(const std::optional<QString> &communityVoiceName,
                       const std::optional<QString> &presetVoiceName);
// The value of the "Lang" menu: the language's name, or "Auto".
QString languageMenuValue(std::optional<SpeechLanguage> language);

// The symbol of a language's part of the world.
QString regionGlobeSymbol(SpeechLanguage language);

inline constexpr std::array<double, 6> kSpeedOptions = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
// Exactly two significant digits in the locale's own notation, trailing zeros kept ("0.50", "2.0").
QString formattedSpeed(double value, const QLocale &locale = QLocale());
// "1x (Normal)" for 1.0, otherwise the formatted number and "x".
QString speedRowTitle(double option, const QLocale &locale = QLocale());
// The pill's value: the stored pacing, formatted, and "x".
QString speedMenuValue(float pacing, const QLocale &locale = QLocale());
// A row is checked when the stored pacing lies within 0.01 of it.
bool speedRowChecked(float pacing, double option);
// Choosing a speed stores it and drops the style preset that set the pacing before.
void applySpeed(SpeechModelPreferences &preferences, double option);

} // namespace quenla::ComposerRules
