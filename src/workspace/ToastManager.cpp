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

ToastManager::ToastManager(QObject *parent)
    : QObject(parent)
{
    m_dismissTimer.setSingleShot(true);
    // Coarse timers may fire up to 5 % early; a toast keeps its whole duration.
    m_dismissTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dismissTimer, &QTimer::timeout, this, &ToastManager::dismiss);
}

void ToastManager::show(const Toast &toast)
{
    m_dismissTimer.stop();
    m_currentToast = toast;
    emit currentToastChanged();
    if (!toast.expires())
        return;
    const double milliseconds = std::isfinite(toast.duration) ? toast.duration * 1000 : 0;
    m_dismissTimer.start(
        int(std::clamp(milliseconds, 0.0, double(std::numeric_limits<int>::max()))));
}

void ToastManager::dismiss()
{
    m_dismissTimer.stop();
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
    if (!m_dismissTimer.isActive())
        return std::nullopt;
    return m_dismissTimer.remainingTime();
}

} // namespace quenla
