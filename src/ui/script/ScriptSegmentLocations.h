#pragma once

#include "ui/script/ScriptTextWalk.h"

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

// The same segments of one document kept from change to change: the text between two pills is
// read again only when a change touched it, so a typed key reads its own segment, not the text
// before it. The document must outlive the map.
class SegmentMap {
public:
    explicit SegmentMap(const QTextDocument &document);
    ~SegmentMap();
    SegmentMap(const SegmentMap &) = delete;
    SegmentMap &operator=(const SegmentMap &) = delete;

    std::vector<SegmentLocation> locations(const std::optional<QUuid> &scriptID);
    std::optional<QUuid> segmentAt(const std::optional<QUuid> &scriptID, int position);
    // Everything read again on the next call, as after the whole text was replaced.
    void invalidate();

private:
    struct Pill {
        int position = 0;
        std::optional<QUuid> speakerID;
    };

    // The text after one pill (or from the start) up to the next pill (or the end).
    struct Range {
        std::optional<QUuid> speakerID;
        // Blank text is no segment.
        bool blank = true;
        QString text;
        int start = 0;
        int length = 0;
    };

    void contentsChanged(int position, int removed, int added);
    void readAll();
    std::vector<Pill> pillsIn(int from, int to) const;
    Range read(size_t range) const;

    const QTextDocument &m_document;
    bool m_valid = false;
    // The characters the document had when last read, its final separator left out.
    int m_length = 0;
    // The pills in order; range k follows pill k - 1.
    std::vector<Pill> m_pills;
    std::vector<Range> m_ranges;
    // Last, so that it goes first and no change reaches a map half gone.
    ScriptTextWalk::ChangeWatch m_watch;
};

} // namespace quenla::ScriptRichText
