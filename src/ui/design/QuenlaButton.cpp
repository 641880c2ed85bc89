/*
 * Draws a push button entirely by itself, with a fill chosen by its variant and a slight shrink
 * while it is held down. Press and release start an animation of the scale, whose setter asks for
 * a repaint, and painting applies the current scale to the fill, icon and label together. The size
 * hint and the painting both rely on the same padding and the same 6 pixel gap between icon and
 * text, so change them in both places.
 */
#include "ui/design/QuenlaButton.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaDesign.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace quenla {

QuenlaButton::QuenlaButton(const QString &text, QuenlaButtonStyle::Variant variant, QWidget *parent)
    : QPushButton(text, parent)
    , m_variant(variant)
{
    setCursor(Qt::PointingHandCursor);
    // The painting has no hover look, so repaints on enter and leave would show nothing new.
    setAttribute(Qt::WA_Hover, false);
    connect(this, &QAbstractButton::pressed, this, [this] { onPressedChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { onPressedChanged(false); });
}

void QuenlaButton::setVariant(QuenlaButtonStyle::Variant variant)
{
    if (m_variant == variant)
        return;
    m_variant = variant;
    update();
}

void QuenlaButton::setPressScale(qreal scale)
{
    // Steps too small to matter cause no repaint.
    if (qFuzzyCompare(m_pressScale, scale))
        return;
    m_pressScale = scale;
    update();
}

void QuenlaButton::onPressedChanged(bool pressed)
{
    // The property is named by a string, so the compiler will not notice if it is renamed.
    DesignAnimation::animate(this, "pressScale", pressed ? kPressedScale : 1.0,
                             QuenlaDesign::Animations::buttonPress());
}

QSize QuenlaButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    QSize content = metrics.size(Qt::TextShowMnemonic, text());
    if (!icon().isNull()) {
        // A 16 pixel icon beside 40 pixels of text needs 16 + 6 + 40 = 62 before padding; an icon
        // alone needs no gap.
        content.rwidth() += iconSize().width() + (text().isEmpty() ? 0 : 6);
        content.setHeight(std::max(content.height(), iconSize().height()));
    }
    return content + QSize(2 * kHorizontalPadding, 2 * kVerticalPadding);
}

QSize QuenlaButton::minimumSizeHint() const
{
    // Equal to the hint, so that layouts do not squeeze the label.
    return sizeHint();
}

void QuenlaButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Moving the origin to the centre and back keeps the button centred as it shrinks: 100 pixels
    // wide at a scale of 0.9, it spans 5 to 95.
    painter.translate(bounds.center());
    painter.scale(m_pressScale, m_pressScale);
    painter.translate(-bounds.center());

    QPainterPath shape;
    shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    switch (m_variant) {
    case QuenlaButtonStyle::Variant::primary:
        painter.fillPath(shape, QuenlaDesign::Colors::accentGradient(bounds));
        break;
    case QuenlaButtonStyle::Variant::secondary:
        painter.fillPath(shape,
                         QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, palette()));
        break;
    case QuenlaButtonStyle::Variant::ghost:
        break;
    }

    QColor textColor = m_variant == QuenlaButtonStyle::Variant::primary
                           ? QColor(Qt::white)
                           : QuenlaDesign::foreground(QuenlaDesign::Foreground::primary, palette());
    // Comes after the variant's choice, so a disabled primary button loses its white text too.
    if (!isEnabled())
        textColor = palette().color(QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(textColor);
    painter.setFont(font());

    const QRect content = rect().adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                          -kVerticalPadding);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const bool hasIcon = !icon().isNull();
    const int gap = hasIcon && !text().isEmpty() ? 6 : 0;
    const int total = textWidth + (hasIcon ? iconSize().width() + gap : 0);
    // QRect::center() rounds down, and the 1 makes up for it: in a content area from 0 to 99 the
    // centre is 49, so a total of 62 starts at 19 and leaves 19 on either side.
    int x = content.center().x() - total / 2 + 1;
    if (hasIcon) {
        const QRect iconRect(x, content.center().y() - iconSize().height() / 2 + 1,
                             iconSize().width(), iconSize().height());
        icon().paint(&painter, iconRect, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        x += iconSize().width() + gap;
    }
    painter.drawText(QRect(x, content.top(), textWidth + 1, content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
}

} // namespace quenla
