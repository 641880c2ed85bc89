/*
 * Draws three kinds of spinner and turns them with a timer. motionOf() gives each look its tick
 * length, its advance per tick and the point where the phase wraps; the timer applies these to
 * m_phase, and paintEvent() passes control to the matching drawing code. The timer runs from a
 * show event to the next hide event, and the phase is kept in between.
 */
#include "ui/design/Spinner.h"

#include "ui/design/QuenlaDesign.h"

#include <QPainter>

#include <algorithm>

namespace quenla {

namespace {

constexpr int kSteppedSpokes = 8;

// The phase gains `advance` every `intervalMs` and wraps at `period`. Spokes take 12 ticks of 80
// ms, or 960 ms, for a turn; stepped spokes 8 of 90 ms, or 720 ms; the arc 30 of 30 ms, or 900 ms.
struct Motion {
    int intervalMs;
    int advance;
    int period;
};

Motion motionOf(Spinner::Look look)
{
    switch (look) {
    case Spinner::Look::spokes:
        return {80, 30, 360};
    case Spinner::Look::steppedSpokes:
        return {90, 1, kSteppedSpokes};
    case Spinner::Look::arc:
        return {30, 12, 360};
    }
    return {80, 30, 360};
}

} // namespace

void paintSpinnerSpokes(QPainter &painter, const QRectF &box, const QColor &color, qreal angle)
{
    // The painter belongs to the caller, so its transform and pen are put back at the end.
    painter.save();
    painter.translate(box.center());
    painter.rotate(angle);
    const qreal outer = std::min(box.width(), box.height()) / 2;
    for (int i = 0; i < 12; ++i) {
        QColor spoke = color;
        // The opacity factor climbs from 0.3125 on the first spoke to 1 on the twelfth and
        // multiplies the colour's own alpha, so a translucent colour stays translucent.
        spoke.setAlphaF(color.alphaF() * (0.25 + 0.75 * (i + 1) / 12.0));
        painter.setPen(QPen(spoke, std::max(1.5, outer / 5), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
        painter.rotate(30);
    }
    painter.restore();
}

Spinner::Spinner(int diameter, QWidget *parent, Look look)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_look(look)
{
    setFixedSize(diameter, diameter);
    // Mouse events pass through to whatever lies beneath this look.
    if (look == Look::steppedSpokes)
        setAttribute(Qt::WA_TransparentForMouseEvents);
    const Motion motion = motionOf(look);
    m_timer.setInterval(motion.intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this, motion] {
        m_phase = (m_phase + motion.advance) % motion.period;
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (m_look) {
    case Look::spokes:
        paintSpinnerSpokes(painter, QRectF(rect()).adjusted(1, 1, -1, -1),
                           m_color.isValid() ? m_color
                                             : QuenlaDesign::foreground(
                                                   QuenlaDesign::Foreground::secondary, palette()),
                           m_phase);
        break;
    case Look::steppedSpokes:
        paintSteppedSpokes(painter);
        break;
    case Look::arc:
        paintArc(painter);
        break;
    }
}

void Spinner::paintSteppedSpokes(QPainter &painter) const
{
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = m_diameter / 2.0;
    const QColor base = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < kSteppedSpokes; ++spoke) {
        // The spoke at the current step is the darkest; the ones behind it fade out.
        const int age = (m_phase - spoke + kSteppedSpokes) % kSteppedSpokes;
        QColor color = base;
        // With the phase at 2, spoke 2 has age 0 and full opacity, spoke 1 has age 1, and spoke 3
        // has age (2 - 3 + 8) % 8 = 7 and the lowest factor, 0.2. Adding the spoke count keeps the
        // remainder from going negative.
        color.setAlphaF(base.alphaF() * (1.0 - 0.8 * age / (kSteppedSpokes - 1)));
        painter.setPen(QPen(color, std::max(1.5, m_diameter / 8.0), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * spoke / kSteppedSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void Spinner::paintArc(QPainter &painter) const
{
    using QuenlaDesign::Foreground;
    const qreal line = std::max(2.0, width() / 10.0);
    // The inset leaves room for the pen: at a width of 40 the line is 4, the ring runs from 4 to
    // 36 and its ink from 2 to 38.
    const QRectF ring = QRectF(rect()).adjusted(line, line, -line, -line);
    painter.setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette()), line));
    painter.drawEllipse(ring);
    painter.setPen(QPen(
        m_color.isValid() ? m_color : QuenlaDesign::foreground(Foreground::secondary, palette()),
        line, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, counterclockwise from three o'clock. The negated
    // phase makes the arc travel clockwise; it spans 100 degrees.
    painter.drawArc(ring, -m_phase * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace quenla
