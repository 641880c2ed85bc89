#pragma once

#include "projects/ScriptDocument.h"
#include "ui/script/ScriptSegmentLocations.h"
#include "workspace/script/ScriptChipRules.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <optional>
#include <vector>

class QTextCursor;
class QTextDocument;

// The one place where a script body changes form between its decoded markup and the script
// text view's rich text: every pill, tag and hint is one chip character (ScriptChipFormats).
namespace quenla::ScriptRichText {

using LayoutMode = ScriptChipRules::LayoutMode;

// The document's content replaced by `script`, without an undo step. Returns what the new text
// reads back as (`encode(read(target))`), found while it is written, or nothing in the rare
// case where the document's own reading of the text may differ from it. A `stop` that turns true
// ends the build early (a build on a worker thread whose text is no longer wanted), leaving the
// document part-made and returning nothing.
std::optional<QString> build(QTextDocument &target, const ScriptDocument &script, LayoutMode layout,
                             const std::atomic<bool> *stop = nullptr);
// `script` at the cursor, which ends after it. In prose a pill after 81 or more characters of
// text (tags and hints do not count) starts a new block, one after fewer follows a space; in
// dialogue every pill but the first starts a new block; every pill is followed by a space.
void insert(QTextCursor &cursor, const ScriptDocument &script, LayoutMode layout);

// The rich text read back: blocks join with "\n", the separators and the space after each pill
// go again, and a U+FFFC that is no chip stays in the text.
ScriptDocument read(const QTextDocument &document);
// The characters from `from` up to `to` alone.
ScriptDocument read(const QTextDocument &document, int from, int to);

// Where reading leaves off between two characters: whether spaces are still dropped after a
// pill, and the spaces and line breaks not yet written, which go if a pill follows.
struct ReadState {
    bool afterPill = false;
    QString pending;

    bool operator==(const ReadState &) const = default;
};

// The markup of a document's whole text, `encode(read(document))`, kept per block: a change
// reads again only the blocks it touched, and those after them whose reading it changes (a
// pill drops the line breaks and spaces before it, even from the blocks before its own).
// The document must outlive the reader.
class MarkupReader {
public:
    explicit MarkupReader(const QTextDocument &document);
    ~MarkupReader();
    MarkupReader(const MarkupReader &) = delete;
    MarkupReader &operator=(const MarkupReader &) = delete;

    const QString &markup();
    // Every block read again on the next call, as after the whole text was replaced.
    void invalidate();

private:
    struct Block {
        int length = 0;
        bool stale = true;
        ReadState before;
        ReadState after;
        QString markup;
    };

    void contentsChanged(int position, int removed, int added);

    const QTextDocument &m_document;
    std::vector<Block> m_blocks;
    QString m_markup;
    bool m_valid = false;
    // Last, so that it goes first and no change reaches a reader half gone.
    ScriptTextWalk::ChangeWatch m_watch;
};

} // namespace quenla::ScriptRichText
