#include "ui/script/ScriptSegmentLocations.h"

#include "foundation/Text.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptTextWalk.h"

#include <QTextCharFormat>
#include <QTextDocument>

#include <climits>

namespace quenla::ScriptRichText {

namespace {

// The text's segments in order, as the segmenter cuts its markup: `onSegment(index, speaker,
// text, start, length)` gets each one that is not blank, its text not yet trimmed, and returns
// false to stop.
template <typename OnSegment>
void forEachSegment(const QTextDocument &document, OnSegment onSegment)
{
    int index = 0;
    bool going = true;
    std::optional<QUuid> speaker;
    std::optional<int> blockStart;
    int blockLength = 0;
    QString blockText;
    const auto close = [&] {
        if (going && blockStart && !isBlank(blockText))
            going = onSegment(index++, speaker, QStringView(blockText), *blockStart, blockLength);
        blockStart.reset();
        blockLength = 0;
        blockText.resize(0);
    };
    // A walk cannot stop early, but once the caller has what it wanted nothing more is kept.
    ScriptTextWalk::document(
        document, 0, INT_MAX,
        [&](QStringView text, int position) {
            if (!going)
                return;
            if (!blockStart)
                blockStart = position;
            blockText += text;
            blockLength += int(text.size());
        },
        [&](const QTextCharFormat &format, int position) {
            if (!going)
                return;
            switch (format.objectType()) {
            case ScriptChipFormats::speakerPillObject:
                close();
                speaker = ScriptChipFormats::pillSpeakerID(format);
                return;
            case ScriptChipFormats::expressionTagObject:
                blockText +=
                    u'[' + format.stringProperty(ScriptChipFormats::tagNameProperty) + u']';
                break;
            case ScriptChipFormats::pronunciationHintObject:
                blockText += format.stringProperty(ScriptChipFormats::displayProperty);
                break;
            }
            if (!blockStart)
                blockStart = position;
            ++blockLength;
        });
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
            if (position < start)
                return false;
            if (position >= start + length)
                return true;
            found = ScriptSegmenter::stableSegmentID(scriptID, index);
            return false;
        });
    return found;
}

} // namespace quenla::ScriptRichText
