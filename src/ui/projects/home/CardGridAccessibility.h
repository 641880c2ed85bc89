#pragma once

namespace quenla {

// A card grid paints its cards, so screen readers would see its list cells, whose default action
// only selects. This describes each card as a list item named and described by the model, whose
// press action opens it (and whose show-menu action opens its menu where it has one). Installed
// once per process, by the first grid.
void installCardGridAccessibility();

} // namespace quenla
