/*
 * Draws a thin line in the middle of a wider strip and turns a left-button drag into one signal.
 * The press stores the pointer's x, the release measures from it and clears it; nothing moves in
 * between.
 */
#include "ui/projects/editor/InspectorDivider.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quenla {

InspectorDivider::InspectorDivider(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("InspectorDivider"));
    setFixedWidth(kWidth);
    setCursor(Qt::SizeHorCursor);
}

void InspectorDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(width() / 2, 0, 1, height()), palette().color(QPalette::Mid));
}

void InspectorDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressX = event->globalPosition().x();
}

void InspectorDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressX)
        return;
    // From 400 to 395 gives -5, which is dropped; to 390 gives -10, which is reported.
    const qreal translation = event->globalPosition().x() - *m_pressX;
    m_pressX.reset();
    if (std::abs(translation) >= kMinimumDrag)
        emit dragEnded(translation);
}

} // namespace quenla
