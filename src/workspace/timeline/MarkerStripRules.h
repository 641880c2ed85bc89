#pragma once

#include "projects/TimelineMarker.h"

#include <QLocale>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The marker strip's arithmetic and texts, without widgets: the strip above the lanes shares the
// lanes' coordinates (time t at 16 + t * pps).
namespace quenla::MarkerStripRules {

inline constexpr double stripHeight = 18;
// A drag of a marker begins after this much horizontal or vertical travel.
inline constexpr double dragThreshold = 2;
// The name field's largest width.
inline constexpr double nameFieldWidth = 80;

// Indexes into `markers` in ascending time, equal times keeping their order in the list.
std::vector<size_t> displayOrder(const std::vector<TimelineMarker> &markers);

// The room for the name of marker `id`: up to 16 pt before the next marker in display order, or
// before the content's end for the last one; never negative. An unknown id gets the room up to
// the content's end from time 0.
double availableLabelWidth(const std::vector<TimelineMarker> &markers, const QUuid &id,
                           double pixelsPerSecond, double contentWidth);

// The item's hit width: the name's room plus the diamond, at least 16 pt.
double hitWidth(double availableLabelWidth);

// A typed name without the spaces and tabs at either end; nothing when that leaves it empty.
// Line breaks are kept.
std::optional<QString> trimmedName(const QString &typed);

// The time a press on the empty strip at content x adds a marker at; nothing outside
// [0, totalDuration].
std::optional<double> addedMarkerTime(double contentX, double pixelsPerSecond,
                                      double totalDuration);

// Where a drag of `translation` points leaves a marker that started at `time`: clamped to
// [0, totalDuration], no snapping.
double movedTime(double time, double translation, double pixelsPerSecond, double totalDuration);

// For screen readers: "Marker <name>", and its time with one decimal in `locale` and " seconds".
QString accessibleName(const TimelineMarker &marker);
QString accessibleValue(const TimelineMarker &marker, const QLocale &locale = QLocale());
QString accessibleHint();

} // namespace quenla::MarkerStripRules
