#pragma once

#include "projects/ScriptDocument.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Cuts a script into speaker blocks. Every pill starts a block; a block whose display text is not
// blank becomes one segment. Segment ids depend only on the script's id and the segment's place
// among the segments, so the same script always yields the same ids, on every machine.
namespace quenla::ScriptSegmenter {

struct Segment {
    QUuid id;
    // The speaker of the last pill before the block; nothing before the first pill.
    std::optional<QUuid> speakerID;
    // Tags as "[name]", hints as their display form; trimmed of whitespace and line breaks.
    QString text;
    // The same with each hint's phonetic form: what the voice speaks.
    QString spokenText;

    bool operator==(const Segment &) const = default;
};

std::vector<Segment> segment(const ScriptDocument &document, const std::optional<QUuid> &scriptID);
// The same as `segment(ScriptMarkupCodec::decode(markup), scriptID)`, in one pass over the markup
// without a run of its own: a long script is segmented on every edit.
std::vector<Segment> segmentMarkup(const QString &markup, const std::optional<QUuid> &scriptID);

// The id of the segment at `ordinal` (0 for the first) of the script; without a script id the
// name "document" stands in for it.
QUuid stableSegmentID(const std::optional<QUuid> &scriptID, qsizetype ordinal);

struct BlockSpan;

// The segments of one script kept from edit to edit: after every update they are those of
// `segmentMarkup` of its markup. The markup splits at its pills, and an edit cuts again only the
// speaker blocks it touched, unless a "((" left open before them might now reach across a pill;
// then, and for another script, the whole markup is cut again.
//
// One segmentation can serve every reader of the same script: each reader notes the `revision`
// it last read and asks `changeSince` what happened since, and the counts of `tally` are kept in
// step by the updates themselves.
class Segmentation {
public:
    // What an update did to the list: the segments from `first` on, `removed` of them, gave way
    // to `added` new ones, and those after them moved by `added - removed` places (taking the ids
    // of their new places).
    struct Change {
        qsizetype first = 0;
        qsizetype removed = 0;
        qsizetype added = 0;

        bool operator==(const Change &) const = default;
    };

    // What is counted in each segment's display text, the words for example.
    using Count = qsizetype (*)(QStringView text);
    // One count for each segment, with their sums: in all, for each speaker, and for the text
    // before the first pill.
    struct Tally {
        std::vector<qsizetype> counts;
        qsizetype total = 0;
        QHash<QUuid, qsizetype> bySpeaker;
        qsizetype withoutSpeaker = 0;
    };

    Segmentation();
    ~Segmentation();
    Segmentation(const Segmentation &);
    Segmentation &operator=(const Segmentation &);

    // False, and nothing changed, when `markup` and `scriptID` are those of the last update.
    bool update(const QString &markup, const std::optional<QUuid> &scriptID);

    bool isValid() const { return m_valid; }
    const QString &markup() const { return m_markup; }
    const std::optional<QUuid> &scriptID() const { return m_scriptID; }
    const std::vector<Segment> &segments() const { return m_segments; }
    // What the last call of `update` did (nothing when it changed nothing).
    const Change &lastChange() const { return m_change; }
    // Counts the updates that changed something.
    int revision() const { return m_revision; }
    // The updates since `revision` as one change; none when that is further back than this
    // remembers (then every segment counts as changed).
    std::optional<Change> changeSince(int revision) const;
    // The place of the segment with `id`.
    std::optional<qsizetype> indexOf(const QUuid &id) const;
    // Whether the markup holds an expression tag.
    bool hasExpressionTags() const { return m_tags > 0; }
    // How many updates cut the whole markup.
    int wholeCuts() const { return m_wholeCuts; }
    // The tally of `count`: made at the first call, then brought up to date by every update for
    // the segments it cut alone.
    const Tally &tally(Count count) const;

    // `values`, one for each segment before a change, made to follow it: the values of the
    // segments it added come from `make(index)`.
    template <class T, class Make>
    static void follow(std::vector<T> &values, const Change &change, Make make)
    {
        values.erase(values.begin() + change.first, values.begin() + change.first + change.removed);
        values.insert(values.begin() + change.first, size_t(change.added), T{});
        for (qsizetype i = 0; i < change.added; ++i)
            values[size_t(change.first + i)] = make(change.first + i);
    }

private:
    struct CountedTally {
        Count count;
        Tally tally;
    };

    void cutWhole();
    // The whole markup cut in pieces side by side, the same as one cut; false, and nothing
    // kept, when the markup is short or a piece might decode otherwise on its own.
    bool cutInPieces();
    bool cutAround(const QString &previous, qsizetype prefix, qsizetype suffix);
    // The tallies without the segments about to go, and with those that came.
    void untally(qsizetype first, qsizetype removed);
    void retally(qsizetype first, qsizetype added);
    void recordChange();

    bool m_valid = false;
    QString m_markup;
    std::optional<QUuid> m_scriptID;
    std::vector<Segment> m_segments;
    std::vector<BlockSpan> m_blocks;
    qsizetype m_tags = 0;
    Change m_change;
    int m_wholeCuts = 0;
    int m_revision = 0;
    // The last few changes, the newest last; the one before `m_revision - k` is at the back
    // minus k.
    std::vector<Change> m_log;
    mutable std::vector<CountedTally> m_tallies;
    // Segment ids to places, made when asked after the ids changed.
    mutable QHash<QUuid, qsizetype> m_indexByID;
    mutable bool m_indexValid = false;
};

} // namespace quenla::ScriptSegmenter
