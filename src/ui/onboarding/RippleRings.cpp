#include "ui/onboarding/RippleRings.h"

#include "ui/design/ReduceMotion.h"

#include <QPainter>

#include <algorithm>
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

void RippleRings::setOverflow(int margin)
{
    m_overflow = std::max(0, margin);
    update();
}

namespace {

// Adds a white ring between the radii `inner` and `outer` (pixels) around `centre` to `layer`,
// with antialiased edges. Drawn here rather than stroked: a ring this large is thousands of spans,
// which the raster engine hands to its thread pool on every frame of the animation.
void addRing(QImage &layer, QPointF centre, double outer, double inner, double opacity)
{
    if (outer <= 0 || opacity <= 0)
        return;
    const int top = std::max(0, int(std::floor(centre.y() - outer - 1)));
    const int bottom = std::min(layer.height() - 1, int(std::ceil(centre.y() + outer + 1)));
    const auto coverage = [&](double distance) {
        return std::clamp(outer - distance + 0.5, 0.0, 1.0) -
               std::clamp(inner - distance + 0.5, 0.0, 1.0);
    };
    for (int y = top; y <= bottom; ++y) {
        auto *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
        const double dy = y + 0.5 - centre.y();
        const double reach = outer + 1;
        if (std::abs(dy) > reach)
            continue;
        const double wide = std::sqrt(reach * reach - dy * dy);
        const double hollow =
            std::abs(dy) < inner - 1 ? std::sqrt((inner - 1) * (inner - 1) - dy * dy) : 0;
        const auto span = [&](double from, double to) {
            const int first = std::max(0, int(std::floor(from)));
            const int last = std::min(layer.width() - 1, int(std::ceil(to)));
            for (int x = first; x <= last; ++x) {
                const double dx = x + 0.5 - centre.x();
                const double a = coverage(std::sqrt(dx * dx + dy * dy)) * opacity;
                if (a <= 0)
                    continue;
                const int value = int(std::lround(a * 255));
                const QRgb under = row[x];
                const int keep = 255 - value;
                const auto mix = [&](int channel) { return value + channel * keep / 255; };
                row[x] = qRgba(mix(qRed(under)), mix(qGreen(under)), mix(qBlue(under)),
                               mix(qAlpha(under)));
            }
        };
        if (hollow <= 0) {
            span(centre.x() - wide, centre.x() + wide);
        } else {
            span(centre.x() - wide, centre.x() - hollow);
            span(centre.x() + hollow, centre.x() + wide);
        }
    }
}

} // namespace

void RippleRings::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (m_layer.size() != pixels)
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_layer.fill(Qt::transparent);
    const double side = std::max(0, std::min(width(), height()) - 2 * m_overflow);
    const QPointF centre = QRectF(rect()).center() * ratio;
    for (const Ring &ring : currentRings()) {
        // Stroked inside the circle's border, like an inset stroke; the line grows with the ring.
        const double outer = ring.scale * side / 2.0 * ratio;
        const double inner = ring.scale * (side / 2.0 - kLineWidth) * ratio;
        addRing(m_layer, centre, outer, inner, ring.opacity);
    }
    m_layer.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(), m_layer);
}

} // namespace quenla
