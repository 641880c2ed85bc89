#pragma once

#include <QFrame>

namespace quenla {

// The shared card look: a rounded rectangle with continuous corners, filled with a translucent
// material of the window colour and outlined half a point wide in the quaternary colour.
class CardFrame : public QFrame {
    Q_OBJECT

public:
    explicit CardFrame(qreal cornerRadius, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
};

} // namespace quenla
