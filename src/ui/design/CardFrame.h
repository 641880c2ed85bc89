#pragma once

#include <QFrame>

namespace quenla {

// A card: a rounded rectangle with continuous corners behind a group of controls.
class CardFrame : public QFrame {
    Q_OBJECT

public:
    enum class Fill {
        // A translucent material of the window colour, outlined half a point wide in the
        // quaternary colour: the composer's and the community screens' cards.
        material,
        // The text colour at a few percent with a hairline of it: cards on the clone editor's
        // dark gradient, legible on light and dark themes alike.
        faint,
    };

    explicit CardFrame(qreal cornerRadius, QWidget *parent = nullptr, Fill fill = Fill::material);

    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
    Fill m_fill;
};

} // namespace quenla
