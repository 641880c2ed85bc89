/*
 * Settles which preset voice and which design model a workspace uses when a stored choice meets
 * the current lists. Both functions only search the vectors passed in, so list order decides
 * between several matches, and an empty optional means there is nothing to use.
 */
#include "workspace/WorkspaceUXPolicy.h"

#include <algorithm>

namespace quenla::WorkspaceUXPolicy {

std::optional<QString> presetVoiceID(const std::optional<QString> &selectedID,
                                     const std::optional<SpeechLanguage> &language,
                                     const std::vector<SpeechVoiceOption> &voices)
{
    if (voices.empty())
        return std::nullopt;
    if (selectedID) {
        const auto selected = std::find_if(voices.begin(), voices.end(), [&](const auto &voice) {
            return voice.id == *selectedID;
        });
        // With no language asked, a listed selection stands even if it is tied to a language; with
        // one asked, a selection in another language is dropped for the search below.
        if (selected != voices.end() && (!language || selected->language == language))
            return selectedID;
    }
    // With a language asked, a voice of that language; with none, a voice tied to no language.
    const auto fitting = std::find_if(voices.begin(), voices.end(), [&](const auto &voice) {
        return voice.language == language;
    });
    return fitting != voices.end() ? fitting->id : voices.front().id;
}

std::optional<QString> designModelID(const SavedDesignedVoice &voice,
                                     const std::vector<SpeechModelDescriptor> &catalog)
{
    for (const SpeechModelDescriptor &model : catalog)
        if (model.id == voice.modelID && model.features.supportsVoiceDesign)
            return model.id;
    return std::nullopt;
}

} // namespace quenla::WorkspaceUXPolicy
