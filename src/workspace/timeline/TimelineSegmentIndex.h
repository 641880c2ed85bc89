#pragma once

#include "projects/Script.h"
#include "projects/ScriptSegmenter.h"

#include <QMultiHash>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quenla {

// The segments of the script a timeline shows, and which of them a clip was made from: what
// tells a clip that still speaks its segment from a stale one.
class TimelineSegmentIndex {
public:
    using Segment = ScriptSegmenter::Segment;
    using Segmentation = ScriptSegmenter::Segmentation;

    // Reads `shared` while it holds the script's text and id (the segmentation the other panes
    // of the editor read too), else segments the script itself, cut again only where its text
    // changed. True when the segments may differ from those of the last refresh.
    bool refresh(const Script &script, const std::shared_ptr<const Segmentation> &shared = {});
    const std::vector<Segment> &segments() const;
    // How many refreshes found another text.
    int segmentationCount() const { return m_segmentationCount; }
    // What changed of the list from the refresh before the last one to the last.
    const Segmentation::Change &lastChange() const { return m_change; }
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
    // The three at once, the clip's segment looked up once: what every clip of a long timeline
    // is asked when the text or the clips change.
    struct Sync {
        bool stale = false;
        bool outOfSyncWithItsID = false;
        // The segment it is linked to by its id (see isLinkedByItsID), if it is.
        std::optional<qsizetype> linkedSegment;
    };
    Sync sync(const TimelineClip &clip) const;

private:
    const Segment *find(const TimelineClip &clip) const;
    const Segment *withID(const std::optional<QUuid> &id) const;

    // The segments with one trimmed text (by their place), made when a clip first looks for its
    // text, for the segmentation's revision then: after a line is added, every later clip's id
    // names another segment, and each would otherwise read every segment's text.
    const QMultiHash<QStringView, qsizetype> &segmentsByText() const;

    // The segmentation read, and the one of its own when none is shared.
    std::shared_ptr<const Segmentation> m_source;
    mutable QMultiHash<QStringView, qsizetype> m_byText;
    mutable std::optional<int> m_byTextRevision;
    std::shared_ptr<Segmentation> m_own;
    int m_seenRevision = 0;
    qsizetype m_seenCount = 0;
    Segmentation::Change m_change;
    int m_segmentationCount = 0;
};

} // namespace quenla
