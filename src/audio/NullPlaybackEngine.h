#pragma once

#include "audio/ClockedPlaybackEngine.h"

#include <QElapsedTimer>
#include <QTimer>

namespace quenla {

// Plays silently on the wall clock, with the timing of a real track: used where no sound device
// exists, so that the player, its bar and the end of a track behave as usual.
class NullPlaybackEngine : public ClockedPlaybackEngine {
    Q_OBJECT

public:
    explicit NullPlaybackEngine(double duration, QObject *parent = nullptr);

protected:
    double clockSeconds() const override { return double(m_clock.nsecsElapsed()) / 1e9; }
    void endExpectedIn(double clockSeconds) override;

private:
    QElapsedTimer m_clock;
    QTimer m_endTimer;
};

} // namespace quenla
