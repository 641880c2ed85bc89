/*
 * Draws a turning spinner from a timer that is started by the show event and stopped by the hide
 * event, so a hidden spinner asks for no repaints.
 */
#include "ui/community/CommunitySpinner.h"

#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/QuenlaDesign.h"

#include <QPainter>

namespace quenla {

CommunitySpinner::CommunitySpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The angle grows by 30 every 80 ms, 375 a second, and is not wrapped back to zero.
        m_angle += 30;
        update();
    });
}

void CommunitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CommunityVoiceArt::paintSpinner(
        painter, QRectF(rect()).adjusted(1, 1, -1, -1),
        QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, palette()), m_angle);
}

void CommunitySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void CommunitySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace quenla
