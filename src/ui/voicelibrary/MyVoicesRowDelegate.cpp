/*
 * Measures, paints and hit-tests the rows of the voice list. One set of rectangle helpers,
 * computed from the row's rectangle, serves painting, clicks, tool tips and partRect, so what is
 * drawn and what reacts stay in the same place. Row height and text placement both rest on
 * contentHeight, so a change to the lines paint draws needs the matching change there. Preview
 * state is read from the service when needed and not stored. The public methods check for a
 * missing item first; the private helpers that read an item assume there is one.
 */
#include "ui/voicelibrary/MyVoicesRowDelegate.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "ui/voicelibrary/MyVoicesRowPainting.h"
#include "workspace/voicelibrary/MyVoicesLibrary.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace quenla {

namespace {

using Item = MyVoicesListModel::Item;
using Kind = MyVoicesListModel::Kind;
using namespace MyVoicesRowPainting;
using QuenlaDesign::Foreground;

// The avatar with the row padding above and below it sets the smallest row height: 34 + 2 * 10 =
// 54.
constexpr int kAvatar = 34;
constexpr int kRowInset = 14;
constexpr int kRowPadding = 10;

QString useText(const Item &item)
{
    return item.selected ? QStringLiteral("Selected") : QStringLiteral("Use");
}

// The most lines a note may take. contentHeight asks this for preview errors only; it holds the
// missing audio note to one line.
int noteLines(const QString &note)
{
    return note.isEmpty() ? 0 : 2;
}

} // namespace

MyVoicesRowDelegate::MyVoicesRowDelegate(VoicePreviewService *preview, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_preview(preview)
{
}

// Only the sides are inset. The full height is kept so that rows set one below the other can join
// into one card.
QRect MyVoicesRowDelegate::cardRect(const QRect &rowRect) const
{
    return rowRect.adjusted(kSideMargin, 0, -kSideMargin, 0);
}

// QRect::center rounds down for an even height, which the + 1 makes up for. In a row 54 high
// starting at 0 the centre is 26, so the avatar's top is 26 - 17 + 1 = 10, and 10 pixels remain
// below it.
QRect MyVoicesRowDelegate::avatarRect(const QRect &rowRect) const
{
    const QRect card = cardRect(rowRect);
    return QRect(card.left() + kRowInset, card.center().y() - kAvatar / 2 + 1, kAvatar, kAvatar);
}

// QRect::right is the last pixel inside the rectangle, hence the + 1. In a card whose right is 475
// the button starts at 475 - 14 - 26 + 1 = 436 and ends at 461, 14 pixels short of the edge.
QRect MyVoicesRowDelegate::menuRect(const QRect &rowRect) const
{
    const QRect card = cardRect(rowRect);
    return QRect(card.right() - kRowInset - 26 + 1, card.center().y() - 13 + 1, 26, 26);
}

// The Use control of a sample row, or the Details button of a saved prompt.
QRect MyVoicesRowDelegate::trailingRect(const QRect &rowRect, const QModelIndex &index) const
{
    // The control is placed from the right, 6 pixels before the actions button, and grows
    // leftwards with its text. The item must exist; the callers check that first.
    const Item *item = itemAt(index);
    const QRect menu = menuRect(rowRect);
    const QFontMetrics metrics(item->kind == Kind::legacy ? font(11, QFont::Medium)
                                                          : controlFont());
    int width = 0;
    int height = 26;
    if (item->kind == Kind::legacy) {
        width = metrics.horizontalAdvance(QStringLiteral("Details")) + 20;
        height = 24;
    } else if (item->selected) {
        // Must agree with what paint draws: an 11 pixel check mark, a gap of 4 and the text, with
        // 10 on each side. A text 50 wide gives 11 + 4 + 50 + 20 = 85.
        width = 11 + 4 + metrics.horizontalAdvance(useText(*item)) + 20;
    } else {
        width = metrics.horizontalAdvance(useText(*item)) + 24;
    }
    return QRect(menu.left() - 6 - width, menu.center().y() - height / 2 + 1, width, height);
}

// A row has at most one note, and missing audio wins over a preview error. The error shows only on
// the row whose identifier is the service's failed voice, and not at all once the service is gone,
// since the QPointer is then null.
QString MyVoicesRowDelegate::noteText(const QModelIndex &index) const
{
    const Item *item = itemAt(index);
    if (item->kind != Kind::sample)
        return {};
    if (!item->audioPath)
        return QStringLiteral("Source audio unavailable. Import the original sample again.");
    if (m_preview &&
        m_preview->failedVoiceID() == MyVoicesLibrary::previewIdentifier(item->profile) &&
        m_preview->errorMessage())
        return *m_preview->errorMessage();
    return {};
}

// A row is as tall as its text or its avatar, whichever is greater, plus the padding: text of 30
// gives 34 + 20 = 54, text of 50 gives 70. A first header gets 16 + 20 + 22 = 58, a later one 64.
// An error note adds height, so the view has to lay out again when one appears or goes.
QSize MyVoicesRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const Item *item = itemAt(index);
    const int width = option.rect.width();
    if (!item)
        return QSize(width, 0);
    if (item->kind == Kind::header)
        return QSize(width, (item->firstHeader ? 16 : 22) + 20 + 22);
    return QSize(
        width, std::max(contentHeight(index, width) + 2 * kRowPadding, kAvatar + 2 * kRowPadding));
}

// Adds up the lines and the gaps of 2 that paint steps through with y. A line counted here but not
// drawn, or the reverse, puts the text off centre or outside the row.
int MyVoicesRowDelegate::contentHeight(const QModelIndex &index, int width) const
{
    const Item *item = itemAt(index);
    int height = QFontMetrics(nameFont()).height();
    if (item->kind == Kind::legacy) {
        height +=
            2 + QFontMetrics(captionFont()).height() + 2 + QFontMetrics(caption2Font()).height();
    } else {
        if (MyVoicesLibrary::rowSubtitle(item->profile, item->designed))
            height += 2 + QFontMetrics(captionFont()).height();
        const QString note = noteText(index);
        if (!note.isEmpty()) {
            const int lines = !item->audioPath ? 1 : noteLines(note);
            const QFontMetrics metrics(captionFont());
            const int textWidth =
                std::max(60, width - 2 * kSideMargin - 2 * kRowInset - kAvatar - 24 - 150);
            // The text width is an estimate, as the trailing control is not measured here: a row
            // 500 wide leaves 500 - 48 - 28 - 34 - 24 - 150 = 216, and a very narrow one at least
            // 60. A short error then takes one line, and a long one is held to two.
            const int needed =
                metrics.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, note).height();
            height += 2 + std::min(needed, lines * metrics.height());
        }
    }
    return height;
}

// Use is reported even when it is selected or lacks audio; the caller decides whether the press
// does anything. Testing from right to left lets the rightmost button win should a very narrow
// list make them overlap.
MyVoicesRowDelegate::Part MyVoicesRowDelegate::hitTest(const QRect &rowRect,
                                                       const QModelIndex &index,
                                                       const QPoint &position) const
{
    const Item *item = itemAt(index);
    if (!item || item->kind == Kind::header)
        return Part::none;
    if (menuRect(rowRect).contains(position))
        return Part::menu;
    if (trailingRect(rowRect, index).contains(position))
        return item->kind == Kind::legacy ? Part::details : Part::use;
    if (item->kind == Kind::sample && avatarRect(rowRect).contains(position))
        return Part::avatar;
    return Part::none;
}

QString MyVoicesRowDelegate::toolTip(const QRect &rowRect, const QModelIndex &index,
                                     const QPoint &position) const
{
    const Item *item = itemAt(index);
    if (!item || item->kind != Kind::sample)
        return {};
    // The avatar's tip comes first, then the error's, which covers the full height of the row
    // between the avatar and the Use control, name line included. The missing audio note gets no
    // tip.
    if (avatarRect(rowRect).contains(position))
        return avatarAction(index);
    // The preview error note shows its whole text.
    if (item->audioPath && !noteText(index).isEmpty() &&
        position.x() > avatarRect(rowRect).right() &&
        position.x() < trailingRect(rowRect, index).left())
        return noteText(index);
    return {};
}

// A part the row's kind lacks gives an empty rectangle, and so does note, which is painted but has
// no rectangle of its own here. A disabled button still has its place.
QRect MyVoicesRowDelegate::partRect(const QRect &rowRect, const QModelIndex &index, Part part) const
{
    const Item *item = itemAt(index);
    if (!item || item->kind == Kind::header)
        return {};
    switch (part) {
    case Part::avatar:
        return item->kind == Kind::sample ? avatarRect(rowRect) : QRect();
    case Part::use:
        return item->kind == Kind::sample ? trailingRect(rowRect, index) : QRect();
    case Part::details:
        return item->kind == Kind::legacy ? trailingRect(rowRect, index) : QRect();
    case Part::menu:
        return menuRect(rowRect);
    case Part::none:
    case Part::note:
        break;
    }
    return {};
}

QString MyVoicesRowDelegate::avatarAction(const QModelIndex &index) const
{
    const Item *item = itemAt(index);
    if (!item || item->kind != Kind::sample)
        return {};
    const QString id = MyVoicesLibrary::previewIdentifier(item->profile);
    // True only while the service exists, so the uses of m_preview below need no check of their
    // own.
    const bool current = m_preview && m_preview->currentlyPlayingVoiceId() == id;
    if (!item->audioPath)
        return QStringLiteral("Source audio unavailable");
    if (current && m_preview->isLoading())
        return QStringLiteral("Cancel loading preview");
    if (current && m_preview->isPlaying())
        return QStringLiteral("Stop preview");
    return QStringLiteral("Play preview");
}

// Works from back to front: card, highlight, focus ring and divider, then the buttons and text.
// Each way out after the first save restores the painter, which the view goes on to use for other
// rows.
void MyVoicesRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const Item *item = itemAt(index);
    if (!item)
        return;
    const QPalette &palette = option.palette;
    const QColor accent = palette.color(QPalette::Highlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (item->kind == Kind::header) {
        paintSectionHeader(painter, option.rect, *item, palette);
        painter->restore();
        return;
    }

    // The card: rounded at its two ends, drawn piecewise by its rows.
    const QRect card = cardRect(option.rect);
    // A side that is not an end of the card is pushed 40 pixels past the row, so its corners of
    // radius 12 fall outside the clip and only straight edges show. The insets of 0.25 keep the
    // outline, 0.5 wide, wholly inside the card.
    const QRectF whole = QRectF(card).adjusted(0.25, item->firstInCard ? 0.25 : -40, -0.25,
                                               item->lastInCard ? -0.25 : 40);
    QPainterPath cardShape;
    cardShape.addRoundedRect(whole, 12, 12);
    painter->save();
    // Cuts off the overhang of the shape, which would otherwise paint over the neighbouring rows.
    painter->setClipRect(card);
    painter->fillPath(cardShape,
                      QuenlaDesign::withOpacity(level(Foreground::quaternary, palette), 0.35));
    painter->setPen(QPen(level(Foreground::quaternary, palette), 0.5));
    painter->drawPath(cardShape);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The highlight is a plain rectangle, so it is clipped to the rounded shape as well. Selection
    // wins over hover, and saved prompts get neither.
    if (item->kind == Kind::sample && (item->selected || hovered)) {
        painter->setClipPath(cardShape);
        painter->setClipRect(card, Qt::IntersectClip);
        painter->fillRect(card, item->selected ? QuenlaDesign::withOpacity(accent, 0.08)
                                               : QuenlaDesign::withOpacity(
                                                     level(Foreground::primary, palette), 0.04));
    }
    // The keyboard's row: a ring inside its card, as focus rings are drawn elsewhere.
    if (option.state.testFlag(QStyle::State_HasFocus) && option.widget &&
        option.widget->hasFocus()) {
        painter->setClipping(false);
        painter->setPen(QPen(accent, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(card).adjusted(2, 2, -2, -2), 10, 10);
    }
    painter->restore();
    if (item->dividerAfter) {
        painter->setPen(
            QPen(QuenlaDesign::withOpacity(level(Foreground::quaternary, palette), 0.5), 1));
        // QRect::bottom is the last pixel row, so adding 0.5 centres the line on it. The line
        // starts 58 from the card's left, just before the text column at 14 + 34 + 12 = 60.
        painter->drawLine(QPointF(card.left() + 58, card.bottom() + 0.5),
                          QPointF(card.right(), card.bottom() + 0.5));
    }

    const QRect avatar = avatarRect(option.rect);
    const QRect trailing = trailingRect(option.rect, index);
    const QRect menu = menuRect(option.rect);
    const int left = avatar.right() + 1 + 12;
    const int right = trailing.left() - 12;
    // A short text column sits centred beside the avatar.
    const int textHeight = contentHeight(index, option.rect.width());
    int y = card.top() + kRowPadding;
    // Text lower than the avatar is centred: a height of 24 in a row of 54 starts at (54 - 24) / 2
    // = 15 instead of 10.
    if (textHeight < kAvatar)
        y = card.top() + (card.height() - textHeight) / 2;
    // Captures y by reference, so each call draws at the line y has reached by then.
    auto textLine = [&](const QString &text, const QFont &lineFont, const QColor &color, int x,
                        int maxRight) {
        return drawTextLine(painter, text, lineFont, color, QPoint(x, y), maxRight);
    };

    // The actions button.
    drawSymbol(painter, QStringLiteral("ellipsis"), level(Foreground::secondary, palette), 12,
               QPointF(menu.center()) + QPointF(0.5, 0.5));

    // The rectangles are handed over, not computed again, so that Details can be drawn where
    // hitTest looks for it.
    if (item->kind == Kind::legacy) {
        paintLegacyRow(
            painter, item->legacy,
            {.avatar = avatar, .trailing = trailing, .left = left, .right = right, .top = y},
            palette);
        painter->restore();
        return;
    }

    // A voice sample.
    const ReferenceVoiceProfile &profile = item->profile;
    const QString displayName = MyVoicesLibrary::rowDisplayName(profile);
    const QString id = MyVoicesLibrary::previewIdentifier(profile);
    const bool current = m_preview && m_preview->currentlyPlayingVoiceId() == id;
    const bool loading = current && m_preview->isLoading();
    const bool playing = current && m_preview->isPlaying();
    painter->setPen(Qt::NoPen);
    painter->setBrush(item->designed
                          ? QuenlaDesign::withOpacity(accent, 0.18)
                          : QuenlaDesign::withOpacity(level(Foreground::quaternary, palette), 0.8));
    painter->drawEllipse(avatar);
    const QColor glyphColor = item->designed ? accent : level(Foreground::primary, palette);
    // The avatar shows one thing at a time, in this order: spinner, stop, play under the pointer,
    // the designed symbol, the name's initial. Without audio, hovering does not bring up play.
    if (loading) {
        // A small spinner: an arc that the view's repaint timer turns.
        const qreal angle = double(QDateTime::currentMSecsSinceEpoch() % 1000) / 1000 * 360;
        painter->setPen(
            QPen(level(Foreground::secondary, palette), 2, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, and negative angles run clockwise. A turn
        // takes one second: at 250 ms the angle is 90, passed as -1440.
        painter->drawArc(QRectF(avatar).adjusted(10, 10, -10, -10), int(-angle * 16), 270 * 16);
    } else if (playing) {
        drawSymbol(painter, QStringLiteral("stop.fill"), glyphColor, 12, QRectF(avatar).center());
    } else if (hovered && item->audioPath) {
        drawSymbol(painter, QStringLiteral("play.fill"), glyphColor, 12,
                   QRectF(avatar).center() + QPointF(1, 0));
    } else if (item->designed) {
        drawSymbol(painter, QStringLiteral("wand.and.sparkles"), accent, 13,
                   QRectF(avatar).center());
    } else {
        painter->setFont(font(14, QFont::DemiBold));
        painter->setPen(level(Foreground::secondary, palette));
        painter->drawText(avatar, Qt::AlignCenter, displayName.left(1).toUpper());
    }

    // Name line with its badges.
    const QFontMetrics nameMetrics(nameFont());
    const int nameCenter = y + nameMetrics.height() / 2;
    QStringList badges = MyVoicesLibrary::rowMetadataBadges(profile);
    int x = left;
    // The name ends 60 pixels before the column does, which leaves room for badges. x then moves
    // along the line, with a gap of 6 before each badge.
    x += textLine(displayName, nameFont(), level(Foreground::primary, palette), x, right - 60);
    if (item->designed) {
        QFont designedFont = font(9, QFont::Bold);
        designedFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        x += 6 + drawBadge(painter, QStringLiteral("DESIGNED"), designedFont, x + 6, nameCenter,
                           QuenlaDesign::withOpacity(accent, 0.15), accent);
    }
    for (const QString &badge : badges)
        x += 6 + drawBadge(painter, badge, caption2Font(), x + 6, nameCenter,
                           QuenlaDesign::withOpacity(level(Foreground::quaternary, palette), 0.6),
                           level(Foreground::secondary, palette));
    y += nameMetrics.height();
    // The same condition and steps as in contentHeight, so the note below lands in the height
    // reserved for it.
    if (const std::optional<QString> subtitle =
            MyVoicesLibrary::rowSubtitle(profile, item->designed)) {
        y += 2;
        textLine(*subtitle, captionFont(), level(Foreground::secondary, palette), left, right);
        y += QFontMetrics(captionFont()).height();
    }
    const QString note = noteText(index);
    if (!note.isEmpty()) {
        y += 2;
        const QColor color =
            item->audioPath ? QColor(Qt::red) : level(Foreground::secondary, palette);
        drawSymbol(painter, QStringLiteral("exclamationmark.triangle"), color, 10,
                   QPointF(left + 5, y + QFontMetrics(captionFont()).height() / 2.0));
        const QFontMetrics metrics(captionFont());
        // Starts 14 into the column to clear the warning symbol, which is centred at 5. The width
        // is kept from going negative in a narrow list.
        const QRect box(left + 14, y, std::max(0, right - left - 14),
                        item->audioPath ? 2 * metrics.height() : metrics.height());
        painter->setFont(captionFont());
        painter->setPen(color);
        if (item->audioPath) {
            QString shown = note;
            // Each pass drops two characters and adds the ellipsis, so the text gets one shorter:
            // abcdef becomes abcd…, then abc…. The loop therefore ends, at a single character at
            // the latest.
            while (shown.size() > 1 &&
                   metrics.boundingRect(QRect(0, 0, box.width(), 1000), Qt::TextWordWrap, shown)
                           .height() > box.height())
                shown = shown.left(shown.size() - 2) + QStringLiteral("\u2026");
            painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
        } else {
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(note, Qt::ElideRight, box.width()));
        }
    }

    // The Use control.
    QPainterPath control;
    control.addRoundedRect(trailing, 6, 6);
    if (item->selected) {
        painter->fillPath(control, QuenlaDesign::withOpacity(accent, 0.12));
        const QFontMetrics metrics(controlFont());
        // The sum from trailingRect without its 20 of padding. The text begins at 15, after the 11
        // of the check mark and the gap of 4.
        const int contentWidth = 11 + 4 + metrics.horizontalAdvance(useText(*item));
        const int start = trailing.center().x() - contentWidth / 2;
        drawSymbol(painter, QStringLiteral("checkmark.circle.fill"), accent, 11,
                   QPointF(start + 5.5, trailing.center().y() + 0.5));
        painter->setFont(controlFont());
        painter->setPen(accent);
        painter->drawText(QRect(start + 15, trailing.top(), contentWidth, trailing.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, useText(*item));
    } else {
        // A save of its own keeps the dimming to this control. It changes only the look;
        // MyVoicesRowActions is what ignores the click.
        painter->save();
        if (!item->audioPath)
            painter->setOpacity(0.4);
        painter->fillPath(control, accent);
        painter->setFont(controlFont());
        painter->setPen(Qt::white);
        painter->drawText(trailing, Qt::AlignCenter, useText(*item));
        painter->restore();
    }
    painter->restore();
}

} // namespace quenla
