#pragma once

#include "voices/prompts/VoiceDesignPrompt.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// The fixed catalogue of 50 voice descriptions offered by the voice-design workspace.
namespace VoiceDesignPromptLibrary {

// All descriptions in catalogue order (ids 1 to 50), built once.
const QList<VoiceDesignPrompt> &all();

// The description with this id, or nothing.
const VoiceDesignPrompt *prompt(int id);

// Catalogue order kept; no category, an empty tone set or no length restricts nothing.
QList<VoiceDesignPrompt> filtered(std::optional<VoiceDesignCategory> category,
                                  const VoiceDesignToneSet &tones,
                                  std::optional<VoiceDesignLength> length = std::nullopt);

// What "Surprise me" draws from: every match once, a featured one a second time right after it,
// without the descriptions whose text equals `excluding` (when given and not empty).
QList<VoiceDesignPrompt> drawPool(const std::optional<QString> &excluding,
                                  std::optional<VoiceDesignCategory> category,
                                  const VoiceDesignToneSet &tones);

// A uniformly random member of the draw pool, or nothing when the pool is empty. `pickIndex`
// returns a number in [0, size); by default the system's random generator.
std::optional<VoiceDesignPrompt>
surpriseMe(const std::optional<QString> &excluding, std::optional<VoiceDesignCategory> category,
           const VoiceDesignToneSet &tones,
           const std::function<qsizetype(qsizetype size)> &pickIndex = {});

} // namespace VoiceDesignPromptLibrary

} // namespace quenla
