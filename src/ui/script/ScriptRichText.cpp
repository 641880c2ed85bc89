#include "ui/script/ScriptRichText.h"

#include "foundation/Text.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <climits>

namespace quenla::ScriptRichText {

namespace {

using namespace ScriptChipFormats;

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

// Text with its own line breaks as blocks of the body's format, so that a break inside a text
// run never takes the spacing of a dialogue separator.
void insertText(QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    const QString normalized = ScriptChipRules::normalizedLineEndings(text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = normalized.indexOf(u'\n', start);
        const QString piece = normalized.mid(start, end < 0 ? -1 : end - start);
        if (!piece.isEmpty())
            cursor.insertText(piece, format);
        if (end < 0)
            break;
        cursor.insertBlock(baseBlockFormat(), format);
        start = end + 1;
    }
}

void insertChip(QTextCursor &cursor, const QTextCharFormat &format)
{
    cursor.insertText(QString(kObject), format);
}

// Algorithm of the reader: the buffer collects text until a chip ends it.
class Reader {
public:
    void text(QStringView text)
    {
        if (m_buffer.isEmpty() && !m_document.runs.empty() &&
            m_document.runs.back().asSpeakerPill()) {
            while (text.startsWith(u' '))
                text = text.mid(1);
        }
        m_buffer += text;
    }
    void chip(const QTextFormat &format)
    {
        switch (format.objectType()) {
        case speakerPillObject:
            // A pill without a readable id stands for no speaker and reads as nothing.
            if (const std::optional<QUuid> id = pillSpeakerID(format)) {
                flush(true);
                m_document.runs.push_back(ScriptDocument::Run::speakerPill(*id));
            }
            break;
        case expressionTagObject:
            flush(false);
            m_document.runs.push_back(
                ScriptDocument::Run::expressionTag(format.stringProperty(tagNameProperty)));
            break;
        case pronunciationHintObject:
            flush(false);
            m_document.runs.push_back(ScriptDocument::Run::pronunciationHint(
                format.stringProperty(displayProperty), format.stringProperty(phoneticProperty)));
            break;
        default:
            text(QString(kObject));
        }
    }
    ScriptDocument finish()
    {
        flush(false);
        return std::move(m_document);
    }

private:
    void flush(bool beforePill)
    {
        if (m_buffer.isEmpty())
            return;
        if (beforePill) {
            qsizetype end = m_buffer.size();
            while (end > 0 && (m_buffer[end - 1] == u' ' || m_buffer[end - 1] == u'\n'))
                --end;
            m_buffer.truncate(end);
        }
        if (!m_buffer.isEmpty())
            m_document.runs.push_back(ScriptDocument::Run::text(m_buffer));
        m_buffer.clear();
    }

    ScriptDocument m_document;
    QString m_buffer;
};

// Every character of the range in order: text pieces and chips, with their document positions.
// Chips of equal formats share one fragment, so a fragment is split at every U+FFFC.
template <typename OnText, typename OnChip>
void walk(const QTextDocument &document, int from, int to, OnText onText, OnChip onChip)
{
    // Positions run on from the document's start (a block's length holds its separator, and its
    // fragments lie end to end), so no fragment's or block's position is looked up.
    int nextBlockStart = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int blockStart = nextBlockStart;
        nextBlockStart += block.length();
        if (blockStart >= to)
            break;
        if (block != document.begin()) {
            const int separator = blockStart - 1;
            if (separator >= from && separator < to)
                onText(QStringView(u"\n"), separator);
        }
        if (blockStart + block.length() <= from)
            continue;
        int nextFragmentStart = blockStart;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fragmentStart = nextFragmentStart;
            nextFragmentStart += fragment.length();
            const int start = std::max(fragmentStart, from);
            const int end = std::min(fragmentStart + fragment.length(), to);
            if (start >= end)
                continue;
            const QString fragmentText = fragment.text();
            const QStringView text =
                QStringView(fragmentText).mid(start - fragmentStart, end - start);
            const QTextCharFormat format = fragment.charFormat();
            if (!isChip(format)) {
                onText(text, start);
                continue;
            }
            qsizetype pieceStart = 0;
            for (qsizetype i = 0; i <= text.size(); ++i) {
                if (i < text.size() && text[i] != kObject)
                    continue;
                if (i > pieceStart)
                    onText(text.mid(pieceStart, i - pieceStart), start + int(pieceStart));
                if (i < text.size())
                    onChip(format, start + int(i));
                pieceStart = i + 1;
            }
        }
    }
}

} // namespace

void build(QTextDocument &target, const ScriptDocument &script, LayoutMode layout)
{
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    cursor.setBlockFormat(baseBlockFormat());
    cursor.setBlockCharFormat(baseCharFormat());
    insert(cursor, script, layout);
    cursor.endEditBlock();
    target.setUndoRedoEnabled(undo);
}

void insert(QTextCursor &cursor, const ScriptDocument &script, LayoutMode layout)
{
    bool firstPill = true;
    qsizetype charactersSincePill = 0;
    const QTextCharFormat base = baseCharFormat();
    for (const ScriptDocument::Run &run : script.runs) {
        if (const auto *text = run.asText()) {
            insertText(cursor, text->text, base);
            charactersSincePill += graphemeCount(text->text);
        } else if (const auto *tag = run.asExpressionTag()) {
            insertChip(cursor, expressionTagFormat(tag->name));
        } else if (const auto *hint = run.asPronunciationHint()) {
            insertChip(cursor, pronunciationHintFormat(hint->display, hint->phonetic));
        } else if (const auto *pill = run.asSpeakerPill()) {
            if (!firstPill) {
                if (layout == LayoutMode::dialogue || charactersSincePill >= 81)
                    cursor.insertBlock(separatorBlockFormat(), base);
                else if (charactersSincePill >= 1)
                    cursor.insertText(QStringLiteral(" "), base);
            }
            insertChip(cursor, speakerPillFormat(pill->speakerID));
            cursor.insertText(QStringLiteral(" "), base);
            firstPill = false;
            charactersSincePill = 0;
        }
    }
}

ScriptDocument read(const QTextDocument &document)
{
    return read(document, 0, INT_MAX);
}

ScriptDocument read(const QTextDocument &document, int from, int to)
{
    Reader reader;
    walk(
        document, from, to, [&](QStringView text, int) { reader.text(text); },
        [&](const QTextCharFormat &format, int) { reader.chip(format); });
    return reader.finish();
}

std::vector<SegmentLocation> segmentLocations(const QTextDocument &document,
                                              const std::optional<QUuid> &scriptID)
{
    std::vector<SegmentLocation> locations;
    std::optional<QUuid> speaker;
    std::optional<int> blockStart;
    int blockLength = 0;
    QString blockText;
    const auto close = [&] {
        const QString trimmed = trimmedWhitespaceAndNewlines(blockText);
        if (!trimmed.isEmpty() && blockStart) {
            locations.push_back(
                {ScriptSegmenter::stableSegmentID(scriptID, qsizetype(locations.size())), speaker,
                 trimmed, *blockStart, blockLength});
        }
        blockStart.reset();
        blockLength = 0;
        blockText.clear();
    };
    walk(
        document, 0, INT_MAX,
        [&](QStringView text, int position) {
            if (!blockStart)
                blockStart = position;
            blockText += text;
            blockLength += int(text.size());
        },
        [&](const QTextCharFormat &format, int position) {
            switch (format.objectType()) {
            case speakerPillObject:
                close();
                speaker = pillSpeakerID(format);
                return;
            case expressionTagObject:
                blockText += u'[' + format.stringProperty(tagNameProperty) + u']';
                break;
            case pronunciationHintObject:
                blockText += format.stringProperty(displayProperty);
                break;
            }
            if (!blockStart)
                blockStart = position;
            ++blockLength;
        });
    close();
    return locations;
}

} // namespace quenla::ScriptRichText
