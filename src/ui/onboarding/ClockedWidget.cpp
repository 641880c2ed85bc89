/*
 * Gives widgets a regular tick from timers shared by interval. A widget listens while it is
 * visible and wantsTicks() says so; show and hide events and each tick check this again through
 * refreshTicking(). The first listener starts a timer and the last one to leave stops it.
 */
#include "ui/onboarding/ClockedWidget.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <map>

namespace quenla {

namespace {
// 2001-01-01T00:00:00Z in seconds since the Unix epoch.
constexpr double kReferenceEpoch = 978307200.0;

// One timer per interval, running while any widget listens to it; it belongs to the application,
// so that none outlives it.
struct SharedTimer {
    QPointer<QTimer> timer;
    int listeners = 0;
};

SharedTimer &sharedTimer(int interval)
{
    static std::map<int, SharedTimer> timers;
    SharedTimer &shared = timers[interval];
    // Until there is an application object no timer is made, so callers must expect a null one.
    if (!shared.timer && QCoreApplication::instance()) {
        shared.timer = new QTimer(QCoreApplication::instance());
        shared.timer->setInterval(interval);
        shared.timer->setTimerType(Qt::PreciseTimer);
        shared.listeners = 0;
    }
    return shared;
}
} // namespace

double ClockedWidget::referenceSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

// The interval is in whole milliseconds: 60 frames per second gives 1000 / 60 = 16, and zero or
// less counts as 1, giving 1000.
ClockedWidget::ClockedWidget(int framesPerSecond, QWidget *parent)
    : QWidget(parent)
    , m_clock(&ClockedWidget::referenceSeconds)
    , m_interval(1000 / std::max(1, framesPerSecond))
{
}

ClockedWidget::~ClockedWidget()
{
    // A widget destroyed while ticking must still leave the count, or the timer would run on with
    // no listener.
    if (m_ticking) {
        SharedTimer &shared = sharedTimer(m_interval);
        QObject::disconnect(*m_ticking);
        if (--shared.listeners == 0 && shared.timer)
            shared.timer->stop();
    }
}

// Checks the need again after onTick(), so that a widget that no longer wants ticks leaves the
// timer.
void ClockedWidget::tick()
{
    onTick();
    updateFrame();
    refreshTicking();
}

void ClockedWidget::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&ClockedWidget::referenceSeconds);
    update();
}

void ClockedWidget::refreshTicking()
{
    const bool wanted = isVisible() && wantsTicks();
    // m_ticking holds a connection just while the widget listens, so repeated calls do not count
    // it twice.
    if (wanted == m_ticking.has_value())
        return;
    SharedTimer &shared = sharedTimer(m_interval);
    if (!shared.timer)
        return;
    if (wanted) {
        m_ticking = connect(shared.timer, &QTimer::timeout, this, &ClockedWidget::tick);
        if (shared.listeners++ == 0)
            shared.timer->start();
    } else {
        QObject::disconnect(*m_ticking);
        m_ticking.reset();
        if (--shared.listeners == 0)
            shared.timer->stop();
    }
}

void ClockedWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTicking();
}

void ClockedWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    refreshTicking();
}

} // namespace quenla
