/*
 * Plays an AnimationSpec by treating progress as time: the base class runs linearly over the
 * spec's settling time, and interpolated() asks the spec for the value at that moment. animate()
 * records the running animation in a dynamic property of the target, one per animated property, so
 * the next call can find and stop it. The motion switch is shared process-wide and read at
 * construction.
 */
#include "ui/design/DesignAnimation.h"

#include <QPointer>

#include <cmath>

namespace quenla {
namespace {

constexpr const char *kRunningAnimationProperty = "_quenla_animation_";

bool &motionSwitch()
{
    static bool enabled = true;
    return enabled;
}

} // namespace

DesignAnimation::DesignAnimation(const AnimationSpec &spec, QObject *target,
                                 const QByteArray &property, QObject *parent)
    : QPropertyAnimation(target, property, parent)
    , m_spec(spec)
{
    const double pass = motionEnabled() ? m_spec.settleDuration() : 0;
    setDuration(int(std::lround(pass * 1000 * (m_spec.autoreverses ? 2 : 1))));
    setLoopCount(m_spec.repeatsForever ? -1 : 1);
    // Linear keeps progress proportional to time; an easing here would bend the spec's own curve a
    // second time.
    setEasingCurve(QEasingCurve::Linear);
}

bool DesignAnimation::motionEnabled()
{
    return motionSwitch();
}

void DesignAnimation::setMotionEnabled(bool enabled)
{
    motionSwitch() = enabled;
}

QVariant DesignAnimation::interpolated(const QVariant &from, const QVariant &to,
                                       qreal progress) const
{
    const double pass = m_spec.settleDuration();
    double seconds = progress * pass;
    // With a 0.4 s pass, progress 0.25 and 0.75 both give 0.2 s, once going out and once coming
    // back.
    if (m_spec.autoreverses)
        seconds = progress < 0.5 ? progress * 2 * pass : (2 - progress * 2) * pass;
    return QPropertyAnimation::interpolated(from, to, m_spec.valueAt(seconds));
}

DesignAnimation *DesignAnimation::animate(QObject *target, const QByteArray &property,
                                          const QVariant &to, const AnimationSpec &spec)
{
    const QByteArray key = QByteArray(kRunningAnimationProperty) + property;
    if (auto *running = target->property(key.constData()).value<QObject *>()) {
        if (auto *animation = qobject_cast<DesignAnimation *>(running))
            animation->stop();
        running->deleteLater();
    }
    auto *animation = new DesignAnimation(spec, target, property, target);
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(to);
    // Recorded before start(), since an animation of no duration finishes inside that call and its
    // handler must find the entry to clear it.
    target->setProperty(key.constData(), QVariant::fromValue<QObject *>(animation));
    QPointer<QObject> guardTarget(target);
    QObject::connect(animation, &QAbstractAnimation::finished, animation,
                     [animation, guardTarget, key] {
                         // After a replacement the entry names the successor, which must stay
                         // recorded.
                         if (guardTarget &&
                             guardTarget->property(key.constData()).value<QObject *>() == animation)
                             guardTarget->setProperty(key.constData(), QVariant());
                         animation->deleteLater();
                     });
    animation->start();
    return animation;
}

} // namespace quenla
