#pragma once

#include "workspace/timeline/TimelineLaneLayout.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace quenla {

// The lanes' moving looks, on one frame timer that runs only while something moves: blocks
// gliding to a new place, the reveal pulse, the shrink of a block let go of, and the spring back
// of a block lifted out of its lane. Each frame settles what has finished and asks for a paint.
class TimelineLanesMotion : public QObject {
    Q_OBJECT

public:
    // The glides' curve, for the layout.
    static double placement(double seconds);
    static double placementSettleSeconds();

    explicit TimelineLanesMotion(TimelineLaneLayout &layout, QObject *parent = nullptr);

    // Milliseconds of the lanes' clock.
    qint64 now() const { return m_clock.elapsed(); }
    // Runs the frames while anything moves.
    void keepRunning();

    void pulse(const QUuid &clipID);
    std::optional<QUuid> pulsingClip() const
    {
        return m_pulse ? std::optional(m_pulse->first) : std::nullopt;
    }
    // The pulse's scale and opacity on `clipID` now; none when it does not pulse.
    std::optional<std::pair<double, double>> pulseLook(const QUuid &clipID) const;
    // The one block the last frame changed, when nothing but the pulse moved in it (the frame
    // that ends the pulse included); none when more moved.
    std::optional<QUuid> frameChangedOnly() const { return m_frameChangedOnly; }

    // A block let go of shrinks back from its dragged size.
    void releaseScale(const QUuid &clipID);
    // 1.02 while dragged, easing back to 1 after the release.
    double dragScaleOf(const QUuid &clipID, bool dragged) const;

    // A block being moved follows the pointer's vertical travel and springs back at the end.
    void lift(const QUuid &clipID, double offset);
    bool isLifted(const QUuid &clipID, double offset) const;
    std::optional<QUuid> liftedClip() const
    {
        return m_lift ? std::optional(m_lift->clipID) : std::nullopt;
    }
    // Starts the spring back, or puts the block back at once without motion; `putBack` is told
    // of the block just before it is put back at once.
    void releaseLift(const std::function<void(const QUuid &)> &putBack);
    double liftOffset(const QUuid &clipID) const;

signals:
    // Something moved since the last frame.
    void frame();

private:
    bool animating() const;
    void step();

    TimelineLaneLayout &m_layout;
    QElapsedTimer m_clock;
    QTimer m_frame;
    std::optional<std::pair<QUuid, qint64>> m_pulse;
    std::optional<QUuid> m_frameChangedOnly;
    // The block let go of last and when, while it shrinks back.
    std::optional<std::pair<QUuid, qint64>> m_scaleRelease;
    struct Lift {
        QUuid clipID;
        double offset = 0;
        // While springing back: when the release came.
        std::optional<qint64> releasedAt;
    };
    std::optional<Lift> m_lift;
};

} // namespace quenla
