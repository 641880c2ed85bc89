#pragma once

#include "projects/TimelineClip.h"

#include <QString>

#include <optional>

// The texts a clip block shows and speaks: its length, name, badges, tooltips and what a screen
// reader announces. No widgets; the transport bar and the generation message share the length.
namespace quenla::ClipControlsText {

// "12.3s" below a minute, else "m:ss" of whole seconds (minutes unwrapped, "60:00" for an hour).
// A value that is not finite, or below 0, reads as 0.
QString formatClipDuration(double seconds);

// The seconds of the clip that play: the active take up to its out point, from its in point;
// never below 0, and 0 when the stored values are not finite.
double audibleLength(const TimelineClip &clip);

// The speaker's name, else "Imported" or "Narrator".
QString displayName(const TimelineClip &clip, const std::optional<QString> &speakerName);

// "+6dB" for a volume of 2; nothing within 0.01 of unity (or for a volume that is not finite).
std::optional<QString> volumeBadge(double volume);

// "Take 2 of 3 · use ↑/↓ to cycle, or right-click for more takes".
QString takeBadgeTooltip(const TimelineClip &clip);

// The first 80 characters of the clip's source text; nothing without one.
std::optional<QString> sourceTextTooltip(const TimelineClip &clip);

QString accessibleLabel(const TimelineClip &clip);
// "Starts at 2.0 seconds, duration 3.0 seconds".
QString accessibleValue(const TimelineClip &clip);
QString accessibleHint();

} // namespace quenla::ClipControlsText
