#include "ui/onboarding/RippleRings.h"

#include "ui/design/ReduceMotion.h"

#include <QPainter>

#include <cmath>

namespace quenla {

RippleRings::RippleRings(QWidget *parent)
    : ClockedWidget(30, parent)
    , m_animated(!ReduceMotion::isOn())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stillAt = now();
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this,
            [this](bool reduce) { setAnimated(!reduce); });
}

void RippleRings::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    m_stillAt = now();
    update();
    refreshTicking();
}

void RippleRings::setBurst(int burst)
{
    if (burst == m_burst)
        return;
    m_burst = burst;
    m_stillAt = now();
    update();
}

std::array<RippleRings::Ring, 3> RippleRings::rings(double t)
{
    std::array<Ring, 3> result;
    for (int i = 0; i < 3; ++i) {
        const double cycles = t / kCycleSeconds + double(i) / 3.0;
        const double phase = cycles - std::trunc(cycles);
        result[size_t(i)] = {
            .phase = phase, .scale = 0.62 + 0.95 * phase, .opacity = 0.55 * (1.0 - phase)};
    }
    return result;
}

std::array<RippleRings::Ring, 3> RippleRings::currentRings() const
{
    return rings(m_animated ? now() : m_stillAt);
}

void RippleRings::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QPointF centre = QRectF(rect()).center();
    for (const Ring &ring : currentRings()) {
        painter.save();
        painter.translate(centre);
        painter.scale(ring.scale, ring.scale);
        QPen pen(QColor(255, 255, 255), kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setOpacity(ring.opacity);
        painter.setBrush(Qt::NoBrush);
        // Stroked inside the circle's border, like an inset stroke.
        const double radius = side / 2.0 - kLineWidth / 2.0;
        painter.drawEllipse(QPointF(), radius, radius);
        painter.restore();
    }
}

} // namespace quenla
