#include "ui/queue/QueueRowDelegate.h"

#include "ui/design/ClampedTextLabel.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/queue/QueueListModel.h"
#include "workspace/queue/QueueViewState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace quenla {

namespace {

using Button = QueueRowRules::Button;
using Part = QueueRowDelegate::Part;
using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

constexpr int kButtonSpacing = 6;
constexpr int kBorderedHeight = 22;
constexpr int kBorderedPadding = 8;
constexpr int kBorderedIcon = 11;
constexpr int kColumnSpacing = 3;
constexpr int kLineSpacing = 8;

Part partOf(Button button)
{
    switch (button) {
    case Button::playPause:
        return Part::playPause;
    case Button::retry:
        return Part::retry;
    case Button::edit:
        return Part::edit;
    case Button::remove:
        return Part::remove;
    }
    return Part::none;
}

std::optional<Button> buttonOf(Part part)
{
    switch (part) {
    case Part::playPause:
        return Button::playPause;
    case Part::retry:
        return Button::retry;
    case Part::edit:
        return Button::edit;
    case Part::remove:
        return Button::remove;
    default:
        return std::nullopt;
    }
}

const QueueListModel *rowsOf(const QModelIndex &index)
{
    return qobject_cast<const QueueListModel *>(index.model());
}

QFont textFont()
{
    return QuenlaDesign::font(TextRole::body);
}

QFont captionFont()
{
    return QuenlaDesign::font(TextRole::caption);
}

QFont buttonFont()
{
    return QuenlaDesign::font(TextRole::caption, QFont::Medium);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor borderColor(QueueRowRules::Border border, const QPalette &palette)
{
    using Border = QueueRowRules::Border;
    switch (border) {
    case Border::accent15:
        return QuenlaDesign::withOpacity(accent(palette), 0.15);
    case Border::accent25:
        return QuenlaDesign::withOpacity(accent(palette), 0.25);
    case Border::accent30:
        return QuenlaDesign::withOpacity(accent(palette), 0.30);
    case Border::green25:
        return QuenlaDesign::withOpacity(QuenlaDesign::Colors::success(), 0.25);
    case Border::red25:
        return QuenlaDesign::withOpacity(QuenlaDesign::Colors::error(), 0.25);
    case Border::clear:
        break;
    }
    return Qt::transparent;
}

QString buttonSymbol(Button button, bool playing)
{
    switch (button) {
    case Button::playPause:
        return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    case Button::retry:
        return QStringLiteral("arrow.clockwise");
    case Button::edit:
        return QStringLiteral("pencil");
    case Button::remove:
        return QStringLiteral("trash");
    }
    return {};
}

void drawSymbol(QPainter *painter, const QString &symbol, const QColor &color, const QRect &slot,
                int size)
{
    const QRect target(slot.center().x() - size / 2 + 1, slot.center().y() - size / 2 + 1, size,
                       size);
    painter->drawPixmap(
        target,
        QuenlaIcons::pixmap(symbol, color, size,
                            painter->device() ? painter->device()->devicePixelRatioF() : 1.0));
}

} // namespace

QueueRowDelegate::QueueRowDelegate(QueueViewState &state, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_state(state)
{
    m_clock.start();
}

void QueueRowDelegate::setRowWidth(int width)
{
    if (width == m_rowWidth)
        return;
    m_rowWidth = width;
    m_layouts.clear();
}

int QueueRowDelegate::maximumLines(const QModelIndex &index) const
{
    const QueueRowRules::RowFlags flags = rowsOf(index)->flags(index.row());
    return flags.isSelected || flags.isEditing ? kExpandedLines : kCollapsedLines;
}

int QueueRowDelegate::buttonWidth(Button button) const
{
    if (button == Button::playPause || button == Button::retry)
        return kIconButton;
    int &width = m_buttonWidths[int(button)];
    if (width < 0) {
        const QString label = QueueRowRules::accessibleName(button, false);
        width = 2 * kBorderedPadding + kBorderedIcon + 4 +
                QFontMetrics(buttonFont()).horizontalAdvance(label);
    }
    return width;
}

int QueueRowDelegate::textWidth(const QModelIndex &index) const
{
    // The room of the buttons a pointer over the row would show is kept free, so the text does
    // not rewrap as the pointer comes and goes.
    const QueueListModel *rows = rowsOf(index);
    int reserved = 0;
    for (const QueueRowRules::ShownButton &shown :
         QueueRowRules::buttons(rows->block(index.row()).status, rows->flags(index.row(), true)))
        reserved += buttonWidth(shown.button) + (reserved ? kButtonSpacing : 0);
    const int fixed = 2 * kSideMargin + 2 * kPadding + kCheckbox + kSpacing + kStatusSlot +
                      kSpacing + (reserved ? reserved + kSpacing : 0);
    return std::max(40, m_rowWidth - fixed);
}

const QueueRowDelegate::RowLayout &QueueRowDelegate::rowLayout(const QModelIndex &index) const
{
    const QueueListModel *rows = rowsOf(index);
    const TextBlock &block = rows->block(index.row());
    const int width = textWidth(index);
    const int lines = maximumLines(index);
    const bool detail = rows->hasDetailLine(index.row());
    // Rows of blocks that have left the queue are forgotten now and then.
    if (m_layouts.size() > 2 * qsizetype(rows->rowCount()) + 64)
        m_layouts.clear();
    RowLayout &layout = m_layouts[block.id];
    if (layout.height > 0 && layout.width == width && layout.maximumLines == lines &&
        layout.detail == detail && layout.text == block.text)
        return layout;
    layout.text = block.text;
    layout.width = width;
    layout.maximumLines = lines;
    layout.detail = detail;
    layout.lines = clampedTextLines(block.text, textFont(), width, lines);
    const QFontMetrics caption(captionFont());
    const int textHeight =
        std::max<int>(1, int(layout.lines.size())) * QFontMetrics(textFont()).lineSpacing();
    const int main = std::max(textHeight + kColumnSpacing + caption.height(), kIconButton);
    const int content = main + (detail ? kLineSpacing + caption.height() : 0);
    layout.height = kRowGap / 2 + kPadding + content + kPadding + kRowGap / 2;
    return layout;
}

QueueRowDelegate::Geometry QueueRowDelegate::geometry(const QRect &rowRect,
                                                      const QModelIndex &index, bool hovered) const
{
    const QueueListModel *rows = rowsOf(index);
    const TextBlock &block = rows->block(index.row());
    const RowLayout &layout = rowLayout(index);
    Geometry g;
    g.card = rowRect.adjusted(kSideMargin, kRowGap / 2, -kSideMargin, -kRowGap / 2);
    const QRect inner = g.card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    g.checkbox = QRect(inner.left(), g.card.center().y() - kCheckbox / 2, kCheckbox, kCheckbox);
    const int contentLeft = g.checkbox.right() + 1 + kSpacing;
    const int textLeft = contentLeft + kStatusSlot + kSpacing;
    const int width = layout.width;

    const QFontMetrics caption(captionFont());
    g.lines = layout.lines;
    const int textHeight =
        std::max<int>(1, int(g.lines.size())) * QFontMetrics(textFont()).lineSpacing();
    const int column = textHeight + kColumnSpacing + caption.height();
    const int main = std::max(column, kIconButton);
    const int top = inner.top();
    g.status = QRect(contentLeft, top, kStatusSlot, main);
    g.text = QRect(textLeft, top + (main - column) / 2, width, textHeight);
    g.metadata = QRect(textLeft, g.text.bottom() + 1 + kColumnSpacing, width, caption.height());
    if (layout.detail)
        g.detail = QRect(textLeft, top + main + kLineSpacing, inner.right() - textLeft + 1,
                         caption.height());

    int right = inner.right() + 1;
    const auto shown = QueueRowRules::buttons(block.status, rows->flags(index.row(), hovered));
    std::vector<Control> placed;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const int w = buttonWidth(it->button);
        const int h = it->button == Button::edit || it->button == Button::remove ? kBorderedHeight
                                                                                 : kIconButton;
        placed.push_back(
            {partOf(it->button), QRect(right - w, top + (main - h) / 2, w, h), it->enabled});
        right -= w + kButtonSpacing;
    }
    g.buttons.assign(placed.rbegin(), placed.rend());
    return g;
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (!rowsOf(index))
        return {};
    return {m_rowWidth, rowLayout(index).height};
}

void QueueRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QueueListModel *rows = rowsOf(index);
    if (!rows)
        return;
    const TextBlock &block = rows->block(index.row());
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QueueRowRules::RowFlags flags = rows->flags(index.row(), hovered);
    const Geometry g = geometry(option.rect, index, hovered);
    const QPalette palette = QApplication::palette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(card, QuenlaDesign::withOpacity(palette.color(QPalette::Base), 0.85));
    if (flags.isSelected)
        painter->fillPath(card, QuenlaDesign::withOpacity(accent(palette), 0.08));
    const QColor border = borderColor(QueueRowRules::border(block.status, flags), palette);
    if (border.alpha() > 0) {
        painter->setPen(QPen(border, 1));
        painter->drawPath(card);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QuenlaDesign::withOpacity(accent(palette), 0.8), 2));
        painter->drawRoundedRect(QRectF(g.card).adjusted(1, 1, -1, -1), 11, 11);
    }

    if (flags.isSelected)
        drawSymbol(painter, QStringLiteral("checkmark.circle.fill"), accent(palette), g.checkbox,
                   18);
    else
        drawSymbol(painter, QStringLiteral("circle"),
                   QuenlaDesign::withOpacity(
                       QuenlaDesign::foreground(Foreground::secondary, palette), 0.4),
                   g.checkbox, 18);

    switch (block.status) {
    case TextBlock::Status::pending:
        drawSymbol(painter, QStringLiteral("clock"),
                   QuenlaDesign::foreground(Foreground::tertiary, palette), g.status, 12);
        break;
    case TextBlock::Status::generating: {
        const QRectF ring(g.status.center().x() - 5, g.status.center().y() - 5, 10, 10);
        painter->setPen(QPen(QuenlaDesign::foreground(Foreground::secondary, palette), 1.6,
                             Qt::SolidLine, Qt::RoundCap));
        const int angle = int(m_clock.elapsed() * 360 / 1000 % 360);
        painter->drawArc(ring, -angle * 16, 270 * 16);
        break;
    }
    case TextBlock::Status::completed:
        drawSymbol(painter, QStringLiteral("checkmark.circle.fill"),
                   QuenlaDesign::Colors::success(), g.status, 12);
        break;
    case TextBlock::Status::failed:
        drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"),
                   QuenlaDesign::Colors::error(), g.status, 12);
        break;
    }

    painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
    painter->setFont(textFont());
    const int lineSpacing = QFontMetrics(textFont()).lineSpacing();
    int y = g.text.top();
    for (const QString &line : g.lines) {
        painter->drawText(QRect(g.text.left(), y, g.text.width(), lineSpacing),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineSpacing;
    }
    painter->setFont(captionFont());
    const QFontMetrics caption(captionFont());
    painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
    painter->drawText(
        g.metadata, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        caption.elidedText(rows->metadataLine(index.row()), Qt::ElideRight, g.metadata.width()));
    if (!g.detail.isNull()) {
        painter->setPen(rows->detailIsError(index.row())
                            ? QuenlaDesign::Colors::error()
                            : QuenlaDesign::foreground(Foreground::secondary, palette));
        QString detail = rows->detailLine(index.row());
        detail.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->drawText(g.detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          caption.elidedText(detail, Qt::ElideRight, g.detail.width()));
    }
    for (const Control &control : g.buttons)
        paintButton(painter, control, index, palette);
    painter->restore();
}

void QueueRowDelegate::paintButton(QPainter *painter, const Control &control,
                                   const QModelIndex &index, const QPalette &palette) const
{
    const std::optional<Button> button = buttonOf(control.part);
    if (!button)
        return;
    const bool playing = rowsOf(index)->isPlaying(index.row());
    painter->save();
    if (!control.enabled)
        painter->setOpacity(0.4);
    const QString symbol = buttonSymbol(*button, playing);
    if (*button == Button::playPause || *button == Button::retry) {
        drawSymbol(painter, symbol, accent(palette), control.rect, 14);
        painter->restore();
        return;
    }
    const bool destructive = *button == Button::remove;
    const QColor ink = destructive ? QuenlaDesign::Colors::error()
                                   : QuenlaDesign::foreground(Foreground::primary, palette);
    const QRectF frame = QRectF(control.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette), 1));
    painter->setBrush(QuenlaDesign::withOpacity(palette.color(QPalette::Button), 0.6));
    painter->drawRoundedRect(frame, 6, 6);
    const QRect icon(control.rect.left() + kBorderedPadding,
                     control.rect.center().y() - kBorderedIcon / 2, kBorderedIcon, kBorderedIcon);
    drawSymbol(painter, symbol, ink, icon, kBorderedIcon);
    painter->setPen(ink);
    painter->setFont(buttonFont());
    painter->drawText(control.rect.adjusted(kBorderedPadding + kBorderedIcon + 4, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QueueRowRules::accessibleName(*button, false));
    painter->restore();
}

std::vector<QueueRowDelegate::Control>
QueueRowDelegate::controls(const QRect &rowRect, const QModelIndex &index, bool hovered) const
{
    if (!rowsOf(index))
        return {};
    const Geometry g = geometry(rowRect, index, hovered);
    std::vector<Control> all{{Part::checkbox, g.checkbox, true}};
    all.insert(all.end(), g.buttons.begin(), g.buttons.end());
    return all;
}

QueueRowDelegate::Part QueueRowDelegate::hitTest(const QRect &rowRect, const QModelIndex &index,
                                                 const QPoint &position, bool hovered) const
{
    for (const Control &control : controls(rowRect, index, hovered)) {
        if (control.rect.contains(position))
            return control.part;
    }
    return Part::none;
}

void QueueRowDelegate::press(const QModelIndex &index, Part part) const
{
    const QueueListModel *rows = rowsOf(index);
    if (!rows)
        return;
    const QUuid id = rows->block(index.row()).id;
    if (part == Part::checkbox) {
        m_state.toggleSelect(id);
        return;
    }
    const std::optional<Button> button = buttonOf(part);
    if (!button)
        return;
    // A button that the row does not show, or shows disabled, does nothing.
    bool enabled = false;
    for (const auto &shown :
         QueueRowRules::buttons(rows->block(index.row()).status, rows->flags(index.row(), true)))
        enabled = enabled || (shown.button == *button && shown.enabled);
    if (!enabled)
        return;
    switch (*button) {
    case Button::playPause:
        m_state.playBlock(id);
        break;
    case Button::retry:
        m_state.retryBlock(id);
        break;
    case Button::edit:
        m_state.beginEdit(id);
        break;
    case Button::remove:
        m_state.removeBlock(id);
        break;
    }
}

QString QueueRowDelegate::accessibleName(const QModelIndex &index, Part part) const
{
    const QueueListModel *rows = rowsOf(index);
    if (!rows)
        return {};
    if (part == Part::checkbox)
        return QueueRowRules::checkboxAccessibleName(rows->block(index.row()).text);
    const std::optional<Button> button = buttonOf(part);
    return button ? QueueRowRules::accessibleName(*button, rows->isPlaying(index.row()))
                  : QString();
}

QString QueueRowDelegate::toolTip(const QModelIndex &index, Part part) const
{
    const QueueListModel *rows = rowsOf(index);
    const std::optional<Button> button = buttonOf(part);
    if (!rows || !button)
        return {};
    return QueueRowRules::toolTip(*button, rows->isPlaying(index.row()));
}

bool QueueRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Part part = hitTest(option.rect, index, mouse->position().toPoint(), true);
    if (part == Part::none)
        return false;
    if (event->type() == QEvent::MouseButtonRelease)
        press(index, part);
    return true;
}

bool QueueRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !rowsOf(index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Part part = hitTest(option.rect, index, event->pos(), true);
    const QString tip = toolTip(index, part);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip.toHtmlEscaped(), view);
    return true;
}

} // namespace quenla
