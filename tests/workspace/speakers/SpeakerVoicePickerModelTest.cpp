/*
 * Drives the speaker voice picker's model without any widgets, checking its tabs, rows, search,
 * stored lists, previews and voice imports. A small harness builds the model over a fixture's
 * engine, defaults store, preview service and catalogue client, and logs the model's callbacks as
 * strings so tests can compare their order. Recents and favourites live in the defaults store as
 * comma-joined keys, which tests seed and read back as plain text. Pickers built on one fixture
 * share that store and the preview player, so what one does can show in another. Where the start
 * tab matters, the lists have to be stored before the picker is built.
 */
#include "workspace/speakers/VoicePickerTestSupport.h"

#include "support/PoolHold.h"
#include "voices/VoiceFavorites.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using Tab = SpeakerVoicePickerModel::Tab;
using test::PoolHold;
using Kind = SpeakerVoicePickerModel::ListRow::Kind;

const char *kFavorites = VoiceFavorites::kKey;
const char *kRecents = SpeakerVoicePickerModel::kRecentKey;

// Built from the fixture's ID so that no test spells the key out. The tab cases, which are plain
// data, write NOVA instead and have it replaced with this.
QString novaKey()
{
    return VoiceKey::clone(PickerFixture::novaID);
}

QStringList tabNames(const std::vector<Tab> &tabs)
{
    QStringList names;
    for (Tab tab : tabs)
        names << SpeakerVoicePickerModel::rawValue(tab);
    return names;
}

// Rows that carry a message give that message as their identity, and voice rows give their key.
// One string comparison therefore covers both, such as "No matches." or "preset:af_bella".
QStringList rowIdentities(const SpeakerVoicePickerModel &model)
{
    QStringList ids;
    for (const SpeakerVoicePickerModel::ListRow &row : model.listRows())
        ids << row.identity();
    return ids;
}

// A model together with a log of what it told its owner. The fixture is held by reference and has
// to outlive the Picker. The callbacks capture this, so a Picker has to stay where it was built.
struct Picker {
    PickerFixture &f;
    // Callbacks in the order they came. Presets are logged by ID and clones by name, as in
    // "assign:af_heart" and "assign:Nova". It is declared before the model so that it is destroyed
    // after it, and a late callback still has a list to write to.
    QStringList events;
    std::unique_ptr<SpeakerVoicePickerModel> model;

    explicit Picker(PickerFixture &fixture, SpeakerVoicePickerModel::Inputs inputs)
        : f(fixture)
    {
        model = std::make_unique<SpeakerVoicePickerModel>(
            std::move(inputs), *f.engine, f.defaults, f.preview, f.catalogueClient,
            SpeakerVoicePickerModel::Callbacks{
                .onAssignPreset =
                    [this](const SpeechVoiceOption &o) { events << "assign:" + o.id; },
                .onAssignCloned =
                    [this](const ReferenceVoiceProfile &p) { events << "assign:" + p.name; },
                .onDismiss = [this] { events << QStringLiteral("dismiss"); }});
        // Part of the set-up, so that every test begins with a picker that is already on show.
        model->appeared();
    }
    SpeakerVoicePickerModel *operator->() const { return model.get(); }
};

// One row of the tab table. Rows are filled by position, so a new field has to go in at the same
// place in each of them. The name becomes part of the test's name, where GoogleTest accepts only
// letters, digits and underscores and wants no duplicates.
struct TabCase {
    const char *name;
    // Empty: no model.
    QString model;
    // False hands the model an empty preset list, whatever the fixture holds.
    bool presets;
    // Comma-joined keys as they would be stored, with NOVA standing for the cloned voice's key.
    // Empty means no recents.
    QString recents;
    QString favorites;
    // The expected tabs by raw value, in the order they are offered.
    QStringList tabs;
    QString start;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside TabCase.
// Without it a failure would print the case as raw bytes.
void PrintTo(const TabCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeakerPickerTabs : public testing::TestWithParam<TabCase> {};

} // namespace

TEST_P(SpeakerPickerTabs, followTheModelAndTheListsThatResolve)
{
    const TabCase &c = GetParam();
    PickerFixture f;
    // Both lists go in before the picker exists, because the start tab depends on them.
    // QString::replace edits in place and the parameter is const, so it works on a copy.
    f.store(kRecents, QString(c.recents).replace("NOVA", novaKey()));
    f.store(kFavorites, QString(c.favorites).replace("NOVA", novaKey()));
    SpeakerVoicePickerModel::Inputs in = f.inputs(c.model);
    in.presetVoices = c.presets ? f.presets : std::vector<SpeechVoiceOption>{};
    Picker picker(f, in);
    EXPECT_EQ(tabNames(picker->availableTabs()), c.tabs);
    EXPECT_EQ(SpeakerVoicePickerModel::rawValue(picker->selectedTab()), c.start);
}

// A list earns its tab when at least one key resolves for the model. On the presets-only model,
// "NOVA,explore:x" gives no Recently Used tab, while "NOVA,preset:af_heart" does. In these cases
// the start tab is Recently Used if offered, otherwise Presets, otherwise My Voices. Favorites is
// never the start, even where it stands first in the row.
INSTANTIATE_TEST_SUITE_P(
    Models, SpeakerPickerTabs,
    testing::Values(
        TabCase{"noModelNoLists", "", true, "", "", {"Presets", "My Voices", "Explore"}, "Presets"},
        TabCase{"presetsOnlyHidesClonesAndCommunityVoices",
                PickerFixture::presetsModel,
                true,
                "NOVA,explore:x",
                "NOVA",
                {"Presets"},
                "Presets"},
        TabCase{"presetsOnlyWithAResolvingRecent",
                PickerFixture::presetsModel,
                true,
                "NOVA,preset:af_heart",
                "",
                {"Recently Used", "Presets"},
                "Recently Used"},
        TabCase{"cloningOnlyWithoutRecents",
                PickerFixture::cloningModel,
                false,
                "preset:af_heart",
                "",
                {"My Voices", "Explore"},
                "My Voices"},
        TabCase{"neitherFallsBackToPresets",
                PickerFixture::neitherModel,
                true,
                "preset:af_heart,NOVA",
                "NOVA",
                {"Presets"},
                "Presets"},
        TabCase{"favouritesOnlyStartOnPresets",
                "",
                true,
                "",
                "preset:af_heart",
                {"Favorites", "Presets", "My Voices", "Explore"},
                "Presets"},
        TabCase{"kokoroOffersPresetsAlone",
                SpeechModelDescriptor::kokoro().id,
                true,
                "NOVA",
                "",
                {"Presets"},
                "Presets"},
        TabCase{"favouritesOnlyWithoutPresetsStartOnMyVoices",
                PickerFixture::cloningModel,
                false,
                "",
                "NOVA",
                {"Favorites", "My Voices", "Explore"},
                "My Voices"},
        TabCase{"bothListsStartOnRecents",
                "",
                true,
                "preset:am_adam",
                "preset:af_heart",
                {"Recently Used", "Favorites", "Presets", "My Voices", "Explore"},
                "Recently Used"}),
    [](const testing::TestParamInfo<TabCase> &info) { return std::string(info.param.name); });

TEST(SpeakerPicker, theListAreaShowsEachTabsEmptyTextOrTheGuidance)
{
    PickerFixture f;
    SpeakerVoicePickerModel::Inputs neither = f.inputs(PickerFixture::neitherModel);
    // Set by hand so that this picker and the next differ in nothing but their presets. With
    // presets the list shows its empty text, and without them a guidance row.
    neither.presetVoices = f.presets;
    EXPECT_EQ(rowIdentities(*Picker(f, neither).model), QStringList{"No matches."});
    neither.presetVoices.clear();
    Picker guided(f, neither);
    // An assertion that ends the test, since the next line indexes the first row.
    ASSERT_EQ(guided->listRows().size(), 1u);
    EXPECT_EQ(guided->listRows()[0].kind, Kind::guidance);
    // The guidance's "Explore" only changes the tab; the model has no Explore, so the picker
    // returns to its start tab at once.
    guided->selectTab(Tab::explore);
    EXPECT_EQ(guided->selectedTab(), Tab::presets);

    // My Voices lists every reference voice in the order given: the demo voices, then the
    // imported ones, the one without its recording too.
    SpeakerVoicePickerModel::Inputs all = f.inputs();
    Picker picker(f, all);
    picker->selectTab(Tab::mine);
    QStringList keys;
    for (const ReferenceVoiceProfile &p : all.clonedVoices)
        keys << VoiceKey::clone(p.id);
    EXPECT_EQ(rowIdentities(*picker.model), keys);
    EXPECT_TRUE(keys.contains(VoiceKey::clone(PickerFixture::lostID)));
    // Keeps the comparison above from passing on a nearly empty fixture: there have to be at least
    // three voices.
    EXPECT_GT(keys.size(), 2);
    // Changes the local inputs alone, because the earlier picker took its own copy by value.
    all.clonedVoices.clear();
    Picker none(f, all);
    none->selectTab(Tab::mine);
    EXPECT_EQ(rowIdentities(*none.model),
              QStringList{"You have no cloned voices yet. Clone one from the sidebar."});
    // Nothing has been recorded, so Recently Used is not on offer and the request ends on the
    // start tab, with the three presets listed.
    none->selectTab(Tab::recent);
    EXPECT_EQ(none->selectedTab(), Tab::presets);
    EXPECT_EQ(rowIdentities(*none.model).size(), 3);
}

TEST(SpeakerPicker, searchTrimsSpacesAndTabsAndLooksWhereEachTabSays)
{
    PickerFixture f;
    f.store(kRecents, novaKey());
    Picker picker(f, f.inputs());
    picker->selectTab(Tab::presets);
    // Leading spaces are dropped and case is ignored. The key "preset:af_heart" does not contain
    // "bel", so the search must look at more than the key.
    picker->setQuery(QStringLiteral("  BEL"));
    EXPECT_EQ(rowIdentities(*picker.model), (QStringList{"preset:af_bella", "preset:af_heart"}));
    // A newline is not trimmed. It stays part of the query, and the same letters now match
    // nothing.
    picker->setQuery(QStringLiteral("bel\n"));
    EXPECT_EQ(rowIdentities(*picker.model), QStringList{"No matches."});
    // The query survives tab changes, which shows that tabs search different things: "breezy"
    // misses the cloned voice under My Voices but finds it under Recently Used.
    picker->setQuery(QStringLiteral("\tbreezy "));
    picker->selectTab(Tab::mine);
    EXPECT_EQ(rowIdentities(*picker.model), QStringList{"No matches."});
    picker->selectTab(Tab::recent);
    EXPECT_EQ(rowIdentities(*picker.model), QStringList{novaKey()});
    picker->setQuery(QString());
    picker->selectTab(Tab::favorites);
    EXPECT_EQ(picker->selectedTab(), Tab::recent) << "Favorites is not on offer without favourites";
}

TEST(SpeakerPicker, recentsKeepTwelveNewestFirstWithoutEmptyPieces)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    // Stored after the picker was built, so recording has to read the store afresh rather than add
    // to a list kept from the start. The empty pieces between commas go when the list is written
    // back.
    f.store(kRecents, QStringLiteral(",,preset:a,,preset:b,"));
    picker->recordRecent(QStringLiteral("preset:c"));
    EXPECT_EQ(f.stored(kRecents), QStringLiteral("preset:c,preset:a,preset:b"));
    // A key that is already in the list moves to the front instead of appearing twice.
    picker->recordRecent(QStringLiteral("preset:b"));
    EXPECT_EQ(f.stored(kRecents), QStringLiteral("preset:b,preset:c,preset:a"));

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("preset:v%1").arg(i);
    f.store(kRecents, twelve.join(u','));
    picker->recordRecent(QStringLiteral("preset:new"));
    // The new key plus v1 to v11 makes twelve, so v12, the oldest, drops off the end.
    QStringList expected = QStringList{"preset:new"} + twelve.mid(0, 11);
    EXPECT_EQ(f.stored(kRecents), expected.join(u','));

    // A catalogue id holding "," would read back as two keys.
    picker->recordRecent(QStringLiteral("explore:x,preset:af_heart"));
    EXPECT_EQ(f.stored(kRecents), expected.join(u','));
}

TEST(SpeakerPicker, favouritesShareOneCapAndTwoPickersAgreeAtOnce)
{
    PickerFixture f;
    Picker one(f, f.inputs());
    Picker two(f, f.inputs());
    // The starred key is in the list twice on purpose. Unstarring has to remove both copies, or
    // the voice would still count as a favourite.
    f.store(kFavorites, QStringLiteral("preset:a,preset:af_heart,preset:b,preset:af_heart"));
    one->toggleFavorite(QStringLiteral("preset:af_heart"));
    EXPECT_EQ(f.stored(kFavorites), QStringLiteral("preset:a,preset:b"));
    // Starring again puts the key at the front, not back in its former place.
    one->toggleFavorite(QStringLiteral("preset:af_heart"));
    EXPECT_EQ(f.stored(kFavorites), QStringLiteral("preset:af_heart,preset:a,preset:b"));
    EXPECT_TRUE(two->favoriteIDSet().contains(QStringLiteral("preset:af_heart")));

    QStringList sixty;
    for (int i = 1; i <= 60; ++i)
        sixty << QStringLiteral("explore:voice-%1").arg(i);
    // Sixty entries take one more without losing any, unlike recents, which are cut at twelve.
    f.store(kFavorites, sixty.join(u','));
    one->toggleFavorite(QStringLiteral("preset:am_adam"));
    EXPECT_EQ(f.stored(kFavorites), (QStringList{"preset:am_adam"} + sixty).join(u','));
    // Refused because of its comma, as for recents: stored, it would split into two keys. The
    // count stays at 61.
    one->toggleFavorite(QStringLiteral("explore:x,preset:b"));
    EXPECT_EQ(f.stored(kFavorites).split(u',').size(), 61);

    // The last favourite unstarred in one picker takes the Favorites tab from the other.
    f.store(kFavorites, QStringLiteral("preset:af_heart"));
    two->selectTab(Tab::favorites);
    ASSERT_EQ(two->selectedTab(), Tab::favorites);
    // Created after the tab was selected, so the rows signal it catches comes from the other
    // picker's toggle. No event loop runs before the checks, so the change has to arrive at once.
    QSignalSpy rows(two.model.get(), &SpeakerVoicePickerModel::rowsChanged);
    one->toggleFavorite(QStringLiteral("preset:af_heart"));
    EXPECT_EQ(two->selectedTab(), Tab::presets);
    EXPECT_FALSE(rows.isEmpty());
}

TEST(SpeakerPicker, choosingAPresetAbandonsTheImportStopsItsOwnPreviewRecordsAndAssigns)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    // This test never opens the gate, so the import is still pending when the preset is chosen.
    ImportGate gate;
    picker->assignment().start(QStringLiteral("nova-remote"), QStringLiteral("Nova"),
                               gate.operation({}), [](const ReferenceVoiceProfile &) {});
    const SpeechVoiceOption bella = f.presets[0];
    const std::optional<QString> sample = picker->previewURL(bella);
    ASSERT_TRUE(sample);
    picker->togglePreview(VoiceKey::preset(bella.id), *sample);
    // Choosing has to interrupt sound that is really playing, so the test waits up to 20 seconds
    // for playback to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 20000));

    // The three observers are connected once the import and the preview are under way. Starting
    // those therefore adds nothing to the log, and what it holds comes from the choice alone.
    QObject::connect(&picker->assignment(), &SpeakerVoiceAssignment::voiceNameChanged, [&] {
        if (!picker->assignment().voiceName())
            picker.events << QStringLiteral("import abandoned");
    });
    QObject::connect(&f.preview, &VoicePreviewService::currentlyPlayingVoiceIdChanged, [&] {
        if (!f.preview.currentlyPlayingVoiceId())
            picker.events << QStringLiteral("preview stopped");
    });
    // Logs the head of the list at the moment of the write, which places the store update among
    // the other events. value(0) gives an empty string if the list is empty.
    QObject::connect(&f.defaults, &DefaultsStore::valueChanged, [&](const QString &key) {
        if (key == QLatin1String(kRecents))
            picker.events << "recent:" + picker->recentVoiceIDs().value(0);
    });
    // A different voice from the one being previewed, so the preview stops because the picker owns
    // it, not because its voice was picked.
    picker->choosePreset(f.presets[1]);
    // The order is part of the contract: pending work is let go first, then the recent is stored,
    // and the owner hears of the assignment before the dismissal.
    EXPECT_EQ(picker.events, (QStringList{"import abandoned", "preview stopped",
                                          "recent:preset:af_heart", "assign:af_heart", "dismiss"}));
    EXPECT_FALSE(picker->previewOwnerID());
}

TEST(SpeakerPicker, choosingLeavesAPreviewThatSomethingElseStarted)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    const QString tone = f.resources + QStringLiteral("/VoiceSamples/bella.wav");
    // Played straight on the service under a foreign ID, so the picker never becomes its owner and
    // must leave it alone.
    f.preview.play(tone, QStringLiteral("history:1"), 15);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 20000));
    picker->choosePreset(f.presets[2]);
    EXPECT_EQ(f.preview.currentlyPlayingVoiceId(), QStringLiteral("history:1"));
    EXPECT_TRUE(f.preview.isPlaying());
    EXPECT_EQ(picker.events, (QStringList{"assign:am_adam", "dismiss"}));
}

TEST(SpeakerPicker, previewsToggleAndReportOnlyThePickersOwn)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    // A second picker on the same player that starts nothing itself. It separates what follows the
    // player from what follows ownership.
    Picker other(f, f.inputs());
    const QString bella = VoiceKey::preset(QStringLiteral("af_bella"));
    const QString nova = novaKey();
    const QString tone = *picker->previewURL(f.presets[0]);

    {
        // The load waits in the pool's queue, so that the loading state is there to see.
        PoolHold hold;
        picker->togglePreview(bella, tone);
        EXPECT_EQ(picker->previewStatus(),
                  QStringLiteral("Loading preview… Press Stop to cancel."));
        EXPECT_TRUE(picker->isPreviewActive(bella));
        // Pressed again while it loads: it stops, and the picker still owns the preview.
        picker->togglePreview(bella, tone);
        EXPECT_FALSE(f.preview.currentlyPlayingVoiceId());
        EXPECT_EQ(picker->previewOwnerID(), bella);
        EXPECT_FALSE(picker->previewStatus());
    }

    // The same key was stopped rather than let go, so this press starts it again instead of
    // stopping it.
    picker->togglePreview(bella, tone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 20000));
    EXPECT_FALSE(picker->previewStatus()) << "nothing while it plays";
    const std::optional<QString> novaSample = picker->sampleFile(f.profile(PickerFixture::novaID));
    ASSERT_TRUE(novaSample);
    // Another voice takes the player over directly, with no stop in between.
    picker->togglePreview(nova, *novaSample);
    EXPECT_FALSE(picker->isPreviewActive(bella));
    EXPECT_TRUE(picker->isPreviewActive(nova));
    EXPECT_TRUE(other->isPreviewActive(nova)) << "the button follows the shared player";
    // Lets the cloned sample run out so that the failure below starts from an idle player.
    ASSERT_TRUE(f.waitPreviewIdle());

    // Makes the next preview fail to open, which leaves an error message on the shared service.
    f.failOpen = true;
    picker->togglePreview(bella, tone);
    ASSERT_TRUE(f.waitPreviewIdle());
    ASSERT_TRUE(f.preview.errorMessage());
    EXPECT_EQ(picker->previewStatus(), f.preview.errorMessage());
    EXPECT_TRUE(picker->previewStatusIsError());
    // The error sits on the service both pickers share, yet it is reported only by the one that
    // started the preview. The active state, checked above, follows the player instead.
    EXPECT_FALSE(other->previewStatus());
    picker->selectTab(Tab::mine);
    EXPECT_FALSE(picker->previewStatus()) << "a tab switch lets go of the preview";
}

TEST(SpeakerPicker, presetSamplesComeFromTheBuiltInVoiceFirstThenTheSamplesFolder)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    const QString samples = f.resources + QStringLiteral("/VoiceSamples/");
    // An empty url means there is no sample to play. "aria" names bella.wav but gets aria.wav,
    // because the built-in voice goes first. "x3" leaves the folder and comes back to a file that
    // exists, so it is turned down for its path and not for a missing file.
    struct Case {
        SpeechVoiceOption option;
        std::optional<QString> url;
    } cases[] = {
        {pickerPreset("x1", "Own file", {}, QStringLiteral("bella.wav")), samples + "bella.wav"},
        {pickerPreset("aria", "Built in", {}, QStringLiteral("bella.wav")), samples + "aria.wav"},
        // The default built-in voice has no sample: its own file name is not looked at.
        {pickerPreset("default", "Default", {}, QStringLiteral("bella.wav")), std::nullopt},
        {pickerPreset("x2", "Missing", {}, QStringLiteral("gone.wav")), std::nullopt},
        {pickerPreset("x3", "Outside", {}, QStringLiteral("../VoiceSamples/bella.wav")),
         std::nullopt},
        {pickerPreset("x4", "No file"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(picker->previewURL(c.option), c.url) << c.option.name.toStdString();
}

TEST(SpeakerPicker, clonedRowsFollowTheirRecordingAndTheCurrentVoice)
{
    PickerFixture f;
    // Has both a preset ID and a reference profile, so the preset row and the cloned row each
    // count as current.
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    speaker.name = QStringLiteral("Ada");
    speaker.voiceID = QStringLiteral("af_heart");
    speaker.referenceProfileID = PickerFixture::novaID;
    Picker picker(f, f.inputs(QString(), speaker));
    const ReferenceVoiceProfile &nova = f.profile(PickerFixture::novaID);
    const ReferenceVoiceProfile &lost = f.profile(PickerFixture::lostID);
    EXPECT_TRUE(picker->isCurrent(nova));
    EXPECT_FALSE(picker->isCurrent(lost));
    EXPECT_TRUE(picker->isCurrent(f.presets[1]));
    EXPECT_FALSE(picker->isCurrent(f.presets[0]));
    EXPECT_EQ(picker->cloneHelpText(nova), QStringLiteral("Assign this voice to Ada"));
    EXPECT_EQ(picker->cloneHelpText(lost), SpeakerVoicePickerModel::missingRecordingHelp());
    EXPECT_FALSE(picker->sampleFile(lost));

    // Choosing a voice without its recording does nothing: no assignment, no dismissal and, as the
    // last check shows, no recent. It can still be starred.
    picker->chooseCloned(lost);
    EXPECT_TRUE(picker.events.isEmpty());
    picker->toggleFavorite(VoiceKey::clone(lost.id));
    EXPECT_EQ(f.stored(kFavorites), VoiceKey::clone(lost.id));
    picker->chooseCloned(nova);
    EXPECT_EQ(picker.events, (QStringList{"assign:Nova", "dismiss"}));
    EXPECT_EQ(f.stored(kRecents), novaKey());
}

TEST(SpeakerPicker, theStripShowsAnImportUntilItIsCancelledAndItsFailureUntilTheNextTab)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    ImportGate gate;
    picker->assignment().start(QStringLiteral("nova-remote"), QStringLiteral("Nova"),
                               gate.operation({}), [](const ReferenceVoiceProfile &) {});
    EXPECT_EQ(picker->assignmentStatus().progress, QStringLiteral("Adding Nova…"));
    picker->assignment().cancel();
    // Cancelling leaves neither progress nor an error, so it is not reported as a failure.
    EXPECT_EQ(picker->assignmentStatus(), SpeakerVoicePickerModel::AssignmentStatus{});

    picker->assignment().start(QStringLiteral("nova-remote"), QStringLiteral("Nova"),
                               ImportGate::failing(QStringLiteral("The server went away.")),
                               [](const ReferenceVoiceProfile &) {});
    // The failure comes through the event loop, so the status has to be waited for. The strip puts
    // the voice's name in front of the server's reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->assignmentStatus().error.has_value(); }));
    EXPECT_EQ(picker->assignmentStatus().error,
              QStringLiteral("Could not add Nova: The server went away."));
    picker->selectTab(Tab::mine);
    EXPECT_EQ(picker->assignmentStatus(), SpeakerVoicePickerModel::AssignmentStatus{});

    // Escape abandons a running import, then dismisses once.
    picker->assignment().start(
        QStringLiteral("nova-remote"), QStringLiteral("Nova"), gate.operation({}),
        [&](const ReferenceVoiceProfile &) { picker.events << QStringLiteral("assigned late"); });
    picker->escape();
    // Opens the gate after the import was abandoned, so that it has its chance to finish late.
    emit gate.opened();
    // Delivers whatever is still queued. Without this a late assignment could arrive after the
    // checks and go unseen.
    test::settleEvents();
    EXPECT_FALSE(picker->assignment().voiceName());
    EXPECT_EQ(picker.events, QStringList{"dismiss"});
}

TEST(SpeakerPicker, aNewModelStartsOverOnItsStartTabAndANewSpeakerLetsGoOfWork)
{
    PickerFixture f;
    Picker picker(f, f.inputs());
    picker->selectTab(Tab::mine);
    ImportGate gate;
    picker->assignment().start(QStringLiteral("n"), QStringLiteral("Nova"), gate.operation({}),
                               [](const ReferenceVoiceProfile &) {});
    // This model does not offer My Voices, so the tab has to change, and the import begun for the
    // former model is dropped with it.
    picker->setCurrentModel(f.model(PickerFixture::presetsModel));
    EXPECT_EQ(picker->selectedTab(), Tab::presets);
    EXPECT_FALSE(picker->assignment().voiceName());

    picker->assignment().start(QStringLiteral("n"), QStringLiteral("Nova"), gate.operation({}),
                               [](const ReferenceVoiceProfile &) {});
    // A copy keeps the speaker's ID, and the ID decides whether it is the same speaker. A new name
    // leaves the import running, while a new ID abandons it.
    Speaker renamed = picker->inputs().speaker;
    renamed.name = QStringLiteral("Renamed");
    picker->setSpeaker(renamed);
    EXPECT_TRUE(picker->assignment().voiceName()) << "the same speaker keeps its import";
    Speaker another = renamed;
    another.id = QUuid::createUuid();
    picker->setSpeaker(another);
    EXPECT_FALSE(picker->assignment().voiceName());
}
