#pragma once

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

} // namespace quenla::ScriptTextWalk
