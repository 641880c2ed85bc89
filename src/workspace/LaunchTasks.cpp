/*
 * Walks the fixed slot order and calls each filled slot, skipping empty ones.
 */
#include "workspace/LaunchTasks.h"

namespace quenla {

void LaunchTasks::start(const CancellationToken &token) const
{
    for (LaunchTaskSlot slot : kLaunchTaskOrder)
        if (const LaunchTask &task = m_tasks[index(slot)])
            task(token);
}

} // namespace quenla
