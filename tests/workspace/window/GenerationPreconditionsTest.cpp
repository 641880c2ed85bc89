/*
 * Checks the rules that decide whether the composer's current choice can be spoken, and the
 * request that is built when it can. Checker joins the fake engine and the settings with the few
 * values the window would supply, and takes a fresh view of them for each question, so a test may
 * change anything between two calls. The first test walks through the refusal messages; the others
 * look at which stored preferences reach the request and which are left out or repaired.
 */
#include "WindowTestFixture.h"

#include "foundation/Text.h"
#include "workspace/window/GenerationPreconditions.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Starts as a valid setup: Kokoro in the text-to-speech workspace, nothing downloading and 32 GB
// of memory. A test breaks only the part it is about.
struct Checker : EngineAndSettings {
    QString model = QStringLiteral("kokoro");
    NavigationItem nav = NavigationItem::tts;
    std::optional<ReferenceVoiceProfile> temporary;
    bool downloading = false;
    int memoryGB = 32;

    ComposerChoices choices() const
    {
        return ComposerChoices(engine, settings, {model, nav, temporary});
    }
    // Adds the model and makes it the current one. It passes no preset voices along, so a preset
    // model has to be added by hand, as some tests below do.
    void select(const char *id, const char *name, SpeechModelFeatures features,
                SpeechModelInstallState state = SpeechModelInstallState::installed)
    {
        engine.addModel(FakeSpeechEngine::model(id, name, features), state);
        model = QString::fromLatin1(id);
    }
    std::optional<QString> message(const QString &text) const
    {
        // A named local, so the choices outlive the preconditions object built on top of them.
        const ComposerChoices current = choices();
        return GenerationPreconditions(current, downloading, memoryGB).validationMessage(text);
    }
    // Not const, unlike message(): building gets the settings themselves and may write a repaired
    // voice choice back to them.
    std::optional<SpeechGenerationRequest> build(const QString &text)
    {
        const ComposerChoices current = choices();
        return GenerationPreconditions(current, downloading, memoryGB)
            .buildRequest(settings, text, true);
    }
};

} // namespace

TEST(GenerationPreconditions, reportsTheFirstFailingRuleWithItsExactText)
{
    // Cloning and preset voices in one model, to see which rule applies when no sample is chosen.
    SpeechModelFeatures presetAndClone = EngineAndSettings::cloning();
    presetAndClone.supportsPresetVoices = true;
    struct Case {
        const char *name;
        std::function<void(Checker &)> setUp;
        QString text;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"download first even when not installed and empty",
         [](Checker &c) {
             // Three rules are broken at once: a download is running, the model is not installed
             // and the text is empty. The expected message shows that the download comes first.
             c.downloading = true;
             c.select("x", "X", {}, SpeechModelInstallState::notInstalled);
         },
         "", QStringLiteral("Wait for the selected voice to finish downloading.")},
        {"install",
         [](Checker &c) {
             // A model that is still installing is treated as not installed.
             c.select("qwen3-base", "Qwen3-TTS Base", EngineAndSettings::cloning(),
                      SpeechModelInstallState::installing);
         },
         "Hello", QStringLiteral("Install Qwen3-TTS Base before using it.")},
        {"install without entry",
         [](Checker &c) {
             // Pushed straight into the catalogue, so the engine holds no install state for it. A
             // missing state has to read as not installed, too.
             c.engine.m_catalog.push_back(
                 FakeSpeechEngine::model("y", "Y Model", EngineAndSettings::cloning()));
             c.model = "y";
         },
         "Hello", QStringLiteral("Install Y Model before using it.")},
        {"memory names this computer",
         [](Checker &c) {
             c.select("m", "Big", EngineAndSettings::cloning(), SpeechModelInstallState::installed);
             // Down from 32, which makes the memory rule refuse a model that is otherwise
             // installed. The expected value of this case is never compared.
             c.memoryGB = 8;
         },
         "Hello", std::nullopt /* checked below */},
        {"blank text", [](Checker &) {}, " \n\t ",
         QStringLiteral("Enter some text to generate audio.")},
        {"no preset voices", [](Checker &c) { c.engine.m_kokoroVoices.clear(); }, "Hello",
         QStringLiteral("No preset voices are available for this model yet.")},
        {"stale kokoro voice passes",
         [](Checker &c) {
             // The stored voice is not in the list, yet this is no error, because the first
             // available voice takes its place. The last test shows the request that results.
             SpeechModelPreferences p;
             p.selectedVoiceID = "gone";
             c.store("kokoro", p);
         },
         "Hello", std::nullopt},
        {"clone-only without sample",
         [](Checker &c) {
             c.select("c", "Cloner", EngineAndSettings::cloning(),
                      SpeechModelInstallState::installed);
         },
         "Hello", QStringLiteral("Choose or import a voice sample.")},
        {"qwen3-base names itself",
         [](Checker &c) {
             // Differs from the case before only in the model's id and name, and gets a message of
             // its own that names the model.
             c.select("qwen3-base", "Qwen3-TTS Base", EngineAndSettings::cloning(),
                      SpeechModelInstallState::installed);
         },
         "Hello",
         QStringLiteral(
             "Qwen3-TTS Base speaks only in cloned voices. Choose or record a voice sample.")},
        {"unreadable sample",
         [](Checker &c) {
             c.select("c", "Cloner", EngineAndSettings::cloning(),
                      SpeechModelInstallState::installed);
             SpeechModelPreferences p;
             // A sample is chosen but its audio cannot be read, so the advice is to import it
             // again rather than to choose one.
             p.selectedReferenceProfileID = c.addProfile("Anna", false).id;
             c.store("c", p);
         },
         "Hello",
         QStringLiteral(
             "The selected voice sample is missing or unreadable. Re-import it in My Voices.")},
        {"clone mode with a model that cannot clone",
         [](Checker &c) { c.nav = NavigationItem::clone; }, "Hello",
         QStringLiteral("Pick a voice cloning model to continue.")},
        {"preset-and-clone model without sample uses the preset rule",
         [presetAndClone](Checker &c) {
             // Built by hand because select() cannot pass voices. The model could clone, but with
             // no sample chosen its preset voice is enough to pass.
             auto d = FakeSpeechEngine::model("pc", "Both", presetAndClone);
             d.voiceOptions = {FakeSpeechEngine::voice("v1", SpeechLanguage::englishUS)};
             c.engine.addModel(d, SpeechModelInstallState::installed);
             c.model = "pc";
         },
         "Hello", std::nullopt},
        {"voice design prompt blank",
         [](Checker &c) {
             c.select("qwen3-voice-design", "Designer", EngineAndSettings::designing(),
                      SpeechModelInstallState::installed);
             c.nav = NavigationItem::voiceDesign;
             SpeechModelPreferences p;
             // Spaces count as an empty description. The text is empty as well, yet the message is
             // about the description, not the text.
             p.voiceDesignPrompt = "   ";
             c.store("qwen3-voice-design", p);
         },
         "", QStringLiteral("Describe the voice you want.")},
        {"voice design with prompt accepts empty text",
         [](Checker &c) {
             c.select("qwen3-voice-design", "Designer", EngineAndSettings::designing(),
                      SpeechModelInstallState::installed);
             c.nav = NavigationItem::voiceDesign;
             SpeechModelPreferences p;
             // With a description present, empty text is accepted, since a fixed preview sentence
             // is spoken in its place.
             p.voiceDesignPrompt = "A warm low voice";
             c.store("qwen3-voice-design", p);
         },
         "", std::nullopt},
    };
    for (const Case &c : cases) {
        // A new Checker for each case, so models and preferences stored by one cannot influence
        // the next.
        Checker checker;
        c.setUp(checker);
        const std::optional<QString> got = checker.message(c.text);
        // Recognised by the start of its name: if the case were renamed, it would be compared with
        // nullopt and fail. Only the presence of a message and the absence of two words are
        // checked, not its full wording.
        if (QString(c.name).startsWith("memory")) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_FALSE(got->contains("Mac")) << got->toStdString();
            EXPECT_FALSE(got->contains("unified")) << got->toStdString();
            continue;
        }
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.value_or("<none>").toStdString();
    }
}

TEST(GenerationPreconditions, buildsOnlyWhatTheModelAdmits)
{
    Checker c;
    auto d = FakeSpeechEngine::model("plain", "Plain", {});
    // Preset voices are the only feature switched on. The style, language, pacing and fade stored
    // below must therefore not reach the request.
    d.features.supportsPresetVoices = true;
    d.voiceOptions = {FakeSpeechEngine::voice("p1", SpeechLanguage::englishUS)};
    c.engine.addModel(d, SpeechModelInstallState::installed);
    c.model = "plain";
    SpeechModelPreferences p;
    p.selectedVoiceID = "p1";
    p.styleInstruction = "whisper";
    p.selectedLanguage = SpeechLanguage::french;
    p.voiceSettings.pacing = 1.4f;
    p.voiceSettings.fadeOutLength = 2.0f;
    p.selectedOmniVoiceLanguageCode = "fr";
    c.store("plain", p);

    auto request = c.build("  Hello there  ");
    ASSERT_TRUE(request);
    // The spaces around the text are trimmed before it goes to the engine.
    EXPECT_EQ(request->text, "Hello there");
    EXPECT_EQ(request->voiceID, "p1");
    EXPECT_EQ(request->styleInstruction, "");
    EXPECT_FALSE(request->language);
    // The stored 1.4 and 2.0 give way to the neutral 1.0 and 0.0, as this model does not offer
    // these settings.
    EXPECT_FLOAT_EQ(request->voiceSettings.pacing, 1.0f);
    EXPECT_FLOAT_EQ(request->voiceSettings.fadeOutLength, 0.0f);
    EXPECT_FALSE(request->omniVoiceLanguageCode);
    // Blank text gives no request at all, not one with an empty text.
    EXPECT_FALSE(c.build("   "));
}

TEST(GenerationPreconditions, communityVoiceWinsOverSavedSampleAndBlankTranscriptIsDropped)
{
    Checker c;
    c.select("c", "Cloner", EngineAndSettings::cloning(), SpeechModelInstallState::installed);
    SpeechModelPreferences p;
    p.selectedReferenceProfileID = c.addProfile("Saved").id;
    c.store("c", p);

    auto saved = c.build("Hello");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->referenceProfileID, p.selectedReferenceProfileID);
    EXPECT_FALSE(saved->temporaryReferenceAudioPath);
    // A request that speaks with a sample carries no preset voice id.
    EXPECT_FALSE(saved->voiceID);

    ReferenceVoiceProfile community;
    community.id = QUuid::createUuid();
    community.name = "Community";
    community.transcript = "  ";
    community.audioFilename = "/tmp/community.wav";
    community.origin = ReferenceVoiceProfile::Origin::temporary;
    // The saved sample stays selected in the preferences, so the missing profile id below proves
    // that the temporary voice took precedence.
    c.temporary = community;
    auto temp = c.build("Hello");
    ASSERT_TRUE(temp);
    EXPECT_FALSE(temp->referenceProfileID);
    // The path is the profile's audioFilename as it stands, without the "/samples/" prefix the
    // fake engine puts in front.
    EXPECT_EQ(temp->temporaryReferenceAudioPath, "/tmp/community.wav");
    EXPECT_EQ(temp->temporaryReferenceName, "Community");
    // The transcript was two spaces, and it has to be absent rather than passed on as blank text.
    EXPECT_FALSE(temp->temporaryReferenceTranscript);
}

TEST(GenerationPreconditions, voiceDesignPreviewSpeaksTheFixedSentenceWithThePrompt)
{
    Checker c;
    SpeechModelFeatures both = EngineAndSettings::designing();
    // With cloning on and a sample stored, the model could use that sample. In the voice design
    // workspace the description must win, so the profile id stays empty.
    both.supportsReferenceCloning = true;
    c.select("qwen3-voice-design", "Designer", both, SpeechModelInstallState::installed);
    c.nav = NavigationItem::voiceDesign;
    SpeechModelPreferences p;
    p.voiceDesignPrompt = "A bright narrator";
    p.selectedReferenceProfileID = c.addProfile("Saved").id;
    c.store(c.model, p);
    auto request = c.build(" \n");
    ASSERT_TRUE(request);
    // Counts characters as a reader sees them. Only the length of the preview sentence is fixed
    // here, so rewording it to another length means changing this number.
    EXPECT_EQ(graphemeCount(request->text), 172);
    EXPECT_EQ(request->voiceDesignPrompt, "A bright narrator");
    EXPECT_FALSE(request->referenceProfileID);
}

// The picker shows the first Kokoro voice when the stored one is missing or no longer exists; the
// request must speak with that voice, and the stored choice is repaired.
TEST(GenerationPreconditions, kokoroRequestSpeaksTheShownVoiceAndRepairsTheStoredChoice)
{
    // Two ways to have no usable voice: none stored, and one stored that the engine does not list.
    for (std::optional<QString> stored :
         {std::optional<QString>(), std::optional<QString>("gone")}) {
        Checker c;
        SpeechModelPreferences p;
        p.selectedVoiceID = stored;
        c.store("kokoro", p);
        // The front of the fake's Kokoro list; reordering that list would change the expected
        // voice throughout this test.
        ASSERT_EQ(c.choices().currentPresetVoice()->id, "af_heart");
        auto request = c.build("Hello");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->voiceID, "af_heart");
        // Read after build(), because building the request is what has to leave the repaired
        // choice in the settings.
        EXPECT_EQ(c.stored("kokoro").selectedVoiceID, "af_heart");
    }
}
