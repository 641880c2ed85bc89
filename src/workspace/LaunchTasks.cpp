#include "workspace/LaunchTasks.h"

namespace quenla {

CancellationToken LaunchTasks::start() const
{
    CancellationToken token;
    for (LaunchTaskSlot slot : kLaunchTaskOrder)
        if (const LaunchTask &task = m_tasks[index(slot)])
            task(token);
    return token;
}

} // namespace quenla
