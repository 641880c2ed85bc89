#pragma once

#include "domain/FishExpressionTags.h"

#include <QString>

#include <vector>

namespace quenla::BreezeEventTags {

using Tag = FishExpressionTags::Tag;

const std::vector<Tag> &englishEvents();
const std::vector<Tag> &chineseEvents();

// Rewrites English bracket events ("[Laugh]", "[ clears throat ]") into the parenthesised form the
// Breeze model speaks ("(laugh)"); Chinese events and every other bracket text stay as they are.
QString normalizedText(const QString &text);

} // namespace quenla::BreezeEventTags
