#include "foundation/BackgroundPool.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace quenla {

namespace {
Q_GLOBAL_STATIC(QThreadPool, pool)
} // namespace

QThreadPool &backgroundPool()
{
    // As with Qt's global pool, the tasks still running are waited for when the application
    // object goes, before the program's statics do.
    static const bool waitedForWithTheApplication = [] {
        if (QCoreApplication::instance()) {
            qAddPostRoutine([] {
                if (!pool.isDestroyed())
                    pool()->waitForDone();
            });
        }
        return true;
    }();
    Q_UNUSED(waitedForWithTheApplication);
    return *pool();
}

} // namespace quenla
