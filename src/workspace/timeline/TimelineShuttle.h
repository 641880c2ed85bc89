#pragma once

#include <QTimer>
#include <QUuid>

namespace quenla {

class TimelineDocument;
class TimelinePlayer;

// The J/K/L shuttle: J and L start it backwards or forwards and double its speed on each press
// up to 4, K stops it. Speed 1 forwards plays; the other speeds seek 30 times a second at that
// many times real time and stop at either end. The speed lives in the editing controller; the
// shuttle stops whenever it returns to 0.
class TimelineShuttle {
public:
    static constexpr int kShuttleStepsPerSecond = 30;

    TimelineShuttle(const TimelineDocument &document, TimelinePlayer &player,
                    const QUuid &projectID);

    void jklRewind();
    void jklStop();
    void jklForward();
    // Runs the controller's speed as it is.
    void startJKLTransport();
    // The view left the screen: the speed goes to 0 and the player is left as it is.
    void halt();
    bool isShuttling() const { return m_timer.isActive(); }

private:
    void step();

    const TimelineDocument &m_document;
    TimelinePlayer &m_player;
    QUuid m_projectID;
    // The repeating step.
    QTimer m_timer;
    // The speed the running shuttle started with.
    double m_speed = 0;
};

} // namespace quenla
