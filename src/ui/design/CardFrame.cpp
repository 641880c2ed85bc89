/*
 * Paints a card's background in one of two looks, picked by the fill given at construction; the
 * base class's painting is not called, so no QFrame border appears.
 */
#include "ui/design/CardFrame.h"

#include "ui/design/QuenlaDesign.h"

#include <QPainter>
#include <QPainterPath>

namespace quenla {

CardFrame::CardFrame(qreal cornerRadius, QWidget *parent, Fill fill)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
    , m_fill(fill)
{
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill == Fill::faint) {
        const QColor text = palette().color(QPalette::WindowText);
        // Inset by half the pen's width, so that the outline stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QuenlaDesign::withOpacity(text, 0.06), 1));
        painter.setBrush(QuenlaDesign::withOpacity(text, 0.035));
        painter.drawRoundedRect(box, m_cornerRadius, m_cornerRadius);
        return;
    }
    // Again half the pen: a card 100 wide is outlined from 0.25 to 99.75, its stroke reaching 0
    // and 100.
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, QuenlaDesign::withOpacity(palette().color(QPalette::Base), 0.85));
    painter.setPen(
        QPen(QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, palette()), 0.5));
    painter.drawPath(path);
}

} // namespace quenla
