/*
 * Checks which controls the composer's bar offers and what their labels say. A model descriptor,
 * the workspace mode and two flags go in, and a layout value comes out that is compared as a
 * whole. The label rules turn optional selections into text with fixed fallbacks, and the speed
 * rules format a factor for a locale, decide which menu row is ticked and write a chosen speed
 * into the preferences. Apart from that last step, the rules under test return values and are
 * compared directly.
 */
#include "workspace/composer/ControlBarRules.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

// The callback must take the features by reference, since it fills the descriptor's own copy in
// place. An empty callback leaves the defaults, which gives a model with no optional controls. The
// id doubles as the display name.
SpeechModelDescriptor model(const QString &id, auto configure)
{
    SpeechModelDescriptor descriptor;
    descriptor.id = id;
    descriptor.displayName = id;
    configure(descriptor.features);
    return descriptor;
}

TEST(ControlBar, showsTheControlsTheModeAndModelAllow)
{
    using M = ContentViewWorkspaceMode;
    const auto kokoro = model(QStringLiteral("kokoro"), [](SpeechModelFeatures &f) {
        f.supportsPresetVoices = true;
        f.supportsLanguageSelection = true;
    });
    const auto cloning = model(QStringLiteral("chatterbox"),
                               [](SpeechModelFeatures &f) { f.supportsReferenceCloning = true; });
    const auto plain = model(QStringLiteral("spark"), [](SpeechModelFeatures &) {});
    const auto omni = model(QStringLiteral("omnivoice"), [](SpeechModelFeatures &f) {
        f.supportsLanguageSelection = true;
        f.supportsSpeedControl = true;
        f.supportsReferenceCloning = true;
    });
    struct Case {
        SpeechModelDescriptor model;
        M mode;
        bool designed;
        bool advanced;
        ControlBarLayout expected;
    };
    // The expected layout is filled by position, so reordering its fields changes the meaning of
    // every row. The first flag needs write mode and a model with preset voices or cloning; it
    // drops out for the same models in the clone and voice design rows. A designed voice turns on
    // the second flag even for the plain model. The last one needs more than the advanced
    // argument: the voice design row passes true and still expects false.
    const Case cases[] = {
        {kokoro, M::write, false, true, {true, false, true, false, true, true}},
        {cloning, M::write, false, false, {true, false, false, false, false, false}},
        {plain, M::write, false, false, {false, false, false, false, false, false}},
        {plain, M::write, true, false, {false, true, false, false, false, false}},
        {omni, M::write, false, false, {true, false, false, true, true, false}},
        {omni, M::voiceDesign, false, true, {false, false, false, true, false, false}},
        {kokoro, M::clone, false, true, {false, false, true, false, true, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controlBarLayout(c.model, c.mode, c.designed, c.advanced), c.expected)
            << c.model.id.toStdString() << " " << static_cast<int>(c.mode);
}

TEST(ControlBar, designedVoiceNeedsDesignAndANonBlankPrompt)
{
    SpeechModelDescriptor designer;
    designer.features.supportsVoiceDesign = true;
    SpeechModelPreferences preferences;
    // A prompt of nothing but whitespace counts as no prompt, even though the string is not empty.
    preferences.voiceDesignPrompt = QStringLiteral(" \n\t");
    EXPECT_FALSE(hasDesignedVoice(designer, preferences));
    preferences.voiceDesignPrompt = QStringLiteral("A calm voice");
    EXPECT_TRUE(hasDesignedVoice(designer, preferences));
    // A usable prompt left in the preferences is not enough; the model must support voice design
    // as well.
    EXPECT_FALSE(hasDesignedVoice(SpeechModelDescriptor{}, preferences));
}

TEST(ControlBar, pillValuesFallBackToFixedTexts)
{
    // The first argument wins over the second, and "Select" appears when neither is known.
    EXPECT_EQ(voicePillValue(QStringLiteral("Community"), QStringLiteral("Heart")),
              QStringLiteral("Community"));
    EXPECT_EQ(voicePillValue(std::nullopt, QStringLiteral("Heart")), QStringLiteral("Heart"));
    EXPECT_EQ(voicePillValue(std::nullopt, std::nullopt), QStringLiteral("Select"));
    EXPECT_EQ(languageMenuValue(std::nullopt), QStringLiteral("Auto"));
    EXPECT_EQ(languageMenuValue(SpeechLanguage::french), QStringLiteral("French"));
    // The globe does not simply follow geography: UK English is expected on the Americas one.
    EXPECT_EQ(regionGlobeSymbol(SpeechLanguage::englishUK), QStringLiteral("globe.americas"));
    EXPECT_EQ(regionGlobeSymbol(SpeechLanguage::malay), QStringLiteral("globe.asia.australia"));
    EXPECT_EQ(regionGlobeSymbol(SpeechLanguage::hungarian), QStringLiteral("globe.europe.africa"));
}

TEST(ControlBar, speedRowsUseTwoSignificantDigitsOfTheLocale)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        double option;
        const char *english;
        const char *german;
    };
    // Two significant digits means 0.5 gains a zero and becomes 0.50, while 2 becomes 2.0. The
    // decimal separator comes from the locale. The row for 1.0 is a fixed text that is the same in
    // both languages.
    const Case cases[] = {{0.5, "0.50x", "0,50x"},
                          {0.75, "0.75x", "0,75x"},
                          {1.0, "1x (Normal)", "1x (Normal)"},
                          {1.5, "1.5x", "1,5x"},
                          {2.0, "2.0x", "2,0x"}};
    for (const Case &c : cases) {
        EXPECT_EQ(speedRowTitle(c.option, english), QString::fromUtf8(c.english));
        EXPECT_EQ(speedRowTitle(c.option, german), QString::fromUtf8(c.german));
    }
    // The menu value has no special text for normal speed, unlike the row, so 1.0 reads 1.0x here.
    EXPECT_EQ(speedMenuValue(0.85f, english), QStringLiteral("0.85x"));
    EXPECT_EQ(speedMenuValue(1.0f, english), QStringLiteral("1.0x"));
}

TEST(ControlBar, speedRowIsCheckedWithinAHundredth)
{
    int checkedAt085 = 0;
    // A speed between the options ticks no row at all; the nearest one is not chosen in its place.
    for (double option : kSpeedOptions)
        checkedAt085 += speedRowChecked(0.85f, option) ? 1 : 0;
    EXPECT_EQ(checkedAt085, 0);
    // The tolerance absorbs small float differences: 1.004 is 0.004 away from 1.0 and counts,
    // 1.011 is 0.011 away and does not.
    EXPECT_TRUE(speedRowChecked(1.004f, 1.0));
    EXPECT_FALSE(speedRowChecked(1.011f, 1.0));
    EXPECT_TRUE(speedRowChecked(0.75f, 0.75));

    SpeechModelPreferences preferences;
    preferences.voiceSettings.activePreset = VoiceStylePreset::calm;
    preferences.voiceSettings.emotionEnergy = 0.8f;
    // Choosing a speed by hand clears the active preset, as the settings no longer equal it, but
    // leaves the other voice settings alone. Exact comparison works because 1.25 has an exact
    // float form.
    applySpeed(preferences, 1.25);
    EXPECT_EQ(preferences.voiceSettings.pacing, 1.25f);
    EXPECT_FALSE(preferences.voiceSettings.activePreset);
    EXPECT_EQ(preferences.voiceSettings.emotionEnergy, 0.8f);
}

} // namespace
