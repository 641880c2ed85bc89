#pragma once

#include <QPushButton>

namespace quenla {

// The variants of the one button style of the design system.
struct QuenlaButtonStyle {
    enum class Variant { primary, secondary, ghost };
};

// A push button drawn in the design system's style: the label padded 16 points left and right
// and 10 top and bottom; `primary` on the accent gradient with white text, `secondary` on a faint
// fill, `ghost` with no background; pressed, the button shrinks to 96 % with the button-press
// spring. The font is the widget's own; there is no hover or disabled look of its own beyond the
// platform's disabled text colour.
class QuenlaButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal pressScale READ pressScale WRITE setPressScale)

public:
    explicit QuenlaButton(const QString &text = {},
                          QuenlaButtonStyle::Variant variant = QuenlaButtonStyle::Variant::primary,
                          QWidget *parent = nullptr);

    QuenlaButtonStyle::Variant variant() const { return m_variant; }
    void setVariant(QuenlaButtonStyle::Variant variant);

    qreal pressScale() const { return m_pressScale; }
    void setPressScale(qreal scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 10;
    static constexpr qreal kCornerRadius = 12;
    static constexpr qreal kPressedScale = 0.96;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onPressedChanged(bool pressed);

    QuenlaButtonStyle::Variant m_variant;
    qreal m_pressScale = 1.0;
};

} // namespace quenla
