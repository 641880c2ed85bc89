/*
 * Links timeline clips to the script's segments, by segment id first and by trimmed text and
 * speaker second. refresh chooses the segmentation to read, a shared one when it fits the script
 * and an own one otherwise, and records what changed. The lookups all read that choice, so before
 * the first refresh they find no segment. The text lookup table is built on demand and tied to the
 * segmentation's revision.
 */
#include "workspace/timeline/TimelineSegmentIndex.h"

#include "foundation/Text.h"

namespace quenla {

namespace {

// Copies of a QString share their data, so equal pointers and sizes settle the common case without
// reading the characters. Otherwise the texts are compared.
bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

bool TimelineSegmentIndex::refresh(const Script &script,
                                   const std::shared_ptr<const Segmentation> &shared)
{
    std::shared_ptr<const Segmentation> source;
    if (shared && shared->isValid() && shared->scriptID() == script.id &&
        sameText(shared->markup(), script.bodyMarkup)) {
        source = shared;
    } else {
        // The segment ids derive from the script's id, so another script with the same text
        // needs a segmentation of its own.
        if (!m_own)
            m_own = std::make_shared<Segmentation>();
        // The own segmentation is kept between calls and updated in place, so it is still the same
        // source after an edit and can be asked what changed since the last revision seen.
        m_own->update(script.bodyMarkup, script.id);
        source = m_own;
    }
    // The revision says something only within one segmentation, so the object has to be the same
    // as well.
    if (source == m_source && source->revision() == m_seenRevision)
        return false;
    const std::optional<Segmentation::Change> change =
        source == m_source ? source->changeSince(m_seenRevision) : std::nullopt;
    // When the source was switched or cannot tell the change, the whole list counts as replaced:
    // after 5 segments seen and 7 present now, the change is 0, 5, 7.
    m_change =
        change.value_or(Segmentation::Change{0, m_seenCount, qsizetype(source->segments().size())});
    // Another segmentation may carry the same revision number, and the table would then pass for
    // current while its views point into the former one's texts. This has to precede the move
    // below, which empties source.
    if (source != m_source)
        m_byTextRevision.reset();
    m_source = std::move(source);
    m_seenRevision = m_source->revision();
    m_seenCount = qsizetype(m_source->segments().size());
    ++m_segmentationCount;
    return true;
}

const std::vector<TimelineSegmentIndex::Segment> &TimelineSegmentIndex::segments() const
{
    static const std::vector<Segment> none;
    return m_source ? m_source->segments() : none;
}

const TimelineSegmentIndex::Segment *
TimelineSegmentIndex::withID(const std::optional<QUuid> &id) const
{
    if (!id || !m_source)
        return nullptr;
    const std::optional<qsizetype> index = m_source->indexOf(*id);
    return index ? &segments()[size_t(*index)] : nullptr;
}

// Tries the id's segment when its text and speaker still agree, then a single other segment with
// the same text and speaker, and last the id's segment even though it differs. A clip without a
// source text has only its id to go by. The result may be null, and it points into the
// segmentation, so it should not be kept across a refresh.
const TimelineSegmentIndex::Segment *TimelineSegmentIndex::find(const TimelineClip &clip) const
{
    // Every clip is asked after each edit of the text: nothing here copies a text.
    const Segment *candidate = withID(clip.sourceSegmentID);
    if (!clip.sourceText)
        return candidate;
    const QStringView text = trimmedWhitespaceAndNewlinesView(*clip.sourceText);
    if (candidate && trimmedWhitespaceAndNewlinesView(candidate->text) == text &&
        candidate->speakerID == clip.speakerID)
        return candidate;
    const Segment *match = nullptr;
    int matches = 0;
    const std::vector<Segment> &all = segments();
    const QMultiHash<QStringView, qsizetype> &byText = segmentsByText();
    const auto [first, last] = byText.equal_range(text);
    for (auto it = first; it != last; ++it) {
        const Segment &segment = all[size_t(*it)];
        if (segment.speakerID == clip.speakerID) {
            match = &segment;
            // Two matches are already ambiguous, so counting further is pointless. If one speaker
            // says "Yes." in two segments, neither is chosen and the id's segment is returned, or
            // null.
            if (++matches > 1)
                break;
        }
    }
    if (matches == 1)
        return match;
    return candidate;
}

const QMultiHash<QStringView, qsizetype> &TimelineSegmentIndex::segmentsByText() const
{
    // The views point into the segments' texts: made again whenever the segmentation moves on,
    // also when another reader of a shared one brought it up to a newer text.
    const int revision = m_source ? m_source->revision() : 0;
    // The keys are views of trimmed texts and copy nothing, so they hold only as long as the
    // segments they were made from. The values are indexes into segments().
    if (m_byTextRevision != revision) {
        m_byText.clear();
        const std::vector<Segment> &all = segments();
        m_byText.reserve(qsizetype(all.size()));
        for (qsizetype i = 0; i < qsizetype(all.size()); ++i)
            m_byText.insert(trimmedWhitespaceAndNewlinesView(all[size_t(i)].text), i);
        m_byTextRevision = revision;
    }
    return m_byText;
}

// Stricter than find: there is no search by text, and a clip without a source text is never
// linked.
bool TimelineSegmentIndex::isLinkedByItsID(const TimelineClip &clip) const
{
    const Segment *segment = clip.sourceText ? withID(clip.sourceSegmentID) : nullptr;
    return segment && segment->speakerID == clip.speakerID &&
           trimmedWhitespaceAndNewlinesView(segment->text) ==
               trimmedWhitespaceAndNewlinesView(*clip.sourceText);
}

// Returns a copy, which stays usable after a later refresh, unlike the pointer from find.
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
    // With no segment found, the clip itself judges by being given neither a text nor a speaker.
    if (!segment)
        return clip.isOutOfSync(std::nullopt, std::nullopt);
    return clip.isOutOfSync(segment->text, segment->speakerID);
}

// Looks only at the segment of the clip's id. If the clip's words now stand in another segment,
// isStale compares with that one, while this still compares with the id's.
bool TimelineSegmentIndex::isOutOfSyncWithItsID(const TimelineClip &clip) const
{
    if (clip.kind != TimelineClip::Kind::generated)
        return false;
    const Segment *segment = withID(clip.sourceSegmentID);
    return segment && clip.isOutOfSync(segment->text, segment->speakerID);
}

// Answers in one call what isStale, isOutOfSyncWithItsID and isLinkedByItsID tell separately, with
// a single id lookup for a clip that is still linked. Only the other clips pay for the text search
// in isStale.
TimelineSegmentIndex::Sync TimelineSegmentIndex::sync(const TimelineClip &clip) const
{
    const std::optional<qsizetype> index =
        clip.sourceSegmentID && m_source ? m_source->indexOf(*clip.sourceSegmentID) : std::nullopt;
    const Segment *candidate = index ? &segments()[size_t(*index)] : nullptr;
    // A clip that still speaks the segment of its id is neither stale nor out of sync with it.
    if (clip.sourceText && candidate && candidate->speakerID == clip.speakerID &&
        trimmedWhitespaceAndNewlinesView(candidate->text) ==
            trimmedWhitespaceAndNewlinesView(*clip.sourceText))
        return Sync{.linkedSegment = index};
    // The link stays empty even when isStale finds a match by text, since it stands only for a
    // link through the id.
    return Sync{.stale = isStale(clip),
                .outOfSyncWithItsID = clip.kind == TimelineClip::Kind::generated && candidate &&
                                      clip.isOutOfSync(candidate->text, candidate->speakerID),
                .linkedSegment = std::nullopt};
}

} // namespace quenla
