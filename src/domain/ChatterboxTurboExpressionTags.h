#pragma once

#include "domain/FishExpressionTags.h"

#include <vector>

namespace quenla::ChatterboxTurboExpressionTags {

using Tag = FishExpressionTags::Tag;

// The nine native reaction tags.
const std::vector<Tag> &inlineTags();
// The three pause tags, rendered as timeline silence.
const std::vector<Tag> &timingControlTags();
// Reactions followed by timing tags (12).
const std::vector<Tag> &allTags();

} // namespace quenla::ChatterboxTurboExpressionTags
