#pragma once

#include "projects/Timeline.h"

#include <QString>

#include <optional>
#include <vector>

// What the timeline's transport bar reads, works out and writes, without widgets: its texts, the
// typed timecode, the clip steps and the loop step. Times are formatted with
// TimelineRuler::formatTime, the header's rule.
namespace quenla::TransportRules {

// Seconds from a typed timecode: "90", "2.5", "1:30", "1:02:03.5". Blanks around the text are
// dropped; each piece is a whole C-locale number (hexadecimal and exponents allowed, no blank
// inside), finite and not negative; with several pieces every piece but the last is whole and
// every piece after the first is below 60. Anything else gives nothing.
std::optional<double> parseTimelineTimecode(const QString &text);

// "▶", "2x▶", "4x◀" for the J/K/L speed; empty for 0.
QString shuttleText(double speed);

// "1 clip", "3 clips".
QString selectionCountText(size_t count);
// The summed lengths (end minus start, overlaps counted fully), as a clip block writes a length.
QString selectionLengthText(const std::vector<TimelineClip> &selected);

// The project check badge's tooltip for `issues` issues.
QString projectCheckTooltip(size_t issues);

// "Ready · 3 segments".
QString readinessText(size_t segments);

// "25%" for a gain of 0.25 (halves away from zero).
QString volumeMenuTitle(double gain);
// "None" for 0, else "0.25s".
QString fadeMenuTitle(double seconds);
// "Unmute" when every one of a non-empty selection is muted, else "Mute".
QString toggleMuteTitle(const std::vector<TimelineClip> &selected);

// "Generating..." while a generation runs, else "Generate <scope>" for a trimmed scope of 1 to 18
// characters, else "Generate Script".
QString generateButtonTitle(const QString &scopeName, bool generating);

// The running generation's "c/n".
QString progressText(int current, int total);

// Where "Previous clip" goes: the start of the latest clip starting more than 0.1 s before the
// playhead, else 0.
double previousClipTarget(const Timeline &timeline, double playhead);
// Where "Next clip" goes: the start of the earliest clip starting more than 0.05 s after the
// playhead, else `playerTotal`.
double nextClipTarget(const Timeline &timeline, double playhead, double playerTotal);

// The loop points the loop toggle writes: both cleared while a region exists; else the span of
// the selected clips; else 0 to the larger of the timeline's and the player's totals.
struct LoopPoints {
    std::optional<double> in;
    std::optional<double> out;

    bool operator==(const LoopPoints &) const = default;
};
LoopPoints loopStep(bool regionExists, const std::vector<TimelineClip> &selected,
                    const Timeline &timeline, double playerTotal);

} // namespace quenla::TransportRules
