#pragma once

#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/window/ComposerHost.h"

#include <optional>

namespace quenla {

class DefaultsStore;

// What a picker opened on the window's voice shows: the current model's voices and samples, the
// community voice in use or on its way, and the Explore tab's filters. The composer and the queue
// workspace open theirs with it.
VoicePickerSheet::Contents pickerContents(const ComposerState &state,
                                          std::optional<CommunityVoice> selectedCommunityVoice,
                                          const DefaultsStore *defaults,
                                          std::optional<int> systemMemoryGB);

} // namespace quenla
