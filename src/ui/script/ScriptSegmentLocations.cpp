/*
 * Finds the stretches of script text between speaker pills and gives each one that is not blank an
 * id made from the script's id and its place in the order. The free functions walk the document
 * afresh on each call and keep nothing. SegmentMap answers the same questions from two parallel
 * lists, pills and the ranges between them, which a change watch patches as the text is edited. A
 * change that cannot be patched marks the map invalid, and the next query reads everything again.
 * Both ways must number and trim alike, or a segment's id would depend on who asked.
 */
#include "ui/script/ScriptSegmentLocations.h"

#include "foundation/Text.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptTextWalk.h"

#include <QTextCharFormat>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace quenla::ScriptRichText {

namespace {

// The text of one segment as it is read, from its first character; chips read as their text.
struct SegmentText {
    // Unset until a first character or chip is read, which tells an empty stretch from one that
    // starts at position 0.
    std::optional<int> start;
    QString text;
    // Counted in document characters, not in characters of `text`: "Hi " and a chip reading
    // "[sigh]" give a text of 9 but a length of 4.
    int length = 0;

    void addText(QStringView piece, int position)
    {
        mark(position);
        text += piece;
        length += int(piece.size());
    }
    void addChip(const QTextFormat &format, int position)
    {
        mark(position);
        // The chip's text may be long, but it stands at one position, so the length grows by one.
        text += ScriptChipFormats::chipText(format);
        ++length;
    }
    // Blank text is no segment.
    bool blank() const { return !start || isBlank(text); }

private:
    // Only the first piece sets the start; later pieces leave it alone.
    void mark(int position)
    {
        if (!start)
            start = position;
    }
};

// The text's segments in order, as the segmenter cuts its markup: `onSegment(index, speaker,
// text, start, length)` gets each one that is not blank, its text not yet trimmed, and returns
// false to stop.
template <typename OnSegment>
void forEachSegment(const QTextDocument &document, OnSegment onSegment)
{
    // Counts only the segments handed out, so a blank stretch between two pills uses up no number.
    int index = 0;
    bool going = true;
    std::optional<QUuid> speaker;
    SegmentText segment;
    const auto close = [&] {
        if (going && !segment.blank())
            going = onSegment(index++, speaker, QStringView(segment.text), *segment.start,
                              segment.length);
        // Reset after a blank stretch too, or its spaces and start would leak into the next
        // segment.
        segment = {};
    };
    // A walk cannot stop early, but once the caller has what it wanted nothing more is kept.
    ScriptTextWalk::document(
        document, 0, INT_MAX,
        [&](QStringView text, int position) {
            if (going)
                segment.addText(text, position);
        },
        [&](const QTextCharFormat &format, int position) {
            if (!going)
                return;
            if (format.objectType() == ScriptChipFormats::speakerPillObject) {
                // Closed before the speaker changes, since the text gathered so far belongs to the
                // pill before this one.
                close();
                speaker = ScriptChipFormats::pillSpeakerID(format);
                return;
            }
            segment.addChip(format, position);
        });
    // The last segment has no pill after it to close it.
    close();
}

} // namespace

std::vector<SegmentLocation> segmentLocations(const QTextDocument &document,
                                              const std::optional<QUuid> &scriptID)
{
    std::vector<SegmentLocation> locations;
    forEachSegment(document, [&](int index, const std::optional<QUuid> &speaker, QStringView text,
                                 int start, int length) {
        locations.push_back({ScriptSegmenter::stableSegmentID(scriptID, index), speaker,
                             trimmedWhitespaceAndNewlines(text), start, length});
        return true;
    });
    return locations;
}

std::optional<QUuid> segmentAt(const QTextDocument &document, const std::optional<QUuid> &scriptID,
                               int position)
{
    std::optional<QUuid> found;
    forEachSegment(
        document, [&](int index, const std::optional<QUuid> &, QStringView, int start, int length) {
            // Segments come in order, so a position before this start lies on a pill or in a blank
            // stretch, and no later segment can hold it.
            if (position < start)
                return false;
            // The end is exclusive: a segment with start 5 and length 4 holds 5 to 8, and 9 is
            // left to the next.
            if (position >= start + length)
                return true;
            found = ScriptSegmenter::stableSegmentID(scriptID, index);
            return false;
        });
    return found;
}

// Nothing is read here; the map starts invalid and the first query fills it.
SegmentMap::SegmentMap(const QTextDocument &document)
    : m_document(document)
    , m_watch(document, [this](int position, int removed, int added) {
        contentsChanged(position, removed, added);
    })
{
}

SegmentMap::~SegmentMap() = default;

void SegmentMap::invalidate()
{
    m_valid = false;
}

std::vector<SegmentMap::Pill> SegmentMap::pillsIn(int from, int to) const
{
    std::vector<Pill> pills;
    ScriptTextWalk::document(
        m_document, from, to, [](QStringView, int) {},
        [&](const QTextCharFormat &format, int position) {
            if (format.objectType() == ScriptChipFormats::speakerPillObject)
                pills.push_back({position, ScriptChipFormats::pillSpeakerID(format)});
        });
    return pills;
}

SegmentMap::Range SegmentMap::read(size_t range) const
{
    // What forEachSegment reads of one block, from the character after its pill to the next.
    const int from = range == 0 ? 0 : m_pills[range - 1].position + 1;
    const int to = range < m_pills.size() ? m_pills[range].position : m_length;
    Range read;
    if (range > 0)
        read.speakerID = m_pills[range - 1].speakerID;
    SegmentText segment;
    ScriptTextWalk::document(
        m_document, from, to,
        [&](QStringView piece, int position) { segment.addText(piece, position); },
        [&](const QTextCharFormat &format, int position) { segment.addChip(format, position); });
    // An empty range still needs a position, so that later changes can move it along with the
    // others.
    read.start = segment.start.value_or(from);
    read.length = segment.length;
    read.blank = segment.blank();
    if (!read.blank)
        read.text = trimmedWhitespaceAndNewlines(segment.text);
    return read;
}

void SegmentMap::readAll()
{
    // characterCount() includes the final block's separator, which is not script text.
    m_length = std::max(0, m_document.characterCount() - 1);
    m_pills = pillsIn(0, m_length);
    m_ranges.clear();
    // There is one range more than there are pills: two pills make three ranges, the first having
    // no speaker.
    for (size_t range = 0; range <= m_pills.size(); ++range)
        m_ranges.push_back(read(range));
    m_valid = true;
}

// Patches the lists for one edit. With pills at 0, 10 and 20, a letter typed at 5 rereads range 1
// alone and moves the later pills to 11 and 21. Deleting the pill at 10 drops ranges 1 and 2 and
// reads them back as one.
void SegmentMap::contentsChanged(int position, int removed, int added)
{
    if (!m_valid)
        return;
    // A replaced document reports its final separator too; a change that does not add up is
    // read again whole.
    const int length = std::max(0, m_document.characterCount() - 1);
    // With 10 characters replaced by 4, a report of 11 removed and 5 added is cut to 10 and 4,
    // which then adds up.
    removed = std::clamp(removed, 0, std::max(0, m_length - position));
    added = std::clamp(added, 0, std::max(0, length - position));
    if (position < 0 || position > m_length || m_length - removed + added != length) {
        m_valid = false;
        return;
    }
    const int delta = added - removed;
    const auto before = [](const Pill &pill, int value) { return pill.position < value; };
    // The pills before the change stay; those it removed go; those after it move.
    const size_t first = size_t(std::lower_bound(m_pills.begin(), m_pills.end(), position, before) -
                                m_pills.begin());
    const size_t afterRemoved =
        size_t(std::lower_bound(m_pills.begin(), m_pills.end(), position + removed, before) -
               m_pills.begin());
    // The ranges the change touched: from the one holding it to the one after its last pill.
    const size_t oldLast =
        size_t(std::upper_bound(m_pills.begin(), m_pills.end(), position + removed,
                                [](int value, const Pill &pill) { return value < pill.position; }) -
               m_pills.begin());
    // These positions already count in the changed text, unlike those still in m_pills.
    std::vector<Pill> addedPills = pillsIn(position, position + added);
    const size_t newLast = first + addedPills.size() + (oldLast - afterRemoved);
    m_pills.erase(m_pills.begin() + qsizetype(first), m_pills.begin() + qsizetype(afterRemoved));
    // Done before the added pills go in, as they must not be shifted a second time.
    for (size_t k = first; k < m_pills.size(); ++k)
        m_pills[k].position += delta;
    m_pills.insert(m_pills.begin() + qsizetype(first), addedPills.begin(), addedPills.end());
    // read() takes its bounds from m_pills and m_length, so both must be up to date before any
    // range is reread.
    m_length = length;

    m_ranges.erase(m_ranges.begin() + qsizetype(first),
                   m_ranges.begin() + qsizetype(std::min(oldLast + 1, m_ranges.size())));
    // Only ranges behind the change are left from here on; their text is unchanged and just their
    // start moves.
    for (size_t k = first; k < m_ranges.size(); ++k)
        m_ranges[k].start += delta;
    std::vector<Range> reread;
    for (size_t range = first; range <= newLast && range <= m_pills.size(); ++range)
        reread.push_back(read(range));
    m_ranges.insert(m_ranges.begin() + qsizetype(first), reread.begin(), reread.end());
    // The one-more-than-pills rule is what segmentAt indexes by, so a mismatch forces a full read.
    if (m_ranges.size() != m_pills.size() + 1)
        m_valid = false;
}

std::vector<SegmentLocation> SegmentMap::locations(const std::optional<QUuid> &scriptID)
{
    if (!m_valid)
        readAll();
    std::vector<SegmentLocation> locations;
    for (const Range &range : m_ranges) {
        // The id uses the number of segments already listed, the same count forEachSegment keeps.
        if (!range.blank)
            locations.push_back(
                {ScriptSegmenter::stableSegmentID(scriptID, qsizetype(locations.size())),
                 range.speakerID, range.text, range.start, range.length});
    }
    return locations;
}

std::optional<QUuid> SegmentMap::segmentAt(const std::optional<QUuid> &scriptID, int position)
{
    if (!m_valid)
        readAll();
    // The range after the last pill before the position; its place among the segments is the
    // count of segments before it.
    const size_t range =
        size_t(std::lower_bound(m_pills.begin(), m_pills.end(), position,
                                [](const Pill &pill, int value) { return pill.position < value; }) -
               m_pills.begin());
    // A position on a pill finds the range before that pill, whose exclusive end then rejects it.
    const Range &found = m_ranges[range];
    if (found.blank || position < found.start || position >= found.start + found.length)
        return std::nullopt;
    const qsizetype ordinal = std::count_if(m_ranges.begin(), m_ranges.begin() + qsizetype(range),
                                            [](const Range &each) { return !each.blank; });
    return ScriptSegmenter::stableSegmentID(scriptID, ordinal);
}

} // namespace quenla::ScriptRichText
