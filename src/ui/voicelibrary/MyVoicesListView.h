#pragma once

#include "ui/design/PaintedRowsListView.h"
#include "ui/voicelibrary/MyVoicesRowDelegate.h"

#include <QString>

#include <functional>
#include <vector>

namespace quenla {

// The My Voices list as the keyboard and assistive technologies reach it: the arrows move the
// current row past the section headers, Return uses the row's voice, Space previews it, the Menu
// key and Shift+F10 open the row's menu. Each row is an accessible list item whose avatar, Use
// (or Details) and actions button are buttons of their own, named for the row's voice.
class MyVoicesListView : public PaintedRowsListView {
    Q_OBJECT

public:
    using Part = MyVoicesRowDelegate::Part;

    // What the page does for a row's parts; the list only finds and names them.
    struct RowParts {
        // The buttons of the row, in reading order; none for a header.
        std::function<std::vector<Part>(int row)> parts;
        std::function<QString(int row, Part part)> name;
        std::function<bool(int row, Part part)> enabled;
        std::function<void(int row, Part part)> press;
        std::function<void(int row, const QPoint &globalPosition)> openMenu;
    };

    explicit MyVoicesListView(QWidget *parent = nullptr);

    void setRowParts(RowParts parts);
    const RowParts &rowParts() const { return m_parts; }
    // Where a part of a row lies in the viewport; empty when the row has no such part.
    QRect partRect(int row, Part part) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    bool isRow(const QModelIndex &index) const;

    RowParts m_parts;
};

} // namespace quenla
