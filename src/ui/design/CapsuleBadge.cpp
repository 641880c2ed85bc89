/*
 * Paints a tinted capsule behind a label's own text, with setColor feeding both the text colour
 * and the fill.
 */
#include "ui/design/CapsuleBadge.h"

#include "ui/design/QuenlaDesign.h"

#include <QPainter>
#include <QPainterPath>

namespace quenla {

CapsuleBadge::CapsuleBadge(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleBadge::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    update();
}

void CapsuleBadge::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLabel::paintEvent opens its own, since a
        // widget can have only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(capsule, QuenlaDesign::withOpacity(m_color, 0.12));
    }
    QLabel::paintEvent(event);
}

} // namespace quenla
