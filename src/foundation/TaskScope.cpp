#include "foundation/TaskScope.h"

#include "foundation/Logging.h"

namespace quenla {

TaskScope::TaskScope()
    : m_state(std::make_shared<State>())
{
}

TaskScope::~TaskScope()
{
    cancelAll();
}

CancellationToken TaskScope::begin(int key)
{
    // The older task is told before the new one starts, so it cannot publish over it.
    cancelKey(key);
    CancellationToken token;
    m_state->running.emplace(key, token);
    return token;
}

void TaskScope::cancelKey(int key)
{
    const auto found = m_state->running.find(key);
    if (found == m_state->running.end())
        return;
    const CancellationToken token = found->second;
    m_state->running.erase(found);
    // Cancelling runs the token's callbacks, which may start this slot again.
    token.cancel();
}

void TaskScope::cancelAll()
{
    auto running = std::move(m_state->running);
    m_state->running.clear();
    for (const auto &[key, token] : running)
        token.cancel();
}

std::optional<CancellationToken> TaskScope::tokenOf(int key) const
{
    const auto found = m_state->running.find(key);
    if (found == m_state->running.end())
        return std::nullopt;
    return found->second;
}

void TaskScope::finish(const std::weak_ptr<State> &state, int key, const CancellationToken &token)
{
    const std::shared_ptr<State> alive = state.lock();
    if (!alive)
        return;
    const auto found = alive->running.find(key);
    // A newer task of the slot keeps its place.
    if (found != alive->running.end() && found->second == token)
        alive->running.erase(found);
}

void TaskScope::report(const char *what)
{
    qCWarning(lcApp) << "A background task failed:" << what;
}

} // namespace quenla
