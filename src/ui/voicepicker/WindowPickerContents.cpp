/*
 * Gathers the composer's state and the caller's own values into the one value that the voice
 * picker takes as its input.
 */
#include "ui/voicepicker/WindowPickerContents.h"

namespace quenla {

// Copies the state's fields, so later changes to the state reach an open picker only through a new
// call.
VoicePickerSheet::Contents pickerContents(const ComposerState &state,
                                          std::optional<CommunityVoice> selectedCommunityVoice,
                                          const DefaultsStore *defaults,
                                          std::optional<int> systemMemoryGB)
{
    VoicePickerSheet::Contents contents;
    contents.currentModel = state.currentModel;
    contents.availableVoices = state.availableVoices;
    contents.availableProfiles = state.availableProfiles;
    contents.unreadableProfilesNotice = state.unreadableProfilesNotice;
    contents.activeReferenceProfile = state.activeReferenceProfile;
    contents.currentPreferences = state.currentPreferences;
    contents.selectedCommunityVoice = std::move(selectedCommunityVoice);
    contents.isDownloadingCommunityVoice = state.isDownloadingCommunityVoice;
    contents.communityVoiceSearch = state.communityVoiceSearch;
    contents.communityVoiceSort = state.communityVoiceSort;
    contents.communityVoiceLang = state.communityVoiceLang;
    // Only the pointer is copied: the store stays the caller's and must outlive the contents. A
    // null one is passed on unchecked.
    contents.defaults = defaults;
    contents.systemMemoryGB = systemMemoryGB;
    return contents;
}

} // namespace quenla
