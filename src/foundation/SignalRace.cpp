/*
 * Lets a coroutine wait for a watched signal or a timeout, whichever comes first, and builds two
 * process waits on that. Signals and timer all end in settle(), which keeps the first outcome and
 * drops later ones. If a coroutine is already suspended, settle() queues its resumption; otherwise
 * the outcome is kept for the co_await, which then goes on without suspending.
 */
#include "foundation/SignalRace.h"

#include "foundation/NamedSignals.h"

#include <QPointer>

namespace quenla {

SignalRace::SignalRace(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { settle(std::nullopt); });
}

SignalRace::~SignalRace() = default;

void SignalRace::onNamed(QObject *object, const char *signal, int outcome)
{
    connectByName(object, signal, &m_context, [this, outcome] { settle(outcome); });
}

void SignalRace::suspend(std::coroutine_handle<> waiting)
{
    m_waiting = waiting;
    // The clock starts at the co_await, not at construction; a race settled earlier does not
    // suspend, so its timer never starts.
    if (m_timeout.count() >= 0)
        m_timer.start(m_timeout);
}

void SignalRace::settle(std::optional<int> outcome)
{
    if (m_settled)
        return;
    m_settled = true;
    m_outcome = outcome;
    m_timer.stop();
    if (!m_waiting)
        return;
    // The handle alone goes into the event loop: the coroutine, and so the race, stays until it
    // is resumed.
    QTimer::singleShot(0, [waiting = m_waiting] { waiting.resume(); });
}

QCoro::Task<bool> startProcess(QProcess &process, QIODevice::OpenMode mode,
                               std::chrono::milliseconds timeout)
{
    enum { failed, started };
    SignalRace race(timeout);
    race.on(&process, &QProcess::started, started);
    race.on(&process, &QProcess::errorOccurred, failed);
    race.on(&process, &QObject::destroyed, failed);
    process.start(mode);
    // A race settled inside start() skips these checks, and the co_await yields its outcome at
    // once.
    if (!race.settled()) {
        if (process.state() == QProcess::Running)
            co_return true;
        if (process.state() == QProcess::NotRunning)
            co_return false;
    }
    const std::optional<int> outcome = co_await race;
    // A timeout leaves no outcome, which equals neither enumerator, so it gives false too.
    co_return outcome == started;
}

QCoro::Task<bool> waitForProcessEnd(QProcess &process, std::chrono::milliseconds timeout)
{
    if (process.state() == QProcess::NotRunning)
        co_return true;
    enum { gone, ended };
    SignalRace race(timeout);
    race.on(&process, &QProcess::finished, ended);
    race.on(&process, &QObject::destroyed, gone);
    const std::optional<int> outcome = co_await race;
    co_return outcome == ended;
}

} // namespace quenla
