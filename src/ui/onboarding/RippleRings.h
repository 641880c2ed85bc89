#pragma once

#include "ui/onboarding/ClockedWidget.h"

#include <QImage>
#include <QRect>

#include <array>
#include <utility>

namespace quenla {

class ReduceMotion;

// Three white rings that grow from the centre and fade, a third of a 3.2 s cycle apart, behind
// the welcome illustration. Clicks pass through to what lies beneath. Paused, they stand where
// they were last drawn; a burst draws them afresh, as a new set of rings would be.
class RippleRings : public ClockedWidget {
    Q_OBJECT

public:
    static constexpr double kCycleSeconds = 3.2;
    static constexpr double kLineWidth = 2;

    struct Ring {
        double phase = 0;
        double scale = 0;
        double opacity = 0;
    };

    // Stands still while `motion` asks for less motion.
    explicit RippleRings(ReduceMotion &motion, QWidget *parent = nullptr);

    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    // Each change makes a new set of rings.
    void setBurst(int burst);
    int burst() const { return m_burst; }

    static std::array<Ring, 3> rings(double t);
    // The rings as drawn now.
    std::array<Ring, 3> currentRings() const;
    // Room on every side for the rings to grow past their circle: the circle at scale 1 fills
    // the widget less this margin, and larger rings spread into it.
    void setOverflow(int margin);
    int overflow() const { return m_overflow; }

protected:
    bool wantsTicks() const override { return m_animated; }
    void updateFrame() override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The square that holds the rings at time `t`, with some room for a frame drawn late.
    QRect ringArea(double t) const;

    bool m_animated = true;
    int m_overflow = 0;
    // The rings' picture, kept between frames; each frame wipes the last rings from it.
    QImage m_layer;
    // The square of the widget the rings were last drawn in, and their radii in the picture.
    QRect m_drawn;
    std::array<std::pair<double, double>, 3> m_layerRings{};
    int m_burst = 0;
    // Where paused rings stand.
    double m_stillAt = 0;
};

} // namespace quenla
