#pragma once

#include "ui/onboarding/ClockedWidget.h"

#include <QImage>
#include <QPixmap>
#include <QPointF>

#include <optional>

class QPainter;

namespace quenla {

class ReduceMotion;

// The backdrop behind every step of the first-run flow: a photograph, scaled up and drifting
// slowly, that shifts a little to the left and up with each step; without a photograph a still
// sky-blue gradient. A white glow rises from the bottom edge either way.
class SkyBackdrop : public ClockedWidget {
    Q_OBJECT

public:
    static constexpr double kFocusShiftX = -46;
    static constexpr double kFocusShiftY = -12;
    static constexpr double kFocusSeconds = 1.1;
    static constexpr double kScale = 1.32;

    // Stands still while `motion` asks for less motion.
    explicit SkyBackdrop(ReduceMotion &motion, QWidget *parent = nullptr);

    // The step's position; a change moves the photograph, eased over 1.1 s while animated.
    void setFocusPosition(int focus);
    int focusPosition() const { return m_focus; }
    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    void setImage(std::optional<QImage> image);
    bool hasImage() const { return m_image.has_value(); }

    // The slow drift at time `t` (seconds since 2001).
    static QPointF drift(double t);
    // Where the photograph's centre sits relative to the view's at time `t`: the drift plus
    // the (eased) shift of the focus.
    QPointF imageOffset(double t) const;

protected:
    bool wantsTicks() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    double easedFocus(double t) const;
    void paintGlow(QPainter &painter, const QRectF &bounds) const;

    // The still gradient and glow, drawn once per size: children that redraw many times a second
    // (rings, icons, the waveform) repaint the sky under them each time, and a copy costs a
    // fraction of painting two gradients.
    QPixmap m_still;
    int m_focus = 0;
    double m_focusFrom = 0;
    double m_focusChangedAt = -1e12;
    bool m_animated = true;
    std::optional<QImage> m_image;
};

} // namespace quenla
