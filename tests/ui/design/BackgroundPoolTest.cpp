#include "foundation/BackgroundPool.h"
#include "ui/design/QuenlaButton.h"

#include <QPixmap>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

using namespace quenla;

// The raster engine hands the parts of a large fill to Qt's global pool and waits for them all:
// were the program's own work on that pool, a long task holding its threads would hold up every
// paint of the window until it ended.
TEST(BackgroundPool, paintingDoesNotWaitForTheProgramsBackgroundWork)
{
    QThreadPool &pool = backgroundPool();
    pool.waitForDone();
    const int threads = pool.maxThreadCount();
    QSemaphore started;
    QSemaphore gate;
    std::atomic<int> gaveUp = 0;
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            started.release();
            // Long enough for any paint; a paint that waited for these threads got them back
            // only when they gave up.
            if (!gate.tryAcquire(1, 10000))
                ++gaveUp;
        });
    started.acquire(threads);

    // A large antialiased fill, of far more spans than the engine paints in one part.
    QuenlaButton button(QStringLiteral("Generate"));
    button.resize(900, 600);
    const QPixmap painted = button.grab();
    gate.release(threads);
    pool.waitForDone();

    EXPECT_FALSE(painted.isNull());
    EXPECT_EQ(gaveUp, 0) << "the paint waited for the background work";
}
