#pragma once

#include "projects/Timeline.h"
#include "workspace/timeline/ClipBlockInput.h"

#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

// The timeline arithmetic of moving, trimming and separating clips, on values: the editor reads
// the script once, applies these to a local timeline and writes it back once.
namespace quenla::TimelineEdits {

// Pushes every clip of `kind` that starts before the end of its predecessor (in start order) to
// that end, cascading to the right. Among clips that start within 1e-4 s of each other the
// prioritised ones come first, the rest keep their array order. Array order, lengths, in and out
// points and clips of the other kind stay.
void resolveOverlaps(Timeline &timeline, TimelineClip::Kind kind, const QSet<QUuid> &prioritized);

// The clip with a trim of `delta` seconds applied at `edge`: a trailing trim stays within the take
// and keeps at least 0.05 s (storing 0, "to the end of the take", within 0.0001 s of it); a
// leading trim keeps the clip's end and passes neither the take's start nor time 0.
TimelineClip trimmedClip(const TimelineClip &baseline, TrimEdge edge, double delta);

// The final delta of a move of the clip starting at `anchorStart`: clamped so nothing of the
// moving set (earliest start `earliestStart`) goes before 0, then snapped to the first target
// within `threshold` (strictly), then clamped again.
double snappedDelta(double delta, double anchorStart, double earliestStart,
                    const std::vector<double> &targets, double threshold);

// The ids of the clips of `kind` a marquee from lo to hi touches at `pixelsPerSecond`, in array
// order; every clip counts as at least 14 pt wide.
std::vector<QUuid> marqueeHits(const Timeline &timeline, TimelineClip::Kind kind, double lo,
                               double hi, double pixelsPerSecond);

// The time ranges the clips occupy, in start order (a stable sort), merged where one starts within
// 1e-4 s of the end of the one before.
std::vector<std::pair<double, double>> mergedIntervals(const std::vector<TimelineClip> &clips);

// Closes the holes that `removed` (already taken out of `timeline`) leave, each kind on its own:
// from the latest merged range back, every clip of the kind starting at or after a range's end
// (within 1e-4 s) moves earlier by the range's length, never before 0.
void rippleDelete(Timeline &timeline, const std::vector<TimelineClip> &removed);

// The earliest start among the clips with these ids; nothing when none is on the timeline.
std::optional<double> earliestStart(const Timeline &timeline, const QSet<QUuid> &ids);

// Moves the clips with these ids by `delta` seconds; nothing else changes.
void moveClips(Timeline &timeline, const QSet<QUuid> &ids, double delta);

// Sorts by start time, stably: clips that start together keep their order.
void sortByStart(std::vector<TimelineClip> &clips);

// The index of the first clip with `id`, or nothing.
std::optional<size_t> indexOfClip(const Timeline &timeline, const QUuid &id);

} // namespace quenla::TimelineEdits
