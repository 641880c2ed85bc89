#include "projects/ScriptSegmenter.h"

#include "foundation/Text.h"
#include "foundation/Uuid.h"

#include <QCryptographicHash>

namespace quenla::ScriptSegmenter {

namespace {
// The first 16 bytes of the SHA-256 of the name, with the version 5 and RFC 4122 variant bits set.
// No namespace is prepended, so this is not a name-based UUID of the RFC: the ids must match those
// already linked to clips in saved projects.
QUuid stableUUID(const QString &name)
{
    QByteArray bytes = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).left(16);
    bytes[6] = static_cast<char>(0x50 | (static_cast<unsigned char>(bytes[6]) & 0x0F));
    bytes[8] = static_cast<char>(0x80 | (static_cast<unsigned char>(bytes[8]) & 0x3F));
    return QUuid::fromRfc4122(bytes);
}
} // namespace

QUuid stableSegmentID(const std::optional<QUuid> &scriptID, qsizetype ordinal)
{
    const QString script = scriptID ? uuidText(*scriptID) : QStringLiteral("document");
    return stableUUID(script + QStringLiteral(":segment:") + QString::number(ordinal));
}

std::vector<Segment> segment(const ScriptDocument &document, const std::optional<QUuid> &scriptID)
{
    std::vector<Segment> segments;
    QString display;
    QString spoken;
    std::optional<QUuid> speaker;

    auto closeBlock = [&] {
        QString text = trimmedWhitespaceAndNewlines(display);
        if (!text.isEmpty()) {
            segments.push_back({stableSegmentID(scriptID, static_cast<qsizetype>(segments.size())),
                                speaker, std::move(text), trimmedWhitespaceAndNewlines(spoken)});
        }
        display.clear();
        spoken.clear();
    };

    for (const ScriptDocument::Run &run : document.runs) {
        if (const auto *text = run.asText()) {
            display += text->text;
            spoken += text->text;
        } else if (const auto *tag = run.asExpressionTag()) {
            const QString written = u'[' + tag->name + u']';
            display += written;
            spoken += written;
        } else if (const auto *hint = run.asPronunciationHint()) {
            display += hint->display;
            spoken += hint->phonetic;
        } else if (const auto *pill = run.asSpeakerPill()) {
            closeBlock();
            speaker = pill->speakerID;
        }
    }
    closeBlock();
    return segments;
}

} // namespace quenla::ScriptSegmenter
