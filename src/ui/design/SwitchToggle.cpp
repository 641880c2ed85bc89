#include "ui/design/SwitchToggle.h"

#include "ui/design/QuenlaDesign.h"

#include <QPainter>

namespace quenla {

SwitchToggle::SwitchToggle(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(accessibleName);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const
{
    return kSize;
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QPalette &colors = palette();
    QColor fill = isChecked()
                      ? colors.color(QPalette::Highlight)
                      : QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, colors);
    if (!isEnabled())
        fill = QuenlaDesign::withOpacity(fill, 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(245, 245, 245));
    // A faint rim keeps the knob visible on a light, disabled track.
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));

    if (hasFocus()) {
        QPen ring(QuenlaDesign::withOpacity(colors.color(QPalette::Highlight), 0.6), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1,
                                radius + 1);
    }
}

} // namespace quenla
