#include "projects/ScriptSegmenter.h"

#include "foundation/Text.h"
#include "foundation/Uuid.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quenla::ScriptSegmenter {

namespace {

// "<UPPER-CASE UUID>:segment:" or "document:segment:", the fixed part of every segment's name.
QByteArray namePrefix(const std::optional<QUuid> &scriptID)
{
    QByteArray prefix = scriptID ? uuidText(*scriptID).toLatin1() : QByteArrayLiteral("document");
    prefix += ":segment:";
    return prefix;
}

// The first 16 bytes of the SHA-256 of the name, with the version 5 and RFC 4122 variant bits set.
// No namespace is prepended, so this is not a name-based UUID of the RFC: the ids must match those
// already linked to clips in saved projects.
QUuid stableUUID(QByteArrayView name)
{
    QByteArray bytes = QCryptographicHash::hash(name, QCryptographicHash::Sha256);
    bytes.truncate(16);
    bytes[6] = static_cast<char>(0x50 | (static_cast<unsigned char>(bytes[6]) & 0x0F));
    bytes[8] = static_cast<char>(0x80 | (static_cast<unsigned char>(bytes[8]) & 0x3F));
    return QUuid::fromRfc4122(bytes);
}

QUuid segmentID(const QByteArray &prefix, qsizetype ordinal)
{
    char name[96];
    const auto length = std::min<qsizetype>(prefix.size(), 64);
    std::memcpy(name, prefix.constData(), static_cast<size_t>(length));
    const auto end = std::to_chars(name + length, name + sizeof name, ordinal).ptr;
    return stableUUID(QByteArrayView(name, end - name));
}

} // namespace

QUuid stableSegmentID(const std::optional<QUuid> &scriptID, qsizetype ordinal)
{
    return segmentID(namePrefix(scriptID), ordinal);
}

std::vector<Segment> segment(const ScriptDocument &document, const std::optional<QUuid> &scriptID)
{
    const QByteArray prefix = namePrefix(scriptID);
    std::vector<Segment> segments;
    segments.reserve(1 +
                     std::count_if(document.runs.begin(), document.runs.end(),
                                   [](const auto &run) { return run.asSpeakerPill() != nullptr; }));
    // The buffers keep their capacity from block to block.
    QString display;
    display.reserve(256);
    // Until the block's first hint the spoken text equals the display text and is not built.
    QString spoken;
    spoken.reserve(256);
    bool hasHint = false;
    std::optional<QUuid> speaker;

    auto closeBlock = [&] {
        QString text = trimmedWhitespaceAndNewlines(display);
        if (!text.isEmpty()) {
            QString spokenText = hasHint ? trimmedWhitespaceAndNewlines(spoken) : text;
            segments.push_back({segmentID(prefix, static_cast<qsizetype>(segments.size())), speaker,
                                std::move(text), std::move(spokenText)});
        }
        display.resize(0);
        spoken.resize(0);
        hasHint = false;
    };

    for (const ScriptDocument::Run &run : document.runs) {
        if (const auto *text = run.asText()) {
            display += text->text;
            if (hasHint)
                spoken += text->text;
        } else if (const auto *tag = run.asExpressionTag()) {
            for (QString *buffer : {&display, &spoken}) {
                if (buffer == &spoken && !hasHint)
                    continue;
                *buffer += u'[';
                *buffer += tag->name;
                *buffer += u']';
            }
        } else if (const auto *hint = run.asPronunciationHint()) {
            if (!hasHint)
                spoken = display;
            display += hint->display;
            spoken += hint->phonetic;
            hasHint = true;
        } else if (const auto *pill = run.asSpeakerPill()) {
            closeBlock();
            speaker = pill->speakerID;
        }
    }
    closeBlock();
    return segments;
}

} // namespace quenla::ScriptSegmenter
