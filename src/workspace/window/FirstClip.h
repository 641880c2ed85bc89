#pragma once

#include <QString>

#include <optional>

namespace quenla::FirstClip {

// The line a user generated during first-run set-up, handed to the main window once.
struct Handoff {
    QString text;
    std::optional<QString> voiceID;
};

// Set when set-up finishes.
void setHandoff(std::optional<Handoff> handoff);
// Returns the hand-off and clears it, so that it is applied once per process.
std::optional<Handoff> takeHandoff();

// True from the moment the window places the hand-off line in the composer until the next
// generation finishes.
bool isPending();
void setPending(bool pending);

} // namespace quenla::FirstClip
