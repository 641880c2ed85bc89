#pragma once

#include "ui/design/PaintedRowsListView.h"
#include "ui/queue/QueueRowDelegate.h"

#include <QTimer>

namespace quenla {

class QueueListModel;
class QueueViewState;

// The queue's rows: a card per block, painted by QueueRowDelegate. A click on a card's checkbox
// or button goes to the view's state; from the keyboard, Space ticks the current row, Return edits
// it (or plays a finished one), Delete asks to remove it and Ctrl+C copies its text. Each card is
// an accessible list item whose checkbox and buttons are controls of their own.
class QueueListView : public PaintedRowsListView {
    Q_OBJECT

public:
    QueueListView(QueueViewState &state, QueueListModel &rows, QWidget *parent = nullptr);

    QueueRowDelegate *rowDelegate() const { return m_delegate; }
    QueueListModel &rows() const { return m_rows; }
    // Where a part of a row lies in the viewport; empty when the row does not show it.
    QRect partRect(int row, QueueRowDelegate::Part part) const;
    // The row's controls as a pointer over it would find them.
    std::vector<QueueRowDelegate::Control> controlsOf(int row) const;

    // Puts the row's text on the clipboard: Ctrl+C on the current row, or Copy in its menu.
    void copyText(int row) const;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    int laidOutHeight(int row) const;
    void spin();
    void followGenerating();

    QueueViewState &m_state;
    QueueListModel &m_rows;
    QueueRowDelegate *m_delegate;
    QTimer m_spinner;
    QTimer m_scrollBarRedraw;
};

} // namespace quenla
