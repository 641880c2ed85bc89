#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class QTextDocument;

// Where the script's segments lie in a script text view's document, with the ids the segmenter
// gives the script's segments and clips.
namespace quenla::ScriptRichText {

// One script segment as the text view holds it.
struct SegmentLocation {
    QUuid id;
    std::optional<QUuid> speakerID;
    // Tags as "[name]", hints as their display text; trimmed.
    QString text;
    // From the character after the segment's pill (or the start) up to its next pill (or the end).
    int start = 0;
    int length = 0;

    bool operator==(const SegmentLocation &) const = default;
};

// The segments of the text with the ids the segmenter gives the script's segments and clips.
std::vector<SegmentLocation> segmentLocations(const QTextDocument &document,
                                              const std::optional<QUuid> &scriptID);
// The id of the segment whose location holds `position`, if one does.
std::optional<QUuid> segmentAt(const QTextDocument &document, const std::optional<QUuid> &scriptID,
                               int position);

} // namespace quenla::ScriptRichText
