#include "projects/ScriptSegmenter.h"

#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "projects/ScriptMarkupCodec.h"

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

namespace {

// The blocks of a script as its runs come in; each pill closes the block before it.
class Blocks final : public ScriptMarkupCodec::RunVisitor {
public:
    Blocks(const std::optional<QUuid> &scriptID, size_t pills)
        : m_prefix(namePrefix(scriptID))
    {
        m_segments.reserve(pills + 1);
        // The buffers keep their capacity from block to block.
        m_display.reserve(256);
        m_spoken.reserve(256);
    }

    void text(QStringView text) override
    {
        m_display += text;
        if (m_hasHint)
            m_spoken += text;
    }

    void expressionTag(QStringView name) override
    {
        for (QString *buffer : {&m_display, &m_spoken}) {
            if (buffer == &m_spoken && !m_hasHint)
                continue;
            *buffer += u'[';
            *buffer += name;
            *buffer += u']';
        }
    }

    void pronunciationHint(QStringView display, QStringView phonetic) override
    {
        if (!m_hasHint)
            m_spoken = m_display;
        m_display += display;
        m_spoken += phonetic;
        m_hasHint = true;
    }

    void speakerPill(const QUuid &speakerID) override
    {
        closeBlock();
        m_speaker = speakerID;
    }

    std::vector<Segment> finish()
    {
        closeBlock();
        return std::move(m_segments);
    }

private:
    void closeBlock()
    {
        QString text = trimmedWhitespaceAndNewlines(m_display);
        if (!text.isEmpty()) {
            QString spokenText = m_hasHint ? trimmedWhitespaceAndNewlines(m_spoken) : text;
            m_segments.push_back({segmentID(m_prefix, static_cast<qsizetype>(m_segments.size())),
                                  m_speaker, std::move(text), std::move(spokenText)});
        }
        m_display.resize(0);
        m_spoken.resize(0);
        m_hasHint = false;
    }

    QByteArray m_prefix;
    std::vector<Segment> m_segments;
    QString m_display;
    // Until the block's first hint the spoken text equals the display text and is not built.
    QString m_spoken;
    bool m_hasHint = false;
    std::optional<QUuid> m_speaker;
};

} // namespace

std::vector<Segment> segment(const ScriptDocument &document, const std::optional<QUuid> &scriptID)
{
    Blocks blocks(scriptID, size_t(std::count_if(
                                document.runs.begin(), document.runs.end(),
                                [](const auto &run) { return run.asSpeakerPill() != nullptr; })));
    for (const ScriptDocument::Run &run : document.runs) {
        if (const auto *text = run.asText())
            blocks.text(text->text);
        else if (const auto *tag = run.asExpressionTag())
            blocks.expressionTag(tag->name);
        else if (const auto *hint = run.asPronunciationHint())
            blocks.pronunciationHint(hint->display, hint->phonetic);
        else if (const auto *pill = run.asSpeakerPill())
            blocks.speakerPill(pill->speakerID);
    }
    return blocks.finish();
}

std::vector<Segment> segmentMarkup(const QString &markup, const std::optional<QUuid> &scriptID)
{
    Blocks blocks(scriptID, size_t(QStringView(markup).count(u"<<speaker:")));
    ScriptMarkupCodec::visitRuns(markup, blocks);
    return blocks.finish();
}

} // namespace quenla::ScriptSegmenter
