/*
 * Drives the controller with real settings, toasts and preview service, while the sound output and
 * the toast clock are test doubles. A test puts stored voices into `profiles` or the settings
 * where it needs them, calls make(), and then acts as the page would. Signals and callbacks append
 * to one log, so a comparison checks their order as well as their presence. Taking the log empties
 * it, which makes each comparison cover just the steps since the one before. Previews load in the
 * background, so the tests wait for them in the Qt event loop.
 */
#include "workspace/voicelibrary/MyVoicesController.h"

#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/SilentPlaybackEngine.h"
#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace quenla {
namespace {

// A fresh id makes each call a different voice, even under the same name. The file name need not
// exist, since the fixture's audioURL callback ignores the profile it is given.
ReferenceVoiceProfile
sample(const QString &name, QStringList tags = {},
       ReferenceVoiceProfile::Origin origin = ReferenceVoiceProfile::Origin::imported)
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.audioFilename = name + ".wav";
    profile.origin = origin;
    profile.traits.tags = std::move(tags);
    return profile;
}

SavedDesignedVoice prompt(const QString &name)
{
    SavedDesignedVoice voice;
    voice.id = QUuid::createUuid();
    voice.name = name;
    // The library lists a saved design as a legacy prompt only under this model id, so another
    // value would hide the voice.
    voice.modelID = MyVoicesLibrary::kLegacyDesignModelID;
    voice.prompt = QStringLiteral("a calm voice");
    return voice;
}

// The controller on real settings and a real preview player, with every signal and every
// callback written to one log in the order they came.
struct ControllerFixture {
    ControllerFixture()
        : defaults(QDir(test::currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
                   QString())
        , settings(defaults)
        , toasts(clock)
        , preview([](std::vector<float>,
                     int) { return std::make_unique<test::SilentPlaybackEngine>(2); },
                  toasts)
    {
        tone = test::currentEnvironment().tempDir() + "/tone.wav";
        // execute() blocks until sox ends, so no preview can ask for the tone while it is still
        // being written. The result is one second of a 300 Hz sine, mono at 16 kHz.
        QProcess::execute("sox",
                          {"-n", "-r", "16000", "-c", "1", tone, "synth", "1", "sine", "300"});
    }

    // Call this after filling `profiles` and the settings, because the tests read the contents
    // right away without a refresh. The signals are connected once the controller exists, so
    // nothing emitted during its construction reaches the log.
    MyVoicesController &make()
    {
        controller = std::make_unique<MyVoicesController>(MyVoicesController::Collaborators{
            .settings = settings,
            .preview = preview,
            .toasts = toasts,
            .referenceProfiles = [this] { return profiles; },
            .audioURL = [this](const ReferenceVoiceProfile &) -> std::optional<QString> {
                return tone;
            },
            .activeReferenceProfileID = std::nullopt,
            .onSelectVoice =
                [this](const ReferenceVoiceProfile &p) {
                    // The preview is queried at the moment of the callback. The prefix therefore
                    // records whether the sample was still active then, which a check after the
                    // call could not tell.
                    log << (preview.isActive(MyVoicesLibrary::previewIdentifier(p))
                                ? "use while playing:"
                                : "use:") +
                               p.name;
                },
            .onEditVoice = [this](const ReferenceVoiceProfile &p) { log << "edit:" + p.name; },
            .onDeleteVoice =
                [this](const ReferenceVoiceProfile &p) {
                    log << (preview.isActive(MyVoicesLibrary::previewIdentifier(p))
                                ? "delete while playing:"
                                : "delete:") +
                               p.name;
                },
            .onSelectDesignedVoice =
                [this](const SavedDesignedVoice &v) { log << "legacy:" + v.name; },
            .onRemixDesignedVoice =
                [this](const SavedDesignedVoice &v) { log << "remix:" + v.name; },
        });
        MyVoicesController *c = controller.get();
        QObject::connect(c, &MyVoicesController::filtersChanged, [this] { log << "filters"; });
        QObject::connect(c, &MyVoicesController::contentsChanged, [this] { log << "contents"; });
        QObject::connect(c, &MyVoicesController::designedVoiceDetailChanged, [this, c] {
            // The handler reads the detail back from the controller, so the log also proves that
            // the new state is in place when the signal arrives.
            log << (c->designedVoiceDetail() ? "detail:" + c->designedVoiceDetail()->name
                                             : QStringLiteral("detail closed"));
        });
        // The question is dereferenced here, so it must be set before the signal is emitted.
        QObject::connect(c, &MyVoicesController::questionAsked,
                         [this, c] { log << "ask:" + c->question()->title; });
        return *c;
    }
    // Needs make() first, as it goes through the controller. ASSERT_TRUE leaves only this
    // function: after a timeout the test is marked as failed, but its remaining steps still run.
    void play(const ReferenceVoiceProfile &profile)
    {
        controller->togglePreview(profile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.isPlaying(); }, 10000));
    }
    QStringList take() { return std::exchange(log, {}); }

    // Declaration order matters: settings refers to defaults, toasts to clock and preview to
    // toasts, so each must follow what it uses. The controller comes after the services and is
    // thus destroyed before them.
    DefaultsStore defaults;
    SettingsService settings;
    test::ManualToastClock clock;
    ToastManager toasts;
    VoicePreviewService preview;
    QString tone;
    std::vector<ReferenceVoiceProfile> profiles;
    std::unique_ptr<MyVoicesController> controller;
    QStringList log;
};

TEST(MyVoicesController, changedFiltersAnnounceThemselvesThenTheContentsAndEqualOnesNothing)
{
    ControllerFixture f;
    f.profiles = {sample("Cloned"), sample("Designed", {"designed"}),
                  sample("Demo", {}, ReferenceVoiceProfile::Origin::bundledDemo)};
    MyVoicesController &c = f.make();
    // Three profiles give a size of two, because the bundled demo is not part of the user's
    // library.
    EXPECT_EQ(c.contents().librarySize, 2);

    MyVoicesLibrary::Filters filters;
    filters.selectedKind = MyVoicesLibrary::VoiceKindFilter::designed;
    filters.searchText = QStringLiteral("des");
    c.setFilters(filters);
    EXPECT_EQ(f.take(), QStringList({"filters", "contents"}));
    EXPECT_EQ(c.contents().visibleVoiceCount, 1);
    ASSERT_EQ(c.contents().designedImportedVoices.size(), 1u);
    EXPECT_EQ(c.contents().designedImportedVoices.front().name, "Designed");

    c.setFilters(filters);
    // make() passed no active profile, so this sets the value already held and must stay as silent
    // as the equal filters above.
    c.setActiveReferenceProfileID(std::nullopt);
    EXPECT_TRUE(f.take().isEmpty());

    // Clearing keeps the sort the user chose.
    filters.sortOrder = MyVoicesLibrary::SortOrder::nameAsc;
    c.setFilters(filters);
    // Drops the signals of the sort change, so that the next comparison sees those of
    // clearFilters() alone.
    f.take();
    c.clearFilters();
    EXPECT_EQ(f.take(), QStringList({"filters", "contents"}));
    MyVoicesLibrary::Filters cleared;
    cleared.sortOrder = MyVoicesLibrary::SortOrder::nameAsc;
    EXPECT_EQ(c.filters(), cleared);
    EXPECT_EQ(c.contents().visibleVoiceCount, 2);

    // A change of the stored voices is worked out again.
    f.profiles.push_back(sample("Newer"));
    // The vector changed behind the controller's back, so it must ask referenceProfiles again. The
    // filters stay equal, hence only "contents" is logged, and the size goes from 2 to 3.
    c.refresh();
    EXPECT_EQ(f.take(), QStringList({"contents"}));
    EXPECT_EQ(c.contents().librarySize, 3);
}

TEST(MyVoicesController, deletesASampleOnlyOnAYesAndNeverLeavesItPlaying)
{
    ControllerFixture f;
    const ReferenceVoiceProfile kept = sample("Kept");
    const ReferenceVoiceProfile gone = sample("Gone");
    f.profiles = {kept, gone};
    MyVoicesController &c = f.make();

    c.requestSampleDelete(kept);
    EXPECT_EQ(f.take(), QStringList({"ask:Delete Kept?"}));
    EXPECT_EQ(c.question()->destructiveTitle, "Delete Voice");
    c.answer(false);
    EXPECT_FALSE(c.question());
    EXPECT_TRUE(f.take().isEmpty());

    f.play(gone);
    c.requestSampleDelete(gone);
    c.answer(true);
    // The entry reads "delete:", not "delete while playing:", so the preview had stopped before
    // the owner was told to delete the voice and could remove its file.
    EXPECT_EQ(f.take(), QStringList({"ask:Delete Gone?", "delete:Gone"}));
    EXPECT_FALSE(f.preview.isPlaying());

    // An answer with no question pending deletes nothing.
    c.answer(true);
    EXPECT_TRUE(f.take().isEmpty());
}

TEST(MyVoicesController, deletesALegacyPromptAndClosesItsDetailOrRollsBackWithAToast)
{
    ControllerFixture f;
    const SavedDesignedVoice shown = prompt("Shown");
    const SavedDesignedVoice other = prompt("Other");
    f.settings.update([&](AppSettings &s) { s.savedDesignedVoices = {shown, other}; });
    MyVoicesController &c = f.make();

    // Over the page the question asks in general; over the detail it names the prompt.
    c.requestLegacyDelete(other);
    // The refusal adds nothing to the log, which is why the expected list below goes straight from
    // the first question to the detail.
    c.answer(false);
    c.showDesignedVoiceDetail(shown);
    c.requestLegacyDelete(shown);
    c.answer(true);
    EXPECT_EQ(f.take(), QStringList({"ask:Delete saved voice prompt?", "detail:Shown",
                                     "ask:Delete Shown?", "contents", "detail closed"}));
    EXPECT_EQ(f.settings.settings().savedDesignedVoices, std::vector<SavedDesignedVoice>{other});

    // A store that fails keeps the prompt and its detail, and says why.
    SavedDesignedVoice unstorable = prompt("Unstorable");
    // The infinite pacing is what the store refuses. It sits in a different prompt from the one
    // deleted, so it is still in the list when the deletion is saved and makes that save fail.
    unstorable.voiceSettings.pacing = std::numeric_limits<float>::infinity();
    f.settings.update([&](AppSettings &s) { s.savedDesignedVoices.push_back(unstorable); });
    c.showDesignedVoiceDetail(other);
    // Drops the "detail:Other" entry and anything the update above logged.
    f.take();
    c.requestLegacyDelete(other);
    c.answer(true);
    EXPECT_EQ(c.designedVoiceDetail(), other);
    // The count is two because the settings in memory kept the unstorable prompt although it could
    // not be saved. The next check shows that the rollback put the other prompt back in its old
    // first place.
    ASSERT_EQ(f.settings.settings().savedDesignedVoices.size(), 2u);
    EXPECT_EQ(f.settings.settings().savedDesignedVoices.front().id, other.id);
    ASSERT_TRUE(f.toasts.currentToast());
    EXPECT_EQ(f.toasts.currentToast()->type, ToastType::error);
}

TEST(MyVoicesController, theDetailClosesBeforeItsVoiceIsUsedOrRemixed)
{
    ControllerFixture f;
    const SavedDesignedVoice voice = prompt("Calm");
    MyVoicesController &c = f.make();
    // Both ways out of the detail are tried on one controller. Each round must end with the detail
    // closed, or the next would not log the same opening.
    for (const bool remix : {true, false}) {
        c.showDesignedVoiceDetail(voice);
        if (remix)
            c.remixDesignedVoice(voice);
        else
            c.useDesignedVoice(voice);
        EXPECT_EQ(f.take(), QStringList({"detail:Calm", "detail closed",
                                         remix ? "remix:Calm" : "legacy:Calm"}));
    }
}

TEST(MyVoicesController, usingASampleStopsThePreviewAndLeavingStopsOnlyTheLibrarysOwn)
{
    ControllerFixture f;
    const ReferenceVoiceProfile mine = sample("Mine");
    f.profiles = {mine};
    MyVoicesController &c = f.make();

    f.play(mine);
    c.useSample(mine);
    // The plain "use:" prefix shows that the preview was stopped before the callback ran, not
    // after it.
    EXPECT_EQ(f.take(), QStringList({"use:Mine"}));

    // A preview that is not one of the library's samples goes on when the page leaves.
    f.preview.play(f.tone, QStringLiteral("another-page"), 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    c.stopLibraryPreview();
    EXPECT_TRUE(f.preview.isPlaying());

    // The library's sample now takes over from the other page's preview, so the same call that
    // left that one alone must stop this one.
    f.play(mine);
    c.stopLibraryPreview();
    EXPECT_FALSE(f.preview.isPlaying());
}

} // namespace
} // namespace quenla
