#include "workspace/timeline/TimelineSegmentIndex.h"

#include "foundation/Text.h"

namespace quenla {

bool TimelineSegmentIndex::refresh(const Script &script)
{
    // The segment ids derive from the script's id, so another script with the same text needs a
    // segmentation of its own.
    if (script.bodyMarkup == m_markup && script.id == m_scriptID)
        return false;
    m_segments = ScriptSegmenter::segmentMarkup(script.bodyMarkup, script.id);
    m_segmentsByID.clear();
    for (qsizetype i = 0; i < qsizetype(m_segments.size()); ++i) {
        if (!m_segmentsByID.contains(m_segments[size_t(i)].id))
            m_segmentsByID.insert(m_segments[size_t(i)].id, i);
    }
    m_markup = script.bodyMarkup;
    m_scriptID = script.id;
    ++m_segmentationCount;
    return true;
}

std::optional<TimelineSegmentIndex::Segment>
TimelineSegmentIndex::resolve(const TimelineClip &clip) const
{
    std::optional<Segment> candidate;
    if (clip.sourceSegmentID) {
        const auto found = m_segmentsByID.constFind(*clip.sourceSegmentID);
        if (found != m_segmentsByID.constEnd())
            candidate = m_segments[size_t(*found)];
    }
    if (!clip.sourceText)
        return candidate;
    const QString text = trimmedWhitespaceAndNewlines(*clip.sourceText);
    if (candidate && trimmedWhitespaceAndNewlines(candidate->text) == text &&
        candidate->speakerID == clip.speakerID)
        return candidate;
    const Segment *match = nullptr;
    int matches = 0;
    for (const Segment &segment : m_segments) {
        if (segment.speakerID == clip.speakerID &&
            trimmedWhitespaceAndNewlines(segment.text) == text) {
            match = &segment;
            if (++matches > 1)
                break;
        }
    }
    if (matches == 1)
        return *match;
    return candidate;
}

bool TimelineSegmentIndex::isStale(const TimelineClip &clip) const
{
    const std::optional<Segment> segment = resolve(clip);
    if (!segment)
        return clip.isOutOfSync(std::nullopt, std::nullopt);
    return clip.isOutOfSync(segment->text, segment->speakerID);
}

} // namespace quenla
