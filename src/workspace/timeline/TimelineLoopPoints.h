#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace quenla {

class TimelineEditingController;
class TimelinePlayer;

// Keeps the player's loop in step with the editing controller's loop points: I and O set a point
// at the playhead (dropping the other when it would end before it begins), and every change,
// whoever made it, is validated against the timeline's length once and handed to the player.
class TimelineLoopPoints {
public:
    // The stored clips' length in seconds.
    using Duration = std::function<double()>;

    TimelineLoopPoints(TimelineEditingController &controller, TimelinePlayer &player,
                       Duration duration);

    void setLoopInPoint();
    void setLoopOutPoint();
    // Validates the points as they are and hands them to the player.
    void synchronize();
    // The controller's points changed.
    void onPointsChanged();

private:
    void setPointAtPlayhead(bool in);

    TimelineEditingController &m_controller;
    TimelinePlayer &m_player;
    Duration m_duration;
    std::optional<std::pair<std::optional<double>, std::optional<double>>> m_lastPair;
    bool m_synchronizing = false;
};

} // namespace quenla
