#pragma once

#include <QGraphicsEffect>

class QVariantAnimation;

namespace quenla {

// The loading sheen: a soft band of light that sweeps across the widget from a quarter of its
// width before the leading edge to a quarter past the trailing edge every 1.5 s, drawn only where
// the widget itself draws. Inactive, or with reduced motion, the widget is drawn unchanged.
class ShimmerEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit ShimmerEffect(QObject *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

    // 0...1, the sweep's position.
    qreal phase() const { return m_phase; }
    // Horizontal offset of the band's leading edge for a widget `width` wide.
    static qreal bandOffset(qreal phase, qreal width) { return phase * width * 1.5 - width * 0.25; }

protected:
    void draw(QPainter *painter) override;

private:
    bool showsOverlay() const { return m_active && !m_reduceMotion; }
    void updateAnimation();

    bool m_active = false;
    bool m_reduceMotion = false;
    qreal m_phase = 0;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace quenla
