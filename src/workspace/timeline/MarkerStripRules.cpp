/*
 * Turns marker times into label widths, press and drag positions into times, and markers into
 * screen reader texts. The functions keep no state. availableLabelWidth looks for the next marker
 * through displayOrder, so a label's room follows the order in time and not the stored order.
 * Stored times that are not finite count as 0 in sorting, placing, moving and speaking alike.
 */
#include "workspace/timeline/MarkerStripRules.h"

#include "workspace/timeline/TimelineGeometry.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quenla::MarkerStripRules {

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

bool isTrimmed(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

std::vector<size_t> displayOrder(const std::vector<TimelineMarker> &markers)
{
    std::vector<size_t> order(markers.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // A NaN compared directly would break the ordering that the sort relies on, hence finiteOrZero
    // on both sides.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return finiteOrZero(markers[a].time) < finiteOrZero(markers[b].time);
    });
    return order;
}

double availableLabelWidth(const std::vector<TimelineMarker> &markers, const QUuid &id,
                           double pixelsPerSecond, double contentWidth)
{
    const std::vector<size_t> order = displayOrder(markers);
    const auto found = std::find_if(order.begin(), order.end(),
                                    [&](size_t index) { return markers[index].id == id; });
    double nextX = contentWidth;
    double x = TimelineGeometry::xForTime(0, pixelsPerSecond);
    if (found != order.end()) {
        x = TimelineGeometry::xForTime(finiteOrZero(markers[*found].time), pixelsPerSecond);
        if (std::next(found) != order.end())
            nextX = TimelineGeometry::xForTime(finiteOrZero(markers[*std::next(found)].time),
                                               pixelsPerSecond);
    }
    // At 100 px per second, markers at 1 s and 2 s lie at 116 and 216, which leaves 216 - 116 - 16
    // = 84. Two markers at one time give -16, which becomes 0 below.
    const double width = nextX - x - 16;
    return width > 0 ? width : 0;
}

double hitWidth(double availableLabelWidth)
{
    return std::max(availableLabelWidth + 12, 16.0);
}

std::optional<QString> trimmedName(const QString &typed)
{
    qsizetype from = 0;
    qsizetype to = typed.size();
    while (from < to && isTrimmed(typed.at(from)))
        ++from;
    while (to > from && isTrimmed(typed.at(to - 1)))
        --to;
    if (from == to)
        return std::nullopt;
    return typed.mid(from, to - from);
}

std::optional<double> addedMarkerTime(double contentX, double pixelsPerSecond, double totalDuration)
{
    // Written as a negation so that a NaN scale is refused along with 0 and negative ones.
    if (!(pixelsPerSecond > 0))
        return std::nullopt;
    // Not clamped: a press left of the inset stands for a time before 0.
    const double time = (contentX - TimelineGeometry::leftInset) / pixelsPerSecond;
    if (!std::isfinite(time) || time < 0 || time > totalDuration)
        return std::nullopt;
    return time;
}

double movedTime(double time, double translation, double pixelsPerSecond, double totalDuration)
{
    // A marker at 2 s dragged by -50 at 100 px per second gives (200 - 50) / 100 = 1.5 s. Without
    // a positive scale the drag is ignored.
    double moved =
        pixelsPerSecond > 0
            ? (finiteOrZero(time) * pixelsPerSecond + finiteOrZero(translation)) / pixelsPerSecond
            : finiteOrZero(time);
    // The negated test sends NaN to 0 as well as negative results.
    if (!(moved >= 0))
        moved = 0;
    return std::min(moved, std::max(finiteOrZero(totalDuration), 0.0));
}

QString accessibleName(const TimelineMarker &marker)
{
    return QCoreApplication::translate("MarkerStripView", "Marker %1").arg(marker.name);
}

QString accessibleValue(const TimelineMarker &marker, const QLocale &locale)
{
    return QCoreApplication::translate("MarkerStripView", "%1 seconds")
        .arg(locale.toString(finiteOrZero(marker.time), 'f', 1));
}

QString accessibleHint()
{
    return QCoreApplication::translate("MarkerStripView",
                                       "Press to select. Press twice to rename.");
}

} // namespace quenla::MarkerStripRules
