/*
 * Tests the voice picker from its host's side: contents go in, the sheet works out which tabs and
 * rows to show, and choices come back through callbacks. A shared fixture connects the sheet to a
 * preview service with a silent engine and records the callbacks as text in one ordered list. For
 * a choice, the text also says whether a preview was still active at that moment. The tests click
 * rows or press Escape and compare that list with the visible state; some hand over changed
 * contents while the sheet is open.
 */
#include "ui/voicepicker/VoicePickerSheet.h"

#include "foundation/DefaultsStore.h"
#include "support/SilentPlaybackEngine.h"
#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenla {
namespace {

// No audio file is written for these profiles, so the picker has only the recorded length to go
// by; nullopt stands for a sample not yet measured. The id is new on every call, so a test that
// selects a sample must read the id back from the profile it made.
ReferenceVoiceProfile
sample(const QString &name, std::optional<double> seconds,
       ReferenceVoiceProfile::Origin origin = ReferenceVoiceProfile::Origin::imported)
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.audioFilename = name + ".wav";
    profile.origin = origin;
    profile.durationSeconds = seconds;
    return profile;
}

// Only the two flags vary, and they decide which tabs are possible: cloning brings My Voices and
// Explore, presets bring Default Voices.
SpeechModelDescriptor model(bool cloning, bool presets)
{
    SpeechModelDescriptor descriptor;
    descriptor.id = QStringLiteral("test-model");
    descriptor.displayName = QStringLiteral("Test Model");
    descriptor.features.supportsReferenceCloning = cloning;
    descriptor.features.supportsPresetVoices = presets;
    return descriptor;
}

SpeechVoiceOption voice(const QString &id, const QString &name)
{
    SpeechVoiceOption option;
    option.id = id;
    option.name = name;
    option.description = QStringLiteral("A steady voice");
    option.language = SpeechLanguage::englishUS;
    option.gender = SpeechVoiceGender::female;
    return option;
}

// Holds the sheet together with the services it works on. The preview service and the sheet get
// separate toast managers, so a toast found in the sheet's manager cannot be one that the service
// put in its own.
struct PickerFixture {
    PickerFixture()
        : previewToasts(previewClock)
        , sheetToasts(sheetClock)
        , preview([](std::vector<float>,
                     int) { return std::make_unique<test::SilentPlaybackEngine>(); },
                  previewToasts)
        , sheet(preview, sheetToasts, catalogue, defaults)
    {
        sheet.onClose = [this] { events.append(QStringLiteral("close")); };
        // The prefix is worked out while the callback runs. "quiet:" therefore proves that the
        // preview was stopped before the choice was reported, not merely some time later.
        sheet.onSelectProfile = [this](const ReferenceVoiceProfile &profile) {
            events.append((preview.currentlyPlayingVoiceId() ? "playing:" : "quiet:") +
                          profile.name);
        };
        sheet.onSelectPresetVoice = [this](const SpeechVoiceOption &option) {
            events.append((preview.currentlyPlayingVoiceId() ? "playing:" : "quiet:") +
                          option.name);
        };
    }
    // The host's contents, on the fixture's own defaults.
    void setContents(VoicePickerSheet::Contents contents)
    {
        // The contents arrive by value, so a test can change its own copy and pass it again. These
        // two fields are overwritten on each call, and a test's own values for them have no
        // effect.
        contents.defaults = &defaults;
        contents.systemMemoryGB = 32;
        sheet.setContents(contents);
    }
    // Sets the contents before showing, so the opening tab already follows from them. A failed
    // assertion here leaves only this helper, and the calling test goes on.
    void show(const VoicePickerSheet::Contents &contents)
    {
        setContents(contents);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    }
    QStringList visibleTabs() const
    {
        QStringList tabs;
        for (VoicePickerSheet::Tab tab :
             {VoicePickerSheet::myVoicesTab, VoicePickerSheet::exploreTab,
              VoicePickerSheet::defaultVoicesTab}) {
            // A widget counts as visible only when its parents are shown too, so this list is
            // empty until the sheet has been shown. The labels come in the fixed order of the
            // loop.
            if (sheet.tabButton(tab)->isVisible())
                tabs.append(sheet.tabButton(tab)->text());
        }
        return tabs;
    }
    // Returns once the two-second tone is playing, so the click or key press that follows meets a
    // running preview.
    void startPreview()
    {
        const QString path = test::currentEnvironment().tempDir() + "/tone.wav";
        QProcess::execute("sox",
                          {"-n", "-r", "16000", "-c", "1", path, "synth", "2", "sine", "300"});
        preview.play(path, QStringLiteral("P"), 12);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isPlaying(); }, 10000));
    }
    void click(QListWidget *list, int row)
    {
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the list itself. Nothing scrolls here, so the row must already be in view.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Members are built in this order and destroyed in reverse. The sheet comes after the
    // defaults, toasts, preview and catalogue it is given, so they exist before it and outlive it.
    DefaultsStore defaults{test::currentEnvironment().configHome() + QStringLiteral("/q.conf"),
                           QString()};
    test::ManualToastClock previewClock;
    test::ManualToastClock sheetClock;
    ToastManager previewToasts;
    ToastManager sheetToasts;
    VoicePreviewService preview;
    VoiceExplorerService catalogue{
        test::currentEnvironment().dataHome() + QStringLiteral("/voices"), nullptr, defaults};
    VoicePickerSheet sheet;
    QStringList events;
};

TEST(VoicePickerSheet, formatsSampleLengthsAndHasNoTextForImpossibleOnes)
{
    struct Case {
        double seconds;
        std::optional<QString> text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Minutes take over once the rounded seconds reach 60: 59.44 stays "59.4s", while 59.5 rounds
    // to 60 and gives "1m 0s". 125.4 rounds to 125, which is 2 * 60 + 5. There is no hour unit, so
    // 3599.6 becomes "60m 0s". A finite but enormous value such as 1e300 gets no text, just like
    // NaN and the infinities.
    for (const Case &c :
         {Case{0, "0.0s"}, Case{12.34, "12.3s"}, Case{59.44, "59.4s"}, Case{59.5, "1m 0s"},
          Case{60, "1m 0s"}, Case{125.4, "2m 5s"}, Case{3599.6, "60m 0s"},
          Case{std::nan(""), std::nullopt}, Case{inf, std::nullopt}, Case{-inf, std::nullopt},
          Case{1e300, std::nullopt}})
        EXPECT_EQ(VoicePickerSheet::formattedReferenceDuration(c.seconds), c.text) << c.seconds;
}

// A cloning model with two imported samples and a demo: My Voices and Explore, opening on My
// Voices with the two samples in the host's order; the sample the model refuses is shown dimmed
// with its reason and cannot be chosen.
TEST(VoicePickerSheet, listsImportedSamplesAndRefusesWhatTheModelCannotUse)
{
    PickerFixture f;
    VoicePickerSheet::Contents contents;
    contents.currentModel = model(true, false);
    contents.availableProfiles = {sample("Short <b>one</b>", 1.0),
                                  sample("Demo", 8.0, ReferenceVoiceProfile::Origin::bundledDemo),
                                  sample("Good", 8.0), sample("Unmeasured", std::nullopt)};
    // Index 2 counts the demo as well, so this selects "Good". The demo is left out of the list,
    // which makes "Good" row 1 there.
    contents.currentPreferences.selectedReferenceProfileID = contents.availableProfiles[2].id;
    f.show(contents);
    EXPECT_EQ(f.visibleTabs(), (QStringList{"My Voices", "Explore"}));
    EXPECT_EQ(f.sheet.currentTab(), VoicePickerSheet::myVoicesTab);
    QListWidget *list = f.sheet.profileList();
    ASSERT_EQ(list->count(), 3);
    // Tags in a name are ordinary characters and stay in the row's text unchanged.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Short <b>one</b>"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Good"));
    EXPECT_FALSE(list->item(0)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(list->item(1)->flags().testFlag(Qt::ItemIsEnabled));
    // This role carries the row's status text. A sample without a length is still listed, with a
    // note in place of a duration.
    EXPECT_EQ(list->item(2)->data(Qt::UserRole + 2).toString(),
              QStringLiteral("Checking sample length\u2026"));
    test::saveScreenshot(&f.sheet, "voice-picker-my-voices");

    f.click(list, 0);
    // Pending events are run first, so a callback that was merely queued would still be caught by
    // the next check.
    test::settleEvents();
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_TRUE(f.sheet.isVisible());

    f.startPreview();
    f.click(list, 1);
    // One entry only: choosing a row stops the preview, reports the sample and hides the sheet,
    // but does not report a close as well.
    EXPECT_EQ(f.events, QStringList{"quiet:Good"});
    EXPECT_FALSE(f.sheet.isVisible());
}

TEST(VoicePickerSheet, choosesTheOpeningTabByWhatTheModelOffers)
{
    // The first two flags describe the model, the next two say whether the host has any samples or
    // preset voices to list.
    struct Case {
        bool cloning;
        bool presets;
        bool samples;
        bool voices;
        QStringList tabs;
        VoicePickerSheet::Tab opens;
    };
    // Samples put My Voices first. Without them a cloning model opens on Explore, even when preset
    // voices are there. Explore needs no content from the host, but Default Voices needs at least
    // one voice: in the last case no tab button is shown, yet the sheet still settles on Default
    // Voices.
    for (const Case &c :
         {Case{true, false, false, false, {"Explore"}, VoicePickerSheet::exploreTab},
          Case{false, true, false, true, {"Default Voices"}, VoicePickerSheet::defaultVoicesTab},
          Case{true,
               true,
               true,
               true,
               {"My Voices", "Explore", "Default Voices"},
               VoicePickerSheet::myVoicesTab},
          Case{
              true, true, false, true, {"Explore", "Default Voices"}, VoicePickerSheet::exploreTab},
          Case{false, true, false, false, {}, VoicePickerSheet::defaultVoicesTab}}) {
        // A new fixture for each case, so no tab is carried over from the case before.
        PickerFixture f;
        VoicePickerSheet::Contents contents;
        contents.currentModel = model(c.cloning, c.presets);
        if (c.samples)
            contents.availableProfiles = {sample("Mine", 8.0)};
        if (c.voices)
            contents.availableVoices = {voice("v1", "Ava"), voice("v2", "Ben")};
        f.show(contents);
        EXPECT_EQ(f.visibleTabs(), c.tabs);
        EXPECT_EQ(f.sheet.currentTab(), c.opens);
        EXPECT_EQ(f.sheet.displayedTab(), c.opens);
    }

    // The last sample goes while the sheet shows My Voices: the content falls back to Explore
    // and no tab is chosen by the sheet itself.
    PickerFixture f;
    VoicePickerSheet::Contents contents;
    contents.currentModel = model(true, false);
    contents.availableProfiles = {sample("Mine", 8.0)};
    f.show(contents);
    contents.availableProfiles.clear();
    f.setContents(contents);
    // The current tab is the remembered choice and the displayed tab is what can be shown for it.
    // They agree when the sheet opens and part only here, after My Voices has lost its content.
    EXPECT_EQ(f.sheet.currentTab(), VoicePickerSheet::myVoicesTab);
    EXPECT_EQ(f.sheet.displayedTab(), VoicePickerSheet::exploreTab);
    test::saveScreenshot(&f.sheet, "voice-picker-explore-empty");
}

TEST(VoicePickerSheet, aLongListScrollsDownOnlyWithNoBarSideways)
{
    PickerFixture f;
    VoicePickerSheet::Contents contents;
    contents.currentModel = model(false, true);
    for (int i = 0; i < 40; ++i)
        contents.availableVoices.push_back(
            voice(QStringLiteral("v%1").arg(i), QStringLiteral("Voice number %1").arg(i)));
    f.show(contents);
    QListWidget *list = f.sheet.voiceList();
    ASSERT_EQ(list->count(), 40);
    // Scroll bars are settled by the layout after showing, so this polls. The sideways check has
    // to come after it, because the vertical bar takes width away from the rows.
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

TEST(VoicePickerSheet, presetVoicesShowNoChoiceWhileACommunityVoiceIsInUse)
{
    PickerFixture f;
    VoicePickerSheet::Contents contents;
    contents.currentModel = model(false, true);
    contents.availableVoices = {voice("v1", "Ava"), voice("v2", "Ben")};
    contents.currentPreferences.selectedVoiceID = QStringLiteral("v2");
    // An empty community voice is enough: its presence alone takes the mark off the preset row.
    contents.selectedCommunityVoice = CommunityVoice{};
    f.show(contents);
    QListWidget *list = f.sheet.voiceList();
    ASSERT_EQ(list->count(), 2);
    // This role says whether the row is marked as chosen. The preferences name "v2" throughout, so
    // the mark returns as soon as the community voice is reset.
    EXPECT_FALSE(list->item(1)->data(Qt::UserRole + 6).toBool());
    contents.selectedCommunityVoice.reset();
    f.setContents(contents);
    EXPECT_TRUE(list->item(1)->data(Qt::UserRole + 6).toBool());
    test::saveScreenshot(&f.sheet, "voice-picker-default-voices");

    f.startPreview();
    f.click(list, 0);
    EXPECT_EQ(f.events, QStringList{"quiet:Ava"});
}

TEST(VoicePickerSheet, escapeStopsThePreviewAndClosesAndPreviewFailuresAreToasted)
{
    PickerFixture f;
    VoicePickerSheet::Contents contents;
    contents.currentModel = model(true, false);
    f.show(contents);

    // The file does not exist, so playing fails. The check waits because the failure need not be
    // known when play returns.
    f.preview.play(test::currentEnvironment().tempDir() + "/missing.wav", "M", 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.sheetToasts.currentToast().has_value(); }, 10000));
    EXPECT_EQ(f.sheetToasts.currentToast()->message, *f.preview.errorMessage());
    EXPECT_EQ(f.sheetToasts.currentToast()->duration, 5.0);
    // Stopping keeps the message; no new toast of the sheet's own.
    f.sheetToasts.dismiss();
    // The earlier toast was dismissed first, so one found after this stop could only be new.
    f.preview.stop();
    EXPECT_FALSE(f.sheetToasts.currentToast().has_value());

    f.startPreview();
    QTest::keyClick(&f.sheet, Qt::Key_Escape);
    EXPECT_EQ(f.events, QStringList{"close"});
    EXPECT_FALSE(f.preview.currentlyPlayingVoiceId().has_value());
    EXPECT_FALSE(f.sheet.isVisible());
}

} // namespace
} // namespace quenla
