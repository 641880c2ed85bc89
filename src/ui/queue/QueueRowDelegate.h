#pragma once

#include "workspace/queue/QueueRowRules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

#include <vector>

namespace quenla {

class QueueListModel;
class QueueViewState;

// Paints one queue block as a card: the selection checkbox, the status symbol, the text with its
// metadata line, the buttons that fit the status and, under them, the error or the result's
// voice and length. The card's checkbox and buttons are hit-tested here and forwarded to the
// view's state; there is no widget per row. Every text of a block is painted as plain text.
class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // A control of the card: the checkbox, or one of the buttons.
    enum class Part { none, checkbox, playPause, retry, edit, remove };

    explicit QueueRowDelegate(QueueViewState &state, QObject *parent = nullptr);

    // The viewport's width, which the rows fill.
    void setRowWidth(int width);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The controls of a row drawn at `rowRect`, in reading order, with their places.
    struct Control {
        Part part = Part::none;
        QRect rect;
        bool enabled = true;
    };
    std::vector<Control> controls(const QRect &rowRect, const QModelIndex &index,
                                  bool hovered) const;
    Part hitTest(const QRect &rowRect, const QModelIndex &index, const QPoint &position,
                 bool hovered) const;
    // Does what a click on the part does.
    void press(const QModelIndex &index, Part part) const;
    // The spoken name of a part and its tooltip.
    QString accessibleName(const QModelIndex &index, Part part) const;
    QString toolTip(const QModelIndex &index, Part part) const;

    static constexpr int kSideMargin = 20;
    static constexpr int kRowGap = 8;
    static constexpr int kPadding = 12;
    static constexpr int kCheckbox = 28;
    static constexpr int kStatusSlot = 20;
    static constexpr int kSpacing = 10;
    static constexpr int kIconButton = 28;
    static constexpr int kCollapsedLines = 2;
    static constexpr int kExpandedLines = 10;

private:
    struct Geometry {
        QRect card;
        QRect checkbox;
        QRect status;
        QRect text;
        QRect metadata;
        QRect detail;
        std::vector<Control> buttons;
        QStringList lines;
    };
    Geometry geometry(const QRect &rowRect, const QModelIndex &index, bool hovered) const;
    int maximumLines(const QModelIndex &index) const;
    int textWidth(const QModelIndex &index) const;
    int buttonWidth(QueueRowRules::Button button) const;

    // The text's lines and the row's height, laid out once for what they depend on: a list that
    // lays out two thousand rows again, or paints one, does not shape their texts again.
    struct RowLayout {
        QString text;
        int width = 0;
        int maximumLines = 0;
        bool detail = false;
        QStringList lines;
        int height = 0;
    };
    const RowLayout &rowLayout(const QModelIndex &index) const;

    QueueViewState &m_state;
    int m_rowWidth = 600;
    mutable QHash<QUuid, RowLayout> m_layouts;
    mutable int m_buttonWidths[4] = {-1, -1, -1, -1};
    QElapsedTimer m_clock;
};

} // namespace quenla
