#pragma once

#include <QString>

#include <optional>

namespace quenla {

// The line a user generated during first-run set-up, handed once to the first main window that
// appears, and whether that line's first generation is still to come. The application holds one
// and hands it to every window at set-up.
class FirstClip {
public:
    struct Handoff {
        QString text;
        std::optional<QString> voiceID;
    };

    // Set when set-up finishes.
    void setHandoff(std::optional<Handoff> handoff) { m_handoff = std::move(handoff); }
    // Returns the hand-off and clears it, so that it is applied once.
    std::optional<Handoff> takeHandoff()
    {
        std::optional<Handoff> handoff = std::move(m_handoff);
        m_handoff.reset();
        return handoff;
    }

    // True from the moment the window places the hand-off line in the composer until the next
    // generation finishes.
    bool isPending() const { return m_pending; }
    void setPending(bool pending) { m_pending = pending; }

private:
    std::optional<Handoff> m_handoff;
    bool m_pending = false;
};

} // namespace quenla
