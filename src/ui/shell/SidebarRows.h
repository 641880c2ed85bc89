#pragma once

#include <array>
#include <optional>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QStyledItemDelegate>

namespace quenla {

// One workspace row: icon, label and, for the Queue, a count badge while it is 1 or more. The
// whole row is clickable; a selected row gets a faint rounded background.
class SidebarNavRow : public QAbstractButton {
    Q_OBJECT

public:
    SidebarNavRow(const QString &symbol, const QString &label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setBadgeCount(int count);
    int badgeCount() const { return m_badgeCount; }
    bool showsBadge() const { return m_badgeCount >= 1; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor foregroundColor() const;
    void refreshIcon();

    QString m_symbol;
    // Made ahead of the paint that draws it, so that its drawing is read meanwhile.
    QIcon m_icon;
    QColor m_iconColor;
    bool m_selected = false;
    int m_badgeCount = 0;
};

// Draws a recent recording: a two-line preview, the voice and how long ago, and at the trailing
// edge the pause button while it plays, the play button under the pointer, else its duration.
class SidebarHistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the trailing play or pause button lies in a row drawn in `rowRect`.
    static QRect indicatorRect(const QRect &rowRect);
    // Whether `preview` fits one line `width` wide in the preview font, as measuring it says.
    bool fitsOneLine(const QString &preview, int width) const;
    // Whether the preview of the recording text `text` is sure to be wider than one line `width`
    // wide, from its first characters alone; false when that cannot be told so.
    bool startsWiderThanOneLine(const QString &text, int width) const;
    static QFont previewFont();
    static QFont detailFont();

    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 6;
    static constexpr int kIndicatorSize = 24;

private:
    // What every row is measured with, found once.
    struct Metrics {
        std::optional<QFontMetricsF> preview;
        // The advance of each Latin-1 character alone in the preview font; negative until found.
        std::array<qreal, 256> latinAdvances{};
        int previewLineSpacing = 0;
        int detailHeight = 0;
    };
    const Metrics &metrics() const;
    qreal latinAdvance(char16_t unit) const;
    mutable Metrics m_metrics;
};

} // namespace quenla
