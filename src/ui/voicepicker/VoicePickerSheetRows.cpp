/*
 * Measures and paints one row of the voice list from the values its item carries, holding no state
 * of its own. The size hint and the painting walk the same column of name, subtitle, length and
 * status, with the same fonts and gaps, so a change to one needs the same change in the other or
 * texts get clipped. Painting goes from back to front: divider, hover tint, avatar, choice mark,
 * then the texts, which take the width the mark leaves. Both get the status height from one
 * helper, which caps it at two lines.
 */
#include "ui/voicepicker/VoicePickerSheetRows.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace quenla {

namespace {

using namespace VoicePickerSheetRows;
using QuenlaDesign::Foreground;

// Pixels: side margin, avatar diameter, and the gap on both sides of the text column. Together
// they start the texts at 24 + 40 + 12 = 76 from the row's left edge, which is also where the
// divider begins.
constexpr int kInset = 24;
constexpr int kAvatar = 40;
constexpr int kGap = 12;
constexpr qreal kDisabledOpacity = 0.62;

QColor orange()
{
    return QColor(0xF9, 0x73, 0x16);
}

// A text centred on a rounded quaternary fill: the "Use" pill and the language badge.
void drawFilledText(QPainter *painter, const QRect &box, qreal radius, const QString &text,
                    const QFont &font, const QPalette &palette)
{
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter->fillPath(shape, QuenlaDesign::withOpacity(
                                 QuenlaDesign::foreground(Foreground::quaternary, palette), 0.5));
    painter->setFont(font);
    painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
    painter->drawText(box, Qt::AlignCenter, text);
}

// Takes the height from the same system font that the painting uses, so a measured line and a
// drawn one agree.
int lineHeight(qreal size, QFont::Weight weight)
{
    return QFontMetrics(QuenlaDesign::systemFont(size, weight)).height();
}

// The status text takes at most two lines.
QString elidedTwoLines(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    // The 10000 is just room to grow: only the width limits the wrapping, so the height tells how
    // many lines the text needs.
    const QRect whole = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    if (whole.height() <= 2 * metrics.height())
        return text;
    QString shown = text;
    // Drops one character at a time and measures with the ellipsis included, since the ellipsis
    // itself can push a word onto a third line. The loop ends at the latest with an empty text,
    // which leaves the ellipsis alone.
    while (!shown.isEmpty() && metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                    shown + QStringLiteral("\u2026"))
                                       .height() > 2 * metrics.height())
        shown.chop(1);
    return shown + QStringLiteral("\u2026");
}

// The space the status text needs, at the origin; callers use its height. It works from the row
// width alone, because the size hint runs without knowing where the choice mark will be drawn.
QRect statusRect(int rowWidth, const QModelIndex &index)
{
    const QFont font = QuenlaDesign::systemFont(10, QFont::Medium);
    const QFontMetrics metrics(font);
    // Takes off both margins, the avatar, its gap, 14 for the status symbol and 80 for the choice
    // mark with its gap. A row 400 wide leaves 400 - 48 - 40 - 12 - 14 - 80 = 206; a very narrow
    // row still gets 40, so the width never turns zero or negative.
    const int width = std::max(40, rowWidth - 2 * kInset - kAvatar - kGap - 14 - 80);
    const QRect bound = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                             index.data(statusRole).toString());
    return QRect(0, 0, width, std::min(bound.height(), 2 * metrics.height()));
}

} // namespace

// Adds up the lines that the row's item fills, each after the first with a gap of 3, between
// margins of 10. The status wraps to the row's width, so the height holds for that width only.
QSize VoicePickerSheetRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    int height = 10 + lineHeight(14, QFont::DemiBold);
    if (!index.data(subtitleRole).toString().isEmpty())
        height += 3 + lineHeight(12, QFont::Normal);
    // The length counts as present when its role is set, even to an empty text, while the subtitle
    // must be non-empty. The painting tests both the same way.
    if (index.data(lengthRole).isValid())
        height += 3 + lineHeight(10, QFont::Medium);
    if (index.data(statusKindRole).toInt() != noStatus)
        height += 3 + statusRect(option.rect.width(), index).height();
    // The avatar sets the minimum of 60. With a name line of 17 and a subtitle of 15 the texts
    // need 10 + 17 + 3 + 15 + 10 = 55, so the row still gets 60.
    return QSize(option.rect.width(), std::max(height + 10, 10 + kAvatar + 10));
}

void VoicePickerSheetRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    // Set before anything is drawn, so it dims the whole row, divider and pixmaps included.
    if (!enabled)
        painter->setOpacity(kDisabledOpacity);
    // Drawn in the active colours; a refused row is dimmed by its opacity alone.
    QPalette palette = option.palette;
    palette.setCurrentColorGroup(QPalette::Active);
    // The divider under each row starts past the avatar.
    painter->setPen(QPen(
        QuenlaDesign::withOpacity(QuenlaDesign::foreground(Foreground::quaternary, palette), 0.6),
        1));
    // A rectangle's bottom() is its last pixel row, so adding 0.5 centres the one-pixel pen on it:
    // in a row 60 high at the top, the line at 59.5 covers 59 to 60 and stays inside the row.
    painter->drawLine(
        QPointF(option.rect.left() + kInset + kAvatar + kGap, option.rect.bottom() + 0.5),
        QPointF(option.rect.right(), option.rect.bottom() + 0.5));
    if (enabled && option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(option.rect,
                          QuenlaDesign::withOpacity(
                              QuenlaDesign::foreground(Foreground::primary, palette), 0.04));
    const QRect row = option.rect.adjusted(kInset, 10, -kInset, -10);

    const QRectF avatar(row.left(), option.rect.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
    // An item without this role reads as 0, which is sampleAvatar.
    const int kind = index.data(avatarRole).toInt();
    if (kind == sampleAvatar) {
        QLinearGradient fill(avatar.topLeft(), avatar.bottomRight());
        fill.setColorAt(0, QuenlaDesign::withOpacity(QuenlaDesign::Colors::voicePrimary(), 0.4));
        fill.setColorAt(1, QuenlaDesign::withOpacity(QuenlaDesign::Colors::voiceSecondary(), 0.4));
        painter->setBrush(fill);
    } else {
        painter->setBrush(kind == femaleAvatar ? QColor(0xFF, 0x6B, 0xB5)
                          : kind == maleAvatar
                              ? QColor(0x3B, 0x82, 0xF6)
                              : QuenlaDesign::foreground(Foreground::secondary, palette));
    }
    painter->setPen(Qt::NoPen);
    painter->drawEllipse(avatar);
    const QColor glyphColor =
        kind == sampleAvatar
            ? QuenlaDesign::withOpacity(QuenlaDesign::foreground(Foreground::primary, palette), 0.7)
            : QColor(255, 255, 255, 204);
    // Drawn at the device's pixel ratio so that the glyph stays sharp on scaled screens; its 16
    // pixels are centred by the offset of 8 below.
    const QPixmap glyph = QuenlaIcons::pixmap(
        kind == sampleAvatar ? QStringLiteral("person.crop.circle") : QStringLiteral("person.fill"),
        glyphColor, 16, painter->device()->devicePixelRatioF());
    painter->drawPixmap(QPointF(avatar.center().x() - 8, avatar.center().y() - 8), glyph);

    // The choice mark, right-aligned.
    const bool selected = index.data(selectedRole).toBool();
    // Settled before the texts, because its left edge decides how wide they may be.
    QRect mark;
    if (selected) {
        mark = QRect(row.right() - 18, option.rect.center().y() - 9, 18, 18);
        painter->drawPixmap(mark.topLeft(),
                            QuenlaIcons::pixmap(QStringLiteral("checkmark.circle.fill"),
                                                palette.color(QPalette::Highlight), 18,
                                                painter->device()->devicePixelRatioF()));
    } else {
        const QFont font = QuenlaDesign::systemFont(12, QFont::Medium);
        const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("Use")) + 28;
        const int height = QFontMetrics(font).height() + 12;
        // The + 1 makes the pill's last pixel column fall on row.right(), as a QRect's right edge
        // is left + width - 1.
        mark = QRect(row.right() - width + 1, option.rect.center().y() - height / 2, width, height);
        drawFilledText(painter, mark, 6, QStringLiteral("Use"), font, palette);
    }

    // The text column.
    const int left = row.left() + kAvatar + kGap;
    const int right = mark.left() - kGap;
    int y = row.top();
    // Draws one elided line at y and moves y down by its height; the gap before a further line is
    // added by the caller. Returns the width of the text as shown, after eliding, which places the
    // badge.
    auto line = [&](const QString &text, const QFont &font, const QColor &color) {
        const QFontMetrics metrics(font);
        painter->setFont(font);
        painter->setPen(color);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, right - left);
        painter->drawText(QRect(left, y, right - left, metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        const int advance = metrics.horizontalAdvance(shown);
        y += metrics.height();
        return advance;
    };
    const QFont nameFont = QuenlaDesign::systemFont(14, QFont::DemiBold);
    const int nameTop = y;
    const int nameWidth = line(index.data(Qt::DisplayRole).toString(), nameFont,
                               QuenlaDesign::foreground(Foreground::primary, palette));
    const QString badge = index.data(badgeRole).toString();
    if (!badge.isEmpty()) {
        const QFont badgeFont = QuenlaDesign::systemFont(10);
        const QFontMetrics metrics(badgeFont);
        // Follows the name as drawn and is centred on its line, hence the saved nameTop: y has
        // already moved on. With a name height of 17 and a badge text height of 12, the box is 14
        // high and starts (17 - 12 - 2) / 2 = 1 below the top.
        const QRect box(left + nameWidth + 6,
                        nameTop + (QFontMetrics(nameFont).height() - metrics.height() - 2) / 2,
                        metrics.horizontalAdvance(badge) + 10, metrics.height() + 2);
        drawFilledText(painter, box, 3, badge, badgeFont, palette);
    }
    const QString subtitle = index.data(subtitleRole).toString();
    if (!subtitle.isEmpty()) {
        y += 3;
        line(subtitle, QuenlaDesign::systemFont(12),
             QuenlaDesign::foreground(Foreground::secondary, palette));
    }
    if (index.data(lengthRole).isValid()) {
        y += 3;
        QFont font = QuenlaDesign::systemFont(10, QFont::Medium);
        // A real length is set in monospace; a placeholder keeps the system font at normal weight.
        if (!index.data(lengthIsPlaceholderRole).toBool())
            font.setFamily(QStringLiteral("monospace"));
        else
            font.setWeight(QFont::Normal);
        line(index.data(lengthRole).toString(), font,
             QuenlaDesign::foreground(Foreground::secondary, palette));
    }
    const int status = index.data(statusKindRole).toInt();
    if (status != noStatus) {
        y += 3;
        const QColor color = status == blockingStatus ? QColor(Qt::red)
                             : status == adviceStatus
                                 ? orange()
                                 : QuenlaDesign::foreground(Foreground::secondary, palette);
        const QString symbol = status == plainStatus
                                   ? QStringLiteral("checkmark.circle.fill")
                                   : QStringLiteral("exclamationmark.triangle.fill");
        painter->drawPixmap(
            QPointF(left, y + 1),
            QuenlaIcons::pixmap(symbol, color, 10, painter->device()->devicePixelRatioF()));
        const QFont font = QuenlaDesign::systemFont(10, QFont::Medium);
        painter->setFont(font);
        painter->setPen(color);
        // The height comes from the narrower column that the size hint measured, while the text
        // wraps to the real width. In a selected row 400 wide that is 206 against 255, so the
        // reserved height is enough for the lines drawn.
        const QRect box(left + 14, y, right - left - 14,
                        statusRect(option.rect.width(), index).height());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          elidedTwoLines(index.data(statusRole).toString(), font, box.width()));
    }
    painter->restore();
}

} // namespace quenla
