#pragma once

#include <functional>

namespace quenla {

// What the focused main window can do from the menu bar right now. An absent action disables
// its menu item; the window publishes a fresh value whenever its state changes. Copies share the
// captured actions, which run on the GUI thread.
struct SpeechWorkspaceActions {
    std::function<void()> generate;
    std::function<void()> openDocument;
};

} // namespace quenla
