/*
 * Checks the rules for designing a voice from a written prompt: rating the prompt, naming the
 * voice, adding palette fragments and deciding whether a finished recording still belongs to the
 * current design. Prompts are trimmed before they are compared or extended, so stray whitespace
 * does not change the outcome. The last check guards saving: a recording's request is compared
 * with the model and preferences as they are now, and settings the model does not support are left
 * out of account.
 */
#include "workspace/composer/VoiceDesignRules.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

// The tail is added as one list item but may hold several words: 6 with "suitable for" makes 8
// words in all.
QString repeatedWords(int count, const QString &tail = {})
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word"));
    if (!tail.isEmpty())
        list.append(tail);
    return list.join(u' ');
}

TEST(PromptAssessment, firstMatchingRuleDecides)
{
    using T = PromptStatus::Tone;
    struct Case {
        QString prompt;
        std::optional<QString> message;
        T tone;
    };
    // Checks run from blank to too short, too long and then the closing phrase. The limits are 8
    // and 90 words: 88 plus the two-word tail is 90 and passes, 89 plus the tail is 91 and gets
    // the warning although the phrase is there. The phrase is found in any case. A run of tabs,
    // newlines or spaces separates words once, so the last prompt has 8 words.
    const Case cases[] = {
        {QString(), std::nullopt, T::secondary},
        {QStringLiteral("   \n"), std::nullopt, T::secondary},
        {repeatedWords(7), QStringLiteral("Add a bit more detail for best results"), T::secondary},
        {repeatedWords(8), QStringLiteral("Tip: end with 'suitable for…'"), T::secondary},
        {repeatedWords(6, QStringLiteral("SUITABLE For")), QStringLiteral("8 words"), T::success},
        {repeatedWords(88, QStringLiteral("suitable for")), QStringLiteral("90 words"), T::success},
        {repeatedWords(89, QStringLiteral("suitable for")),
         QStringLiteral("Quite long — shorter prompts generate more reliably"), T::warning},
        {QStringLiteral("a\t\tb\n\nc  d e f g h"), QStringLiteral("Tip: end with 'suitable for…'"),
         T::secondary},
    };
    for (const Case &c : cases) {
        const auto status = promptStatus(c.prompt);
        // Asserting that both sides agree makes it valid to dereference the expected message
        // whenever there is a status.
        ASSERT_EQ(status.has_value(), c.message.has_value()) << c.prompt.toStdString();
        if (status) {
            EXPECT_EQ(status->message, *c.message);
            EXPECT_EQ(status->tone, c.tone);
        }
    }
    EXPECT_TRUE(opensInspirationAutomatically(false, QString()));
    // Here the prompt is not trimmed: two spaces already keep the library from opening by itself.
    // Passing true as the first argument prevents it even with an empty prompt.
    EXPECT_FALSE(opensInspirationAutomatically(false, QStringLiteral("  ")));
    EXPECT_FALSE(opensInspirationAutomatically(true, QString()));
    EXPECT_EQ(promptPlaceholderExamples().size(), 4);
}

TEST(DesignedVoiceLabel, savedNameOrFirstClauseCut)
{
    SavedDesignedVoice saved;
    // Longer than the 28 characters allowed for a label made from a prompt, which shows that saved
    // names are not cut.
    saved.name = QStringLiteral("My very long saved designed voice name that stays whole");
    saved.modelID = QStringLiteral("qwen3-voice-design");
    saved.prompt = QStringLiteral("A calm, soothing narrator.");
    const std::vector<SavedDesignedVoice> voices{saved};
    struct Case {
        QString prompt;
        QString modelID;
        QString label;
    };
    // A saved voice must match in both trimmed prompt and model; the same prompt under another
    // model falls back to its first clause. Leading empty clauses are skipped, and the full-width
    // comma ends a clause too. The cut at 28 characters may fall inside a word: "abcdefg" loses
    // its last letter. A prompt made only of separators is shown as it is.
    const Case cases[] = {
        {QStringLiteral("  A calm, soothing narrator.\n"), QStringLiteral("qwen3-voice-design"),
         saved.name},
        {QStringLiteral("A calm, soothing narrator."), QStringLiteral("other"),
         QStringLiteral("A calm")},
        {QStringLiteral(", , Deep voice. More"), QStringLiteral("other"),
         QStringLiteral("Deep voice")},
        {QString::fromUtf8("温柔的声音，适合"), QStringLiteral("other"),
         QString::fromUtf8("温柔的声音")},
        // A 40-character first clause: 28 characters, the space before the cut dropped, "…".
        {QStringLiteral("abcdefghij abcdefghij abcdef ghijklmnopq, rest"), QStringLiteral("x"),
         QStringLiteral("abcdefghij abcdefghij abcdef…")},
        {QStringLiteral("abcdefghij abcdefghij abcdefg hijklmnopq"), QStringLiteral("x"),
         QStringLiteral("abcdefghij abcdefghij abcdef…")},
        {QStringLiteral(".,"), QStringLiteral("x"), QStringLiteral(".,")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(activeDesignedVoiceLabel(c.prompt, c.modelID, voices), c.label)
            << c.prompt.toStdString();
}

TEST(PromptPalette, appendsAfterTheTrimmedPromptWithASeparator)
{
    struct Case {
        QString prompt;
        QString fragment;
        bool appendSpace;
        QString expected;
    };
    // Trailing whitespace goes first, then the last character picks the separator. After a comma,
    // full stop or colon a space is enough; otherwise ", " is inserted, so "young woman " and
    // "weary" give "young woman, weary". An empty prompt takes the fragment alone. The flag adds
    // one space at the end.
    const Case cases[] = {
        {QStringLiteral("  \n"), QStringLiteral("suitable for podcast hosting."), false,
         QStringLiteral("suitable for podcast hosting.")},
        {QString(), QStringLiteral("young woman"), true, QStringLiteral("young woman ")},
        {QStringLiteral("young woman "), QStringLiteral("weary"), true,
         QStringLiteral("young woman, weary ")},
        {QStringLiteral("A voice,"), QStringLiteral("calm"), true,
         QStringLiteral("A voice, calm ")},
        {QStringLiteral("A voice."), QStringLiteral("calm"), false,
         QStringLiteral("A voice. calm")},
        {QStringLiteral("Tone:"), QStringLiteral("calm"), true, QStringLiteral("Tone: calm ")},
        {QStringLiteral("A voice \n"), QStringLiteral("calm"), true,
         QStringLiteral("A voice, calm ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(appendingToPrompt(c.prompt, c.fragment, c.appendSpace), c.expected);

    const auto useCases = qwen3UseCaseChips();
    ASSERT_EQ(useCases.size(), 8u);
    // This fragment contains the phrase that the prompt rating looks for, so adding it satisfies
    // the tip.
    EXPECT_EQ(useCases.back().insert, QStringLiteral("suitable for podcast hosting."));
    EXPECT_EQ(qwen3QualityChips().size(), 11u);
    EXPECT_EQ(qwen3CharacterChips()[2].insert, QStringLiteral("elderly gentleman"));
    // Chips get new ids on every call, so an id must not be kept and looked up in a later list.
    EXPECT_NE(qwen3AgeChips()[0].id, qwen3AgeChips()[0].id);
    EXPECT_FALSE(buildPaletteRows()[0].appendSpace);
    EXPECT_EQ(characteristicGroups()[1].label, QStringLiteral("Vocal quality"));
}

// Starts as a matching pair of design and recording. Each test then changes one side and sees
// whether the match survives.
struct MatchFixture {
    SpeechModelDescriptor model;
    SpeechModelPreferences preferences;
    SpeechGenerationRequest request;

    MatchFixture()
    {
        model.id = QStringLiteral("qwen3-voice-design");
        model.features.supportsVoiceDesign = true;
        model.features.supportsLanguageSelection = true;
        preferences.voiceDesignPrompt = QStringLiteral("A calm, soothing narrator.");
        preferences.selectedLanguage = SpeechLanguage::englishUS;
        preferences.voiceSettings.pacing = 1.3f;
        preferences.voiceSettings.fadeOutLength = 2.0f;
        request.modelID = model.id;
        request.text = QStringLiteral("Hello there");
        // The extra space at the end is deliberate: the match must hold for trimmed prompts.
        request.voiceDesignPrompt = QStringLiteral("A calm, soothing narrator. ");
        request.language = SpeechLanguage::englishUS;
        // Copied before the two overrides below; the other order would bring back 1.3 and 2.0 from
        // the preferences.
        request.voiceSettings = preferences.voiceSettings;
        // Without speed and fade-out control the recording was made at 1.0 and without fade.
        request.voiceSettings.pacing = 1.0f;
        request.voiceSettings.fadeOutLength = 0.0f;
    }

    // Passes the model's own id as the recording's id, so a test for a foreign recording has to
    // call the rule directly. An empty preview text means the spoken text is not compared.
    bool matches(const QString &preview = {}) const
    {
        return recordMatchesDesign(model.id, request, model, preferences, preview);
    }
};

TEST(DesignedVoiceSaving, recordMatchesOnlyTheCurrentDesign)
{
    MatchFixture f;
    EXPECT_TRUE(f.matches());
    // A preview text is compared in full after trimming, so "Hello" does not match "Hello there".
    EXPECT_TRUE(f.matches(QStringLiteral("  Hello there\n")));
    EXPECT_FALSE(f.matches(QStringLiteral("Hello")));
    EXPECT_FALSE(
        recordMatchesDesign(QStringLiteral("other"), f.request, f.model, f.preferences, {}));
    // Without a stored request there is nothing to compare, so the answer is no.
    EXPECT_FALSE(recordMatchesDesign(f.model.id, std::nullopt, f.model, f.preferences, {}));

    MatchFixture fade;
    // Once the model supports fade-out, the preferred 2.0 counts and no longer equals the recorded
    // 0.0.
    fade.model.features.supportsFadeOutControl = true;
    EXPECT_FALSE(fade.matches());

    MatchFixture changed;
    changed.preferences.voiceSettings.qwen3TopK = 10;
    EXPECT_FALSE(changed.matches());

    MatchFixture language;
    language.request.language = SpeechLanguage::french;
    EXPECT_FALSE(language.matches());
    // Without language selection the preferred language is ignored, but the recording must then
    // have none: French still fails, and clearing it makes the match succeed.
    language.model.features.supportsLanguageSelection = false;
    EXPECT_FALSE(language.matches());
    language.request.language.reset();
    EXPECT_TRUE(language.matches());

    // Both prompts are blank and equal after trimming, yet there is no design to save, so equality
    // is not enough.
    MatchFixture empty;
    empty.preferences.voiceDesignPrompt = QStringLiteral(" ");
    empty.request.voiceDesignPrompt = QString();
    EXPECT_FALSE(empty.matches());
    EXPECT_EQ(saveDesignedVoiceHelp(false),
              QStringLiteral("Generate a preview with these settings before saving this voice"));
}

} // namespace
