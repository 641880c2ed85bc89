#pragma once

#include <QMetaObject>
#include <QStringView>

#include <functional>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;

// The characters of a script text view's document in order, as text pieces and chips with their
// document positions: a chip is one U+FFFC of a chip's format (ScriptChipFormats).
namespace quenla::ScriptTextWalk {

using OnText = std::function<void(QStringView text, int position)>;
using OnChip = std::function<void(const QTextCharFormat &format, int position)>;

// The characters of one block from `from` up to `to`; the block starts at `blockStart`.
void block(const QTextBlock &block, int blockStart, int from, int to, const OnText &onText,
           const OnChip &onChip);
// Every character of the range; blocks join with "\n".
void document(const QTextDocument &document, int from, int to, const OnText &onText,
              const OnChip &onChip);

// Hears each change of a document's characters while it lives, as `onChange(position, removed,
// added)`. The document must outlive it.
class ChangeWatch {
public:
    using OnChange = std::function<void(int position, int removed, int added)>;

    ChangeWatch(const QTextDocument &document, OnChange onChange);
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

private:
    QMetaObject::Connection m_connection;
};

} // namespace quenla::ScriptTextWalk
