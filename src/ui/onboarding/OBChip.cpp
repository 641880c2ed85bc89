/*
 * Draws a checkable button as a capsule whose checked state is set by its owner. Selection goes
 * through setSelected() and the button's own checked flag, which the painting reads back.
 * sizeHint() and paintEvent() measure with the same font and symbol constants, so a change to one
 * must be made in the other.
 */
#include "ui/onboarding/OBChip.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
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

void OBChip::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // A symbol adds 18 to the preferred width, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize OBChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    const int symbol = m_symbol.isEmpty() ? 0 : kSymbolSize + kSymbolSpacing;
    return {metrics.horizontalAdvance(text()) + symbol + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

void OBChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-wide outline inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    const bool selected = isSelected();
    painter.setBrush(selected ? OBInk::accent() : QuenlaDesign::withOpacity(Qt::white, 0.62));
    painter.setPen(QPen(selected ? OBInk::accent() : QuenlaDesign::withOpacity(Qt::white, 0.7), 1));
    painter.drawRoundedRect(capsule, radius, radius);
    if (hasFocus()) {
        // The focus ring takes the colour that contrasts with the fill, since an accent ring would
        // vanish on a selected chip.
        painter.setPen(QPen(selected ? QColor(Qt::white) : OBInk::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capsule.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    const QColor ink = selected ? QColor(Qt::white) : OBInk::primary();
    painter.setFont(chipFont());
    painter.setPen(ink);
    if (m_symbol.isEmpty()) {
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // The symbol and the title are centred together.
    const int textWidth = QFontMetrics(chipFont()).horizontalAdvance(text());
    // For a chip 100 wide with a title of 50, the group is 68 wide and starts at 16; the title
    // then starts at 34.
    const int left = (width() - (kSymbolSize + kSymbolSpacing + textWidth)) / 2;
    const QRect symbol(left, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    painter.drawPixmap(symbol,
                       QuenlaIcons::pixmap(m_symbol, ink, kSymbolSize, devicePixelRatioF()));
    // QRect::right() is the last column inside the rectangle, hence the added 1.
    painter.drawText(QRect(symbol.right() + 1 + kSymbolSpacing, 0, textWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quenla
