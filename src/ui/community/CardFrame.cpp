/*
 * Paints a rounded, translucent card behind its children, taking its colours from the palette at
 * each paint.
 */
#include "ui/community/CardFrame.h"

#include "ui/design/QuenlaDesign.h"

#include <QPainter>
#include <QPainterPath>

namespace quenla {

CardFrame::CardFrame(qreal cornerRadius, QWidget *parent)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
{
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 0.5 wide pen straddles the path, so the 0.25 inset keeps the outer half of the stroke
    // within the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, QuenlaDesign::withOpacity(palette().color(QPalette::Base), 0.85));
    painter.setPen(
        QPen(QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, palette()), 0.5));
    painter.drawPath(path);
}

} // namespace quenla
