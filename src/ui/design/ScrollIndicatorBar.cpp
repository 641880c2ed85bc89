#include "ui/design/ScrollIndicatorBar.h"

#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaDesign.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

namespace quenla {

ScrollIndicatorBar::ScrollIndicatorBar(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize ScrollIndicatorBar::sizeHint() const
{
    return QSize(kExtent, QScrollBar::sizeHint().height());
}

QRect ScrollIndicatorBar::thumbRect() const
{
    if (maximum() <= minimum())
        return {};
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The thumb lies where the style takes presses on it, so that dragging starts under the
    // pointer; drawn 3 pt narrower than the bar and clear of its ends.
    const QRect slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    return slider.adjusted(3, 1, -2, -1);
}

void ScrollIndicatorBar::paintEvent(QPaintEvent *)
{
    const QRect thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool strong = m_hovered || isSliderDown();
    painter.setBrush(QuenlaDesign::foreground(strong ? QuenlaDesign::Foreground::secondary
                                                     : QuenlaDesign::Foreground::tertiary,
                                              palette()));
    const qreal radius = thumb.width() / 2.0;
    // A tall thumb in one fill would go to the raster engine's thread pool.
    PaintBands::paint(painter, QRectF(thumb),
                      [&] { painter.drawRoundedRect(QRectF(thumb), radius, radius); });
}

void ScrollIndicatorBar::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void ScrollIndicatorBar::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}

} // namespace quenla
