#pragma once

namespace quenla {

// The Explore grid paints its cards, so screen readers see no widgets in it. This describes each
// card as a list item named for its voice, holding its three buttons (preview, favourite, Use)
// with their spoken labels, tooltips, enabled states and press actions. Installed once per
// process, by the first grid.
void installExploreGridAccessibility();

} // namespace quenla
