#include "ui/script/ScriptTextWalk.h"

#include "ui/script/ScriptChipFormats.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace quenla::ScriptTextWalk {

// The characters of one block from `from` up to `to` in order: text pieces and chips, with
// their document positions; the block starts at `blockStart`. Chips of equal formats share
// one fragment, so a fragment is split at every U+FFFC.
void block(const QTextBlock &block, int blockStart, int from, int to, const OnText &onText,
           const OnChip &onChip)
{
    // Positions run on from the block's start (its fragments lie end to end), so no fragment's
    // position is looked up.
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
        const QStringView text = QStringView(fragmentText).mid(start - fragmentStart, end - start);
        const QTextCharFormat format = fragment.charFormat();
        if (!ScriptChipFormats::isChip(format)) {
            onText(text, start);
            continue;
        }
        qsizetype pieceStart = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != QChar::ObjectReplacementCharacter)
                continue;
            if (i > pieceStart)
                onText(text.mid(pieceStart, i - pieceStart), start + int(pieceStart));
            if (i < text.size())
                onChip(format, start + int(i));
            pieceStart = i + 1;
        }
    }
}

// Every character of the range in order; blocks join with "\n".
void document(const QTextDocument &document, int from, int to, const OnText &onText,
              const OnChip &onChip)
{
    // A block's length holds its separator, so positions run on from the first block of the
    // range, found without walking the blocks before it.
    QTextBlock first = document.findBlock(std::max(0, from));
    if (!first.isValid())
        first = document.begin();
    int nextBlockStart = first.position();
    for (QTextBlock each = first; each.isValid(); each = each.next()) {
        const int blockStart = nextBlockStart;
        nextBlockStart += each.length();
        // The separator before a block belongs to a range that ends where the block starts.
        if (each != document.begin()) {
            const int separator = blockStart - 1;
            if (separator >= to)
                break;
            if (separator >= from)
                onText(QStringView(u"\n"), separator);
        }
        if (blockStart >= to)
            break;
        if (blockStart + each.length() > from)
            ScriptTextWalk::block(each, blockStart, from, to, onText, onChip);
    }
}

ChangeWatch::ChangeWatch(const QTextDocument &document, OnChange onChange)
{
    // A document without a layout reports no change.
    document.documentLayout();
    m_connection =
        QObject::connect(&document, &QTextDocument::contentsChange, &document, std::move(onChange));
}

ChangeWatch::~ChangeWatch()
{
    QObject::disconnect(m_connection);
}

} // namespace quenla::ScriptTextWalk
