#pragma once

#include <QColor>
#include <QLabel>

namespace quenla {

// A short word on a capsule: the word in `color`, the capsule filled with the same colour at
// 12 % opacity. A label underneath, so that it reads as text to a screen reader and sizes itself
// from its word and its contents margins (the capsule's insets).
class CapsuleBadge : public QLabel {
    Q_OBJECT

public:
    explicit CapsuleBadge(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace quenla
