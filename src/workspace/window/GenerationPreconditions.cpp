/*
 * Decides whether a generation may start from the composer's current choices and turns those
 * choices into a request. Validation runs its rules in a fixed order, with the voice sample rules
 * last, and returns the message of the first that fails. Building a request runs the same
 * validation first, then fits the stored preferences to what the model supports. The choices are
 * read afresh on each call, while the download flag and the memory size stay as they were given to
 * the constructor.
 */
#include "workspace/window/GenerationPreconditions.h"

#include "domain/SettingsService.h"
#include "foundation/Text.h"
#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

// The choices are held by reference, so they must outlive this object.
GenerationPreconditions::GenerationPreconditions(const ComposerChoices &choices,
                                                 bool isDownloadingCommunityVoice,
                                                 int systemMemoryGB)
    : m_choices(choices)
    , m_isDownloadingCommunityVoice(isDownloadingCommunityVoice)
    , m_systemMemoryGB(systemMemoryGB)
{
}

// A model that supports voice design but not cloning uses its prompt in every mode; one that
// supports both uses it in voice design mode alone.
bool GenerationPreconditions::usesVoiceDesignPrompt() const
{
    const SpeechModelFeatures features = m_choices.currentModel().features;
    return features.supportsVoiceDesign &&
           (m_choices.workspaceMode() == ContentViewWorkspaceMode::voiceDesign ||
            !features.supportsReferenceCloning);
}

std::optional<QString> GenerationPreconditions::voiceDesignPromptValidationMessage() const
{
    if (isBlank(m_choices.currentPreferences().voiceDesignPrompt))
        return QStringLiteral("Describe the voice you want.");
    return std::nullopt;
}

std::optional<QString> GenerationPreconditions::validationMessage(const QString &text) const
{
    if (m_isDownloadingCommunityVoice)
        return QStringLiteral("Wait for the selected voice to finish downloading.");

    const SpeechModelDescriptor model = m_choices.currentModel();
    const ContentViewWorkspaceMode mode = m_choices.workspaceMode();
    const auto states = m_choices.engine().installStates();
    // The lookup runs on a local copy of the states, which keeps the iterator valid for the test
    // below. A model with no entry is treated as not installed.
    auto state = states.find(model.id);
    if (state == states.end() || !isUsable(state->second))
        return QStringLiteral("Install %1 before using it.").arg(model.displayName);

    if (auto memory = model.memoryValidationMessage(m_systemMemoryGB))
        return memory;

    if (usesVoiceDesignPrompt()) {
        if (auto prompt = voiceDesignPromptValidationMessage())
            return prompt;
        // Blank text passes here because buildRequest() speaks the preview sentence in its place.
        // In another mode, a model that designs but cannot clone goes on to the text check.
        if (mode == ContentViewWorkspaceMode::voiceDesign)
            return std::nullopt;
    }

    if (isBlank(text))
        return QStringLiteral("Enter some text to generate audio.");

    // Clone mode leaves this false and goes to the sample rules. In the other modes a model
    // without cloning takes the preset check, and a cloning model with an active sample is judged
    // by that sample. Without a sample, a cloning model falls back to its preset voices if it has
    // them; otherwise the sample rules ask for one.
    bool checkPresetVoice = false;
    if (mode != ContentViewWorkspaceMode::clone) {
        if (!model.features.supportsReferenceCloning)
            checkPresetVoice = true;
        else if (m_choices.activeReferenceProfile())
            checkPresetVoice = false;
        else
            checkPresetVoice = model.features.supportsPresetVoices;
    }
    if (checkPresetVoice) {
        // An empty voice list stops a model that offers preset voices. One that offers neither
        // presets nor cloning passes.
        if (model.features.supportsPresetVoices && m_choices.availableVoices().empty())
            return QStringLiteral("No preset voices are available for this model yet.");
        return std::nullopt;
    }
    return voiceSampleMessage();
}

// The checks run from model to sample to audio file to sample contents, because each later one
// needs what the earlier one established.
std::optional<QString> GenerationPreconditions::voiceSampleMessage() const
{
    const SpeechModelDescriptor model = m_choices.currentModel();
    if (!model.features.supportsReferenceCloning)
        return QStringLiteral("Pick a voice cloning model to continue.");
    const std::optional<ReferenceVoiceProfile> sample = m_choices.activeReferenceProfile();
    if (!sample) {
        if (model.id == QLatin1String(kQwen3BaseModelID))
            return model.displayName +
                   QStringLiteral(
                       " speaks only in cloned voices. Choose or record a voice sample.");
        return QStringLiteral("Choose or import a voice sample.");
    }
    if (!m_choices.engine().profileAudioPath(*sample))
        return QStringLiteral(
            "The selected voice sample is missing or unreadable. Re-import it in My Voices.");
    // A model without a sample policy accepts the sample as it is.
    if (auto policy =
            model.referenceSamplePolicy(m_choices.settings().userDefaults(), m_systemMemoryGB))
        return policy->validationMessage(sample->durationSeconds, sample->transcript,
                                         model.displayName, sample->name);
    return std::nullopt;
}

std::optional<SpeechGenerationRequest>
GenerationPreconditions::buildRequest(SettingsService &settings, const QString &text,
                                      bool applyFadeOutForSinglePass) const
{
    // The message is dropped here, so a caller that wants to show the reason has to ask
    // validationMessage() for it.
    if (validationMessage(text))
        return std::nullopt;

    const SpeechModelDescriptor model = m_choices.currentModel();
    const ContentViewWorkspaceMode mode = m_choices.workspaceMode();
    QString spoken = trimmedWhitespaceAndNewlines(text);
    if (spoken.isEmpty()) {
        if (mode != ContentViewWorkspaceMode::voiceDesign || !model.features.supportsVoiceDesign)
            return std::nullopt;
        spoken = QString::fromLatin1(kVoiceDesignPreviewSentence);
    }

    SpeechModelPreferences working = m_choices.currentPreferences();
    const std::optional<ReferenceVoiceProfile> sample = m_choices.activeReferenceProfile();
    // In voice design mode a chosen sample is ignored, even if the model can clone.
    const bool usesVoiceSample = mode != ContentViewWorkspaceMode::voiceDesign &&
                                 model.features.supportsReferenceCloning && sample.has_value();

    // The picker shows the first Kokoro voice whenever the stored one is missing or no longer
    // exists; the request speaks with the voice the user sees, and the choice is stored so that the
    // next request and the picker agree.
    if (model.id == QLatin1String(kKokoroModelID)) {
        const std::optional<SpeechVoiceOption> shown = m_choices.currentPresetVoice();
        if (shown && working.selectedVoiceID != shown->id) {
            // The request below is filled from this copy, so storing the repaired choice alone
            // would still send the old voice.
            working.selectedVoiceID = shown->id;
            const QString modelID = m_choices.selection().selectedModelID;
            settings.update([&](AppSettings &value) { value.modelPreferences[modelID] = working; });
        }
    }

    SpeechGenerationRequest request;
    request.text = spoken;
    request.modelID = m_choices.selection().selectedModelID;
    request.voiceSettings = working.voiceSettings;
    if (!model.features.supportsSpeedControl)
        request.voiceSettings.pacing = 1.0f;
    // A fade needs both the model's support and the caller's consent: with support but a false
    // flag, a stored length of 0.5 is sent as 0.
    if (!model.features.supportsFadeOutControl || !applyFadeOutForSinglePass)
        request.voiceSettings.fadeOutLength = 0.0f;

    if (usesVoiceSample) {
        const std::optional<ReferenceVoiceProfile> &temporary =
            m_choices.selection().temporaryReferenceProfile;
        // A temporary sample takes precedence and brings its own path, transcript and name, while
        // a stored one is sent by id alone.
        if (temporary) {
            request.temporaryReferenceAudioPath = temporary->audioFilename;
            request.temporaryReferenceTranscript = nilIfBlank(temporary->transcript);
            request.temporaryReferenceName = temporary->name;
        } else if (auto stored = m_choices.storedReferenceProfile()) {
            request.referenceProfileID = stored->id;
        }
    } else {
        request.voiceID = working.selectedVoiceID;
    }

    if (model.features.supportsLanguageSelection)
        request.language = working.selectedLanguage;
    if (model.features.supportsStyleInstruction)
        request.styleInstruction = working.styleInstruction;
    // A prompt kept in the preferences is left out where it does not apply, as in write mode with
    // a model that can also clone.
    if (usesVoiceDesignPrompt())
        request.voiceDesignPrompt = working.voiceDesignPrompt;
    if (model.id == QLatin1String(kOmniVoiceModelID))
        request.omniVoiceLanguageCode = working.selectedOmniVoiceLanguageCode;
    return request;
}

} // namespace quenla
