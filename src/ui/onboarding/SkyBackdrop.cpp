/*
 * Paints a whole-widget backdrop, either a moving image or a still gradient, with a white glow
 * over the lower half. The setters record state and then call update() and refreshTicking(), since
 * a change of image or animation also changes the answer of wantsTicks(). Painting turns now()
 * into a position through imageOffset(), which adds drift() to the shift from easedFocus(); the
 * time of a focus change comes from the same clock, so the two can be subtracted.
 */
#include "ui/onboarding/SkyBackdrop.h"

#include "ui/design/Color.h"
#include "ui/design/ReduceMotion.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace quenla {

SkyBackdrop::SkyBackdrop(ReduceMotion &motion, QWidget *parent)
    : ClockedWidget(24, parent)
{
    m_animated = !motion.isOn();
    connect(&motion, &ReduceMotion::changed, this, [this](bool reduce) { setAnimated(!reduce); });
    // Qt then skips erasing the background, so both branches of paintEvent have to cover the
    // exposed area themselves.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SkyBackdrop::setFocusPosition(int focus)
{
    if (focus == m_focus)
        return;
    const double t = now();
    // Read before m_focus changes, because easedFocus() still needs the old target. A move from 0
    // to 1 cut short halfway by a 2 goes on from 0.5 without a jump.
    m_focusFrom = m_animated ? easedFocus(t) : double(focus);
    m_focusChangedAt = t;
    m_focus = focus;
    update();
    refreshTicking();
}

void SkyBackdrop::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    // Ends a running ease, so that switching the animation back on does not resume it partway.
    if (!animated)
        m_focusFrom = m_focus;
    update();
    refreshTicking();
}

void SkyBackdrop::setImage(std::optional<QImage> image)
{
    m_image = std::move(image);
    if (m_image && m_image->isNull())
        m_image.reset();
    update();
    refreshTicking();
}

QPointF SkyBackdrop::drift(double t)
{
    return {26.0 * std::sin(t / 17.0), 14.0 * std::cos(t / 23.0)};
}

double SkyBackdrop::easedFocus(double t) const
{
    const double progress = std::clamp((t - m_focusChangedAt) / kFocusSeconds, 0.0, 1.0);
    if (progress >= 1.0)
        return m_focus;
    const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progress);
    // 0.275 s into a move from 0 to 1, progress is 0.25 and the eased value 0.125.
    return m_focusFrom + (m_focus - m_focusFrom) * eased;
}

QPointF SkyBackdrop::imageOffset(double t) const
{
    const double focus = m_animated ? easedFocus(t) : m_focus;
    const QPointF moving = m_animated ? drift(t) : QPointF();
    return moving + QPointF(kFocusShiftX * focus, kFocusShiftY * focus);
}

bool SkyBackdrop::wantsTicks() const
{
    return m_animated && m_image.has_value();
}

void SkyBackdrop::paintGlow(QPainter &painter, const QRectF &bounds) const
{
    QLinearGradient glow(QPointF(0, bounds.center().y()), bounds.bottomLeft());
    glow.setColorAt(0, QColor(255, 255, 255, 0));
    glow.setColorAt(1, QColor(255, 255, 255, int(std::lround(0.32 * 255))));
    painter.fillRect(QRectF(0, bounds.center().y(), bounds.width(), bounds.height() / 2), glow);
}

void SkyBackdrop::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    if (!m_image) {
        const qreal ratio = devicePixelRatioF();
        if (m_still.size() != size() * ratio) {
            m_still = QPixmap(size() * ratio);
            m_still.setDevicePixelRatio(ratio);
            QPainter still(&m_still);
            QLinearGradient sky(bounds.topLeft(), bounds.bottomLeft());
            sky.setColorAt(0, Color::hex(u"4FB6F2"));
            sky.setColorAt(1, Color::hex(u"BDE6FB"));
            still.fillRect(bounds, sky);
            paintGlow(still, bounds);
        }
        // Rectangle by rectangle, each clipped to itself: under a clip of several rectangles
        // the raster engine copies row by row, in its thread pool.
        for (const QRect &area : event->region()) {
            painter.setClipRect(area);
            // The target is in widget units but the source in the pixmap's device pixels, hence
            // the factor.
            painter.drawPixmap(
                area, m_still,
                QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
        }
        return;
    }
    m_still = QPixmap();
    painter.setClipRect(bounds);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF filled =
        QSizeF(m_image->size()).scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
    // Leaves at least 16% of the view spare on each side, 160 of 1000, for the drift and the focus
    // shift to use up before an edge shows.
    const QSizeF scaled = filled * kScale;
    const QPointF centre = bounds.center() + imageOffset(now());
    painter.drawImage(QRectF(centre - QPointF(scaled.width(), scaled.height()) / 2, scaled),
                      *m_image);
    paintGlow(painter, bounds);
}

} // namespace quenla
