/*
 * Checks how the speakers panel model turns a cast, a speech model and the known voices into rows,
 * labels and a badge, and how its edits reach the project. Each test builds a SpeakersFixture and
 * reads the outcome from its panel or from its project, which the script binding writes to. A spy
 * on the binding's changed signal counts writes, one on the panel's counts refreshes. Tables of
 * cases drive the badge, label and new name tests, while the others run a sequence of edits whose
 * order matters.
 */
#include "workspace/speakers/SpeakersTestSupport.h"

#include "projects/SpeakerPalette.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using Tone = SpeakersPanelModel::Badge::Tone;

// The fixture registers a sample under 101, named Studio Me, and nothing under 102. A speaker
// holding kGone points at a recording the engine does not know, until a test registers one.
const QUuid kStudio = fixedUuid(101);
const QUuid kGone = fixedUuid(102);

// The number gives both name and id, so speakers of one cast need different numbers. A preset and
// a sample may be set together, to see which one counts.
Speaker voiced(int n, std::optional<QString> voiceID, std::optional<QUuid> profileID = {})
{
    return makeSpeaker(QStringLiteral("S%1").arg(n), fixedUuid(n), std::move(voiceID), profileID);
}

struct BadgeCase {
    const char *name;
    std::vector<Speaker> cast;
    QString text;
    Tone tone;
    std::optional<QString> tooltip;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadgeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadgeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeakersPanelBadge : public testing::TestWithParam<BadgeCase> {};

} // namespace

TEST_P(SpeakersPanelBadge, countsUsableVoicesAndShowsTheThreeForms)
{
    const BadgeCase &c = GetParam();
    SpeakersFixture f(c.cast);
    const SpeakersPanelModel::Badge badge = f.panel->badge();
    EXPECT_EQ(badge.text, c.text);
    EXPECT_EQ(badge.tone, c.tone);
    EXPECT_EQ(badge.tooltip, c.tooltip);
    EXPECT_EQ(f.panel->needsVoices(), c.tone == Tone::warning);
    EXPECT_EQ(f.panel->speakerCount(), int(c.cast.size()));
}

// The fixture's default model is Kokoro with af_heart and am_adam. In twoOfFive S1 and S2 have
// these, S3 has nothing, S4 names a preset of another model and S5 an unknown sample, which gives
// 2/5 and the warning. In allFive voices repeat, and S5 counts although its sample is unknown,
// because under Kokoro its preset decides. An empty cast shows a quiet 0, not 0/0.
INSTANTIATE_TEST_SUITE_P(
    Forms, SpeakersPanelBadge,
    testing::Values(
        BadgeCase{"noSpeakers", {}, QStringLiteral("0"), Tone::quiet, std::nullopt},
        BadgeCase{"twoOfFive",
                  {voiced(1, QStringLiteral("af_heart")), voiced(2, QStringLiteral("am_adam")),
                   voiced(3, std::nullopt), voiced(4, QStringLiteral("p2")),
                   voiced(5, std::nullopt, kGone)},
                  QStringLiteral("2/5"),
                  Tone::warning,
                  QStringLiteral("2 of 5 speakers have voices assigned")},
        BadgeCase{"allFive",
                  {voiced(1, QStringLiteral("af_heart")), voiced(2, QStringLiteral("af_heart")),
                   voiced(3, QStringLiteral("am_adam")), voiced(4, QStringLiteral("am_adam")),
                   voiced(5, QStringLiteral("am_adam"), kGone)},
                  QStringLiteral("5"),
                  Tone::quiet,
                  std::nullopt}),
    [](const testing::TestParamInfo<BadgeCase> &info) { return std::string(info.param.name); });

namespace {

// Label and warning exclude each other: a usable voice gives a label and an empty warning,
// otherwise the label is unset and the warning has text. The action is Assign for a speaker with
// no voice of either kind, and Change even when its voice cannot be used.
struct LabelCase {
    const char *name;
    QString modelID;
    Speaker speaker;
    std::optional<QString> label;
    QString warning;
    QString action;
};

void PrintTo(const LabelCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeakersPanelLabel : public testing::TestWithParam<LabelCase> {};

const QString kNone = QStringLiteral("No voice assigned");
const QString kUnsupported = QStringLiteral("Voice not supported by current model");

} // namespace

TEST_P(SpeakersPanelLabel, followsTheModelItsPresetsAndTheKnownSamples)
{
    const LabelCase &c = GetParam();
    SpeakersFixture f({c.speaker}, c.modelID);
    ASSERT_EQ(f.panel->rows().size(), 1u);
    const SpeakersPanelModel::Row &row = f.panel->rows()[0];
    EXPECT_EQ(row.assignmentLabel, c.label);
    EXPECT_EQ(row.voiceWarningText(), c.warning);
    EXPECT_EQ(row.actionTitle(), c.action);
    EXPECT_EQ(row.voiceLine(), c.label.value_or(c.warning));
    // An assigned voice that does not resolve is not counted, so the count follows the label and
    // not the ids on the speaker.
    EXPECT_EQ(f.panel->assignedCount(), c.label ? 1 : 0);
}

// When both ids are set, the model's abilities choose: for p1 with kStudio the cloning model gives
// Studio Me and the presets model gives Piper. There is no fallback to the other kind, so p1 with
// kGone under the cloning model is unsupported. The cloning entry lists p1 too, but as it takes no
// presets the list does not help. With a model id outside the catalogue no preset resolves, while
// a known sample still gives its name.
INSTANTIATE_TEST_SUITE_P(
    Voices, SpeakersPanelLabel,
    testing::Values(
        LabelCase{"noVoice", QStringLiteral("kokoro"), voiced(1, std::nullopt), std::nullopt, kNone,
                  QStringLiteral("Assign")},
        // Kokoro's presets are the engine manager's list, not the catalogue entry's.
        LabelCase{"kokoroList", QStringLiteral("kokoro"), voiced(1, QStringLiteral("am_adam")),
                  QStringLiteral("Adam"), QString(), QStringLiteral("Change")},
        LabelCase{"presetOfAnotherModel", SpeakersFixture::presetsModel,
                  voiced(1, QStringLiteral("af_heart")), std::nullopt, kUnsupported,
                  QStringLiteral("Change")},
        LabelCase{"missingSample", SpeakersFixture::cloningModel, voiced(1, std::nullopt, kGone),
                  std::nullopt, kUnsupported, QStringLiteral("Change")},
        LabelCase{"presetUnderCloningOnly", SpeakersFixture::cloningModel,
                  voiced(1, QStringLiteral("p1")), std::nullopt, kUnsupported,
                  QStringLiteral("Change")},
        LabelCase{"bothSetCloningModel", SpeakersFixture::cloningModel,
                  voiced(1, QStringLiteral("p1"), kStudio), QStringLiteral("Studio Me"), QString(),
                  QStringLiteral("Change")},
        LabelCase{"bothSetPresetsModel", SpeakersFixture::presetsModel,
                  voiced(1, QStringLiteral("p1"), kStudio), QStringLiteral("Piper"), QString(),
                  QStringLiteral("Change")},
        LabelCase{"bothSetSampleGone", SpeakersFixture::cloningModel,
                  voiced(1, QStringLiteral("p1"), kGone), std::nullopt, kUnsupported,
                  QStringLiteral("Change")},
        LabelCase{"unknownModelPreset", QStringLiteral("retired"),
                  voiced(1, QStringLiteral("af_heart")), std::nullopt, kUnsupported,
                  QStringLiteral("Change")},
        LabelCase{"unknownModelSample", QStringLiteral("retired"), voiced(1, std::nullopt, kStudio),
                  QStringLiteral("Studio Me"), QString(), QStringLiteral("Change")}),
    [](const testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

TEST(SpeakersPanelModel, unknownModelHasNoPresetsAndKokoroTakesTheManagersVoices)
{
    SpeakersFixture retired({}, QStringLiteral("retired"));
    EXPECT_FALSE(retired.panel->currentModel());
    EXPECT_TRUE(retired.panel->presetVoices().empty());
    SpeakersFixture kokoro;
    ASSERT_EQ(kokoro.panel->presetVoices().size(), 2u);
    EXPECT_EQ(kokoro.panel->presetVoices()[0].id, QStringLiteral("af_heart"));
    EXPECT_EQ(kokoro.panel->clonedVoices().size(), 1u);
}

// Neither half edits the project: the panel has to react to the engine manager alone. The checks
// follow the setters with no turn of the event loop, so the panel must be up to date when a setter
// returns.
TEST(SpeakersPanelModel, followsNewSamplesAndKokoroVoicesWithoutAWrite)
{
    SpeakersFixture cloning({voiced(1, std::nullopt, kGone)}, SpeakersFixture::cloningModel);
    EXPECT_EQ(cloning.panel->badge().text, QStringLiteral("0/1"));
    QSignalSpy changes(cloning.panel.get(), &SpeakersPanelModel::changed);
    cloning.engine->setReferenceProfiles({sample(kStudio, QStringLiteral("Studio Me")),
                                          sample(kGone, QStringLiteral("Back Again"))});
    // A lower bound, since one new list may refresh the panel more than once.
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(cloning.panel->rows()[0].assignmentLabel, QStringLiteral("Back Again"));
    EXPECT_EQ(cloning.panel->badge().text, QStringLiteral("1"));

    SpeakersFixture kokoro({voiced(2, QStringLiteral("bf_emma"))});
    EXPECT_TRUE(kokoro.panel->needsVoices());
    kokoro.engine->setKokoroVoices({preset(QStringLiteral("bf_emma"), QStringLiteral("Emma"))});
    EXPECT_EQ(kokoro.panel->rows()[0].assignmentLabel, QStringLiteral("Emma"));
    EXPECT_FALSE(kokoro.panel->needsVoices());
}

namespace {

struct NameCase {
    const char *name;
    QStringList taken;
    QString expected;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpeakersPanelNewName : public testing::TestWithParam<NameCase> {};

} // namespace

TEST_P(SpeakersPanelNewName, takesTheFirstFreeNumberAndAddsOneSpeakerInOneWrite)
{
    const NameCase &c = GetParam();
    std::vector<Speaker> cast;
    for (int i = 0; i < c.taken.size(); ++i)
        cast.push_back(makeSpeaker(c.taken[i], fixedUuid(i + 1)));
    SpeakersFixture f(cast);
    // Asked before the add, because afterwards the expected name is taken. Asking reserves
    // nothing: addSpeaker has to arrive at the same name by itself.
    EXPECT_EQ(f.panel->uniqueSpeakerName(QStringLiteral("Speaker")), c.expected);
    QSignalSpy writes(f.binding.get(), &ScriptBinding::changed);
    f.panel->addSpeaker();
    EXPECT_EQ(writes.count(), 1);
    ASSERT_EQ(f.project.speakers.size(), cast.size() + 1);
    const Speaker &added = f.project.speakers.back();
    EXPECT_EQ(added.name, c.expected);
    EXPECT_FALSE(added.id.isNull());
    EXPECT_FALSE(added.voiceID);
    EXPECT_FALSE(added.referenceProfileID);
    EXPECT_FALSE(added.modelID);
    // The whole project has the new cast.
    for (const Script &script : f.project.scripts)
        EXPECT_EQ(script.speakers, f.project.speakers);
    EXPECT_EQ(f.panel->rows().back().voiceWarningText(), QStringLiteral("No voice assigned"));
}

// The bare name counts as number one, so numbering starts at 2. With Speaker and Speaker 3 taken
// the answer is Speaker 2, the lowest free number, not one past the highest. Names are compared
// exactly: a lower-case speaker, or one with a space at either end, does not block Speaker.
INSTANTIATE_TEST_SUITE_P(
    Names, SpeakersPanelNewName,
    testing::Values(NameCase{"empty", {}, QStringLiteral("Speaker")},
                    NameCase{"next", {"Speaker", "Speaker 2"}, QStringLiteral("Speaker 3")},
                    NameCase{"gap", {"Speaker", "Speaker 3"}, QStringLiteral("Speaker 2")},
                    NameCase{"caseDiffers", {"speaker"}, QStringLiteral("Speaker")},
                    NameCase{"untrimmed", {"Speaker ", " Speaker"}, QStringLiteral("Speaker")}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

TEST(SpeakersPanelModel, aNewSpeakerTakesTheFirstFreeColourThenWrapsByCount)
{
    SpeakersFixture f(
        {makeSpeaker(QStringLiteral("A"), fixedUuid(1), {}, {}, QStringLiteral("3B82F6"))});
    f.panel->addSpeaker();
    EXPECT_EQ(f.project.speakers.back().colorHex, QStringLiteral("10B981"));

    // These eight speakers use up the palette, so the next colour comes from the cast size: 8
    // wraps to index 0, 3B82F6, and then 9 to index 1, 10B981.
    std::vector<Speaker> full;
    for (int i = 0; i < 8; ++i)
        full.push_back(makeSpeaker(QStringLiteral("A%1").arg(i), fixedUuid(i + 1), {}, {},
                                   SpeakerPalette::colors()[i]));
    SpeakersFixture g(full);
    g.panel->addSpeaker();
    EXPECT_EQ(g.project.speakers.back().colorHex, QStringLiteral("3B82F6"));
    g.panel->addSpeaker();
    EXPECT_EQ(g.project.speakers.back().colorHex, QStringLiteral("10B981"));
}

TEST(SpeakersPanelModel, deletingASpeakerTakesItsPillsOutOfEveryScriptAndKeepsTheWords)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    const Speaker bob = makeSpeaker(QStringLiteral("Bob"), fixedUuid(2));
    SpeakersFixture f({ann, bob});
    f.panel->deleteSpeaker(ann.id);
    ASSERT_EQ(f.project.speakers.size(), 1u);
    EXPECT_EQ(f.project.speakers[0].id, bob.id);
    for (int i = 0; i < 3; ++i) {
        const Script &script = f.project.scripts[size_t(i)];
        SCOPED_TRACE(script.name.toStdString());
        EXPECT_FALSE(script.bodyMarkup.contains(pillText(ann.id)));
        EXPECT_TRUE(script.bodyMarkup.contains(pillText(bob.id)));
        EXPECT_TRUE(script.bodyMarkup.contains(QStringLiteral("Ann line %1.").arg(i + 1)));
        EXPECT_EQ(script.speakers, f.project.speakers);
    }
    ASSERT_EQ(f.panel->rows().size(), 1u);
    EXPECT_EQ(f.panel->rows()[0].speaker.name, QStringLiteral("Bob"));
}

TEST(SpeakersPanelModel, anAssignmentKeepsOneVoiceKindInTwoWritesAndNeverTouchesTheModel)
{
    Speaker cloned = voiced(1, std::nullopt, kStudio);
    cloned.modelID = QStringLiteral("kept");
    // This local hides the helper function preset, so the call below has to be written
    // test::preset.
    Speaker preset = voiced(2, QStringLiteral("af_heart"));
    SpeakersFixture f({cloned, preset});
    QSignalSpy writes(f.binding.get(), &ScriptBinding::changed);

    f.panel->assignPreset(test::preset(QStringLiteral("am_adam"), QStringLiteral("Adam")),
                          cloned.id);
    // One assignment makes two writes, so the running count is 2 here and 4 after the second one.
    EXPECT_EQ(writes.count(), 2);
    // A reference into the project's vector, so it is read before the next assignment, which may
    // replace the elements.
    const Speaker &first = f.project.speakers[0];
    EXPECT_EQ(first.voiceID, QStringLiteral("am_adam"));
    EXPECT_FALSE(first.referenceProfileID);
    EXPECT_EQ(first.modelID, QStringLiteral("kept"));
    EXPECT_EQ(f.project.scripts[2].speakers[0], first);

    f.panel->assignCloned(sample(kStudio, QStringLiteral("Studio Me")), preset.id);
    EXPECT_EQ(writes.count(), 4);
    const Speaker &second = f.project.speakers[1];
    EXPECT_EQ(second.referenceProfileID, kStudio);
    EXPECT_FALSE(second.voiceID);
    EXPECT_FALSE(second.modelID);
    // Kokoro does not clone: the sample is kept but cannot be used.
    EXPECT_EQ(f.panel->rows()[1].voiceWarningText(),
              QStringLiteral("Voice not supported by current model"));
}

TEST(SpeakersPanelModel, renamesTrimSpacesAndTabsIgnoreBlanksAndAllowDuplicates)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    const Speaker bob = makeSpeaker(QStringLiteral("Bob"), fixedUuid(2));
    SpeakersFixture f({ann, bob});
    QSignalSpy writes(f.binding.get(), &ScriptBinding::changed);
    f.panel->renameSpeaker(bob.id, QStringLiteral("  Anna\t"));
    EXPECT_EQ(f.project.speakers[1].name, QStringLiteral("Anna"));
    EXPECT_EQ(f.project.scripts[1].speakers[1].name, QStringLiteral("Anna"));
    for (const QString &blank : {QStringLiteral("   "), QString(), QStringLiteral("\t \t")})
        f.panel->renameSpeaker(bob.id, blank);
    // Still the one write of the first rename: a name that is blank after trimming is dropped
    // before it reaches the binding.
    EXPECT_EQ(writes.count(), 1);
    // Line breaks are not trimmed; another speaker's name is accepted.
    f.panel->renameSpeaker(bob.id, QStringLiteral("Ann"));
    EXPECT_EQ(f.project.speakers[1].name, QStringLiteral("Ann"));
    f.panel->renameSpeaker(bob.id, QStringLiteral(" B\n"));
    EXPECT_EQ(f.project.speakers[1].name, QStringLiteral("B\n"));
}

TEST(SpeakersPanelModel, aRequestForASpeakerThatLeftWritesNothing)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    const Speaker bob = makeSpeaker(QStringLiteral("Bob"), fixedUuid(2));
    SpeakersFixture f({ann, bob});
    f.panel->deleteSpeaker(ann.id);
    // A full copy taken after the deletion, so the comparison at the end catches changes made
    // without a write signal.
    const Project before = f.project;
    QSignalSpy writes(f.binding.get(), &ScriptBinding::changed);
    f.panel->renameSpeaker(ann.id, QStringLiteral("Back"));
    f.panel->assignPreset(preset(QStringLiteral("am_adam"), QStringLiteral("Adam")), ann.id);
    f.panel->assignCloned(sample(kStudio, QStringLiteral("Studio Me")), ann.id);
    f.panel->deleteSpeaker(ann.id);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(f.project, before);
}

// Two speakers may share an id. An edit stops at the first match, so the twin keeps its name and
// stays without a voice, while a deletion removes both.
TEST(SpeakersPanelModel, twoSpeakersWithOneIdShowTwoRowsAndEditsReachTheFirst)
{
    Speaker first = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    Speaker twin = makeSpeaker(QStringLiteral("Ann's twin"), fixedUuid(1));
    SpeakersFixture f({first, twin});
    ASSERT_EQ(f.panel->rows().size(), 2u);
    f.panel->renameSpeaker(first.id, QStringLiteral("Anna"));
    f.panel->assignPreset(preset(QStringLiteral("am_adam"), QStringLiteral("Adam")), first.id);
    ASSERT_EQ(f.panel->rows().size(), 2u);
    EXPECT_EQ(f.panel->rows()[0].speaker.name, QStringLiteral("Anna"));
    EXPECT_EQ(f.panel->rows()[0].assignmentLabel, QStringLiteral("Adam"));
    EXPECT_EQ(f.panel->rows()[1].speaker.name, QStringLiteral("Ann's twin"));
    EXPECT_FALSE(f.panel->rows()[1].speaker.voiceID);
    // Pills name the id, not the row: deleting it drops both, as the script's own removal does.
    f.panel->deleteSpeaker(first.id);
    EXPECT_TRUE(f.panel->rows().empty());
}

TEST(SpeakersPanelModel, aScriptSwitchShowsTheNewBindingAndNoBindingShowsNothing)
{
    SpeakersFixture f({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1))});
    // A second binding over the same project, for its third script. Declared after the fixture, it
    // is destroyed before the panel, which by then has been given a null binding.
    ProjectScriptBinding other(f.project, f.project.scripts[2].id);
    f.panel->setBinding(&other);
    f.panel->addSpeaker();
    EXPECT_EQ(f.panel->speakerCount(), 2);
    // The old binding no longer drives the panel.
    QSignalSpy changes(f.panel.get(), &SpeakersPanelModel::changed);
    // The markup is really changed before the write, so silence from the panel cannot come from an
    // unchanged value.
    Script script = f.binding->value();
    script.bodyMarkup += QStringLiteral(" More.");
    f.binding->write(script);
    EXPECT_EQ(changes.count(), 0);
    f.panel->setBinding(nullptr);
    EXPECT_EQ(f.panel->speakerCount(), 0);
    f.panel->addSpeaker();
    EXPECT_EQ(f.project.speakers.size(), 2u);
}
