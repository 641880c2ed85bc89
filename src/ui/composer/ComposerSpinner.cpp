/*
 * Draws a ring of round-capped strokes and turns it by repainting on a timer. Each tick moves
 * m_step on by one spoke, and paintEvent() derives every spoke's opacity from how far it lies
 * behind that step. The timer runs only from showEvent() to hideEvent(), so a hidden spinner
 * causes no repaints.
 */
#include "ui/composer/ComposerSpinner.h"

#include <QPainter>
#include <QTimer>

namespace quenla {

namespace {

constexpr int kSpokes = 8;
// A full turn takes 8 × 90 = 720 ms.
constexpr int kStepMs = 90;

} // namespace

ComposerSpinner::ComposerSpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void ComposerSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ComposerSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = m_diameter / 2.0;
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the current step is the darkest; the ones behind it fade out.
        const int age = (m_step - spoke + kSpokes) % kSpokes;
        QColor color = base;
        // At step 0, spoke 0 has age 0 and full opacity, spoke 7 has age 1 and about 0.89, and
        // spoke 1 has age 7 and 0.2.
        color.setAlphaF(base.alphaF() * (1.0 - 0.8 * age / (kSpokes - 1)));
        painter.setPen(QPen(color, std::max(1.5, m_diameter / 8.0), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * spoke / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void ComposerSpinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void ComposerSpinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace quenla
