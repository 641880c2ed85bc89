/*
 * Tests the small rules behind the composer's banners and its voice cloning card: when each part
 * shows and what it says. The rules are plain functions of their arguments, so the tests call them
 * directly and need no window. The card's test changes one model and one sample step by step,
 * which means that each check relies on the values set above it.
 */
#include "workspace/composer/BannerRules.h"
#include "workspace/composer/CloneSetupRules.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

TEST(ComposerBanners, showWhenTheirConditionsHold)
{
    using L = SpeechLanguage;
    // The suggestion needs a detected language, the flag that allows a selection, and a selected
    // language that differs from the detected one. Having none selected counts as different, so
    // French is then suggested too.
    struct Case {
        std::optional<L> detected;
        bool selection;
        std::optional<L> selected;
        bool shows;
    };
    const Case cases[] = {
        {L::french, true, L::englishUS, true},  {L::french, true, std::nullopt, true},
        {L::french, true, L::french, false},    {L::french, false, L::englishUS, false},
        {std::nullopt, true, L::french, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(showsLanguageSuggestion(c.detected, c.selection, c.selected), c.shows);
    // A missing and an empty message both hide the banner, but two blanks show it: the text isn't
    // trimmed before the check.
    EXPECT_FALSE(showsStatusBanner(std::nullopt));
    EXPECT_FALSE(showsStatusBanner(QString()));
    EXPECT_TRUE(showsStatusBanner(QStringLiteral("  ")));
    EXPECT_EQ(languageSuggestionTitle(L::englishUS), QStringLiteral("English (US) detected"));
}

ReferenceVoiceProfile profile(const QString &name, ReferenceVoiceProfile::Origin origin)
{
    // Gets a fresh id on each call, so two profiles with the same name are still different ones.
    ReferenceVoiceProfile p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.origin = origin;
    return p;
}

TEST(CloneSetupCard, captionsQuickPicksAndButtons)
{
    using O = ReferenceVoiceProfile::Origin;
    SpeechModelDescriptor model;
    model.displayName = QStringLiteral("Qwen3-TTS");
    EXPECT_EQ(noVoiceCaption(model), QStringLiteral("Pick a demo or import your own"));
    // With this feature on, the caption asks for the transcript and names the model by its display
    // name.
    model.features.requiresReferenceTranscript = true;
    EXPECT_EQ(noVoiceCaption(model),
              QStringLiteral("Pick a sample and include its spoken transcript for Qwen3-TTS."));

    std::vector<ReferenceVoiceProfile> demos;
    // Nine demos against a limit of six: the picks are the first six in their order, Demo 0 to
    // Demo 5.
    for (int i = 0; i < 9; ++i)
        demos.push_back(profile(QStringLiteral("Demo %1").arg(i), O::bundledDemo));
    const auto picks = quickPickProfiles(demos);
    ASSERT_EQ(picks.size(), 6u);
    EXPECT_EQ(picks.back().name, QStringLiteral("Demo 5"));

    ReferenceVoiceProfile sample = profile(QStringLiteral("Anna"), O::imported);
    // The notes serve as help only while there is no transcript; once one is set below, it takes
    // their place with its line break kept. Only singleLineTranscript turns that break into a
    // blank.
    sample.notes = QStringLiteral("notes");
    EXPECT_EQ(quickPickHelp(sample), QStringLiteral("notes"));
    sample.transcript = QStringLiteral("Hello\nthere");
    EXPECT_EQ(quickPickHelp(sample), sample.transcript);
    EXPECT_EQ(singleLineTranscript(sample.transcript), QStringLiteral("Hello there"));
    // The edit button goes away when the second argument is true, and a temporary voice doesn't
    // get one even when it is false.
    EXPECT_TRUE(showsEditButton(sample, false));
    EXPECT_FALSE(showsEditButton(sample, true));
    EXPECT_FALSE(showsEditButton(profile(QStringLiteral("T"), O::temporary), false));

    model.features.supportsReferenceCloning = true;
    ReferenceSamplePolicy policy;
    policy.requiresTranscript = true;
    // A transcript of white space alone counts as missing, unlike the blanks in the status banner
    // above.
    sample.transcript = QStringLiteral(" \n");
    EXPECT_TRUE(transcriptMissing(model, policy, sample));
    // Without a policy nothing is reported as missing, although the transcript is still blank.
    EXPECT_FALSE(transcriptMissing(model, std::nullopt, sample));
    sample.transcript = QStringLiteral("Spoken words");
    EXPECT_FALSE(transcriptMissing(model, policy, sample));

    // A voice is asked for only in clone mode and only while none is chosen; write mode goes
    // without one.
    EXPECT_TRUE(cloneNeedsVoice(ContentViewWorkspaceMode::clone, std::nullopt));
    EXPECT_FALSE(cloneNeedsVoice(ContentViewWorkspaceMode::write, std::nullopt));
    EXPECT_FALSE(cloneNeedsVoice(ContentViewWorkspaceMode::clone, sample));
}

} // namespace
