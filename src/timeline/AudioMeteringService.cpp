/*
 * Looks for problems in a timeline before it is exported, and holds the levels a render measured.
 * The check is static and works on its arguments alone: it walks neighbouring clips in start
 * order, then the speakers, then compares generated clips with the current script segments,
 * appending each finding to one list. The levels are independent of it: applyMeasurement() stores
 * them and signals the values that changed.
 */
#include "timeline/AudioMeteringService.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

// Returns pointers into `clips`, so the result is valid only while that vector is left unchanged.
// Clips with equal start times keep their stored order.
std::vector<const TimelineClip *> byStartTime(const std::vector<TimelineClip> &clips,
                                              bool unmutedOnly)
{
    std::vector<const TimelineClip *> sorted;
    sorted.reserve(clips.size());
    for (const TimelineClip &clip : clips) {
        if (!unmutedOnly || !clip.isMuted)
            sorted.push_back(&clip);
    }
    const auto earlier = [](const auto *a, const auto *b) { return a->startTime < b->startTime; };
    // A timeline's clips are mostly stored in start order already: a look costs less than a
    // sort of thousands of them, and finds the same order.
    if (!std::is_sorted(sorted.begin(), sorted.end(), earlier))
        std::stable_sort(sorted.begin(), sorted.end(), earlier);
    return sorted;
}

} // namespace

AudioMeteringService::AudioMeteringService(QObject *parent)
    : QObject(parent)
{
}

QString AudioMeteringService::formatTime(double seconds)
{
    // Held to a range a clock can show, so that no time from a project file overflows.
    const auto whole = qint64(std::clamp(std::trunc(seconds), -1e15, 1e15));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

std::vector<AudioMeteringService::PreflightIssue>
AudioMeteringService::preflightCheck(const Script &script, const Timeline &timeline,
                                     const std::vector<Speaker> &speakers,
                                     const std::vector<ScriptSegmenter::Segment> &segments)
{
    Q_UNUSED(script)
    std::vector<PreflightIssue> issues;
    auto add = [&issues](PreflightIssue::Severity severity, QString message) {
        issues.push_back({QUuid::createUuid(), severity, std::move(message)});
    };

    // Muted clips are left out, so two audible clips with a muted one between them count as
    // neighbours.
    const std::vector<const TimelineClip *> audible = byStartTime(timeline.clips, true);
    for (size_t i = 1; i < audible.size(); ++i) {
        const TimelineClip &a = *audible[i - 1];
        const TimelineClip &b = *audible[i];
        // A clip from 2.0 to 5.0 followed by one at 5.0004 is within the millisecond and is
        // reported at 0:02 if neither has a fade at the joint. A fade of 5 ms on either side is
        // enough to avoid the warning.
        if (std::fabs(b.startTime - a.endTime()) < 0.001 && a.fadeOutSeconds < 0.005 &&
            b.fadeInSeconds < 0.005)
            add(PreflightIssue::Severity::warning,
                QStringLiteral("Clips at %1 butt against each other with no crossfade -- this may "
                               "produce a click.")
                    .arg(formatTime(a.startTime)));
    }

    // Muted clips count here, so a stretch covered by one is not reported as a gap.
    const std::vector<const TimelineClip *> all = byStartTime(timeline.clips, false);
    for (size_t i = 1; i < all.size(); ++i) {
        const TimelineClip &a = *all[i - 1];
        const TimelineClip &b = *all[i];
        // Negative when the two clips overlap, which raises no issue. An end at 10.0 and a start
        // at 12.5 give "Gap of 2.5s between clips at 0:10 -- 0:12"; exactly 2.0 passes.
        const double gap = b.startTime - a.endTime();
        if (gap > 2.0)
            add(PreflightIssue::Severity::warning,
                QStringLiteral("Gap of %1s between clips at %2 -- %3.")
                    .arg(QString::asprintf("%.1f", gap), formatTime(a.endTime()),
                         formatTime(b.startTime)));
    }

    for (const Speaker &speaker : speakers) {
        // Either a voice or a reference profile is enough.
        if (!speaker.voiceID && !speaker.referenceProfileID)
            add(PreflightIssue::Severity::error,
                QStringLiteral("Speaker \"%1\" has no voice assigned.").arg(speaker.name));
    }

    // Muted clips share one warning that gives their number.
    const auto muted = std::ranges::count_if(timeline.clips, &TimelineClip::isMuted);
    if (muted > 0)
        add(PreflightIssue::Severity::warning,
            QStringLiteral("%1 muted clip%2 will be silent in the export.")
                .arg(muted)
                .arg(muted == 1 ? QString() : QStringLiteral("s")));

    if (!segments.empty() && !timeline.clips.empty()) {
        // Each clip finds its segment by id in one look-up (the first segment of an id, as a
        // walk from the start finds it), so a long script is checked in one pass.
        QHash<QUuid, const ScriptSegmenter::Segment *> segmentsByID;
        segmentsByID.reserve(qsizetype(segments.size()));
        for (const ScriptSegmenter::Segment &segment : segments)
            if (!segmentsByID.contains(segment.id))
                segmentsByID.insert(segment.id, &segment);
        for (const TimelineClip &clip : timeline.clips) {
            if (clip.kind != TimelineClip::Kind::generated || !clip.sourceSegmentID)
                continue;
            // An id without a segment yields a null pointer, so a clip whose segment is no longer
            // in the script gets no warning.
            const ScriptSegmenter::Segment *segment = segmentsByID.value(*clip.sourceSegmentID);
            if (segment && clip.isOutOfSync(segment->text, segment->speakerID))
                add(PreflightIssue::Severity::warning,
                    QStringLiteral("Clip at %1 is out of sync with the current script text.")
                        .arg(formatTime(clip.startTime)));
        }
    }
    return issues;
}

void AudioMeteringService::applyMeasurement(const TimelineRenderer::FileRenderResult &result)
{
    // A render that did not determine clipping counts as not clipping.
    const bool clipping = result.isClipping.value_or(false);
    // The optionals are compared whole, so gaining or losing a value is a change too. Each member
    // is set before its signal, so that receivers read the new value.
    if (m_integratedLUFS != result.integratedLUFS) {
        m_integratedLUFS = result.integratedLUFS;
        emit integratedLUFSChanged();
    }
    if (m_peakDB != result.peakDB) {
        m_peakDB = result.peakDB;
        emit peakDBChanged();
    }
    if (m_isClipping != clipping) {
        m_isClipping = clipping;
        emit isClippingChanged();
    }
}

} // namespace quenla
