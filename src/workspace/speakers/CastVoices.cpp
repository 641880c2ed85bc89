/*
 * Takes a script's model and preset voices from the engine manager by model ID, so that speakers
 * can be labelled against that one pair.
 */
#include "workspace/speakers/CastVoices.h"

#include "engine/SpeechEngineManager.h"

namespace quenla {

std::optional<QString>
CastVoices::assignmentLabel(const Speaker &speaker,
                            const std::vector<ReferenceVoiceProfile> &profiles) const
{
    return speaker.voiceAssignmentLabel(model ? &*model : nullptr, presetVoices, profiles);
}

CastVoices castVoices(const SpeechEngineManager &engine, const QString &modelID)
{
    CastVoices voices;
    voices.model = engine.descriptor(modelID);
    // Kokoro's presets come from the engine manager, not the descriptor's options.
    if (modelID == SpeechModelDescriptor::kokoro().id)
        voices.presetVoices = engine.kokoroVoices();
    else if (voices.model)
        voices.presetVoices = voices.model->voiceOptions;
    return voices;
}

} // namespace quenla
