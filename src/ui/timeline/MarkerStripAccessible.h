#pragma once

#include "ui/timeline/PaintedItemAccessible.h"

#include <QUuid>

#include <functional>

namespace quenla {

class MarkerStripView;

// The marker strip as screen readers see it: a pane of one button per marker, in the strip's
// order, then the name field while a marker is renamed. A marker's interface is made when first
// asked for and removed with its marker.
class MarkerStripAccessible {
public:
    explicit MarkerStripAccessible(MarkerStripView &strip);

    // Makes the pane the interface of every MarkerStripView; once per process.
    static void installFactory();

    QAccessibleInterface *marker(const QUuid &markerID);
    // Removes the interfaces of markers for which `keep` is false.
    void retain(const std::function<bool(const QUuid &)> &keep) { m_items.retain(keep); }

private:
    MarkerStripView &m_strip;
    PaintedItemRegistry m_items;
};

} // namespace quenla
