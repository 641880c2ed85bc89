/*
 * Draws small line marks whose coordinates are fractions of the glyph's side, so one shape serves
 * every size. The widget paints from its kind, its colour and, for the turning mark, an angle that
 * a timer advances. glyphIcon runs the same painting once into a pixmap, so an icon made from the
 * activity kind stands still.
 */
#include "ui/mainwindow/PickerGlyph.h"

#include "ui/design/QuenlaDesign.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace quenla {

PickerGlyph::PickerGlyph(Kind kind, int size, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_size(size)
{
    setFixedSize(size, size);
    // Lets the pointer reach the widget underneath, so a mark laid over a button does not swallow
    // its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kind == Kind::activity) {
        m_spin = new QTimer(this);
        // Each tick turns the mark by 30 degrees, so a full turn takes 12 ticks of 80 ms, about
        // 960 ms.
        m_spin->setInterval(80);
        connect(m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        m_spin->start();
    }
}

void PickerGlyph::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void PickerGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a colour of its own the mark looks up the palette at each paint, so it follows a
    // theme change without being told.
    const QColor color = m_color.isValid()
                             ? m_color
                             : QuenlaDesign::foreground(m_kind == Kind::checkmark
                                                            ? QuenlaDesign::Foreground::primary
                                                            : QuenlaDesign::Foreground::secondary,
                                                        palette());
    const qreal s = m_size;
    // The stroke grows with the glyph but stays at least 1.4 wide: size 16 gives 2.0, while size
    // 10 would give 1.25 and gets 1.4.
    QPen pen(color, std::max<qreal>(1.4, s / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    switch (m_kind) {
    case Kind::checkmark:
        path.moveTo(s * 0.18, s * 0.52);
        path.lineTo(s * 0.42, s * 0.76);
        path.lineTo(s * 0.84, s * 0.26);
        painter.drawPath(path);
        break;
    case Kind::download: {
        pen.setWidthF(std::max<qreal>(1.1, s / 11.0));
        painter.setPen(pen);
        const QRectF ring(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
        painter.drawEllipse(ring);
        path.moveTo(s * 0.5, s * 0.28);
        path.lineTo(s * 0.5, s * 0.70);
        path.moveTo(s * 0.32, s * 0.52);
        path.lineTo(s * 0.5, s * 0.70);
        path.lineTo(s * 0.68, s * 0.52);
        painter.drawPath(path);
        break;
    }
    case Kind::activity:
        // Eight strokes stand 45 degrees apart, each fainter than the one before: the leading
        // stroke has alpha 1.0 and the last 0.2 + 0.8 / 8 = 0.3. Subtracting i * 45 puts the
        // fading tail behind the clockwise turn.
        for (int i = 0; i < 8; ++i) {
            QColor tick = color;
            tick.setAlphaF(0.2 + 0.8 * ((8 - i) / 8.0));
            painter.setPen(QPen(tick, std::max<qreal>(1.2, s / 9.0), Qt::SolidLine, Qt::RoundCap));
            painter.save();
            painter.translate(s / 2, s / 2);
            painter.rotate(m_angle - i * 45);
            painter.drawLine(QPointF(0, -s * 0.22), QPointF(0, -s * 0.42));
            painter.restore();
        }
        break;
    case Kind::chevronDown:
        path.moveTo(s * 0.2, s * 0.38);
        path.lineTo(s * 0.5, s * 0.66);
        path.lineTo(s * 0.8, s * 0.38);
        painter.drawPath(path);
        break;
    case Kind::chevronLeft:
        path.moveTo(s * 0.62, s * 0.2);
        path.lineTo(s * 0.34, s * 0.5);
        path.lineTo(s * 0.62, s * 0.8);
        painter.drawPath(path);
        break;
    }
}

} // namespace quenla

namespace quenla {

QIcon glyphIcon(PickerGlyph::Kind kind, int size, const QColor &color)
{
    PickerGlyph glyph(kind, size);
    glyph.setColor(color);
    // Twice the pixels at a ratio of 2 keep the logical size: size 12 makes a 24 pixel image that
    // is still painted as 12 units.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    // Leaving out the window background flag keeps the pixmap transparent around the strokes.
    glyph.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(pixmap);
}

} // namespace quenla
