#pragma once

#include "projects/Script.h"
#include "projects/ScriptSegmenter.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// The segments of the script a timeline shows, segmented once for each text, and which of them
// a clip was made from: what tells a clip that still speaks its segment from a stale one.
class TimelineSegmentIndex {
public:
    using Segment = ScriptSegmenter::Segment;

    // Segments the script again when its text or its id differ from the last; true when it did.
    bool refresh(const Script &script);
    const std::vector<Segment> &segments() const { return m_segmentation.segments(); }
    // How many times the script text was segmented.
    int segmentationCount() const { return m_segmentationCount; }
    // What the last segmentation changed of the list.
    const ScriptSegmenter::Segmentation::Change &lastChange() const
    {
        return m_segmentation.lastChange();
    }
    // Whether the clip's segment is the one of its id, with the clip's text and speaker: then only
    // an edit of that segment can change what the clip is in sync with.
    bool isLinkedByItsID(const TimelineClip &clip) const;

    // The clip's segment by its id while it still has the clip's text and speaker; otherwise the
    // one segment with them, if exactly one has; otherwise the one with its id, if any.
    std::optional<Segment> resolve(const TimelineClip &clip) const;
    bool isStale(const TimelineClip &clip) const;
    // A generated clip whose segment, found by its id alone, has other text or another speaker:
    // what the project check warns about.
    bool isOutOfSyncWithItsID(const TimelineClip &clip) const;

private:
    const Segment *find(const TimelineClip &clip) const;

    // Cut again, on an edit, only where the text changed.
    ScriptSegmenter::Segmentation m_segmentation;
    QHash<QUuid, qsizetype> m_segmentsByID;
    QUuid m_tableScriptID;
    int m_segmentationCount = 0;
};

} // namespace quenla
