#include "foundation/BackgroundPool.h"

#include <QThreadPool>

namespace quenla {

namespace {
// Destroyed with the program's statics, after waiting for the tasks still running, as Qt's
// global pool is.
Q_GLOBAL_STATIC(QThreadPool, pool)
} // namespace

QThreadPool &backgroundPool()
{
    return *pool();
}

} // namespace quenla
