/*
 * Builds the editor's starting state, either from a chosen audio file or from a stored profile.
 * Both ways return a plain value and write nothing to storage.
 */
#include "voices/ReferenceProfileEditorState.h"

#include <QFileInfo>

namespace quenla {

ReferenceProfileEditorState
ReferenceProfileEditorState::creating(const QString &sourcePath,
                                      std::optional<SpeechLanguage> fallbackLanguage)
{
    ReferenceProfileEditorState state;
    state.mode = Mode::creating;
    state.sourcePath = sourcePath;
    // Only the last extension is dropped: "my.voice.wav" gives "my.voice".
    state.name = QFileInfo(sourcePath).completeBaseName();
    state.language = fallbackLanguage;
    return state;
}

ReferenceProfileEditorState
ReferenceProfileEditorState::editing(const ReferenceVoiceProfile &profile,
                                     std::optional<SpeechLanguage> fallbackLanguage)
{
    ReferenceProfileEditorState state;
    state.mode = Mode::editing;
    state.profileID = profile.id;
    // A whole copy, so edits to the fields below leave the original values at hand.
    state.editedProfile = profile;
    state.name = profile.name;
    state.transcript = profile.transcript;
    state.notes = profile.notes;
    // The empty test must come first, because front() on an empty list is undefined.
    state.language = profile.preferredLanguages.empty()
                         ? fallbackLanguage
                         : std::optional<SpeechLanguage>(profile.preferredLanguages.front());
    state.traits = profile.traits;
    return state;
}

} // namespace quenla
