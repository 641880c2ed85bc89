/*
 * Turns clip data into the short texts of the timeline and its controls: lengths, volume, fades,
 * takes and accessibility strings. The functions keep no state between calls. Stored volumes,
 * fades and times pass through finiteOrZero() first, so NaN or infinity reads as 0 before anything
 * is compared, clamped or converted.
 */
#include "workspace/timeline/ClipControlsText.h"

#include "foundation/LocalizedDate.h"
#include "foundation/Text.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla::ClipControlsText {

namespace {

// NaN slips through min, max and clamp unpredictably, and converting it to an integer is
// undefined, hence the check up front.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QString formatClipDuration(double seconds)
{
    seconds = std::max(finiteOrZero(seconds), 0.0);
    // 12.34 reads "12.3s"; from a minute on the value is rounded to whole seconds, so 75.4 reads
    // "1:15".
    if (seconds < 60)
        return QString::asprintf("%.1fs", seconds);
    // Clamped before the conversion: a length from a damaged file must not overflow.
    const double whole = std::min(std::round(seconds), double(std::numeric_limits<int>::max()));
    const int total = int(whole);
    return QString::asprintf("%d:%02d", total / 60, total % 60);
}

double audibleLength(const TimelineClip &clip)
{
    // activeTake() is asked only once there is a take to return.
    if (clip.takes.empty())
        return 0;
    const double duration = finiteOrZero(clip.activeTake().durationSeconds);
    const double out = finiteOrZero(clip.outPointSeconds);
    // An out point of 0 or less means the take's own end, and one past the end is cut to it. For a
    // 10 s take with in point 2, an out point of 8 gives 6 s, while 0 or 12 gives 8 s. An in point
    // beyond the end gives 0.
    const double end = out > 0 ? std::min(duration, out) : duration;
    return std::max(end - finiteOrZero(clip.inPointSeconds), 0.0);
}

QString displayName(const TimelineClip &clip, const std::optional<QString> &speakerName)
{
    if (speakerName)
        return *speakerName;
    return clip.kind == TimelineClip::Kind::imported ? QObject::tr("Imported")
                                                     : QObject::tr("Narrator");
}

std::optional<QString> volumeBadge(double volume)
{
    // A damaged stored volume reads as silence, as the inspector's read-out says.
    volume = finiteOrZero(volume);
    if (std::abs(volume - 1) <= 0.01)
        return std::nullopt;
    // The floor of 0.001 keeps the logarithm finite: silence reads "-60dB", 0.5 reads "-6dB" and 2
    // reads "+6dB".
    return QString::asprintf("%+.0fdB", 20 * std::log10(std::max(volume, 0.001)));
}

QString takeBadgeTooltip(const TimelineClip &clip)
{
    const auto count = qsizetype(clip.takes.size());
    if (count < 2)
        return QObject::tr("Take 1 of 1 · right-click to generate another take");
    // Positions count from 1, and the first is named when no take has the active id.
    qsizetype position = 1;
    for (qsizetype i = 0; i < count; ++i) {
        if (clip.takes[size_t(i)].id == clip.activeTakeID) {
            position = i + 1;
            break;
        }
    }
    return QObject::tr("Take %1 of %2 · use ↑/↓ to cycle, or right-click for more takes")
        .arg(position)
        .arg(count);
}

std::optional<QString> sourceTextTooltip(const TimelineClip &clip)
{
    if (!clip.sourceText || clip.sourceText->isEmpty())
        return std::nullopt;
    return clip.sourceText->left(80);
}

QString accessibleLabel(const TimelineClip &clip)
{
    // Missing or blank source text falls through to a label by kind, so a screen reader has
    // something to say.
    if (const std::optional<QString> text = nilIfBlank(clip.sourceText))
        return *text;
    return clip.kind == TimelineClip::Kind::imported ? QObject::tr("Imported media clip")
                                                     : QObject::tr("Generated audio clip");
}

QString accessibleValue(const TimelineClip &clip)
{
    return QObject::tr("Starts at %1 seconds, duration %2 seconds")
        .arg(QString::asprintf("%.1f", finiteOrZero(clip.startTime)),
             QString::asprintf("%.1f", audibleLength(clip)));
}

QString accessibleHint()
{
    return QObject::tr("Press to select. Use the context menu for clip actions.");
}

QString volumeReadout(double volume)
{
    volume = finiteOrZero(volume);
    // Clamped before the conversion: a stored volume may hold anything.
    const double percent = std::clamp(std::trunc(volume * 100), -1e12, 1e12);
    QString text = QStringLiteral("%1%").arg(qint64(percent));
    // Near full volume the decibels are left out. The band is narrower than the badge's 0.01, so
    // 1.008 shows no badge but reads "100% / +0.1 dB" here; 0.5 reads "50% / -6.0 dB".
    if (std::abs(volume - 1) < 0.005)
        return text;
    const double decibels = 20 * std::log10(std::max(volume, 0.001));
    return text + QStringLiteral(" / ") + QString::asprintf("%+.1f", decibels) +
           QStringLiteral(" dB");
}

QString fadeReadout(double seconds)
{
    seconds = finiteOrZero(seconds);
    if (seconds == 0)
        return QObject::tr("None");
    return QString::asprintf("%.2fs", seconds);
}

const std::vector<double> &fadePresets()
{
    // currentFadeChip() returns an index into this list, so its order matters to whoever uses that
    // index.
    static const std::vector<double> presets = {0, 0.1, 0.25, 0.5, 1};
    return presets;
}

QString fadeChipLabel(double preset)
{
    if (preset == 0)
        return QStringLiteral("0");
    // Two significant digits without trailing zeros: "0.1", "0.25", "1".
    return QString::asprintf("%.2g", preset);
}

std::optional<size_t> currentFadeChip(double seconds)
{
    seconds = finiteOrZero(seconds);
    const std::vector<double> &presets = fadePresets();
    // The presets lie at least 0.1 apart, so at most one can match: 0.255 selects index 2, and 0.3
    // selects none.
    for (size_t i = 0; i < presets.size(); ++i)
        if (std::abs(seconds - presets[i]) < 0.01)
            return i;
    return std::nullopt;
}

QString takeCounter(const TimelineClip &clip)
{
    qint64 active = 1;
    for (size_t i = 0; i < clip.takes.size(); ++i) {
        if (clip.takes[i].id == clip.activeTakeID) {
            active = qint64(i) + 1;
            break;
        }
    }
    return QObject::tr("Take %1 of %2").arg(active).arg(qint64(clip.takes.size()));
}

std::optional<QString> activeTakeDate(const TimelineClip &clip)
{
    for (const TimelineClip::Take &take : clip.takes)
        if (take.id == clip.activeTakeID)
            return localizedDate(take.createdAt.toLocalTime(), QStringLiteral("MMMdjmm"));
    // With no take matching the active id there is no date, whereas takeCounter() falls back to 1.
    return std::nullopt;
}

QString formatTime(double seconds)
{
    // Whole seconds are clamped before they become integers.
    const double t = std::clamp(finiteOrZero(seconds), 0.0, 1e12);
    const double whole = std::floor(t);
    const qint64 s = qint64(whole);
    // Hundredths are cut, not rounded, so they can't reach 100 and need a carry. 75.5 reads
    // "1:15.50", and minutes run on past an hour: 3675 reads "61:15.00".
    const int hundredths = std::clamp(int((t - whole) * 100), 0, 99);
    return QStringLiteral("%1:%2.%3")
        .arg(s / 60)
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(hundredths, 2, 10, QLatin1Char('0'));
}

} // namespace quenla::ClipControlsText
