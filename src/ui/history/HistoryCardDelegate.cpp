/*
 * Measures and paints one card of the history list. sizeHint works out a card's height from its
 * wrapped text and two caption rows and remembers it by record id; paint then places the same rows
 * from top to bottom. The two must agree on fonts, gaps and line limit: a row added to paint also
 * needs its height in sizeHint. The width comes from the view through setCardWidth.
 */
#include "ui/history/HistoryCardDelegate.h"

#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/history/HistoryListModel.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/TextClamp.h"
#include "workspace/SidebarText.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

QFont textFont()
{
    return QuenlaDesign::font(QuenlaDesign::TextRole::body);
}
QFont captionFont()
{
    return QuenlaDesign::font(QuenlaDesign::TextRole::caption);
}
QFont caption2Font()
{
    return QuenlaDesign::font(QuenlaDesign::TextRole::caption2);
}

// The vertical gap between the text, the model and voice row and the time row. There are two such
// gaps in a card, and sizeHint counts both.
constexpr int kColumnSpacing = 6;
constexpr int kIcon = 11;

// Draws an icon and its text; returns the width used.
int drawLabel(QPainter *painter, const QPoint &origin, int height, const QString &symbol,
              const QString &text, const QFont &font, const QColor &color, int maximumWidth)
{
    const QIcon icon = QuenlaIcons::icon(symbol, color);
    icon.paint(painter, QRect(origin.x(), origin.y() + (height - kIcon) / 2, kIcon, kIcon));
    painter->setFont(font);
    painter->setPen(color);
    const QFontMetrics metrics(font);
    // The icon and a gap of 4 come off first: a maximum of 100 leaves 100 - 11 - 4 = 85 for the
    // text, and longer text is elided. A maximum below 15 leaves 0 rather than a negative width.
    const int available = std::max(0, maximumWidth - kIcon - 4);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, available);
    const QRect textRect(origin.x() + kIcon + 4, origin.y(), available, height);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The width really used, not the maximum, so the caller can put the next item right behind a
    // short text: 50 of text returns 65.
    return kIcon + 4 + metrics.horizontalAdvance(shown);
}

} // namespace

HistoryCardDelegate::HistoryCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

QString HistoryCardDelegate::generationText(double seconds)
{
    return QStringLiteral("Gen: ") + QString::asprintf("%.1fs", seconds);
}

void HistoryCardDelegate::setCardWidth(int width)
{
    if (width == m_cardWidth)
        return;
    m_cardWidth = width;
    // The height depends on where the text wraps, so none survives a new width. No view is told;
    // the caller has to lay its items out again, as HistoryBrowserView::layoutCards does.
    m_heights.clear();
}

int HistoryCardDelegate::textWidth() const
{
    // For the default width of 600 this is 600 - 28 - 28 - 14 = 530, the same width that paint
    // derives from the item's rectangle. The floor of 40 keeps a very narrow card from wrapping at
    // nothing.
    return std::max(40, m_cardWidth - 2 * kPadding - kBadge - kBadgeSpacing);
}

QStringList HistoryCardDelegate::textLines(const QString &text, int width) const
{
    const QFont font = textFont();
    return QuenlaDesign::shownLines(
        text, QuenlaDesign::firstLines(text, font, width, kMaximumTextLines), font, width);
}

QSize HistoryCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const QUuid id = index.data(HistoryListModel::RecordIdRole).toUuid();
    const auto cached = m_heights.constFind(id);
    // A remembered height counts only while the text has the length it was measured with.
    // Otherwise the card is measured again and its entry replaced.
    if (cached != m_heights.constEnd() && cached->first == index.data().toString().size())
        return {m_cardWidth, cached->second};
    const int lines = int(QuenlaDesign::firstLines(index.data().toString(), textFont(), textWidth(),
                                                   kMaximumTextLines)
                              .lines.size());
    const int textHeight = lines * QFontMetrics(textFont()).lineSpacing();
    const int column = textHeight + kColumnSpacing + QFontMetrics(captionFont()).height() +
                       kColumnSpacing + QFontMetrics(caption2Font()).height();
    // If three lines take 60 and the captions 16 and 14, the column is 60 + 6 + 16 + 6 + 14 = 102
    // and the card 28 + 102 = 130. The badge sets the height only when the column is shorter than
    // 28.
    const int height = 2 * kPadding + std::max(kBadge, column);
    m_heights.insert(id, {int(index.data().toString().size()), height});
    return {m_cardWidth, height};
}

void HistoryCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The record is read from the model itself, not through roles. With a proxy model in between,
    // the cast would give null and the card would stay blank.
    const auto *model = qobject_cast<const HistoryListModel *>(index.model());
    const GenerationRecord *record = model ? model->recordAt(index) : nullptr;
    if (!record)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The application's palette: the list's own is made transparent so the page shows through.
    const QPalette palette = QGuiApplication::palette();
    // Inset by half of the 0.5 pen, so the outline stays inside the item's rectangle.
    const QRectF card = QRectF(option.rect).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    QColor material = palette.color(QPalette::Base);
    material.setAlphaF(0.85);
    if (option.state & QStyle::State_MouseOver)
        material = material.darker(103);
    painter->fillPath(shape, material);
    painter->setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette), 0.5));
    painter->drawPath(shape);

    const QRect inner = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRect badge(inner.left(), inner.top(), kBadge, kBadge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QuenlaDesign::foreground(Foreground::quaternary, palette));
    painter->drawEllipse(badge);
    // The insets leave 28 - 9 - 8 = 11 by 28 - 9 - 9 = 10 for the triangle, half a pixel to the
    // right of the badge's middle.
    QuenlaIcons::icon(QStringLiteral("play.fill"),
                      QuenlaDesign::foreground(Foreground::secondary, palette))
        .paint(painter, badge.adjusted(9, 9, -8, -9));

    // QRect::right() is the last column inside the rectangle, hence the + 1 here and in the width
    // below.
    const int left = badge.right() + 1 + kBadgeSpacing;
    const int width = std::max(0, inner.right() + 1 - left);
    int y = inner.top();
    painter->setFont(textFont());
    painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
    const QFontMetrics textMetrics(textFont());
    for (const QString &line : textLines(record->text, width)) {
        painter->drawText(QRect(left, y, width, textMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += textMetrics.lineSpacing();
    }
    y += kColumnSpacing;

    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const int captionHeight = QFontMetrics(captionFont()).height();
    int x = left;
    // The most that each of the two labels may take. At 530 this is (530 - 30) / 2 = 250, and the
    // 30 held back is for the dot and the gaps of 8 around it.
    const int half = std::max(40, (width - 30) / 2);
    x += drawLabel(painter, {x, y}, captionHeight, QStringLiteral("cpu"), record->modelName,
                   captionFont(), secondary, half) +
         8;
    // Drawn with the font and pen that drawLabel has just left on the painter.
    painter->drawText(QRect(x, y, 8, captionHeight), Qt::AlignCenter, QStringLiteral("\u00B7"));
    x += QFontMetrics(captionFont()).horizontalAdvance(QStringLiteral("\u00B7")) + 8;
    drawLabel(painter, {x, y}, captionHeight, QStringLiteral("person.fill"), record->voiceLabel,
              captionFont(), secondary, half);
    y += captionHeight + kColumnSpacing;

    const QColor tertiary = QuenlaDesign::foreground(Foreground::tertiary, palette);
    const int caption2Height = QFontMetrics(caption2Font()).height();
    x = left;
    x += drawLabel(painter, {x, y}, caption2Height, QStringLiteral("clock"),
                   record->formattedDuration(), caption2Font(), tertiary, width) +
         12;
    drawLabel(painter, {x, y}, caption2Height, QStringLiteral("bolt"),
              generationText(record->generationTimeSeconds), caption2Font(), tertiary, width);
    painter->setFont(caption2Font());
    painter->setPen(tertiary);
    // Aligned to the right edge of the same row instead of following the labels. The present time
    // comes from m_clock, so a replaced clock gives a fixed text.
    painter->drawText(QRect(left, y, width, caption2Height), Qt::AlignRight | Qt::AlignVCenter,
                      SidebarText::relativeTime(record->createdAt, m_clock()));
    // The card that Return opens, while the list has the keyboard's focus.
    if (option.state.testFlag(QStyle::State_HasFocus) && FocusRing::showsOwnFocus(option.widget))
        FocusRing::paintRing(painter, QRectF(option.rect), 12, palette);
    painter->restore();
}

} // namespace quenla
