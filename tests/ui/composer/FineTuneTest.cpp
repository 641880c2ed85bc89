/*
 * Drives the fine-tune popover and the preset selector through their real widgets and compares
 * what they show and what they store. In the popover tests a key press or click makes the view
 * call back into Owner, which stores the change, counts it and, for everything but the style text,
 * hands the preferences back for a redraw. The selector test binds directly to a local settings
 * value instead. Several tests also check that building or redrawing a view stores nothing, so
 * that a write stands for a user's move.
 */
#include "ui/composer/FineTunePopoverView.h"
#include "ui/composer/VoiceStylePresetSelector.h"

#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;

namespace {

// itemTitles() reports a divider as this string in its place among the titles, so one list
// comparison checks titles, dividers and their order.
const QString kDivider = QStringLiteral("\u2014");

// Looks the descriptor up by exact id. An unknown id marks the running test as failed but does not
// stop it: the caller goes on with the Kokoro descriptor, so later failures in that test may only
// follow from this one.
SpeechModelDescriptor model(const QString &id)
{
    for (const auto &descriptor : SpeechModelDescriptor::curatedCatalog()) {
        if (descriptor.id == id)
            return descriptor;
    }
    ADD_FAILURE() << "no model " << id.toStdString();
    return SpeechModelDescriptor::kokoro();
}

// Stands in for the main window: stores every change and redraws the popover with it.
struct Owner {
    // Declared before the popover, so it is destroyed after it; the popover's bindings read this
    // member through the captured Owner.
    SpeechModelPreferences preferences;
    // Counts callbacks, not differences: storing a value equal to the old one counts too.
    int writes = 0;
    std::unique_ptr<FineTunePopoverView> popover;

    // The callbacks capture this, so an Owner must stay where it was constructed. They also use
    // the popover member, which is null until the view's constructor has returned, so the view
    // must not write while it is being built.
    explicit Owner(const QString &modelID, SpeechModelPreferences stored = {})
        : preferences(std::move(stored))
    {
        popover = std::make_unique<FineTunePopoverView>(
            model(modelID), preferences,
            [this](const FineTunePopoverView::Mutation &change) {
                // The mutation edits the stored preferences in place, so fields it does not touch
                // keep their values. The redraw has to come last, or the popover would show the
                // state before the change.
                change(preferences);
                ++writes;
                popover->setCurrentPreferences(preferences);
            },
            ValueBinding<VoiceSettings>{[this] { return preferences.voiceSettings; },
                                        [this](const VoiceSettings &settings) {
                                            // This path replaces the whole VoiceSettings value
                                            // instead of editing it, so whatever the caller leaves
                                            // at an old value is written back as well.
                                            preferences.voiceSettings = settings;
                                            ++writes;
                                            popover->setCurrentPreferences(preferences);
                                        }},
            ValueBinding<QString>{[this] { return preferences.styleInstruction; },
                                  [this](const QString &style) {
                                      // The style text is not handed back to the popover, unlike
                                      // the other two paths; the editor already holds what was
                                      // typed.
                                      preferences.styleInstruction = style;
                                      ++writes;
                                  }});
    }
};

// A user's move: one step of the slider from the keyboard.
void nudge(QSlider *slider, Qt::Key key = Qt::Key_Right)
{
    // Right raises a horizontal slider by one single step and Left lowers it, so the value changes
    // through the slider's own key handling, as it would for a user.
    slider->setFocus();
    QTest::keyClick(slider, key);
}

} // namespace

TEST(VoiceStylePresetSelector, highlightsTheMatchingPresetAndAppliesCards)
{
    // Two engine fields get unusual values here. They show later that applying a preset leaves
    // fields outside the preset alone.
    VoiceSettings settings;
    settings.fishTemperature = 0.33f;
    settings.qwen3TopK = 7;
    VoiceStylePresetSelector selector(ValueBinding<VoiceSettings>{
        [&] { return settings; }, [&](const VoiceSettings &value) { settings = value; }});
    selector.resize(300, 220);
    selector.show();
    // Returns a list and not one name, so that two highlighted cards, or none, fail the comparison
    // instead of going unnoticed.
    const auto selectedNames = [&] {
        QStringList names;
        for (PresetCard *card : selector.cards()) {
            if (card->isSelected())
                names << card->text();
        }
        return names;
    };
    // No card was clicked: the default values alone match Natural. The changed temperature and
    // Top-K do not prevent the match.
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("Natural")});
    EXPECT_EQ(selector.banner()->descriptionText(), QStringLiteral("Balanced, conversational"));
    EXPECT_EQ(selector.banner()->useCasesText(), QStringLiteral("Podcasts, audiobooks, general"));
    test::saveScreenshot(&selector, QStringLiteral("preset-selector-natural"));

    selector.cards()[0]->click(); // Calm
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("Calm")});
    // The serialized form is checked as well, because the preset is stored there by name.
    const QJsonObject stored = toJson(settings).toObject();
    EXPECT_EQ(stored.value(QStringLiteral("activePreset")).toString(), QStringLiteral("calm"));
    // Exact float comparison holds because the card must assign the preset's numbers as they are,
    // with no slider rounding in between.
    EXPECT_EQ(settings.emotionEnergy, 0.2f);
    EXPECT_EQ(settings.voiceMatchStrength, 0.4f);
    EXPECT_EQ(settings.pacing, 0.85f);
    EXPECT_EQ(settings.fadeOutLength, 0.5f);
    EXPECT_EQ(settings.fishTemperature, 0.33f);
    EXPECT_EQ(settings.qwen3TopK, 7);
    test::saveScreenshot(&selector, QStringLiteral("preset-selector-calm"));

    // The highlighted card again: values stay, only the active preset goes.
    selector.cards()[0]->click();
    // The highlight follows the values and not activePreset, so Calm stays highlighted although no
    // preset is active any more.
    EXPECT_FALSE(settings.activePreset.has_value());
    EXPECT_EQ(settings.pacing, 0.85f);
    EXPECT_EQ(selectedNames(), QStringList{QStringLiteral("Calm")});

    // The value changes behind the selector's back, so nothing is redrawn until refresh(). A
    // pacing of 1.7 fits no preset, which leaves every card unselected and hides the banner.
    settings.pacing = 1.7f;
    selector.refresh();
    EXPECT_TRUE(selectedNames().isEmpty());
    EXPECT_FALSE(selector.banner()->isVisibleTo(&selector));
}

TEST(FineTunePopover, showsWhatEachModelsFlagsAskFor)
{
    const QStringList kokoroItems = {QStringLiteral("Fine-tune Delivery"),
                                     QStringLiteral("Style Presets"),
                                     kDivider,
                                     QStringLiteral("Pacing"),
                                     QStringLiteral("Emotion / Energy"),
                                     QStringLiteral("Voice Match")};
    // One model id with its expected entries from top to bottom, the popover's title first.
    struct Case {
        QString model;
        QStringList items;
    };
    const QString title = QStringLiteral("Fine-tune Delivery");
    // The last two models expect the title alone: a model without adjustable controls still gets a
    // popover, only an empty one.
    const Case cases[] = {
        {QStringLiteral("kokoro"), kokoroItems},
        {QStringLiteral("chatterbox"),
         {title, QStringLiteral("Emotion"), QStringLiteral("Voice Adherence"),
          QStringLiteral("Variability"), kDivider, QStringLiteral("Seed")}},
        {QStringLiteral("qwen3-base"),
         {title, QStringLiteral("Variability"), QStringLiteral("Top-K"), QStringLiteral("Top-P"),
          QStringLiteral("Repetition Penalty"), QStringLiteral("Max Length")}},
        {QStringLiteral("fish-s2-pro"),
         {title, QStringLiteral("Temperature"), QStringLiteral("Top-P"),
          QStringLiteral("Repetition Penalty"), kDivider, QStringLiteral("Seed"), kDivider,
          QStringLiteral("Expression Tags"), QStringLiteral("Speed")}},
        {QStringLiteral("breeze-tts-2"),
         {title, QStringLiteral("Instruction Strength"), QStringLiteral("Variability"),
          QStringLiteral("Seed"), kDivider, QStringLiteral("Vocal Events"),
          QStringLiteral("Style")}},
        {QStringLiteral("omnivoice"), {title, QStringLiteral("Speed")}},
        {QStringLiteral("spark"), {title}},
        {QStringLiteral("chatterbox-turbo"), {title}},
    };
    for (const Case &c : cases) {
        // A fresh Owner for each model keeps the write count apart; zero shows that building the
        // rows stored nothing.
        Owner owner(c.model);
        EXPECT_EQ(owner.popover->itemTitles(), c.items) << c.model.toStdString();
        EXPECT_EQ(owner.writes, 0) << c.model.toStdString();
    }
}

TEST(FineTunePopover, readsDefaultsInEachRowsFormat)
{
    // The row key is the group and the title joined by a slash. The group is needed because
    // Variability exists for Chatterbox, Qwen3 and Breeze. A title may hold a slash of its own, as
    // in "Emotion / Energy".
    struct Case {
        QString model;
        QString row;
        QString readout;
    };
    // The formats differ by row: pacing has two decimals and an x, Top-K is a whole number, and
    // Variability reads 0.90 for Qwen3 but 0.9 for Breeze.
    const Case cases[] = {
        {QStringLiteral("kokoro"), QStringLiteral("Kokoro/Pacing"), QStringLiteral("1.00x")},
        {QStringLiteral("kokoro"), QStringLiteral("Kokoro/Emotion / Energy"),
         QStringLiteral("0.50")},
        {QStringLiteral("chatterbox"), QStringLiteral("Chatterbox/Emotion"),
         QStringLiteral("0.50")},
        {QStringLiteral("chatterbox"), QStringLiteral("Chatterbox/Variability"),
         QStringLiteral("0.80")},
        {QStringLiteral("qwen3-base"), QStringLiteral("Qwen3/Variability"), QStringLiteral("0.90")},
        {QStringLiteral("qwen3-base"), QStringLiteral("Qwen3/Top-K"), QStringLiteral("50")},
        {QStringLiteral("qwen3-base"), QStringLiteral("Qwen3/Repetition Penalty"),
         QStringLiteral("1.05")},
        {QStringLiteral("qwen3-base"), QStringLiteral("Qwen3/Max Length"), QStringLiteral("200")},
        {QStringLiteral("fish-s2-pro"), QStringLiteral("Fish/Repetition Penalty"),
         QStringLiteral("1.20")},
        {QStringLiteral("breeze-tts-2"), QStringLiteral("Breeze/Instruction Strength"),
         QStringLiteral("4.0")},
        {QStringLiteral("breeze-tts-2"), QStringLiteral("Breeze/Variability"),
         QStringLiteral("0.9")},
    };
    for (const Case &c : cases) {
        Owner owner(c.model);
        FineTuneSliderRow *row = owner.popover->sliderRow(c.row);
        // The next line dereferences the row, so a missing one has to end the test; the remaining
        // cases are then not run.
        ASSERT_NE(row, nullptr) << c.row.toStdString();
        EXPECT_EQ(row->readout(), c.readout) << c.row.toStdString();
    }
}

TEST(FineTunePopover, writesOnlyWhatTheUserMoves)
{
    SpeechModelPreferences stored;
    stored.voiceSettings = presetSettings(VoiceStylePreset::calm);
    stored.voiceSettings.activePreset = VoiceStylePreset::calm;
    stored.voiceSettings.emotionEnergy = 1.7f; // out of the row's range, from older settings
    Owner owner(QStringLiteral("kokoro"), stored);
    owner.popover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.popover.get()));
    test::saveScreenshot(owner.popover.get(), QStringLiteral("fine-tune-kokoro"));
    // The readout shows the stored 1.70 and not the end of the slider's range, so the user sees
    // the value that is really in force.
    EXPECT_EQ(owner.popover->sliderRow(QStringLiteral("Kokoro/Emotion / Energy"))->readout(),
              QStringLiteral("1.70"));
    // Redrawing with an unchanged value must not look like a user's move. If the slider's limit
    // were written back, 1.7 would be lost and both checks below would fail.
    owner.popover->setCurrentPreferences(owner.preferences);
    EXPECT_EQ(owner.writes, 0);
    EXPECT_EQ(owner.preferences, stored);

    nudge(owner.popover->sliderRow(QStringLiteral("Kokoro/Pacing"))->slider());
    EXPECT_EQ(owner.writes, 1);
    EXPECT_FALSE(owner.preferences.voiceSettings.activePreset.has_value());
    // The key has to be absent from the JSON, not present with a null value.
    EXPECT_FALSE(toJson(owner.preferences.voiceSettings)
                     .toObject()
                     .contains(QStringLiteral("activePreset")));
    // Calm starts at 0.85. The two checks together say that the value moved, but only by a small
    // step.
    EXPECT_NEAR(owner.preferences.voiceSettings.pacing, 0.85, 0.01);
    EXPECT_NE(owner.preferences.voiceSettings.pacing, 0.85f);
    // The out-of-range value was not touched by moving another row.
    EXPECT_EQ(owner.preferences.voiceSettings.emotionEnergy, 1.7f);

    // Moving the row itself does replace the stored 1.7, with a value from the slider's range,
    // which ends at 1.0 or below.
    nudge(owner.popover->sliderRow(QStringLiteral("Kokoro/Emotion / Energy"))->slider(),
          Qt::Key_Left);
    EXPECT_LE(owner.preferences.voiceSettings.emotionEnergy, 1.0f);
}

TEST(FineTunePopover, engineControlsKeepTheirOwnFieldsAndSeedsNeverPassZero)
{
    Owner owner(QStringLiteral("fish-s2-pro"));
    owner.popover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.popover.get()));
    test::saveScreenshot(owner.popover.get(), QStringLiteral("fine-tune-fish"));
    FineTuneSeedRow *seed = owner.popover->seedRow();
    ASSERT_NE(seed, nullptr);
    // A stored seed of 0 reads as "Random" and leaves nothing to reset, so the reset button is
    // hidden.
    EXPECT_EQ(seed->readout(), QStringLiteral("Random"));
    EXPECT_FALSE(seed->resetButton()->isVisibleTo(seed));
    // The draw is random, so one click would prove little; twenty make a range error more likely
    // to show. Zero must not be drawn, since it would read as "Random" again.
    for (int i = 0; i < 20; ++i) {
        seed->randomizeButton()->click();
        EXPECT_GE(owner.preferences.voiceSettings.fishSeed, 1);
        EXPECT_LE(owner.preferences.voiceSettings.fishSeed, 999999);
    }
    EXPECT_EQ(seed->readout(), QString::number(owner.preferences.voiceSettings.fishSeed));
    EXPECT_TRUE(seed->resetButton()->isVisibleTo(seed));
    seed->resetButton()->click();
    EXPECT_EQ(owner.preferences.voiceSettings.fishSeed, 0);
    EXPECT_EQ(seed->readout(), QStringLiteral("Random"));

    nudge(owner.popover->sliderRow(QStringLiteral("Fish/Temperature"))->slider());
    // Only the temperature is copied from the result into the defaults. Equality of the whole
    // struct then shows that no other field changed, the reset seed included. The check against
    // 0.7 is needed because without any move the equality would hold too.
    VoiceSettings expected = VoiceSettings::defaults();
    expected.fishTemperature = owner.preferences.voiceSettings.fishTemperature;
    EXPECT_NE(expected.fishTemperature, 0.7f);
    EXPECT_EQ(owner.preferences.voiceSettings, expected);

    Owner breeze(QStringLiteral("breeze-tts-2"));
    QTest::keyClicks(breeze.popover->styleEditor(), QStringLiteral("Warm"));
    EXPECT_EQ(breeze.preferences.styleInstruction, QStringLiteral("Warm"));
    // Each typed character is one write, so the four letters of "Warm" give 4.
    EXPECT_EQ(breeze.writes, 4);
    breeze.popover->show();
    test::saveScreenshot(breeze.popover.get(), QStringLiteral("fine-tune-breeze"));

    Owner qwen(QStringLiteral("qwen3-base"));
    nudge(qwen.popover->sliderRow(QStringLiteral("Qwen3/Top-K"))->slider());
    // The default is 50 and one step adds a whole 1, giving 51.
    EXPECT_EQ(qwen.preferences.voiceSettings.qwen3TopK, 51);
}
