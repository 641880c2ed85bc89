#pragma once

#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla::WorkspaceUXPolicy {

// The preset voice to use from a model's voice list: the selection while it is in the list and
// (when a language is asked) speaks that language; otherwise the first voice of that language,
// or with no language asked the first voice without one; failing that the first voice. Nothing
// only for an empty list.
std::optional<QString> presetVoiceID(const std::optional<QString> &selectedID,
                                     const std::optional<SpeechLanguage> &language,
                                     const std::vector<SpeechVoiceOption> &voices);

// The model to open a saved designed voice with: its own model, while the catalogue has it and
// it can still design voices.
std::optional<QString> designModelID(const SavedDesignedVoice &voice,
                                     const std::vector<SpeechModelDescriptor> &catalog);

} // namespace quenla::WorkspaceUXPolicy
