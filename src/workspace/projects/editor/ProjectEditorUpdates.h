#pragma once

#include "projects/Script.h"

namespace quenla::ProjectEditorUpdates {

// The stored script `current` with the dialogue of a generation: its imported clips first, in
// their order, then the generated clips of `generated`; everything else of `current` (name,
// body, cast, model, markers, media lanes, creation date) stays, and the update date is the
// generation's.
Script applyingGeneratedScript(const Script &generated, const Script &current);

} // namespace quenla::ProjectEditorUpdates
