/*
 * Measures, places and paints the picker rows that hold no voice. The row delegate calls
 * sizeHint() for the height, then paintNotice() or paintGuidance() with the cell it got, and uses
 * the same rectangle functions to find which button was clicked. The heights in sizeHint() and the
 * offsets in the paint functions are two sides of one layout, so a change to one has to be made in
 * the other. No state is kept between calls; what a row says is read from the index's roles.
 */
#include "ui/speakers/VoicePickerNoticeRows.h"

#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "ui/design/Spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QTime>

namespace quenla::VoicePickerNoticeRows {

namespace {

using QuenlaDesign::Foreground;
using Kind = VoicePickerListModel::Row::Kind;

constexpr int kGuidanceSide = 18;
constexpr int kGuidanceVertical = 22;
constexpr int kGuidanceSpacing = 8;
// The action button of the empty and footer rows has this height too.
constexpr int kGuidanceButtonHeight = 22;

QFont messageFont()
{
    return QuenlaDesign::systemFont(11);
}

QFont guidanceTitleFont()
{
    return QuenlaDesign::systemFont(12, QFont::DemiBold);
}

QFont guidanceTextFont()
{
    return QuenlaDesign::systemFont(10.5);
}

QFont guidanceButtonFont()
{
    return QuenlaDesign::systemFont(11);
}

Kind kindOf(const QModelIndex &index)
{
    return Kind(index.data(VoicePickerListModel::KindRole).toInt());
}

QString guidanceMineTitle()
{
    return QStringLiteral("My Voices");
}

QString guidanceExploreTitle()
{
    return QStringLiteral("Explore");
}

int guidanceMessageHeight(int width)
{
    // The 10000 is only room to measure in; the wrapped text decides the height. The width is held
    // at 40 or more so that a very narrow cell still has something to wrap into.
    return QFontMetrics(guidanceTextFont())
        .boundingRect(QRect(0, 0, std::max(width, 40), 10000), Qt::TextWordWrap | Qt::AlignCenter,
                      SpeakerVoicePickerModel::guidanceMessage())
        .height();
}

int guidanceButtonWidth(const QString &title)
{
    // Ten pixels of padding on either side of the title.
    return QFontMetrics(guidanceButtonFont()).horizontalAdvance(title) + 20;
}

// The top of the guidance's buttons row inside `cell`.
int guidanceButtonsTop(const QRect &cell)
{
    // Repeats the steps paintGuidance() takes down the cell: padding, the 18 pixel glyph, title
    // and message with a gap after each, and 4 more. With a title of 15 and a message of 26 in a
    // cell at 0, that is 22 + 18 + 8 + 15 + 8 + 26 + 8 + 4 = 109. If the two drift apart, the text
    // no longer ends where the buttons begin.
    return cell.top() + kGuidanceVertical + 18 + kGuidanceSpacing +
           QFontMetrics(guidanceTitleFont()).height() + kGuidanceSpacing +
           guidanceMessageHeight(cell.width() - 2 * kGuidanceSide) + kGuidanceSpacing + 4;
}

} // namespace

void paintGlyph(QPainter *painter, const QString &symbol, const QColor &color, int size,
                const QPointF &center)
{
    // Rendered for the painter's pixel ratio to stay sharp, while `size` and the position remain
    // in logical pixels.
    const QPixmap pixmap =
        QuenlaIcons::pixmap(symbol, color, size, painter->device()->devicePixelRatioF());
    painter->drawPixmap(QPointF(center.x() - size / 2.0, center.y() - size / 2.0), pixmap);
}

QRect guidanceButtonRect(const QRect &cell, bool offersMine, bool explore)
{
    // Painting and hit testing both come here, so a button is clicked where it is drawn.
    const int top = guidanceButtonsTop(cell);
    const int mine = offersMine ? guidanceButtonWidth(guidanceMineTitle()) : 0;
    const int exploreWidth = guidanceButtonWidth(guidanceExploreTitle());
    // The buttons are centred as one group with 6 between them. With widths 80 and 60 in a cell
    // 346 wide at 0, the total is 146, the group starts at 100 and "Explore" at 186. Without "My
    // Voices" its width is 0 and its rectangle empty.
    const int total = mine + exploreWidth + (offersMine ? 6 : 0);
    const int left = cell.left() + (cell.width() - total) / 2;
    if (explore)
        return QRect(left + total - exploreWidth, top, exploreWidth, kGuidanceButtonHeight);
    return QRect(left, top, mine, kGuidanceButtonHeight);
}

QRect actionRect(const QRect &cell, const QModelIndex &index)
{
    const Kind kind = kindOf(index);
    const QString action = index.data(VoicePickerListModel::ActionRole).toString();
    // An empty rectangle contains no point, so a row without an action cannot report a click on
    // one.
    if (action.isEmpty() || (kind != Kind::empty && kind != Kind::footer))
        return {};
    const int width = QFontMetrics(guidanceButtonFont()).horizontalAdvance(action) + 24;
    // QRect::bottom() is the last pixel inside the cell; adding 1 gives its edge. A footer 60 high
    // at 0 has the edge at 60, so its button spans 26 to 48.
    const int bottom = cell.bottom() + 1 - (kind == Kind::empty ? 10 : 12);
    return QRect(cell.left() + (cell.width() - width) / 2, bottom - kGuidanceButtonHeight, width,
                 kGuidanceButtonHeight);
}

QSize sizeHint(int width, const QModelIndex &index)
{
    const Kind kind = kindOf(index);
    if (kind == Kind::guidance) {
        // A cell at 0 turns the buttons' top into a distance from the row's top. Its height is not
        // read, so 0 will do.
        const QRect cell(0, 0, width, 0);
        return QSize(width, guidanceButtonsTop(cell) + kGuidanceButtonHeight + kGuidanceVertical);
    }
    // Measured once: a search over a long list asks every row again.
    static const int message = QFontMetrics(messageFont()).height();
    const bool action = !index.data(VoicePickerListModel::ActionRole).toString().isEmpty();
    if (kind == Kind::empty)
        return QSize(width, message + 36 + (action ? kGuidanceButtonHeight + 10 : 0));
    if (kind == Kind::loading)
        return QSize(width, message + 40);
    if (kind == Kind::footer) {
        // A footer's display text is the reason its page failed, empty when there is none.
        const QString error = index.data().toString();
        // Wrapped at the width paintNotice() draws with, 12 pixels in from both sides; a different
        // width could break the lines elsewhere and cut off the last one. The 8 separates the text
        // from the button.
        const int text = error.isEmpty() ? 0
                                         : QFontMetrics(messageFont())
                                                   .boundingRect(QRect(0, 0, width - 24, 10000),
                                                                 Qt::TextWordWrap, error)
                                                   .height() +
                                               8;
        // The button keeps 12 below it. Above are 12 over an error text, but only 8 when the
        // button stands alone, hence 24 or 20.
        return QSize(width, text + kGuidanceButtonHeight + (error.isEmpty() ? 20 : 24));
    }
    // Voice rows get no height here, since the delegate measures those itself.
    return QSize(width, 0);
}

void paintNotice(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QPalette &palette = option.palette;
    const Kind kind = kindOf(index);
    const QString text = index.data().toString();
    const QString action = index.data(VoicePickerListModel::ActionRole).toString();
    // Font and pen stay changed on the painter, so the caller saves and restores it around this.
    painter->setFont(messageFont());
    const int line = QFontMetrics(messageFont()).height();
    if (kind == Kind::loading) {
        // The 12 pixel spinner, a gap of 8 and the text are centred together, which is why the
        // text starts 20 to the right of `left`.
        const int width = QFontMetrics(messageFont()).horizontalAdvance(text) + 12 + 8;
        const int left = option.rect.left() + (option.rect.width() - width) / 2;
        const int top = option.rect.top() + 20;
        // The spokes turn with the clock; the popover repaints while something loads.
        const qreal angle = qreal(QTime::currentTime().msecsSinceStartOfDay() % 1000) * 0.36;
        paintSpinnerSpokes(*painter, QRectF(left, top + (line - 12) / 2.0, 12, 12),
                           QuenlaDesign::foreground(Foreground::secondary, palette), angle);
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter->drawText(QRect(left + 20, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                          text);
        return;
    }
    if (kind == Kind::empty) {
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter->drawText(
            QRect(option.rect.left() + 12, option.rect.top() + 18, option.rect.width() - 24, line),
            Qt::AlignCenter, text);
    } else if (!text.isEmpty()) {
        painter->setPen(QuenlaDesign::Colors::error());
        // Taking off both margins, the button and its gap leaves exactly the text height that
        // sizeHint() measured.
        painter->drawText(QRect(option.rect.left() + 12, option.rect.top() + 12,
                                option.rect.width() - 24,
                                option.rect.height() - 24 - kGuidanceButtonHeight - 8),
                          Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    const QRect button = actionRect(option.rect, index);
    if (button.isEmpty())
        return;
    const bool enabled = index.data(VoicePickerListModel::ActionEnabledRole).toBool();
    QPainterPath shape;
    // Drawn in by half a pixel so that the one-pixel outline falls on whole pixels instead of
    // being smeared over two.
    shape.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    // Only the footer's action looks like a button; that of an empty row is bare coloured text
    // with the same clickable rectangle.
    if (kind == Kind::footer) {
        painter->fillPath(shape, QuenlaDesign::withOpacity(
                                     QuenlaDesign::foreground(Foreground::primary, palette), 0.06));
        painter->setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette), 1));
        painter->drawPath(shape);
    }
    painter->setFont(guidanceButtonFont());
    // Fading is all that happens here for a disabled action; the delegate is what ignores the
    // click.
    painter->setPen(QuenlaDesign::withOpacity(
        kind == Kind::footer ? QuenlaDesign::foreground(Foreground::primary, palette)
                             : QuenlaDesign::Colors::voicePrimary(),
        enabled ? 1.0 : 0.4));
    painter->drawText(button, Qt::AlignCenter, action);
}

void paintGuidance(QPainter *painter, const QStyleOptionViewItem &option, bool offersMine)
{
    const QPalette &palette = option.palette;
    const QRect cell = option.rect;
    // `y` walks down the cell in the same steps that guidanceButtonsTop() adds up.
    int y = cell.top() + kGuidanceVertical;
    paintGlyph(painter, QStringLiteral("person.crop.circle.badge.questionmark"),
               QuenlaDesign::foreground(Foreground::tertiary, palette), 18,
               QPointF(cell.center().x() + 0.5, y + 9));
    y += 18 + kGuidanceSpacing;
    const QRect text = cell.adjusted(kGuidanceSide, 0, -kGuidanceSide, 0);
    const int titleHeight = QFontMetrics(guidanceTitleFont()).height();
    painter->setFont(guidanceTitleFont());
    painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
    painter->drawText(QRect(text.left(), y, text.width(), titleHeight), Qt::AlignCenter,
                      SpeakerVoicePickerModel::guidanceTitle());
    y += titleHeight + kGuidanceSpacing;
    const int messageHeight = guidanceMessageHeight(text.width());
    painter->setFont(guidanceTextFont());
    painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
    painter->drawText(QRect(text.left(), y, text.width(), messageHeight),
                      Qt::AlignCenter | Qt::TextWordWrap,
                      SpeakerVoicePickerModel::guidanceMessage());

    painter->setFont(guidanceButtonFont());
    auto button = [&](const QRect &rect, const QString &title, bool prominent) {
        // Skips "My Voices" when it is not offered.
        if (rect.isEmpty())
            return;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        if (prominent) {
            painter->fillPath(shape, QuenlaDesign::Colors::voicePrimary());
            painter->setPen(Qt::white);
        } else {
            painter->fillPath(shape,
                              QuenlaDesign::withOpacity(
                                  QuenlaDesign::foreground(Foreground::primary, palette), 0.06));
            painter->setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette), 1));
            painter->drawPath(shape);
            painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
        }
        painter->drawText(rect, Qt::AlignCenter, title);
    };
    button(offersMine ? guidanceButtonRect(cell, true, false) : QRect(), guidanceMineTitle(),
           false);
    button(guidanceButtonRect(cell, offersMine, true), guidanceExploreTitle(), true);
}

} // namespace quenla::VoicePickerNoticeRows
