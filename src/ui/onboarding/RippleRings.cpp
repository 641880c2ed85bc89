#include "ui/onboarding/RippleRings.h"

#include "ui/design/ReduceMotion.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quenla {

RippleRings::RippleRings(ReduceMotion &motion, QWidget *parent)
    : ClockedWidget(30, parent)
    , m_animated(!motion.isOn())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stillAt = now();
    connect(&motion, &ReduceMotion::changed, this, [this](bool reduce) { setAnimated(!reduce); });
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

// Calls `span(y, first, last)` for the runs of pixels of each row of a `size` picture that the
// ring between the radii `inner` and `outer` (pixels) around `centre` may touch.
template <class Span>
void forRingSpans(QSize size, QPointF centre, double outer, double inner, Span &&span)
{
    if (outer <= 0)
        return;
    const double reach = outer + 1;
    const int top = std::max(0, int(std::floor(centre.y() - reach)));
    const int bottom = std::min(size.height() - 1, int(std::ceil(centre.y() + reach)));
    const auto run = [&](int y, double from, double to) {
        const int first = std::max(0, int(std::floor(from)));
        const int last = std::min(size.width() - 1, int(std::ceil(to)));
        if (first <= last)
            span(y, first, last);
    };
    for (int y = top; y <= bottom; ++y) {
        const double dy = y + 0.5 - centre.y();
        if (std::abs(dy) > reach)
            continue;
        const double wide = std::sqrt(reach * reach - dy * dy);
        const double hollow =
            std::abs(dy) < inner - 1 ? std::sqrt((inner - 1) * (inner - 1) - dy * dy) : 0;
        if (hollow <= 0) {
            run(y, centre.x() - wide, centre.x() + wide);
        } else {
            run(y, centre.x() - wide, centre.x() - hollow);
            run(y, centre.x() + hollow, centre.x() + wide);
        }
    }
}

// Adds a white ring between the radii `inner` and `outer` (pixels) around `centre` to `layer`,
// with antialiased edges. Drawn here rather than stroked: a ring this large is thousands of spans,
// which the raster engine hands to its thread pool on every frame of the animation. The layer
// holds white alone, so that its four premultiplied channels are always equal.
void addRing(QImage &layer, QPointF centre, double outer, double inner, double opacity)
{
    if (opacity <= 0)
        return;
    const float cx = float(centre.x()), cy = float(centre.y());
    const float out = float(outer) + 0.5f, in = float(inner) + 0.5f;
    const float scale = float(opacity) * 255.0f;
    forRingSpans(layer.size(), centre, outer, inner, [&](int y, int first, int last) {
        auto *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
        const float dy = float(y) + 0.5f - cy;
        const float dy2 = dy * dy;
        for (int x = first; x <= last; ++x) {
            const float dx = float(x) + 0.5f - cx;
            const float distance = std::sqrt(dx * dx + dy2);
            const float covered =
                std::clamp(out - distance, 0.0f, 1.0f) - std::clamp(in - distance, 0.0f, 1.0f);
            const int value = int(covered * scale + 0.5f);
            if (value <= 0)
                continue;
            const int under = int(qAlpha(row[x]));
            const int mixed = value + (under * (255 - value) + 127) / 255;
            row[x] = qRgba(mixed, mixed, mixed, mixed);
        }
    });
}

// Clears what addRing with the same ring may have drawn.
void eraseRing(QImage &layer, QPointF centre, double outer, double inner)
{
    forRingSpans(layer.size(), centre, outer, inner, [&](int y, int first, int last) {
        std::fill_n(reinterpret_cast<QRgb *>(layer.scanLine(y)) + first, last - first + 1, QRgb(0));
    });
}

// How far a ring may have grown between the frame's timer and its drawing.
constexpr double kLateRoom = 3;

} // namespace

QRect RippleRings::ringArea(double t) const
{
    const auto rings = m_animated ? RippleRings::rings(t) : currentRings();
    const double side = std::max(0, std::min(width(), height()) - 2 * m_overflow);
    double largest = 0;
    for (const Ring &ring : rings)
        largest = std::max(largest, ring.scale);
    const double radius = largest * side / 2.0 + kLateRoom;
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius))
               .toAlignedRect() &
           rect();
}

void RippleRings::updateFrame()
{
    // Only the square of the largest ring, then and now, changes; the sky around it stays.
    update(m_drawn | ringArea(now()));
}

void RippleRings::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    const double t = now();
    const QRect drawn = ringArea(t);
    const double side = std::max(0, std::min(width(), height()) - 2 * m_overflow);
    const QPointF centre = QRectF(rect()).center() * ratio;
    if (m_layer.size() != pixels) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.fill(Qt::transparent);
    } else {
        // Only the last rings' own pixels hold anything.
        for (const auto &[outer, inner] : m_layerRings)
            eraseRing(m_layer, centre, outer, inner);
    }
    m_drawn = drawn;
    const auto now = m_animated ? rings(t) : currentRings();
    for (size_t i = 0; i < now.size(); ++i) {
        // Stroked inside the circle's border, like an inset stroke; the line grows with the ring.
        const double outer = now[i].scale * side / 2.0 * ratio;
        const double inner = now[i].scale * (side / 2.0 - kLineWidth) * ratio;
        addRing(m_layer, centre, outer, inner, now[i].opacity);
        m_layerRings[i] = {outer, inner};
    }
    m_layer.setDevicePixelRatio(ratio);
    QPainter painter(this);
    for (const QRect &area : event->region() & drawn) {
        painter.setClipRect(area);
        painter.drawImage(area, m_layer,
                          QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
}

} // namespace quenla
