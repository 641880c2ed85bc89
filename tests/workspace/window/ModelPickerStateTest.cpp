/*
 * Drives the model picker of a window on a scripted engine and follows what a change of model does
 * to the stored preferences, the workspaces and the signals. Preferences are kept per model and
 * the chosen model per workspace, so the tests leave a model or workspace and return to see what
 * was remembered. Installing and removing models goes through the same window, since removing the
 * selected model has to move the selection.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(ModelPickerState, eachModelKeepsItsVoiceAndLanguageAndEachWorkspaceItsModel)
{
    ContentViewFixture f;
    SpeechModelFeatures multi;
    multi.supportsPresetVoices = true;
    multi.supportsLanguageSelection = true;
    auto other = FakeSpeechEngine::model("other", "Other", multi);
    // Both voices are German while French is supported too, so voice and language can be told
    // apart: the record later holds o2 together with French.
    other.voiceOptions = {FakeSpeechEngine::voice("o1", SpeechLanguage::german),
                          FakeSpeechEngine::voice("o2", SpeechLanguage::german)};
    other.supportedLanguages = {SpeechLanguage::german, SpeechLanguage::french};
    f.engine.addModel(other, SpeechModelInstallState::installed);
    f.engine.addModel(
        FakeSpeechEngine::model("qwen3-voice-design", "Designer", EngineAndSettings::designing()),
        SpeechModelInstallState::installed);
    f.model->appear();

    f.model->selectPresetVoice(FakeSpeechEngine::voice("af_bella", SpeechLanguage::englishUS));
    f.model->models().chooseModelFromPicker("other");
    // Nothing was chosen for this model yet, so it starts with o1 and German, the first entries of
    // its own lists.
    EXPECT_EQ(f.stored("other").selectedVoiceID, "o1");
    EXPECT_EQ(f.stored("other").selectedLanguage, SpeechLanguage::german);
    f.model->selectPresetVoice(FakeSpeechEngine::voice("o2", SpeechLanguage::german));
    f.model->language().setPreferredLanguage(SpeechLanguage::french);
    EXPECT_EQ(f.settings.settings().defaultModelID, "other");

    f.model->models().chooseModelFromPicker("kokoro");
    EXPECT_EQ(f.model->choices().currentPreferences().selectedVoiceID, "af_bella");
    f.model->models().chooseModelFromPicker("other");
    EXPECT_EQ(f.model->choices().currentPreferences().selectedVoiceID, "o2");
    EXPECT_EQ(f.model->choices().currentPreferences().selectedLanguage, SpeechLanguage::french);

    f.model->navigation().sidebarSelectNav(NavigationItem::voiceDesign);
    // No design model was picked by hand; entering the workspace selects the installed one that
    // can design voices.
    EXPECT_EQ(f.model->models().selectedModelID(), "qwen3-voice-design");
    EXPECT_EQ(f.settings.settings().defaultModelID, "other"); // not the write mode
    f.model->navigation().sidebarSelectNav(NavigationItem::tts);
    EXPECT_EQ(f.model->models().selectedModelID(), "other");
    f.model->navigation().sidebarSelectNav(NavigationItem::voiceDesign);
    EXPECT_EQ(f.model->models().selectedModelID(), "qwen3-voice-design");
}

TEST(ModelPickerState, kokoroModelChangeKeepsOrReplacesTheVoiceByStoredLanguage)
{
    ContentViewFixture f;
    f.engine.addModel(FakeSpeechEngine::model("other", "Other", {}),
                      SpeechModelInstallState::installed);
    f.model->appear();
    SpeechModelPreferences p = f.stored("kokoro");
    p.selectedLanguage = SpeechLanguage::french;
    // Voice and language disagree on purpose: bf_emma is an English voice while the record says
    // French. Coming back to kokoro settles this by the language, giving ff_siwis, and drops the
    // sample choice.
    p.selectedVoiceID = "bf_emma";
    p.selectedReferenceProfileID = QUuid::createUuid();
    f.store("kokoro", p);
    // Kokoro is already selected at this point, so the test has to leave it and return for the
    // model change to run.
    f.model->models().chooseModelFromPicker("other");
    f.model->models().chooseModelFromPicker("kokoro");
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "ff_siwis");
    EXPECT_FALSE(f.stored("kokoro").selectedReferenceProfileID);
    // Selecting the model that is already selected runs no handler: the handler would drop the
    // stored sample choice again.
    p = f.stored("kokoro");
    p.selectedReferenceProfileID = QUuid::createUuid();
    f.store("kokoro", p);
    f.model->models().chooseModelFromPicker("kokoro");
    EXPECT_EQ(f.stored("kokoro").selectedReferenceProfileID, p.selectedReferenceProfileID);
}

TEST(ModelPickerState, installToggleFollowsTheInstallState)
{
    ContentViewFixture f;
    f.engine.addModel(FakeSpeechEngine::model("m", "Model", EngineAndSettings::cloning()),
                      SpeechModelInstallState::installing);
    f.model->appear();
    const auto m = *f.engine.descriptor("m");
    f.model->toggleInstallation(SpeechModelDescriptor::kokoro());
    f.model->toggleInstallation(m);
    // Neither toggle reaches the engine, for kokoro or for a model that is still installing. The
    // sum of both counters covers installs and removals in one check.
    EXPECT_EQ(f.engine.m_installs + f.engine.m_removals, 0);

    // A failed install can be tried again. The attempt is counted even though it fails, and the
    // engine's reason becomes the toast.
    f.engine.m_states["m"] = SpeechModelInstallState::failed;
    f.engine.m_installFailure = "No disk space.";
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_installs, 1);
    EXPECT_EQ(f.toasts.messages().back(), "No disk space.");
    f.engine.m_installFailure.reset();
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_states["m"], SpeechModelInstallState::installed);

    // The model is selected first, so that its removal takes away the current choice and the
    // selection has to fall back to kokoro.
    f.model->models().chooseModelFromPicker("m");
    f.model->toggleInstallation(m);
    EXPECT_EQ(f.engine.m_removals, 1);
    EXPECT_EQ(f.model->models().selectedModelID(), "kokoro");
}

TEST(ModelPickerState, signalsTheModelAndThePickerOncePerChange)
{
    ContentViewFixture f;
    f.engine.addModel(FakeSpeechEngine::model("other", "Other", {}),
                      SpeechModelInstallState::installed);
    f.model->appear();
    ModelPickerState &models = f.model->models();
    // Attached after appear(), so the signals of the start are not counted.
    SignalCounter emitted(&models);
    models.toggleModelPicker();
    EXPECT_EQ(emitted.take(), QStringList{"showModelPickerChanged"});
    models.chooseModelFromPicker("other");
    // The picker was open, so one choice changes the model and closes the picker.
    EXPECT_EQ(emitted.take(), QStringList({"selectedModelIDChanged", "showModelPickerChanged"}));
    models.chooseModelFromPicker("other");
    // The model is the same and the picker is already closed, so nothing is signalled.
    EXPECT_EQ(emitted.take(), QStringList());
    emit f.engine.changed();
    EXPECT_EQ(emitted.take(), QStringList{"catalogChanged"});
}
