/*
 * Default look-ups by ID, which an engine may override: each walks the engine's list from the
 * start and returns a copy of the first match, or nothing.
 */
#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

std::optional<SpeechModelDescriptor> WindowSpeechEngine::descriptor(const QString &modelID) const
{
    // The returned list lives until the loop ends, so the entry is handed out by value.
    for (const SpeechModelDescriptor &entry : catalog()) {
        if (entry.id == modelID)
            return entry;
    }
    return std::nullopt;
}

std::optional<ReferenceVoiceProfile> WindowSpeechEngine::profile(const QUuid &id) const
{
    for (const ReferenceVoiceProfile &entry : referenceProfiles()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

} // namespace quenla
