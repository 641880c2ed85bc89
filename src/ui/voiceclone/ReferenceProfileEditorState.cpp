/*
 * Fills a fresh editor state from a stored voice profile, copying its fields and switching the
 * mode to editing.
 */
#include "ui/voiceclone/ReferenceProfileEditorState.h"

namespace quenla {

ReferenceProfileEditorState
ReferenceProfileEditorState::editing(const ReferenceVoiceProfile &profile,
                                     std::optional<SpeechLanguage> fallbackLanguage)
{
    ReferenceProfileEditorState state;
    state.mode = Mode::editing;
    state.profileID = profile.id;
    state.name = profile.name;
    state.transcript = profile.transcript;
    state.notes = profile.notes;
    // Only the first preferred language is kept. front() needs a non-empty list, so an empty one
    // takes the fallback, which may itself hold no language.
    state.language = profile.preferredLanguages.empty()
                         ? fallbackLanguage
                         : std::optional<SpeechLanguage>(profile.preferredLanguages.front());
    state.profileDescription = profile.profileDescription;
    state.gender = profile.gender;
    state.age = profile.age;
    state.tags = profile.tags;
    state.useCase = profile.useCase;
    state.voiceQualities = profile.voiceQualities;
    return state;
}

} // namespace quenla
