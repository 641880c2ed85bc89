#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "workspace/window/ComposerChoices.h"

#include <QString>

#include <optional>

namespace quenla {

class SettingsService;

// The fixed sentence a voice-design preview speaks when the composer holds no text.
inline constexpr const char *kVoiceDesignPreviewSentence =
    "Today we are testing this designed voice with a clear natural sentence, a gentle pause, and "
    "enough warmth, energy, and detail to hear how it sounds in a real spoken moment.";

// The ordered preconditions of every generation started from the main window, and the one builder
// of its requests. Both read the current choices; only the builder writes (the Kokoro voice
// repair).
class GenerationPreconditions {
public:
    GenerationPreconditions(const ComposerChoices &choices, bool isDownloadingCommunityVoice,
                            int systemMemoryGB);

    // Whether the model's voice-design prompt applies in the current mode.
    bool usesVoiceDesignPrompt() const;
    std::optional<QString> voiceDesignPromptValidationMessage() const;

    // The message of the first failing rule, or nothing when generation may start.
    std::optional<QString> validationMessage(const QString &text) const;

    // Nothing when validation fails. Repairs (and stores) the Kokoro voice choice when the stored
    // one is missing or no longer exists.
    std::optional<SpeechGenerationRequest> buildRequest(SettingsService &settings,
                                                        const QString &text,
                                                        bool applyFadeOutForSinglePass) const;

private:
    std::optional<QString> voiceSampleMessage() const;

    const ComposerChoices &m_choices;
    bool m_isDownloadingCommunityVoice = false;
    int m_systemMemoryGB = 0;
};

} // namespace quenla
