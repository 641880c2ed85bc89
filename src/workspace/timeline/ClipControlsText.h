#pragma once

#include "projects/TimelineClip.h"

#include <QString>

#include <optional>
#include <vector>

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

// "+6dB" for a volume of 2; nothing within 0.01 of unity. A volume that is not finite counts as
// 0 ("-60dB").
std::optional<QString> volumeBadge(double volume);

// "Take 2 of 3 · use ↑/↓ to cycle, or right-click for more takes".
QString takeBadgeTooltip(const TimelineClip &clip);

// The first 80 characters of the clip's source text; nothing without one.
std::optional<QString> sourceTextTooltip(const TimelineClip &clip);

QString accessibleLabel(const TimelineClip &clip);
// "Starts at 2.0 seconds, duration 3.0 seconds".
QString accessibleValue(const TimelineClip &clip);
QString accessibleHint();

// The inspector's read-outs. Values from project files that are not finite count as 0.

// "50% / -6.0 dB": the whole percent (cut, not rounded), and the level in decibels (from at
// least 0.001, -60 dB) unless the volume lies within 0.005 of 1.
QString volumeReadout(double volume);
// "None" for no fade, else "0.25s".
QString fadeReadout(double seconds);
// The fade chips: 0, 0.1, 0.25, 0.5 and 1 s, labelled "0", "0.1", "0.25", "0.5", "1".
const std::vector<double> &fadePresets();
QString fadeChipLabel(double preset);
// The chip within 0.01 s of the fade, if any.
std::optional<size_t> currentFadeChip(double seconds);
// "Take 2 of 3", counting the active take from 1 (1 when no take is active).
QString takeCounter(const TimelineClip &clip);
// When the active take was made, in the user's language and time zone, as "Mar 1, 9:30 AM" (the
// abbreviated month, the day, the hour with the day-period marker where the language uses one,
// and the minutes); nothing when no take is the active one.
std::optional<QString> activeTakeDate(const TimelineClip &clip);
// "m:ss.hh": whole minutes unwrapped, hundredths cut; negative times read as 0.
QString formatTime(double seconds);

} // namespace quenla::ClipControlsText
