/*
 * Keeps one hand-off and one pending flag in function-local statics, so callers across the process
 * share them.
 */
#include "workspace/window/FirstClip.h"

namespace quenla::FirstClip {

namespace {
std::optional<Handoff> &storedHandoff()
{
    static std::optional<Handoff> handoff;
    return handoff;
}
bool &pendingFlag()
{
    static bool pending = false;
    return pending;
}
} // namespace

void setHandoff(std::optional<Handoff> handoff)
{
    storedHandoff() = std::move(handoff);
}

std::optional<Handoff> takeHandoff()
{
    std::optional<Handoff> handoff = std::move(storedHandoff());
    // A moved-from optional still counts as engaged; without the reset a second take would return
    // an emptied hand-off.
    storedHandoff().reset();
    return handoff;
}

bool isPending()
{
    return pendingFlag();
}

void setPending(bool pending)
{
    pendingFlag() = pending;
}

} // namespace quenla::FirstClip
