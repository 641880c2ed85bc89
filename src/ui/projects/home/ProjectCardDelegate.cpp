/*
 * Paints both kinds of home card and turns left-button releases on them into signals. Each paint
 * saves the painter, grows it while hovered, draws the panel first and then lays the content over
 * it from top to bottom with a running y. The shared helpers change transform, pen and font
 * without putting them back, so they rely on the caller's save and restore. Clicks arrive through
 * editorEvent with the item's rectangle, and the menu button is tested with the same
 * menuButtonRect that placed it when painting.
 */
#include "ui/projects/home/ProjectCardDelegate.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectCardListModel.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

QColor textColor(const QStyleOptionViewItem &option, Foreground level)
{
    return QuenlaDesign::foreground(level, option.palette);
}

// The width follows the grid's current column layout, so a hint is right only until the next
// relayout; a widget that is not a CardGridView gets the minimum of 240.
QSize cardSize(const QStyleOptionViewItem &option, int height)
{
    const auto *grid = qobject_cast<const CardGridView *>(option.widget);
    return {grid ? grid->cardWidth() : CardGridView::kMinimumCardWidth, height};
}

// The card's panel, grown about its centre while hovered.
void beginCard(QPainter &painter, const QRect &card, bool hovered, qreal hoverScale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered) {
        const QPointF centre = QRectF(card).center();
        // Scaling works from the origin, so the centre is moved there and back around it. A card
        // 310 wide at 1.02 gains 6.2 pixels, 3.1 on each side, well under the 16 between
        // neighbours.
        painter.translate(centre);
        painter.scale(hoverScale, hoverScale);
        painter.translate(-centre);
    }
}

void paintPanel(QPainter &painter, const QStyleOptionViewItem &option, const QRectF &card,
                const QColor &stroke)
{
    QPainterPath panel;
    // Half a pixel in, the 1-pixel outline covers exactly the card's outermost pixel instead of
    // blurring across its edge.
    panel.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(panel, option.palette.base());
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(panel);
    if (option.state & QStyle::State_HasFocus) {
        QPainterPath ring;
        // A 2-pixel pen centred 1.5 in covers 0.5 to 2.5 from the edge. The radius drops to 11
        // because the path lies 1 further in than the panel's, which keeps the corners parallel.
        ring.addRoundedRect(card.adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
        painter.setPen(QPen(option.palette.highlight().color(), 2));
        painter.drawPath(ring);
    }
}

void paintTile(QPainter &painter, const QRectF &tile, const QColor &color, const QString &symbol,
               int symbolSize, qreal radius, double fill, qreal dpr)
{
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    painter.fillPath(shape, QuenlaDesign::withOpacity(color, fill));
    const QPixmap icon = QuenlaIcons::pixmap(symbol, color, symbolSize, dpr);
    // The target is in logical units and the source in the pixmap's own pixels, so the symbol
    // comes out symbolSize wide at any screen density.
    const QRectF target(tile.center() - QPointF(symbolSize / 2.0, symbolSize / 2.0),
                        QSizeF(symbolSize, symbolSize));
    painter.drawPixmap(target, icon, QRectF(icon.rect()));
}

// One line of plain text, cut with an ellipsis; returns its width.
qreal drawLine(QPainter &painter, const QRectF &box, const QFont &font, const QColor &color,
               const QString &text, qreal letterSpacing = 0)
{
    QFont styled = font;
    if (letterSpacing != 0)
        styled.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    painter.setFont(styled);
    painter.setPen(color);
    const QFontMetricsF metrics(styled);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // The width counts the text after elision, so whatever is placed behind it follows the visible
    // end and never starts beyond the box.
    return std::min(box.width(), metrics.horizontalAdvance(shown));
}

bool isLeftRelease(QEvent *event)
{
    // The type is tested first: the cast is valid only for a mouse event.
    return event->type() == QEvent::MouseButtonRelease &&
           static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
}

} // namespace

// The model is kept by reference and must outlive the delegate.
ProjectCardDelegate::ProjectCardDelegate(const ProjectCardListModel &model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QSize ProjectCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return cardSize(option, kHeight);
}

QRect ProjectCardDelegate::menuButtonRect(const QRect &card)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a card at 0 that is 240 wide,
    // 239 - 16 - 26 + 1 gives 198, so the button covers 198 to 223 and leaves 16 pixels free.
    return {card.right() - kPadding - kMenuButton + 1, card.top() + kPadding, kMenuButton,
            kMenuButton};
}

void ProjectCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model.rowCount())
        return;
    // This reference holds only until the model's next card() call, so no other card may be
    // fetched before the metadata line at the end has been drawn.
    const ProjectCardValues &card = m_model.card(index.row());
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QColor accent = Color::hex(card.accentHex);
    const QColor primary = textColor(option, Foreground::primary);
    const QColor secondary = textColor(option, Foreground::secondary);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    painter->save();
    // Set before anything is drawn, so the whole card fades, panel and badge included.
    if (card.archived)
        painter->setOpacity(0.72);
    beginCard(*painter, option.rect, hovered, 1.01);
    const QRectF box(option.rect);
    paintPanel(*painter, option, box,
               hovered ? QuenlaDesign::withOpacity(accent, 0.45)
                       : QuenlaDesign::withOpacity(primary, 0.08));

    // The accent bar along the leading edge; a kindless card shows it only while hovered.
    const double barOpacity = card.archived ? 0.25 : hovered ? 0.75 : 0.42;
    if (card.kind || hovered) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(box.left(), box.top() + 16, 3, box.height() - 32), 2, 2);
        painter->fillPath(bar, QuenlaDesign::withOpacity(accent, barOpacity));
    }

    const QRectF content = box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRectF tile(content.left(), content.top(), 40, 40);
    paintTile(*painter, tile, accent, card.symbol, 18, 8, 0.13, dpr);
    if (card.archived) {
        // The 14-pixel badge hangs over the tile's lower right corner, from 8 inside to 6 outside.
        // Its disc has the panel's colour, which cuts it out of the tile beneath the icon.
        const QRectF badge(tile.right() - 11 + 3, tile.bottom() - 11 + 3, 14, 14);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.base());
        painter->drawEllipse(badge);
        const QPixmap icon =
            QuenlaIcons::pixmap(QStringLiteral("archivebox.fill"), secondary, 8, dpr);
        painter->drawPixmap(QRectF(badge.center() - QPointF(4, 4), QSizeF(8, 8)), icon,
                            QRectF(icon.rect()));
    }

    const QRectF menu = menuButtonRect(option.rect);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QuenlaDesign::withOpacity(primary, hovered ? 0.09 : 0.045));
    painter->drawEllipse(menu);
    const QPixmap dots =
        QuenlaIcons::pixmap(QStringLiteral("ellipsis"), hovered ? primary : secondary, 13, dpr);
    painter->drawPixmap(QRectF(menu.center() - QPointF(6.5, 6.5), QSizeF(13, 13)), dots,
                        QRectF(dots.rect()));

    // Counted from the card's top, the kind row starts at 16 + 40 + 12 = 68, the name at 89, the
    // preview row at 114 and the metadata at 136. That ends at 152, inside the 156 that the
    // padding leaves of 172. Without a preview the metadata moves up to 114.
    qreal y = tile.bottom() + 12;
    // Kind label and status chip.
    qreal x = content.left();
    const qreal kindRow = 16;
    if (card.kind) {
        // The label may take half the content at most, which leaves room for the chip. On a
        // 240-pixel card that is 104, so the chip starts no further than 127 from the card's left
        // edge; without a kind it starts at the content's edge.
        x += drawLine(*painter, QRectF(x, y, content.width() / 2, kindRow),
                      QuenlaDesign::systemFont(9.5, QFont::DemiBold), accent, card.kindLabel, 0.4) +
             7;
    }
    const QFont chipFont = QuenlaDesign::systemFont(9, QFont::DemiBold);
    const QColor chipColor =
        card.statusColorHex.isEmpty() ? secondary : Color::hex(card.statusColorHex);
    // The chip is as wide as its text plus 6 on either side. Unlike the lines drawn by drawLine,
    // it is not shortened to fit.
    const qreal chipWidth = QFontMetricsF(chipFont).horizontalAdvance(card.statusChip) + 12;
    const QRectF chip(x, y + 1, chipWidth, kindRow - 2);
    QPainterPath capsule;
    capsule.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    painter->fillPath(capsule, QuenlaDesign::withOpacity(chipColor, 0.12));
    painter->setFont(chipFont);
    painter->setPen(chipColor);
    painter->drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, card.statusChip);
    y += kindRow + 5;

    drawLine(*painter, QRectF(content.left(), y, content.width(), 20),
             QuenlaDesign::systemFont(14.5, QFont::DemiBold), primary, card.displayName);
    y += 20 + 5;
    if (card.preview) {
        drawLine(*painter, QRectF(content.left(), y + 1, content.width(), 16),
                 QuenlaDesign::systemFont(11.5), secondary, *card.preview);
        y += 17 + 5;
    }
    drawLine(*painter, QRectF(content.left(), y, content.width(), 16),
             QuenlaDesign::systemFont(11.5, QFont::Medium), secondary,
             card.metadataPieces(m_model.now()).join(QStringLiteral(" · ")));
    painter->restore();
}

bool ProjectCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Returning true tells the view the event is handled. Otherwise it could emit activated for
    // the double-click, which CardGridView passes on as cardActivated, besides the open already
    // asked for by the first release.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    if (!isLeftRelease(event))
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    if (menuButtonRect(option.rect).contains(at)) {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const QRect button = menuButtonRect(option.rect);
        // The item's rectangle is in viewport coordinates, so the viewport does the mapping and
        // the menu opens under the button; without a view it opens at the mouse.
        emit menuRequested(index, view ? view->viewport()->mapToGlobal(button.bottomLeft())
                                       : mouse->globalPosition().toPoint());
    } else if (option.rect.contains(at)) {
        emit openRequested(index);
    }
    return true;
}

QSize TemplateCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return cardSize(option, kHeight);
}

void TemplateCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The template is read from the model itself, not through data(), so an index from any other
    // model, a proxy included, paints nothing.
    const auto *templates = qobject_cast<const TemplateCardListModel *>(index.model());
    if (!templates)
        return;
    const ProjectTemplate shown = templates->projectTemplate(index.row());
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QColor color = Color::hex(projectTemplateColorHex(shown));
    const QColor primary = textColor(option, Foreground::primary);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    painter->save();
    beginCard(*painter, option.rect, hovered, 1.02);
    const QRectF box(option.rect);
    paintPanel(*painter, option, box,
               hovered ? QuenlaDesign::withOpacity(color, 0.40)
                       : QuenlaDesign::withOpacity(primary, 0.08));
    const QRectF content = box.adjusted(16, 16, -16, -16);
    const QRectF tile(content.left(), content.top(), 44, 44);
    paintTile(*painter, tile, color, projectTemplateSymbol(shown), 20, 10, 0.14, dpr);
    // From the card's top, the title starts at 16 + 44 + 14 = 74 and the subtitle at 96, ending at
    // 112 of the 126.
    qreal y = tile.bottom() + 14;
    drawLine(*painter, QRectF(content.left(), y, content.width(), 19),
             QuenlaDesign::systemFont(14, QFont::DemiBold), primary, projectTemplateTitle(shown));
    y += 19 + 3;
    drawLine(*painter, QRectF(content.left(), y, content.width(), 16), QuenlaDesign::systemFont(12),
             textColor(option, Foreground::secondary), projectTemplateSubtitle(shown));
    painter->restore();
}

bool TemplateCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Handled here for the same reason as on a project card: the view must not activate the
    // template again.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    if (!isLeftRelease(event))
        return false;
    if (option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
        emit activated(index);
    return true;
}

} // namespace quenla
