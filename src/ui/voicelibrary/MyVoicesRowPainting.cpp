/*
 * Draws the parts of a voice list row straight onto the painter it is given and keeps no state
 * between calls. The small helpers choose fonts and colours and paint a symbol, a capsule badge or
 * one elided text line. The badge and text helpers return the width they used, so the two row
 * painters can lay pieces out from left to right by adding to an x position. Pens, brushes and
 * fonts are left set on the painter, so each piece sets what it needs before it draws.
 */
#include "ui/voicelibrary/MyVoicesRowPainting.h"

#include "ui/design/QuenlaIcons.h"
#include "ui/voicelibrary/MyVoicesRowDelegate.h"

#include <QPainter>
#include <QPainterPath>

namespace quenla::MyVoicesRowPainting {

using Item = MyVoicesListModel::Item;
using QuenlaDesign::Foreground;

QFont font(qreal size, QFont::Weight weight)
{
    return QuenlaDesign::systemFont(size, weight);
}
QFont nameFont()
{
    return font(13, QFont::DemiBold);
}
QFont captionFont()
{
    return font(11);
}
QFont caption2Font()
{
    return font(10);
}
QFont controlFont()
{
    return font(11, QFont::DemiBold);
}

QColor orange()
{
    return QColor(0xF9, 0x73, 0x16);
}

QColor level(Foreground foreground, const QPalette &palette)
{
    return QuenlaDesign::foreground(foreground, palette);
}

const Item *itemAt(const QModelIndex &index)
{
    // The result is a null pointer when the index is invalid or its data holds no item pointer, so
    // callers have to check it before use.
    return index.data(MyVoicesListModel::itemRole).value<const Item *>();
}

void drawSymbol(QPainter *painter, const QString &symbol, const QColor &color, int size,
                const QPointF &center)
{
    // The size is in logical pixels; the device's pixel ratio goes along so that the icon can be
    // rendered for the screen it lands on. The top left is the centre less half the size: a 13 px
    // symbol centred on x 20 starts at 13.5.
    const QPixmap pixmap =
        QuenlaIcons::pixmap(symbol, color, size, painter->device()->devicePixelRatioF());
    painter->drawPixmap(QPointF(center.x() - size / 2.0, center.y() - size / 2.0), pixmap);
}

int drawBadge(QPainter *painter, const QString &text, const QFont &badgeFont, int x, int centerY,
              const QColor &fill, const QColor &color)
{
    const QFontMetrics metrics(badgeFont);
    // The text gets 5 px on each side and 1 px above and below. With a font height of 13 the box
    // is 15 high and starts 7 above centerY, so it reaches as far below it.
    const QRect box(x, centerY - (metrics.height() + 2) / 2, metrics.horizontalAdvance(text) + 10,
                    metrics.height() + 2);
    QPainterPath shape;
    // A radius of half the height rounds the ends into full semicircles.
    shape.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter->fillPath(shape, fill);
    painter->setFont(badgeFont);
    painter->setPen(color);
    painter->drawText(box, Qt::AlignCenter, text);
    return box.width();
}

int drawTextLine(QPainter *painter, const QString &text, const QFont &lineFont, const QColor &color,
                 const QPoint &origin, int maxRight)
{
    const QFontMetrics metrics(lineFont);
    // A start beyond maxRight would give a negative width, so it is held at 0.
    const int width = std::max(0, maxRight - origin.x());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    painter->setFont(lineFont);
    painter->setPen(color);
    painter->drawText(QRect(origin.x(), origin.y(), width, metrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // Measures the elided text, not the space offered, so the next piece can follow right behind
    // the last visible letter.
    return metrics.horizontalAdvance(shown);
}

void paintSectionHeader(QPainter *painter, const QRect &rowRect, const Item &item,
                        const QPalette &palette)
{
    const QColor accent = palette.color(QPalette::Highlight);
    const bool designed = item.section == MyVoicesListModel::Section::designed;
    // The first header sits 6 px closer to the top of its row than later ones.
    const int top = rowRect.top() + (item.firstHeader ? 16 : 22);
    const QRect line(rowRect.left() + MyVoicesRowDelegate::kSideMargin, top,
                     rowRect.width() - 2 * MyVoicesRowDelegate::kSideMargin, 20);
    drawSymbol(painter, designed ? QStringLiteral("wand.and.sparkles") : QStringLiteral("waveform"),
               designed ? accent : level(Foreground::secondary, palette), 13,
               QPointF(line.left() + 9, line.center().y() + 0.5));
    // The symbol is centred 9 px in, the middle of an 18 px slot; 8 px of gap follow.
    int x = line.left() + 18 + 8;
    const QString title =
        designed ? QStringLiteral("Designed voices") : QStringLiteral("Cloned voices");
    painter->setFont(font(14, QFont::DemiBold));
    painter->setPen(level(Foreground::primary, palette));
    // The width of 1000 is only room enough not to clip the title; where the next piece starts
    // comes from the measured text.
    painter->drawText(QRect(x, line.top(), 1000, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      title);
    x += QFontMetrics(font(14, QFont::DemiBold)).horizontalAdvance(title) + 6;
    x += drawBadge(painter, QString::number(item.count), font(10, QFont::DemiBold), x,
                   line.center().y() + 1,
                   QuenlaDesign::withOpacity(level(Foreground::quaternary, palette), 0.6),
                   level(Foreground::secondary, palette));
    x += 8;
    painter->setFont(font(12));
    painter->setPen(level(Foreground::tertiary, palette));
    painter->drawText(QRect(x, line.top(), 20, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("\u00B7"));
    x += QFontMetrics(font(12)).horizontalAdvance(QStringLiteral("\u00B7")) + 8;
    painter->setFont(captionFont());
    painter->setPen(level(Foreground::secondary, palette));
    painter->drawText(QRect(x, line.top(), line.right() - x, line.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      designed ? QStringLiteral("Generated from prompts")
                               : QStringLiteral("Imported from audio samples"));
}

void paintLegacyRow(QPainter *painter, const SavedDesignedVoice &voice, const RowFrame &frame,
                    const QPalette &palette)
{
    const QRect &avatar = frame.avatar;
    const QRect &trailing = frame.trailing;
    const int left = frame.left;
    const int right = frame.right;
    int y = frame.top;
    // Captures y by reference, so each call draws at the height y has by then; moving y is what
    // starts a new line.
    auto line = [&](const QString &text, const QFont &lineFont, const QColor &color, int x,
                    int maxRight) {
        return drawTextLine(painter, text, lineFont, color, QPoint(x, y), maxRight);
    };
    painter->setPen(Qt::NoPen);
    painter->setBrush(QuenlaDesign::withOpacity(orange(), 0.15));
    painter->drawEllipse(avatar);
    drawSymbol(painter, QStringLiteral("bookmark.fill"), orange(), 12, QRectF(avatar).center());
    // Keeps 90 px free for the "prompt only" mark. A long name is cut at right - 90, so the mark
    // starts no later than right - 84.
    const int nameWidth =
        line(voice.name, nameFont(), level(Foreground::primary, palette), left, right - 90);
    const QFontMetrics nameMetrics(nameFont());
    // The smaller mark is lowered by half the height difference to centre it on the name: heights
    // of 16 and 12 lower it by 2. The next line must start from the saved y, or that shift would
    // add to its gap.
    const int savedY = y;
    y += (nameMetrics.height() - QFontMetrics(caption2Font()).height()) / 2;
    line(QStringLiteral("\u00B7 prompt only"), caption2Font(), orange(), left + nameWidth + 6,
         right);
    y = savedY + nameMetrics.height() + 2;
    // simplified() turns line breaks and runs of blanks into single spaces, so a prompt of several
    // lines fits on this one.
    line(voice.prompt.simplified(), captionFont(), level(Foreground::secondary, palette), left,
         right);
    y += QFontMetrics(captionFont()).height() + 2;
    QString third = QStringLiteral("Voice Design");
    if (voice.language)
        third += QStringLiteral("  \u00B7  ") + shortName(*voice.language);
    line(third, caption2Font(), level(Foreground::tertiary, palette), left, right);

    QPainterPath details;
    details.addRoundedRect(trailing, 6, 6);
    painter->fillPath(details,
                      QuenlaDesign::withOpacity(level(Foreground::quaternary, palette), 0.6));
    painter->setFont(font(11, QFont::Medium));
    painter->setPen(level(Foreground::primary, palette));
    painter->drawText(trailing, Qt::AlignCenter, QStringLiteral("Details"));
}

} // namespace quenla::MyVoicesRowPainting
