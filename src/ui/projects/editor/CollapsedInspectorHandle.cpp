/*
 * Draws a narrow upright button, a chevron above a rotated label, and tells a click from a
 * sideways drag. The press stores the pointer's x; the release measures the distance from it and
 * either emits dragEnded() or passes the event to QAbstractButton, which handles the click.
 */
#include "ui/projects/editor/CollapsedInspectorHandle.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quenla {

CollapsedInspectorHandle::CollapsedInspectorHandle(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("CollapsedInspectorHandle"));
    setText(QStringLiteral("Inspector"));
    setToolTip(QStringLiteral("Show inspector"));
    setAccessibleName(QStringLiteral("Show inspector"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CollapsedInspectorHandle::sizeHint() const
{
    return {kWidth, 120};
}

void CollapsedInspectorHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.42));
    painter.fillRect(QRect(0, 0, 1, height()), palette().color(QPalette::Mid));
    const QColor secondary =
        QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, palette());
    // The chevron over a 20 × 70 frame of text turned to read top to bottom, 8 points apart.
    constexpr int chevron = 11;
    constexpr int textFrame = 70;
    // Centres the whole stack of 11 + 8 + 70 = 89 points: a height of 489 puts its top at 200.
    const qreal top = (height() - (chevron + 8 + textFrame)) / 2.0;
    painter.drawPixmap(QPointF((width() - chevron) / 2.0, top),
                       QuenlaIcons::pixmap(QStringLiteral("chevron.left"), secondary, chevron,
                                           devicePixelRatioF()));
    painter.save();
    // The origin moves to the centre of the text frame first, so the rotation turns the text in
    // place and its 70 point width runs downwards. The focus frame below relies on the restore to
    // be drawn unrotated.
    painter.translate(width() / 2.0, top + chevron + 8 + textFrame / 2.0);
    painter.rotate(90);
    painter.setFont(QuenlaDesign::systemFont(10, QFont::DemiBold));
    painter.setPen(secondary);
    painter.drawText(QRectF(-textFrame / 2.0, -10, textFrame, 20), Qt::AlignCenter, text());
    painter.restore();
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void CollapsedInspectorHandle::mousePressEvent(QMouseEvent *event)
{
    // Global coordinates keep the distance right even if the handle itself moves during the drag.
    if (event->button() == Qt::LeftButton)
        m_pressX = event->globalPosition().x();
    QAbstractButton::mousePressEvent(event);
}

void CollapsedInspectorHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressX) {
        const qreal translation = event->globalPosition().x() - *m_pressX;
        // Cleared so that a later release without its own left press is not measured against this
        // one.
        m_pressX.reset();
        // Distance counts in both directions, while the signal carries the sign: from 900 to 860
        // is -40. This path skips the base class's release handling, so the pressed look has to be
        // cleared by hand.
        if (std::abs(translation) >= kMinimumDrag) {
            // A drag is not a click as well.
            setDown(false);
            emit dragEnded(translation);
            return;
        }
    }
    QAbstractButton::mouseReleaseEvent(event);
}

} // namespace quenla
