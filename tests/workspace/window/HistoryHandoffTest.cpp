/*
 * Puts history records back into the window and reads where their parts land. A plain record goes
 * through the sidebar's restore request, then a record with a voice design prompt goes through the
 * history browser's regenerate request. Both run on one fixture, so the second step also shows
 * what the first one's result must survive.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(HistoryHandoff, restoreBringsBackTextModelAndVoiceOrOpensVoiceDesign)
{
    ContentViewFixture f;
    f.engine.addModel(
        FakeSpeechEngine::model("qwen3-voice-design", "Designer", EngineAndSettings::designing()),
        SpeechModelInstallState::installed);
    f.model->appear();
    f.model->draft().setText("Current draft");

    GenerationRecord plain;
    plain.id = QUuid::createUuid();
    plain.text = "Restored words";
    plain.modelID = "kokoro";
    plain.voiceID = "af_bella";
    plain.voiceLabel = "Emma";
    f.model->navigation().sidebarRestoreRequest(plain);
    EXPECT_EQ(f.model->draft().text(), "Restored words");
    EXPECT_EQ(f.model->models().selectedModelID(), "kokoro");
    EXPECT_EQ(f.model->choices().currentPreferences().selectedVoiceID, "af_bella");
    // The record carries no style instruction, and the preference is empty after the restore.
    EXPECT_EQ(f.model->choices().currentPreferences().styleInstruction, "");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "kokoro");

    GenerationRecord designed = plain;
    designed.id = QUuid::createUuid();
    designed.text = "Preview words";
    designed.modelID = "qwen3-voice-design";
    SpeechGenerationRequest request;
    request.text = "Preview words";
    request.modelID = "qwen3-voice-design";
    request.voiceDesignPrompt = "A calm old sailor";
    // The nested request carries the design prompt. The voice ID copied from the plain record is
    // still set, yet the record opens voice design.
    designed.request = request;
    f.model->navigation().historyBrowserRegenerate(designed);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::voiceDesign);
    EXPECT_EQ(f.model->draft().voiceDesignPreviewText(), "Preview words");
    // The preview text is held apart from the composer draft, so the words of the first restore
    // remain.
    EXPECT_EQ(f.model->draft().text(), "Restored words");
    EXPECT_EQ(f.model->models().selectedModelID(), "qwen3-voice-design");
    EXPECT_EQ(f.model->choices().currentPreferences().voiceDesignPrompt, "A calm old sailor");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("voiceDesign"), "qwen3-voice-design");
    // Voice-design previews stay out of the sidebar list.
    f.history.entries = {designed, plain};
    ASSERT_EQ(f.model->history().sidebarHistoryRecords().rows.size(), 1u);
    EXPECT_EQ(f.model->history().sidebarHistoryRecords().rows[0]->id, plain.id);
}
