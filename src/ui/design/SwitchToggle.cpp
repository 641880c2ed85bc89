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
    // A switch that cannot be changed keeps its shape plain to see: a paler track, but outlined,
    // and a knob with a rim of the same ink, both standing out from the card at 3:1 or more.
    // Only fading it, as an enabled switch faded, left an off switch all but invisible.
    const QColor rim = QuenlaDesign::withOpacity(colors.color(QPalette::WindowText), 0.45);
    if (!isEnabled() && isChecked())
        fill = QuenlaDesign::withOpacity(fill, 0.45);
    painter.setPen(isEnabled() ? QPen(Qt::NoPen) : QPen(rim, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(245, 245, 245));
    painter.setPen(isEnabled() ? QPen(QColor(0, 0, 0, 30), 0.5) : QPen(rim, 1));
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
