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
    // How the layout states its own size. `oneLine`: every item side by side. `widestRow`: the
    // rows it would make at the width it is given (600 when none is), as wide as its widest row.
    enum class Sizing { oneLine, widestRow };
    static constexpr int kOpenWidth = 600;

    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    void setSizing(Sizing sizing);
    Sizing sizing() const { return m_sizing; }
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
    // Lays the items out in `rect`; moves them only when `apply`. Returns the widest row and
    // the height used.
    QSize layoutItems(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
    Sizing m_sizing = Sizing::oneLine;
};

} // namespace quenla
