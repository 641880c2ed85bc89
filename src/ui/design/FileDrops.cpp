/*
 * Checks the actions the source offers before it overrides the proposed one, so an accepted event
 * carries a copy.
 */
#include "ui/design/FileDrops.h"

#include <QDropEvent>

namespace quenla {

bool acceptDropAsCopy(QDropEvent *event)
{
    if (!event->possibleActions().testFlag(Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace quenla
