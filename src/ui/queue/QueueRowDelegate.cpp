#include "ui/queue/QueueRowDelegate.h"

#include "ui/design/TextClamp.h"
#include "ui/queue/QueueListModel.h"
#include "ui/queue/QueueRowPainter.h"
#include "workspace/queue/QueueViewState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace quenla {

namespace {

using Button = QueueRowRules::Button;
using Part = QueueRowDelegate::Part;
using QueueRowPainter::captionFont;
using QueueRowPainter::textFont;

constexpr int kButtonSpacing = 6;
constexpr int kBorderedHeight = 22;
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
    if (width < 0)
        width = QueueRowPainter::borderedButtonWidth(button);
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
    layout.lines = QuenlaDesign::clampedLines(block.text, textFont(), width, lines);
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
    const bool hovered = option.state & QStyle::State_MouseOver;
    const Geometry g = geometry(option.rect, index, hovered);
    QueueRowPainter::Row row{.card = g.card,
                             .checkbox = g.checkbox,
                             .status = g.status,
                             .text = g.text,
                             .metadata = g.metadata,
                             .detail = g.detail,
                             .lines = g.lines,
                             .buttons = {},
                             .blockStatus = rows->block(index.row()).status,
                             .flags = rows->flags(index.row(), hovered),
                             .hasFocus = bool(option.state & QStyle::State_HasFocus),
                             .playing = rows->isPlaying(index.row()),
                             .metadataLine = rows->metadataLine(index.row()),
                             .detailLine = rows->detailLine(index.row()),
                             .detailIsError = rows->detailIsError(index.row()),
                             .spinnerAngle = int(m_clock.elapsed() * 360 / 1000 % 360)};
    for (const Control &control : g.buttons) {
        if (const std::optional<Button> button = buttonOf(control.part))
            row.buttons.push_back({*button, control.rect, control.enabled});
    }
    QueueRowPainter::paint(painter, row, QApplication::palette());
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
