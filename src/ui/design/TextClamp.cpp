#include "ui/design/TextClamp.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace quenla::QuenlaDesign {

namespace {

// The first `wanted` lines of `text`, or all of them when it has fewer.
TextLines prefixLines(const QString &text, const QFont &font, int width, int wanted)
{
    // Once a prefix holds a line, the lines above it are those of the whole text (a word that
    // did not fit cut short would not fit whole either), and so is where that line begins. The
    // first prefix is about what the lines wanted hold of average characters, reaching half a
    // line into the last of them; narrower characters, marks or line breaks that leave it short
    // double it.
    const QFontMetrics metrics(font);
    const qsizetype perLine = width / std::max(1, metrics.averageCharWidth()) + 1;
    qsizetype length = std::min<qsizetype>(text.size(), (wanted - 1) * perLine + perLine / 2 + 16);
    TextLines found;
    for (;;) {
        if (length < text.size() && text.at(length - 1).isHighSurrogate())
            ++length;
        QTextLayout layout(text.left(length), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        found.lines.clear();
        while (found.lines.size() < size_t(wanted)) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            found.lines.push_back({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        if (length >= text.size() || found.lines.size() == size_t(wanted)) {
            found.laidOut = length;
            return found;
        }
        length = std::min(text.size(), length * 2);
    }
}

} // namespace

TextLines firstLines(const QString &text, const QFont &font, int width, int shown)
{
    // One line more than is shown: when it begins, the shown ones are whole and text follows
    // them; without it they end the text.
    TextLines found = prefixLines(text, font, width, shown + 1);
    found.more = found.lines.size() > size_t(shown);
    if (found.more)
        found.lines.pop_back();
    if (found.lines.empty())
        found.lines.push_back({});
    return found;
}

QStringList shownLines(const QString &text, const TextLines &found, const QFont &font, int width)
{
    QStringList lines;
    for (size_t i = 0; i + 1 < found.lines.size(); ++i)
        lines << text.mid(found.lines[i].start, found.lines[i].length).trimmed();
    const TextLines::Line &last = found.lines.back();
    if (!found.more) {
        lines << text.mid(last.start, last.length).trimmed();
        return lines;
    }
    // The last line shown ends in an ellipsis: it is elided from a piece of the text that runs
    // well past the width, never from the whole rest of a long text.
    const QFontMetrics metrics(font);
    const qsizetype perLine = width / std::max(1, metrics.averageCharWidth()) + 1;
    qsizetype pieceLength = last.length + 2 * perLine + 16;
    if (last.start + pieceLength < text.size() &&
        text.at(last.start + pieceLength - 1).isHighSurrogate())
        ++pieceLength;
    QString piece = text.mid(last.start, pieceLength);
    piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
    piece.replace(QChar::LineSeparator, QLatin1Char(' '));
    QString shown = metrics.elidedText(piece, Qt::ElideRight, width);
    // A piece that fits whole (marks without width, or the last line before a line break) still
    // says that text follows it.
    if (shown == piece)
        shown = metrics.elidedText(piece + QChar(0x2026), Qt::ElideRight, width);
    lines << shown;
    return lines;
}

QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (text.isEmpty() || width <= 0 || maxLines < 1)
        return {};
    QString broken = text;
    broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shownLines(broken, firstLines(broken, font, width, maxLines), font, width);
}

} // namespace quenla::QuenlaDesign
