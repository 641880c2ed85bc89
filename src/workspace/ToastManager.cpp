/*
 * Shows one toast at a time and drives its removal from a single one-shot clock. The convenience
 * calls end in the Toast overload, which stops the clock, swaps the toast, signals, then restarts
 * the clock if the toast expires; the clock's callback is dismiss().
 */
#include "workspace/ToastManager.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace quenla {

ToastManager &ToastManager::shared()
{
    static ToastManager *manager = new ToastManager(QCoreApplication::instance());
    return *manager;
}

// m_ownClock is declared before m_clock, so the reference binds to a clock that already exists.
ToastManager::ToastManager(QObject *parent)
    : QObject(parent)
    , m_ownClock(std::make_unique<ToastTimerClock>())
    , m_clock(*m_ownClock)
{
}

ToastManager::ToastManager(ToastClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

ToastManager::~ToastManager()
{
    // A borrowed clock outlives the manager and must not call into it afterwards.
    m_clock.stop();
}

void ToastManager::show(const Toast &toast)
{
    // A generating toast starts no timer, so the previous one must stop here or it would remove
    // this toast.
    m_clock.stop();
    m_currentToast = toast;
    emit currentToastChanged();
    if (!toast.expires())
        return;
    // 2.5 s gives 2500 ms; NaN, infinite and negative durations give 0.
    const double milliseconds = std::isfinite(toast.duration) ? toast.duration * 1000 : 0;
    m_clock.start(int(std::clamp(milliseconds, 0.0, double(std::numeric_limits<int>::max()))),
                  [this] { dismiss(); });
}

void ToastManager::dismiss()
{
    m_clock.stop();
    if (!m_currentToast)
        return;
    m_currentToast.reset();
    emit currentToastChanged();
}

void ToastManager::show(ToastType type, const QString &message, double duration)
{
    show(Toast(type, message, duration));
}

void ToastManager::showSuccess(const QString &message)
{
    show(ToastType::success, message, 3);
}

void ToastManager::showError(const QString &message)
{
    show(ToastType::error, message, 5);
}

void ToastManager::showGenerating(const QString &message)
{
    show(ToastType::generating, message, 0);
}

std::optional<int> ToastManager::remainingDismissalTime() const
{
    return m_clock.remaining();
}

} // namespace quenla
