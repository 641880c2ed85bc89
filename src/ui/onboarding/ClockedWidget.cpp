#include "ui/onboarding/ClockedWidget.h"

#include <QDateTime>

namespace quenla {

namespace {
// 2001-01-01T00:00:00Z in seconds since the Unix epoch.
constexpr double kReferenceEpoch = 978307200.0;
} // namespace

double ClockedWidget::referenceSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

ClockedWidget::ClockedWidget(int framesPerSecond, QWidget *parent)
    : QWidget(parent)
    , m_clock(&ClockedWidget::referenceSeconds)
{
    m_ticks.setInterval(1000 / std::max(1, framesPerSecond));
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, [this] {
        onTick();
        update();
        refreshTicking();
    });
}

void ClockedWidget::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&ClockedWidget::referenceSeconds);
    update();
}

void ClockedWidget::refreshTicking()
{
    const bool wanted = isVisible() && wantsTicks();
    if (wanted && !m_ticks.isActive())
        m_ticks.start();
    else if (!wanted && m_ticks.isActive())
        m_ticks.stop();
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
