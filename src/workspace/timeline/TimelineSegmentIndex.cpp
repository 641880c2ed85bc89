#include "workspace/timeline/TimelineSegmentIndex.h"

#include "foundation/Text.h"

namespace quenla {

bool TimelineSegmentIndex::refresh(const Script &script)
{
    // The segment ids derive from the script's id, so another script with the same text needs a
    // segmentation of its own.
    if (!m_segmentation.update(script.bodyMarkup, script.id))
        return false;
    // An id names a place among one script's segments: while no segment came or went, every id
    // keeps its place and the table stands.
    const std::vector<Segment> &segments = m_segmentation.segments();
    if (script.id != m_tableScriptID || m_segmentsByID.size() != qsizetype(segments.size())) {
        m_tableScriptID = script.id;
        m_segmentsByID.clear();
        for (qsizetype i = 0; i < qsizetype(segments.size()); ++i) {
            if (!m_segmentsByID.contains(segments[size_t(i)].id))
                m_segmentsByID.insert(segments[size_t(i)].id, i);
        }
    }
    ++m_segmentationCount;
    return true;
}

const TimelineSegmentIndex::Segment *TimelineSegmentIndex::find(const TimelineClip &clip) const
{
    // Every clip is asked after each edit of the text: nothing here copies a text.
    const Segment *candidate = nullptr;
    if (clip.sourceSegmentID) {
        const auto found = m_segmentsByID.constFind(*clip.sourceSegmentID);
        if (found != m_segmentsByID.constEnd())
            candidate = &segments()[size_t(*found)];
    }
    if (!clip.sourceText)
        return candidate;
    const QStringView text = trimmedWhitespaceAndNewlinesView(*clip.sourceText);
    if (candidate && trimmedWhitespaceAndNewlinesView(candidate->text) == text &&
        candidate->speakerID == clip.speakerID)
        return candidate;
    const Segment *match = nullptr;
    int matches = 0;
    for (const Segment &segment : segments()) {
        if (segment.speakerID == clip.speakerID &&
            trimmedWhitespaceAndNewlinesView(segment.text) == text) {
            match = &segment;
            if (++matches > 1)
                break;
        }
    }
    if (matches == 1)
        return match;
    return candidate;
}

bool TimelineSegmentIndex::isLinkedByItsID(const TimelineClip &clip) const
{
    if (!clip.sourceSegmentID || !clip.sourceText)
        return false;
    const auto found = m_segmentsByID.constFind(*clip.sourceSegmentID);
    if (found == m_segmentsByID.constEnd())
        return false;
    const Segment &segment = segments()[size_t(*found)];
    return segment.speakerID == clip.speakerID &&
           trimmedWhitespaceAndNewlinesView(segment.text) ==
               trimmedWhitespaceAndNewlinesView(*clip.sourceText);
}

std::optional<TimelineSegmentIndex::Segment>
TimelineSegmentIndex::resolve(const TimelineClip &clip) const
{
    if (const Segment *segment = find(clip))
        return *segment;
    return std::nullopt;
}

bool TimelineSegmentIndex::isStale(const TimelineClip &clip) const
{
    const Segment *segment = find(clip);
    if (!segment)
        return clip.isOutOfSync(std::nullopt, std::nullopt);
    return clip.isOutOfSync(segment->text, segment->speakerID);
}

bool TimelineSegmentIndex::isOutOfSyncWithItsID(const TimelineClip &clip) const
{
    if (clip.kind != TimelineClip::Kind::generated || !clip.sourceSegmentID)
        return false;
    const auto found = m_segmentsByID.constFind(*clip.sourceSegmentID);
    if (found == m_segmentsByID.constEnd())
        return false;
    const Segment &segment = segments()[size_t(*found)];
    return clip.isOutOfSync(segment.text, segment.speakerID);
}

} // namespace quenla
