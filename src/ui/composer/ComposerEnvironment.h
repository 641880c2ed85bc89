#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechGenerationRequest.h"
#include "voices/ReferenceProfileEditorState.h"
#include "voices/community/CommunityVoice.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// One history recording as the designed-voice save button compares it.
struct ComposerHistoryEntry {
    QString modelID;
    std::optional<SpeechGenerationRequest> request;
};

// What the composer reads from the application's services beside the main window's state (which
// carries the engine's lines): the saved designed voices, the history, sample audio files, the
// community voice and the sample editor; and the voice picker's collaborators. Every member but
// `defaults` and the picker's may be left empty; the composer then shows nothing for it.
struct ComposerEnvironment {
    std::function<std::vector<SavedDesignedVoice>()> savedDesignedVoices;
    // Newest first.
    std::function<std::vector<ComposerHistoryEntry>()> historyEntries;
    // Hands the history recording at this index of historyEntries() to the save sheet.
    std::function<void(qsizetype index)> requestSaveDesignedVoice;
    std::function<std::optional<QString>(const ReferenceVoiceProfile &profile)> profileAudioPath;
    std::function<void(const QString &path, const QString &identifier)> playPreview;
    std::function<void()> stopPreview;
    std::function<std::optional<QString>()> playingPreviewIdentifier;
    std::function<std::optional<CommunityVoice>()> selectedCommunityVoice;
    std::function<void(const CommunityVoice &voice)> selectCommunityVoice;
    std::function<void(const ReferenceProfileEditorState &state)> setProfileEditorState;
    // Asks "Clear this voice design draft?"; true for "Clear Draft". A message box by default.
    std::function<bool()> confirmClearDraft;
    // The user's defaults: the voice-design card's stored values and each model's variant.
    // Required.
    DefaultsStore *defaults = nullptr;
    // The voice picker's preview player, where it reports, and the catalogue client its Explore
    // tab browses. Required, like `defaults`.
    VoicePreviewService *preview = nullptr;
    ToastManager *toasts = nullptr;
    VoiceExplorerService *catalogue = nullptr;
    // Physical memory in whole GiB; the host's when absent.
    std::optional<int> systemMemoryGB;
};

} // namespace quenla
