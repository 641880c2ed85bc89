/*
 * Keeps one playback thread for the whole run and lets callers run work on it synchronously. The
 * functions share runningPlaybackThread: playbackThread() fills it on first use,
 * endPlaybackThread() clears it, and runOnPlaybackThread() reads it to choose between a direct and
 * a queued call.
 */
#include "audio/PlaybackThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace quenla {

namespace {

QThread *runningPlaybackThread = nullptr;

void endPlaybackThread()
{
    if (!runningPlaybackThread)
        return;
    runningPlaybackThread->quit();
    runningPlaybackThread->wait();
    delete runningPlaybackThread;
    runningPlaybackThread = nullptr;
}

} // namespace

QThread *playbackThread()
{
    if (!runningPlaybackThread) {
        runningPlaybackThread = new QThread;
        runningPlaybackThread->setObjectName(QStringLiteral("Playback"));
        runningPlaybackThread->start(QThread::HighPriority);
        // Registered only when the thread is created; Qt runs post routines as the application
        // object is destroyed.
        qAddPostRoutine(endPlaybackThread);
    }
    return runningPlaybackThread;
}

void runOnPlaybackThread(QObject *object, const std::function<void()> &work)
{
    // Compared before it is used: the thread of an object whose thread has gone is not one.
    QThread *thread = object->thread();
    // A blocking queued call to the current thread would wait for itself forever, so that case
    // runs directly too.
    if (!runningPlaybackThread || thread != runningPlaybackThread ||
        thread == QThread::currentThread() || !thread->isRunning()) {
        work();
        return;
    }
    // Carries a failure across the event loop, which an exception must not pass through; the
    // blocking call keeps both captured references valid.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        object,
        [&work, &error] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

} // namespace quenla
