/*
 * Draws bars whose heights follow from the time and from one number, the share of the way from
 * still to dancing. setActive() records when the state changed and the share at that moment, and
 * activeShare() eases from there to the new target. The static bars() and paint() use only their
 * arguments, so a row can be computed or drawn without a widget.
 */
#include "ui/onboarding/LiveWaveform.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quenla {

LiveWaveform::LiveWaveform(int barCount, const QColor &tint, QWidget *parent)
    : ClockedWidget(30, parent)
    , m_barCount(std::max(0, barCount))
    , m_tint(tint)
{
    setFixedSize(sizeHint());
}

double LiveWaveform::rowWidth(int barCount)
{
    // Five bars take 5 * 4 + 4 * 4 = 36.
    return barCount <= 0 ? 0 : barCount * kBarWidth + (barCount - 1) * kGap;
}

QSize LiveWaveform::sizeHint() const
{
    return {int(std::ceil(rowWidth(m_barCount))), int(kRowHeight)};
}

void LiveWaveform::setActive(bool active)
{
    if (active == m_active)
        return;
    const double t = now();
    // Must be read before m_changedAt and m_active change, as activeShare() uses both. Switched
    // off halfway through the ease-in, the row starts back from 0.75 and does not jump.
    m_shareFrom = activeShare(t);
    m_changedAt = t;
    m_active = active;
    update();
    refreshTicking();
}

void LiveWaveform::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

double LiveWaveform::activeShare(double t) const
{
    const double target = m_active ? 1.0 : 0.0;
    // m_changedAt starts far in the past, so a new widget counts as having finished its transition
    // and rests.
    const double progress = std::clamp((t - m_changedAt) / kTransitionSeconds, 0.0, 1.0);
    if (progress >= 1.0)
        return target;
    const double eased = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(progress);
    return m_shareFrom + (target - m_shareFrom) * eased;
}

bool LiveWaveform::wantsTicks() const
{
    // A still profile is one picture: no redraws once the ease-out has ended.
    return m_active || now() - m_changedAt < kTransitionSeconds;
}

double LiveWaveform::envelope(int i, int barCount)
{
    // Also avoids the division by zero that a single bar would cause below.
    if (barCount <= 1)
        return 1.0;
    // With five bars the values are 0.35, about 0.81, 1, 0.81 and 0.35.
    return 0.35 + 0.65 * std::sin(std::numbers::pi * double(i) / double(barCount - 1));
}

std::vector<LiveWaveform::Bar> LiveWaveform::bars(int barCount, double activeShare, double t)
{
    std::vector<Bar> result;
    result.reserve(size_t(std::max(0, barCount)));
    for (int i = 0; i < barCount; ++i) {
        const double e = envelope(i, barCount);
        // The two sines run at different rates and shift from bar to bar, so the row does not
        // swing as one. The level peaks at 0.22 + 0.78 = 1, or 38 high, which fits the 40-high
        // row.
        const double dancing =
            0.22 +
            0.78 * e *
                (0.55 + 0.45 * (std::sin(7.5 * t + 0.7 * i) + std::sin(4.1 * t + 1.3 * i)) / 2.0);
        // At rest the middle bar is 38 * 0.24 = 9.12 high and an end bar 6.65.
        const double still = 0.14 + 0.1 * e;
        const double level = still + (dancing - still) * activeShare;
        result.push_back(
            {.height = std::max(38.0 * level, 5.0), .opacity = 0.35 + (0.95 - 0.35) * activeShare});
    }
    return result;
}

void LiveWaveform::paint(QPainter &painter, const QPointF &centre, int barCount, double activeShare,
                         double t, const QColor &tint)
{
    const double left = centre.x() - rowWidth(barCount) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const std::vector<Bar> row = bars(barCount, activeShare, t);
    for (size_t i = 0; i < row.size(); ++i) {
        QColor color = tint;
        // The bar's opacity scales the tint's own alpha, so a translucent tint stays translucent.
        color.setAlphaF(float(tint.alphaF() * row[i].opacity));
        painter.setBrush(color);
        const QRectF bar(left + double(i) * (kBarWidth + kGap), centre.y() - row[i].height / 2,
                         kBarWidth, row[i].height);
        painter.drawRoundedRect(bar, kBarWidth / 2, kBarWidth / 2);
    }
    painter.restore();
}

std::vector<LiveWaveform::Bar> LiveWaveform::currentBars() const
{
    const double t = now();
    return bars(m_barCount, activeShare(t), t);
}

void LiveWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // One reading serves both the share and the bars, so they belong to the same moment.
    const double t = now();
    paint(painter, QRectF(rect()).center(), m_barCount, activeShare(t), t, m_tint);
}

} // namespace quenla
