#pragma once

#include <QAccessible>
#include <QListView>
#include <QRect>
#include <QString>

#include <functional>

namespace quenla {

// A list whose delegate paints controls inside its rows (checkboxes, buttons), which assistive
// technologies would otherwise not see. Each row is an accessible list item named by the model's
// Qt::AccessibleTextRole and described by its Qt::AccessibleDescriptionRole; its painted
// controls are its children, with their names, values, enabled states and press actions, as the
// owner describes them here.
class PaintedRowsListView : public QListView {
    Q_OBJECT

public:
    struct RowParts {
        // How many controls the row shows now, in reading order.
        std::function<int(int row)> count;
        std::function<QAccessible::Role(int row, int part)> role;
        std::function<QString(int row, int part)> name;
        // A checkbox's "Selected" or "Not selected"; empty for a button.
        std::function<QString(int row, int part)> value;
        std::function<bool(int row, int part)> enabled;
        // Where the control lies in the viewport.
        std::function<QRect(int row, int part)> rect;
        std::function<void(int row, int part)> press;
        // What the row stands for; an interface made for one row is dropped once another thing
        // shows at its place.
        std::function<QString(int row)> identity;
        // A list item unless given (a section header, say); only list items take focus.
        std::function<QAccessible::Role(int row)> rowRole;
    };

    explicit PaintedRowsListView(QWidget *parent = nullptr);

    void setPaintedParts(RowParts parts) { m_parts = std::move(parts); }
    const RowParts &paintedParts() const { return m_parts; }

    // Installed once per process, by the first list.
    static void installAccessibility();

private:
    RowParts m_parts;
};

} // namespace quenla
