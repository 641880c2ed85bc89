#pragma once

#include "projects/ScriptDocument.h"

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

} // namespace quenla::ScriptSegmenter
