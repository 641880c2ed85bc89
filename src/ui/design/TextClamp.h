#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QFont;

namespace quenla::QuenlaDesign {

// Where the first lines of a text begin and how long they are, wrapped at one width and font,
// found by laying out only a prefix of the text: a card or row measures every text it shows,
// and a text can run to megabytes.
struct TextLines {
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    // At least one line, empty for an empty text.
    std::vector<Line> lines;
    // Text follows the last line on a line of its own.
    bool more = false;
    // How many characters of the text were laid out to find them.
    qsizetype laidOut = 0;
};

// The first `shown` lines of `text` (fewer when it has fewer), where the whole text would put
// them; only the last may be cut short by the prefix. Only Unicode line separators break lines.
TextLines firstLines(const QString &text, const QFont &font, int width, int shown);

// The lines `found` of `text` as drawn: trimmed, the last ending in an ellipsis when `found.more`.
QStringList shownLines(const QString &text, const TextLines &found, const QFont &font, int width);

// `text` wrapped at `width` in `font` over at most `maxLines` lines, the last one elided when
// text follows it; the text's line breaks break lines. Nothing for an empty text, a width of
// zero or no lines.
QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace quenla::QuenlaDesign
