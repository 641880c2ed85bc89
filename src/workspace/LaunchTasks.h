#pragma once

#include "foundation/CancellationToken.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace quenla {

// The work each main window starts when its content comes on screen, in this order. A task
// starts its work and returns; the token is cancelled when the window's content goes away.
enum class LaunchTaskSlot { surveyRetry, usageEventLifecycle, automation };

inline constexpr std::array<LaunchTaskSlot, 3> kLaunchTaskOrder = {
    LaunchTaskSlot::surveyRetry, LaunchTaskSlot::usageEventLifecycle, LaunchTaskSlot::automation};

using LaunchTask = std::function<void(const CancellationToken &)>;

// The tasks one application plugs in, shared by all its main windows.
class LaunchTasks {
public:
    void set(LaunchTaskSlot slot, LaunchTask task) { m_tasks[index(slot)] = std::move(task); }
    bool has(LaunchTaskSlot slot) const { return bool(m_tasks[index(slot)]); }

    // Starts every plugged-in task in order with the window's token, which the window cancels
    // when its content goes away.
    void start(const CancellationToken &token) const;

private:
    static std::size_t index(LaunchTaskSlot slot) { return std::size_t(slot); }
    std::array<LaunchTask, kLaunchTaskOrder.size()> m_tasks;
};

} // namespace quenla
