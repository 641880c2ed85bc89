#pragma once

#include "ui/onboarding/ClockedWidget.h"

#include <QImage>
#include <QString>

#include <map>

namespace quenla {

class ReduceMotion;

// A square illustration that bobs and tilts gently, with a soft shadow that follows it. It
// draws the onboarding image "icon-<name>.png", else the accent "waveform" symbol. The widget
// leaves room around the square for the motion and the shadow.
class FloatingIcon : public ClockedWidget {
    Q_OBJECT

public:
    struct Pose {
        double bob = 0; // downwards, in points
        double tiltDegrees = 0;
        bool operator==(const Pose &) const = default;
    };

    // Stands still while `motion` asks for less motion.
    FloatingIcon(ReduceMotion &motion, const QString &name, double size, double phase,
                 QWidget *parent = nullptr);

    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    double iconSize() const { return m_size; }
    bool hasImage() const { return m_hasImage; }
    // The square the picture stands in at rest, in widget coordinates.
    QRectF restingRect() const;

    static constexpr double kTiltStep = 0.25;

    static Pose pose(double size, double u);
    Pose currentPose() const;

    QSize sizeHint() const override;

protected:
    bool wantsTicks() const override { return m_animated; }
    void paintEvent(QPaintEvent *event) override;

private:
    void buildPictures();

    double m_size;
    double m_phase;
    bool m_animated = true;
    bool m_hasImage = false;
    double m_ratio = 1;
    QImage m_picture;
    QImage m_shadow;
    // The picture and its shadow turned, by tilt in steps of kTiltStep degrees, made when first
    // needed: a turned picture costs the raster engine a thread-pool round on every frame, a
    // copy does not.
    std::map<int, QImage> m_turned;
};

} // namespace quenla
