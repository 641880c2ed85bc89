#include "ui/onboarding/OBChip.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/onboarding/OBInk.h"

#include <QPainter>

namespace quenla {

namespace {
QFont chipFont()
{
    return QuenlaDesign::systemFont(13, QFont::Medium);
}
} // namespace

OBChip::OBChip(const QString &title, bool selected, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setChecked(selected);
    setFont(chipFont());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

void OBChip::setSelected(bool selected)
{
    setChecked(selected);
    update();
}

QSize OBChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    return {metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

void OBChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    const bool selected = isSelected();
    painter.setBrush(selected ? OBInk::accent() : QuenlaDesign::withOpacity(Qt::white, 0.62));
    painter.setPen(QPen(selected ? OBInk::accent() : QuenlaDesign::withOpacity(Qt::white, 0.7), 1));
    painter.drawRoundedRect(capsule, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(selected ? QColor(Qt::white) : OBInk::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    painter.setFont(chipFont());
    painter.setPen(selected ? QColor(Qt::white) : OBInk::primary());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace quenla
