/*
 * Decides which controls stand in the bar above the text and what they read, from the model's
 * features, the workspace mode and the stored preferences. hasDesignedVoice answers the question
 * that controlBarLayout takes as `designedVoice`. The speed rows and the speed pill share
 * formattedSpeed, so their numbers look alike. applySpeed is the one function here that changes
 * something, in the preferences its caller passes.
 */
#include "workspace/composer/ControlBarRules.h"

#include "foundation/Text.h"

#include <unicode/numberformatter.h>

#include <cmath>

namespace quenla::ComposerRules {

bool hasDesignedVoice(const SpeechModelDescriptor &model, const SpeechModelPreferences &preferences)
{
    return model.features.supportsVoiceDesign && !isBlank(preferences.voiceDesignPrompt);
}

ControlBarLayout controlBarLayout(const SpeechModelDescriptor &model, ContentViewWorkspaceMode mode,
                                  bool designedVoice, bool hasAdvancedControls)
{
    const SpeechModelFeatures &features = model.features;
    const bool write = mode == ContentViewWorkspaceMode::write;
    const bool designing = mode == ContentViewWorkspaceMode::voiceDesign;
    ControlBarLayout layout;
    // `designedVoice` makes the two voice pills exclude each other, and outside the write mode
    // neither shows.
    layout.voicePill = write && !designedVoice &&
                       (features.supportsPresetVoices || features.supportsReferenceCloning);
    layout.designedVoicePill = write && designedVoice;
    // At most one language control appears: the model's id picks which, and without language
    // selection both stay false.
    if (features.supportsLanguageSelection) {
        const bool omniVoice = model.id == QLatin1String(kOmniVoiceModelID);
        layout.omniVoiceLanguagePill = omniVoice;
        layout.languageMenu = !omniVoice;
    }
    // Kokoro gets the speed menu by its id, even with the speed flag off.
    layout.speedMenu = !designing && (features.supportsSpeedControl ||
                                      model.id == SpeechModelDescriptor::kokoro().id);
    layout.stylePill = !designing && hasAdvancedControls;
    return layout;
}

QString voicePillValue(const std::optional<QString> &communityVoiceName,
                       const std::optional<QString> &presetVoiceName)
{
    if (communityVoiceName)
        return *communityVoiceName;
    if (presetVoiceName)
        return *presetVoiceName;
    return QStringLiteral("Select");
}

QString languageMenuValue(std::optional<SpeechLanguage> language)
{
    return language ? displayName(*language) : QStringLiteral("Auto");
}

QString regionGlobeSymbol(SpeechLanguage language)
{
    switch (language) {
    case SpeechLanguage::englishUS:
    case SpeechLanguage::englishUK:
    case SpeechLanguage::spanish:
    case SpeechLanguage::portuguese:
        return QStringLiteral("globe.americas");
    case SpeechLanguage::japanese:
    case SpeechLanguage::chinese:
    case SpeechLanguage::hindi:
    case SpeechLanguage::korean:
    case SpeechLanguage::malay:
        return QStringLiteral("globe.asia.australia");
    // Languages not listed above land here, and so will a new one until it is given a case.
    default:
        return QStringLiteral("globe.europe.africa");
    }
}

// Two significant digits with half-even rounding turn 1.25 into "1.2", while 0.75 stays "0.75" and
// 1 becomes "1.0".
QString formattedSpeed(double value, const QLocale &locale)
{
    using namespace icu::number;
    // ICU functions do nothing once the status holds a failure, so one check after both calls is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    // ICU's default rounding (half-even) is the formatter's, as the menu rows expect.
    const icu::UnicodeString formatted = NumberFormatter::withLocale(icuLocale)
                                             .precision(Precision::fixedSignificantDigits(2))
                                             .formatDouble(value, status)
                                             .toString(status);
    // The fallback drops trailing zeros: 0.5 reads "0.5" here, not "0.50".
    if (U_FAILURE(status))
        return locale.toString(value, 'g', 2);
    // Both sides hold UTF-16. The length is passed because the buffer need not end in a zero, and
    // QString copies the units before `formatted` goes away.
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

QString speedRowTitle(double option, const QLocale &locale)
{
    // A double holds 1.0 exactly, so the plain comparison reliably finds that entry of
    // kSpeedOptions.
    if (option == 1.0)
        return QStringLiteral("1x (Normal)");
    return formattedSpeed(option, locale) + u'x';
}

QString speedMenuValue(float pacing, const QLocale &locale)
{
    return formattedSpeed(static_cast<double>(pacing), locale) + u'x';
}

bool speedRowChecked(float pacing, double option)
{
    // A stored 1.004 still checks the 1.0 row. The options lie at least 0.25 apart, so no two rows
    // are checked at once.
    return std::abs(static_cast<double>(pacing) - option) < 0.01;
}

void applySpeed(SpeechModelPreferences &preferences, double option)
{
    preferences.voiceSettings.pacing = static_cast<float>(option);
    // The preset is dropped even when the chosen speed equals the stored one.
    preferences.voiceSettings.activePreset = std::nullopt;
}

} // namespace quenla::ComposerRules
