#pragma once

#include <QLayout>
#include <QList>

namespace quenla {

// Places its items left to right at their ideal sizes and starts a new line when the next item
// would cross the width (a line always takes at least one item). `spacing` separates items within
// a line and lines from each other; a line is as tall as its tallest item; items sit at the top
// leading corner of their slot.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    // Removes every item; their widgets are hidden and deleted once control returns to the loop.
    void clear();

private:
    // Lays the items out in `rect`; moves them only when `apply`. Returns the height used.
    int layoutItems(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace quenla
