#pragma once

#include <QStyledItemDelegate>

namespace quenla {

// Draws a script row: the document icon and the name, in the accent tint while selected and a
// faint one under the pointer. Its editor is the rename field, whose ending the list decides:
// Return commits, Escape cancels, and the loss of focus does neither.
class ScriptRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    // Where the row's content sits inside its cell.
    static QRect contentRect(const QRect &cell);

signals:
    void renameCancelled();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
};

} // namespace quenla
