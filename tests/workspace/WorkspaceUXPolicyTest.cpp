/*
 * Tests two choices made from lists: which preset voice should be selected for a language, and
 * whether a saved designed voice can still use the model it was made with. The voice rules are a
 * table of selection, language and voices with the expected id, in which the order of the voices
 * decides between several matches. The model rules run against a small catalogue with one model
 * that can design voices, one that can't and one that has lost the ability. An empty result means
 * that there is nothing suitable to choose.
 */
#include "workspace/WorkspaceUXPolicy.h"

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Sets only the id and the language and leaves the other fields at their defaults. A voice without
// a language is a case of its own in the rules below.
SpeechVoiceOption voice(const char *id, std::optional<SpeechLanguage> language)
{
    SpeechVoiceOption option;
    option.id = QString::fromLatin1(id);
    option.language = language;
    return option;
}

struct PresetCase {
    const char *name;
    std::optional<QString> selected;
    std::optional<SpeechLanguage> language;
    std::vector<SpeechVoiceOption> voices;
    std::optional<QString> expected;
};

TEST(WorkspaceUXPolicy, presetVoiceKeepsOrPicksAsTheRulesSay)
{
    const auto us = SpeechLanguage::englishUS;
    const auto uk = SpeechLanguage::englishUK;
    // The order matters: two voices are English (US), and "bella" comes before "adam". Replacing
    // "emma" when that language is asked for must therefore give "bella", while "adam" stays if it
    // was already selected.
    const std::vector<SpeechVoiceOption> mixed = {
        voice("neutral", std::nullopt), voice("bella", us), voice("emma", uk), voice("adam", us)};
    // A selection survives if it is in the list and, when a language is asked for, has that
    // language. Otherwise the first voice of the language is taken, and the first voice of the
    // list if there is none, as for Spanish. With neither selection nor language, a voice without
    // a language wins even from second place, and only then the first voice. An id missing from
    // the list counts as no selection, so "gone" with English (UK) leads to "emma".
    const PresetCase cases[] = {
        {"empty list", QStringLiteral("bella"), us, {}, std::nullopt},
        {"selection kept without a language asked", QStringLiteral("emma"), std::nullopt, mixed,
         QStringLiteral("emma")},
        {"selection of the asked language kept", QStringLiteral("adam"), us, mixed,
         QStringLiteral("adam")},
        {"selection of another language replaced", QStringLiteral("emma"), us, mixed,
         QStringLiteral("bella")},
        {"selection without a language fails a language", QStringLiteral("neutral"), uk, mixed,
         QStringLiteral("emma")},
        {"no voice of the language: first voice", QStringLiteral("neutral"),
         SpeechLanguage::spanish, mixed, QStringLiteral("neutral")},
        {"no selection, no language: first voice without one",
         std::nullopt,
         std::nullopt,
         {voice("bella", us), voice("neutral", std::nullopt)},
         QStringLiteral("neutral")},
        {"no selection, no language, every voice has one",
         std::nullopt,
         std::nullopt,
         {voice("bella", us), voice("emma", uk)},
         QStringLiteral("bella")},
        {"unknown selection counts as none", QStringLiteral("gone"), uk, mixed,
         QStringLiteral("emma")},
    };
    for (const PresetCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceUXPolicy::presetVoiceID(c.selected, c.language, c.voices), c.expected);
    }
}

TEST(WorkspaceUXPolicy, designModelNeedsTheSameModelStillAbleToDesign)
{
    SpeechModelDescriptor designer;
    designer.id = QStringLiteral("qwen3-voice-design");
    designer.features.supportsVoiceDesign = true;
    SpeechModelDescriptor plain;
    plain.id = QStringLiteral("kokoro");
    // Copied from the designer and then changed, so it is still in the catalogue under its own id
    // but can't design any more.
    SpeechModelDescriptor lapsed = designer;
    lapsed.id = QStringLiteral("old-designer");
    lapsed.features.supportsVoiceDesign = false;
    const std::vector<SpeechModelDescriptor> catalog = {plain, lapsed, designer};

    SavedDesignedVoice saved;
    saved.modelID = QStringLiteral("qwen3-voice-design");
    EXPECT_EQ(WorkspaceUXPolicy::designModelID(saved, catalog),
              std::optional<QString>(QStringLiteral("qwen3-voice-design")));
    // Being listed isn't enough: the model is found but lacks the feature, and the result is
    // empty. It doesn't fall back to the other model, which could design.
    saved.modelID = QStringLiteral("old-designer");
    EXPECT_EQ(WorkspaceUXPolicy::designModelID(saved, catalog), std::nullopt);
    saved.modelID = QStringLiteral("removed-model");
    EXPECT_EQ(WorkspaceUXPolicy::designModelID(saved, catalog), std::nullopt);
    // Ids are compared exactly, so the same letters in capitals name no model in the catalogue.
    saved.modelID = QStringLiteral("QWEN3-VOICE-DESIGN");
    EXPECT_EQ(WorkspaceUXPolicy::designModelID(saved, catalog), std::nullopt);
}

} // namespace
