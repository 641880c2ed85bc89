/*
 * Paints each script row from the model's display text and SelectedRole, and supplies the line
 * edit that renames it in place. Painting and the field both start from contentRect(), so the
 * field lies over the painted name and leaves the icon uncovered. No text passes between field and
 * model here, as both transfer overrides are empty. Escape leaves as a signal, and closing the
 * field is left to whoever receives it.
 */
#include "ui/projects/editor/ScriptRowDelegate.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/projects/editor/ScriptListModel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

constexpr int kIcon = 14;
constexpr int kIconColumn = 18;
constexpr int kPadding = 8;

} // namespace

QRect ScriptRowDelegate::contentRect(const QRect &cell)
{
    // A 240 by 32 cell at 0,0 gives a 224 by 30 rectangle at 8,1, which leaves a 2 pixel gap
    // between neighbouring rows.
    return cell.adjusted(8, 1, -8, -1);
}

void ScriptRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection comes from the model's role and not from State_Selected, so the view's own
    // selection has no effect on the tint.
    const bool selected = index.data(ScriptListModel::SelectedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QRect content = contentRect(option.rect);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(content), 6, 6);
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, option.palette);
    if (selected)
        painter->fillPath(shape, QuenlaDesign::withOpacity(accent, 0.1));
    else if (hovered)
        painter->fillPath(shape, QuenlaDesign::withOpacity(primary, 0.04));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1.5));
        painter->drawPath(shape);
    }
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, option.palette);
    const QPixmap icon = QuenlaIcons::pixmap(
        selected ? QStringLiteral("doc.text.fill") : QStringLiteral("doc.text"),
        selected ? accent : secondary, kIcon, painter->device()->devicePixelRatioF());
    // In a 32 pixel cell at y 0 the content's centre rounds down to 15; 15 - 7 + 1 puts the 14
    // pixel icon at 9, with 8 pixels of content above and below it.
    const int left = content.left() + kPadding;
    painter->drawPixmap(
        QPoint(left + (kIconColumn - kIcon) / 2, content.center().y() - kIcon / 2 + 1), icon);
    const QFont font = QuenlaDesign::systemFont(12.5, selected ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(selected ? primary : secondary);
    const QRect text(left + kIconColumn + 6, content.top(),
                     content.right() - kPadding - (left + kIconColumn + 6), content.height());
    // Measured with the same font that draws it, since the selected row's heavier weight needs
    // more room.
    painter->drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

QSize ScriptRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

QWidget *ScriptRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &) const
{
    // The parent owns the field. Its font has the painted name's size, so the text keeps its scale
    // when a rename begins.
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("ScriptRenameField"));
    field->setFrame(false);
    field->setPlaceholderText(QStringLiteral("Script name"));
    field->setAccessibleName(QStringLiteral("Script name"));
    field->setFont(QuenlaDesign::systemFont(12.5, QFont::Medium));
    return field;
}

void ScriptRowDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
    // The list fills the field with its draft when the rename begins, once.
}

void ScriptRowDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // A rename reaches the project through the list's own commit, never through the model.
}

void ScriptRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &) const
{
    const QRect content = contentRect(option.rect);
    editor->setGeometry(content.adjusted(kPadding + kIconColumn + 2, 3, -kPadding, -3));
}

bool ScriptRowDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The standard handling would commit on focus loss and on Tab; the field ends only by Return
    // (its own returnPressed) and Escape.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // No closeEditor goes out with the signal, so the field stays until a receiver ends it.
        emit renameCancelled();
        return true;
    }
    // Goes past QStyledItemDelegate's filter to QObject's, which lets the event through to the
    // field.
    return QObject::eventFilter(object, event);
}

} // namespace quenla
