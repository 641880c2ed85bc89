#pragma once

#include "ui/design/QuenlaDesign.h"

#include <QPropertyAnimation>

namespace quenla {

// A property animation that moves as a design animation does: springs follow the damped-spring
// curve (overshoot included), timed curves ease, and repeating ones reverse on every other pass.
// Use it like any QPropertyAnimation: set the start and end values, then start().
class DesignAnimation : public QPropertyAnimation {
    Q_OBJECT

public:
    DesignAnimation(const AnimationSpec &spec, QObject *target, const QByteArray &property,
                    QObject *parent = nullptr);

    const AnimationSpec &spec() const { return m_spec; }

    // Whether design motion runs; on unless switched off. Off (the tests switch it off, so that
    // nothing waits on a transition), an animation made afterwards takes no time: it sets its
    // end value and finishes as soon as it starts.
    static bool motionEnabled();
    static void setMotionEnabled(bool enabled);

    // Runs `property` of `target` from its current value to `to`, replacing an animation of the
    // same property that is still running, so that a value that changes again mid-way carries on
    // from where it stands. The animation deletes itself when it ends.
    static DesignAnimation *animate(QObject *target, const QByteArray &property, const QVariant &to,
                                    const AnimationSpec &spec);

protected:
    QVariant interpolated(const QVariant &from, const QVariant &to, qreal progress) const override;

private:
    AnimationSpec m_spec;
};

} // namespace quenla
