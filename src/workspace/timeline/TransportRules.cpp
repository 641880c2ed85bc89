/*
 * Computes the transport bar's labels, typed times and jump targets from plain values, keeping no
 * state about the timeline. Typed time is split at colons, each piece is checked on its own, and
 * the pieces are then folded into seconds. Clip steps search a sorted copy of the start times, and
 * the loop step takes its span from the selection or the whole timeline.
 */
#include "workspace/timeline/TransportRules.h"

#include "workspace/timeline/ClipControlsText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace quenla::TransportRules {

namespace {

// Counted in QString's UTF-16 units, after trimming.
constexpr qsizetype kLongestScopeName = 18;
constexpr double kPreviousMargin = 0.1;
constexpr double kNextMargin = 0.05;

// The whole piece as a finite, non-negative number in the C locale; a minus zero is 0.
std::optional<double> timecodePiece(const QString &piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    // strtod skips leading blanks on its own; the piece must be a number as it stands.
    if (piece.front().isSpace())
        return std::nullopt;
    // The C locale keeps the point as decimal separator whatever locale the process runs in. It is
    // created once and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = piece.toUtf8();
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, c);
    // strtod stops at the first character it cannot use, so the end must match the whole piece. It
    // also reads "inf" and "nan" and turns an overflow such as 1e999 into infinity, hence the
    // finite test.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value == 0 ? 0.0 : value;
}

bool isWhole(double value)
{
    return std::floor(value) == value;
}

} // namespace

std::optional<double> parseTimelineTimecode(const QString &text)
{
    // Empty parts are kept so that ":30" and "1::5" fail on their empty piece instead of being
    // read as shorter timecodes.
    const QStringList pieces = text.trimmed().split(u':', Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return std::nullopt;
    std::optional<double> result = timecodePiece(pieces.front());
    if (!result || (pieces.size() > 1 && !isWhole(*result)))
        return std::nullopt;
    // Each step multiplies what came before by 60: "1:02:03.5" goes 1, 62, 3723.5. The first piece
    // has no upper limit, so "90:00" is 5400.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const std::optional<double> piece = timecodePiece(pieces[i]);
        if (!piece || !(*piece < 60) || (i + 1 < pieces.size() && !isWhole(*piece)))
            return std::nullopt;
        *result = *result * 60 + *piece;
    }
    // Finite pieces can still overflow together: "1e308:00" is whole and becomes infinity on
    // multiplying.
    if (!std::isfinite(*result))
        return std::nullopt;
    return result;
}

QString shuttleText(double speed)
{
    if (speed == 0 || !std::isfinite(speed))
        return {};
    const double magnitude = std::abs(speed);
    // Single speed shows the arrow alone; the sign picks the arrow, so -4 gives "4x" with the left
    // one.
    const QString prefix = magnitude == 1 ? QString() : QString::asprintf("%.0fx", magnitude);
    return prefix + (speed > 0 ? QStringLiteral("\u25B6") : QStringLiteral("\u25C0"));
}

QString selectionCountText(size_t count)
{
    return QStringLiteral("%1 clip%2").arg(count).arg(count == 1 ? "" : "s");
}

QString selectionLengthText(const std::vector<TimelineClip> &selected)
{
    // Clips at 0 to 4 and 2 to 5 add up to 7, though loopStep spans just 5 for them.
    double total = 0;
    for (const TimelineClip &clip : selected)
        total += clip.endTime() - clip.startTime;
    return ClipControlsText::formatClipDuration(total);
}

QString projectCheckTooltip(size_t issues)
{
    if (issues == 0)
        return QStringLiteral("Check project for issues before export");
    return QStringLiteral("%1 issue%2 found").arg(issues).arg(issues == 1 ? "" : "s");
}

QString readinessText(size_t segments)
{
    return QStringLiteral("Ready \u00B7 %1 segment%2").arg(segments).arg(segments == 1 ? "" : "s");
}

QString volumeMenuTitle(double gain)
{
    const double percent = std::isfinite(gain) ? std::round(gain * 100) : 0;
    // The clamp keeps the conversion to qint64 in range for huge gains. A gain that is not finite
    // reads as 0%.
    return QStringLiteral("%1%").arg(qint64(std::clamp(percent, -1e15, 1e15)));
}

QString fadeMenuTitle(double seconds)
{
    // Exactly zero is required; a tiny fade such as 0.001 still reads "0.00s".
    if (seconds == 0)
        return QStringLiteral("None");
    return QString::asprintf("%.2fs", seconds);
}

QString toggleMuteTitle(const std::vector<TimelineClip> &selected)
{
    // all_of is true for an empty range, so emptiness is tested first. One unmuted clip is enough
    // to offer "Mute".
    const bool allMuted =
        !selected.empty() && std::all_of(selected.begin(), selected.end(),
                                         [](const TimelineClip &clip) { return clip.isMuted; });
    return allMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute");
}

QString generateButtonTitle(const QString &scopeName, bool generating)
{
    if (generating)
        return QStringLiteral("Generating...");
    const QString scope = scopeName.trimmed();
    if (!scope.isEmpty() && scope.size() <= kLongestScopeName)
        return QStringLiteral("Generate ") + scope;
    return QStringLiteral("Generate Script");
}

QString progressText(int current, int total)
{
    return QStringLiteral("%1/%2").arg(current).arg(total);
}

namespace {

// The clips may be stored in any order; sorting lets the first match from either end be the
// nearest start.
std::vector<double> sortedStarts(const Timeline &timeline)
{
    std::vector<double> starts;
    starts.reserve(timeline.clips.size());
    for (const TimelineClip &clip : timeline.clips)
        starts.push_back(clip.startTime);
    std::stable_sort(starts.begin(), starts.end());
    return starts;
}

} // namespace

double previousClipTarget(const Timeline &timeline, double playhead)
{
    const std::vector<double> starts = sortedStarts(timeline);
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
        // The margin lets repeated steps move on: with starts 0 and 5, a playhead at 5.05 goes to
        // 0, while one at 5.2 returns to 5.
        if (*start < playhead - kPreviousMargin)
            return *start;
    }
    return 0;
}

double nextClipTarget(const Timeline &timeline, double playhead, double playerTotal)
{
    for (double start : sortedStarts(timeline)) {
        // A playhead resting on a start, or a hair before it, skips to the following clip: at 5
        // with starts 5 and 8 the target is 8.
        if (start > playhead + kNextMargin)
            return start;
    }
    return playerTotal;
}

LoopPoints loopStep(bool regionExists, const std::vector<TimelineClip> &selected,
                    const Timeline &timeline, double playerTotal)
{
    if (regionExists)
        return {};
    if (selected.empty())
        return {0.0, std::max(timeline.totalDuration(), playerTotal)};
    // The infinite seeds are replaced by the first clip, and the selection is known not to be
    // empty here.
    double in = std::numeric_limits<double>::infinity();
    double out = -std::numeric_limits<double>::infinity();
    for (const TimelineClip &clip : selected) {
        in = std::min(in, clip.startTime);
        out = std::max(out, clip.endTime());
    }
    return {in, out};
}

} // namespace quenla::TransportRules
