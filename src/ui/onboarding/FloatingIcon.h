#pragma once

#include "ui/onboarding/ClockedWidget.h"

#include <QImage>
#include <QString>

namespace quenla {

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

    FloatingIcon(const QString &name, double size, double phase, QWidget *parent = nullptr);

    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }
    double iconSize() const { return m_size; }
    bool hasImage() const { return m_hasImage; }
    // The square the picture stands in at rest, in widget coordinates.
    QRectF restingRect() const;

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
    QImage m_picture;
    QImage m_shadow;
};

} // namespace quenla
