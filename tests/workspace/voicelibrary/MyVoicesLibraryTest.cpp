/*
 * Checks the functions that turn stored voices into what the voices page shows: the split into
 * sections, search, sorting, counts and row texts. The list tests build samples and prompts by
 * hand, pass them with a set of filters, and compare the resulting names in order. Deleting a
 * legacy prompt is the one operation here that changes stored state, so it runs on a fixture with
 * real settings and toasts. Creation times count back from a fixed instant, which keeps the
 * results independent of the clock.
 */
#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"
#include "workspace/ToastManager.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

namespace quenla {
namespace {

using namespace MyVoicesLibrary;

ReferenceVoiceProfile sample(const QString &name, QStringList tags = {},
                             SpeechVoiceGender gender = SpeechVoiceGender::unknown,
                             int minutesAgo = 0, QString description = {})
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.audioFilename = name + ".wav";
    profile.traits.tags = std::move(tags);
    profile.traits.gender = gender;
    profile.traits.description = std::move(description);
    // With the default of zero minutes all samples share one time, so sorting by time leaves them
    // in the order given. For example, 30 minutes ago is 1800 seconds before the fixed instant.
    profile.createdAt = QDateTime::fromSecsSinceEpoch(1'800'000'000 - minutesAgo * 60, Qt::UTC);
    return profile;
}

SavedDesignedVoice prompt(const QString &name, const QString &modelID = kLegacyDesignModelID,
                          int minutesAgo = 0, const QString &text = QStringLiteral("a calm voice"))
{
    SavedDesignedVoice voice;
    voice.id = QUuid::createUuid();
    voice.name = name;
    voice.modelID = modelID;
    voice.prompt = text;
    voice.createdAt = QDateTime::fromSecsSinceEpoch(1'800'000'000 - minutesAgo * 60, Qt::UTC);
    return voice;
}

// Keeps the order of the input, so comparing the result checks the sorting as well as the
// selection.
QStringList names(const std::vector<ReferenceVoiceProfile> &profiles)
{
    QStringList result;
    for (const ReferenceVoiceProfile &profile : profiles)
        result.append(profile.name);
    return result;
}

QStringList names(const std::vector<SavedDesignedVoice> &voices)
{
    QStringList result;
    for (const SavedDesignedVoice &voice : voices)
        result.append(voice.name);
    return result;
}

TEST(MyVoicesLibrary, splitsDesignedAndClonedByAnUntrimmedTagAndKeepsOnlyTheLegacyModel)
{
    // The demo carries the designed tag on purpose: its origin must keep it out before its tags
    // are looked at.
    ReferenceVoiceProfile demo = sample("Demo", {"designed"});
    demo.origin = ReferenceVoiceProfile::Origin::bundledDemo;
    ReferenceVoiceProfile temporary = sample("Temporary");
    temporary.origin = ReferenceVoiceProfile::Origin::temporary;
    // The tag must equal "designed" apart from case. "Designed" counts, while "designed " with its
    // trailing space and "undesigned", which merely contains the word, leave the sample among the
    // cloned ones.
    const std::vector<ReferenceVoiceProfile> profiles = {sample("Capital", {"Designed"}),
                                                         sample("Blank", {"designed "}),
                                                         sample("Plain"),
                                                         demo,
                                                         temporary,
                                                         sample("Inside", {"undesigned"})};
    const std::vector<SavedDesignedVoice> saved = {
        prompt("Legacy"), prompt("Other case", "Qwen3-voice-design"), prompt("Kokoro", "kokoro")};
    const Contents contents = evaluate(profiles, saved, {});
    EXPECT_EQ(names(contents.designedImportedVoices), QStringList{"Capital"});
    EXPECT_EQ(names(contents.legacyDesignedVoices), QStringList{"Legacy"});
    EXPECT_EQ(names(contents.clonedImportedVoices), (QStringList{"Blank", "Plain", "Inside"}));
    EXPECT_EQ(contents.designedImportedVoices.size() + contents.legacyDesignedVoices.size(), 2u);
    // Five is Capital, Legacy, Blank, Plain and Inside. The demo, the temporary sample and the two
    // prompts of other models are left out of the total itself, not just hidden.
    EXPECT_EQ(contents.librarySize, 5);
    EXPECT_EQ(contents.visibleVoiceCount, 5);
    // These samples all have an unknown gender, which is not offered as a choice.
    EXPECT_TRUE(contents.availableGenders.empty());
}

TEST(MyVoicesLibrary, searchesNameDescriptionAndTagsOfSamplesAndNameAndPromptOfLegacy)
{
    // Each of the first three samples matches "ali" in a different field: Alicia by name, Bob
    // through "Australian" in the description, Carl through the tag "Tali".
    const std::vector<ReferenceVoiceProfile> profiles = {
        sample("Alicia"), sample("Bob", {}, SpeechVoiceGender::male, 0, "An Australian accent"),
        sample("Carl", {"Tali"}), sample("Dora", {"British"}),
        sample("Eve", {}, SpeechVoiceGender::female, 0, "")};
    // Here "ali" occurs only in the transcript and the notes, so a match would mean that the
    // search had spread to fields it should ignore.
    std::vector<ReferenceVoiceProfile> transcriptOnly = {sample("Frank")};
    transcriptOnly[0].transcript = QStringLiteral("alive and well");
    transcriptOnly[0].notes = QStringLiteral("ali");
    const std::vector<SavedDesignedVoice> saved = {
        prompt("Narrator", kLegacyDesignModelID, 0, "warm and Alive"), prompt("Quiet")};
    Filters filters;
    // The query is trimmed and its case ignored, so this searches for "ali". Untrimmed, the
    // leading space and the line break would match nothing.
    filters.searchText = QStringLiteral(" Ali\n");
    EXPECT_EQ(names(applyFilters(profiles, filters)), (QStringList{"Alicia", "Bob", "Carl"}));
    EXPECT_TRUE(applyFilters(transcriptOnly, filters).empty());
    EXPECT_EQ(names(legacyDesignedVoices(saved, filters)), QStringList{"Narrator"});
    filters.searchText = QStringLiteral("brit");
    EXPECT_EQ(names(applyFilters(profiles, filters)), QStringList{"Dora"});

    // A gender hides every voice of another or no gender, and every legacy prompt.
    filters = {};
    filters.selectedGender = SpeechVoiceGender::female;
    EXPECT_EQ(names(applyFilters(profiles, filters)), QStringList{"Eve"});
    EXPECT_TRUE(legacyDesignedVoices(saved, filters).empty());
    const Contents contents = evaluate(profiles, saved, filters);
    EXPECT_FALSE(contents.showDesignedSection);
    EXPECT_EQ(contents.visibleVoiceCount, 1);
    // The choices come from all samples, not from the filtered ones: male is still offered while
    // female is selected. The order is fixed too, since Bob, who is male, precedes Eve in the
    // input.
    EXPECT_EQ(contents.availableGenders,
              (std::vector<SpeechVoiceGender>{SpeechVoiceGender::female, SpeechVoiceGender::male}));
}

TEST(MyVoicesLibrary, sortsSamplesByCodePointAndLegacyPromptsLikeAFileBrowser)
{
    Filters filters;
    filters.sortOrder = SortOrder::nameAsc;
    // The pairs test ties: "apple" and "APPLE" compare equal, as do the two spellings of the
    // accented word, so each pair must keep its input order. The accented word comes after "Voice"
    // because it is compared in composed form; split into a plain "e" and an accent, it would come
    // before. In UTF-16 the emoji starts with the unit D83D, which is below FB01, so comparing
    // units instead of code points would swap the last two.
    const std::vector<ReferenceVoiceProfile> profiles = {
        sample("Voice 9"),     sample("Banana"),     sample("Voice 10"),
        sample("apple"),       sample("APPLE"),      sample("\u00C9cole"),
        sample("E\u0301cole"), sample("\U0001F600"), sample("\uFB01")};
    // Case is ignored, digits go one by one, composed and decomposed forms sort as one, and a
    // character beyond the first plane sorts after U+FB01.
    EXPECT_EQ(names(applyFilters(profiles, filters)),
              (QStringList{"apple", "APPLE", "Banana", "Voice 10", "Voice 9", "\u00C9cole",
                           "E\u0301cole", "\uFB01", "\U0001F600"}));
    const std::vector<SavedDesignedVoice> saved = {prompt("Voice 10"), prompt("voice 9"),
                                                   prompt("Alpha")};
    // Here a run of digits counts as a number, so 9 comes before 10, the reverse of the order the
    // samples get above.
    EXPECT_EQ(names(legacyDesignedVoices(saved, filters)),
              (QStringList{"Alpha", "voice 9", "Voice 10"}));

    filters.sortOrder = SortOrder::recent;
    const std::vector<ReferenceVoiceProfile> byTime = {
        sample("Old", {}, {}, 30), sample("Same A", {}, {}, 5), sample("New", {}, {}, 1),
        sample("Same B", {}, {}, 5)};
    // The ages are 1, 5, 5 and 30 minutes. The two equal ones stay in input order, so the sort has
    // to be stable.
    EXPECT_EQ(names(applyFilters(byTime, filters)),
              (QStringList{"New", "Same A", "Same B", "Old"}));
}

TEST(MyVoicesLibrary, countsSectionsAndNamesTheEmptyStates)
{
    std::vector<ReferenceVoiceProfile> profiles;
    // Nine clones, one designed sample and two prompts make up the library of 12 used in the texts
    // below.
    for (int i = 0; i < 9; ++i)
        profiles.push_back(sample(QStringLiteral("Clone %1").arg(i)));
    profiles.push_back(sample("Shaped", {"designed"}));
    const std::vector<SavedDesignedVoice> saved = {prompt("One"), prompt("Two")};
    Filters filters;
    // When the visible count equals the total, the text leaves out the "of" form.
    EXPECT_EQ(countText(evaluate(profiles, saved, filters).visibleVoiceCount, 12),
              QStringLiteral("12 voices"));
    filters.selectedKind = VoiceKindFilter::designed;
    Contents contents = evaluate(profiles, saved, filters);
    EXPECT_TRUE(contents.showDesignedSection);
    EXPECT_FALSE(contents.showClonedSection);
    // Three is the one designed sample plus the two legacy prompts, which share the designed
    // section.
    EXPECT_EQ(contents.visibleVoiceCount, 3);
    EXPECT_EQ(countText(contents.visibleVoiceCount, contents.librarySize),
              QStringLiteral("3 of 12 voices"));
    filters.selectedKind = VoiceKindFilter::cloned;
    filters.searchText = QStringLiteral("nothing like this");
    contents = evaluate(profiles, saved, filters);
    EXPECT_FALSE(contents.showDesignedSection || contents.showClonedSection);
    EXPECT_EQ(countText(contents.visibleVoiceCount, contents.librarySize),
              QStringLiteral("0 of 12 voices"));
    EXPECT_EQ(countText(1, 1), QStringLiteral("1 voice"));
    // The plural follows the total, not the visible count: 1 of 1 gives "voice", but 1 of 2 gives
    // "voices".
    EXPECT_EQ(countText(1, 2), QStringLiteral("1 of 2 voices"));
    EXPECT_EQ(noResultsTitle(VoiceKindFilter::cloned), QStringLiteral("No cloned voices"));
    EXPECT_EQ(noResultsTitle(VoiceKindFilter::designed), QStringLiteral("No designed voices"));
    EXPECT_EQ(noResultsTitle(VoiceKindFilter::all), QStringLiteral("No voices match your filters"));
    EXPECT_EQ(title(SortOrder::nameAsc), QStringLiteral("Name A\u2013Z"));
}

TEST(MyVoicesLibrary, namesAndDescribesRows)
{
    struct NameCase {
        QString name;
        QString shown;
    };
    // A blank name gets a placeholder, and otherwise only leading white space is cut, so "Ada"
    // keeps its trailing space and line break. A name shaped like a UUID is shortened to its first
    // eight characters. The last case has the same length and characters with one dash moved to
    // the end, so the position of the dashes must be checked too.
    for (const NameCase &c :
         {NameCase{"   ", "Untitled"}, NameCase{"\tAda \n", "Ada \n"},
          NameCase{"0A1B2C3D-1111-2222-3333-444455556666", "Voice 0A1B2C3D"},
          NameCase{"0A1B2C3D-1111-2222-3333444455556666-", "0A1B2C3D-1111-2222-3333444455556666-"}})
        EXPECT_EQ(rowDisplayName(sample(c.name)), c.shown) << c.name.toStdString();

    // The designed tag is dropped, as the section already says it, and at most three of the others
    // are shown, so "Deep" falls away.
    ReferenceVoiceProfile designed = sample("D", {"Designed", "Calm", "Warm", "Narration", "Deep"});
    EXPECT_EQ(rowSubtitle(designed, true), QStringLiteral("Calm \u00B7 Warm \u00B7 Narration"));
    designed.traits.description = QStringLiteral("A bright host");
    EXPECT_EQ(rowSubtitle(designed, true), QStringLiteral("A bright host"));
    // Cloned samples reverse the preference: tags win over the description, which serves only when
    // there are no tags. With neither there is no subtitle at all, rather than an empty one.
    ReferenceVoiceProfile cloned = sample("C", {"Radio"}, {}, 0, "Recorded at home");
    EXPECT_EQ(rowSubtitle(cloned, false), QStringLiteral("Radio"));
    cloned.traits.tags.clear();
    EXPECT_EQ(rowSubtitle(cloned, false), QStringLiteral("Recorded at home"));
    cloned.traits.description.clear();
    EXPECT_EQ(rowSubtitle(cloned, false), std::nullopt);

    ReferenceVoiceProfile badges = sample("B", {}, SpeechVoiceGender::male);
    badges.traits.age = VoiceProfileAge::middleAged;
    // The gender badge comes before the age badge.
    EXPECT_EQ(rowMetadataBadges(badges), (QStringList{"Male", "Middle Aged"}));
    EXPECT_TRUE(rowMetadataBadges(sample("N")).isEmpty());
}

struct SettingsFixture {
    SettingsFixture()
        : defaults(QDir(test::currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
                   QString())
        , settings(defaults)
        , toasts(clock)
    {
    }
    // The order of these members is needed: settings holds on to defaults and toasts to clock, so
    // each is built after what it uses.
    DefaultsStore defaults;
    SettingsService settings;
    test::ManualToastClock clock;
    ToastManager toasts;
};

TEST(MyVoicesLibrary, deletingALegacyPromptRemovesEveryCopyOrRollsBackWhenTheStoreFails)
{
    SettingsFixture f;
    // The same voice, id included, goes into the list twice, so a deletion that stopped at the
    // first match would leave a copy behind.
    const SavedDesignedVoice twice = prompt("Twice");
    const SavedDesignedVoice kept = prompt("Kept");
    f.settings.update([&](AppSettings &s) { s.savedDesignedVoices = {twice, kept, twice}; });
    // Makes sure that this store can save at all; otherwise the failure provoked further down
    // would prove nothing.
    ASSERT_FALSE(f.settings.errorMessage());
    EXPECT_TRUE(deleteLegacyVoice(f.settings, twice, f.toasts));
    EXPECT_EQ(f.settings.settings().savedDesignedVoices, std::vector<SavedDesignedVoice>{kept});
    EXPECT_FALSE(f.toasts.currentToast());

    // A setting that cannot be stored makes every save fail; the prompt stays listed.
    f.settings.update([&](AppSettings &s) {
        s.savedDesignedVoices.push_back(twice);
        // The list is now Kept, Twice, and the infinite value goes into Kept. Put into Twice, it
        // would vanish with the deletion and the save could succeed.
        s.savedDesignedVoices.front().voiceSettings.pacing = std::numeric_limits<float>::infinity();
    });
    // Taken after the failing update, so the rollback is measured against the settings in memory,
    // infinite value included. Infinity equals itself, so the comparison below works; NaN would
    // not.
    const std::vector<SavedDesignedVoice> before = f.settings.settings().savedDesignedVoices;
    EXPECT_FALSE(deleteLegacyVoice(f.settings, twice, f.toasts));
    EXPECT_EQ(f.settings.settings().savedDesignedVoices, before);
    ASSERT_TRUE(f.toasts.currentToast());
    EXPECT_EQ(f.toasts.currentToast()->type, ToastType::error);
    EXPECT_EQ(f.toasts.currentToast()->duration, 5.0);
    // Only the beginning is compared, as the rest of the message depends on the reason for the
    // failure.
    EXPECT_TRUE(f.toasts.currentToast()->message.startsWith("Settings could not be saved. "));
}

} // namespace
} // namespace quenla
