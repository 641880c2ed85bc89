#pragma once

#include <QListView>

namespace quenla {

// A grid of equal cards drawn by a delegate: as many columns of 240 to 310 pixels as the width
// holds, 16 apart, centred, and as tall as its rows, so that the page around it scrolls instead.
// Return on the current card and a click on a card (the delegate tells) activate it; the menu key
// asks for the current card's menu.
class CardGridView : public QListView {
    Q_OBJECT

public:
    explicit CardGridView(int cardHeight, QWidget *parent = nullptr);

    int columnCount() const { return m_columns; }
    int cardWidth() const { return m_cardWidth; }
    int cardHeight() const { return m_cardHeight; }
    // The rectangle of the card at `row`, in viewport coordinates.
    QRect cardRect(int row) const;
    // Cards of this grid have a menu (project cards do, template cards do not).
    bool offersMenu() const { return m_offersMenu; }
    void setOffersMenu(bool offers) { m_offersMenu = offers; }
    // What a screen reader's press and show-menu actions do with the card at `row`.
    void activateCard(int row);
    void requestMenu(int row);

    static constexpr int kMinimumCardWidth = 240;
    static constexpr int kMaximumCardWidth = 310;
    static constexpr int kSpacing = 16;

signals:
    void cardActivated(const QModelIndex &index);
    void cardMenuRequested(const QModelIndex &index, const QPoint &globalPosition);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void reset() override;

private:
    void relayout();
    void requestMenuForCurrent();

    int m_cardHeight;
    bool m_offersMenu = false;
    int m_columns = 1;
    int m_cardWidth = kMinimumCardWidth;
};

} // namespace quenla
