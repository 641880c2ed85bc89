#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"
#include "projects/Speaker.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

class SpeechEngineManager;

// The one rule for whether a speaker of a script is voiced, shared by the speakers panel's count
// and the inspector's Voices card so that the two never disagree: the script's own model (none
// when the catalogue does not know it; no fallback to the shipped model) and its preset voices.
struct CastVoices {
    std::optional<SpeechModelDescriptor> model;
    std::vector<SpeechVoiceOption> presetVoices;

    std::optional<QString>
    assignmentLabel(const Speaker &speaker,
                    const std::vector<ReferenceVoiceProfile> &profiles) const;
};

CastVoices castVoices(const SpeechEngineManager &engine, const QString &modelID);

} // namespace quenla
