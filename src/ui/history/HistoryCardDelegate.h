#pragma once

#include <QDateTime>
#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>
#include <vector>

namespace quenla {

struct GenerationRecord;

// Draws one history card: the play badge, up to three lines of text, the model and voice line,
// and the duration, generation time and relative date line, on a rounded, outlined panel.
class HistoryCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit HistoryCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The width a card is laid out at (the list's width less its margins).
    void setCardWidth(int width);
    int cardWidth() const { return m_cardWidth; }
    // "now" of the relative dates; the clock unless replaced.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // "Gen: 1.5s".
    static QString generationText(double seconds);
    static constexpr int kPadding = 14;
    static constexpr int kBadge = 28;
    static constexpr int kBadgeSpacing = 14;
    static constexpr int kMaximumTextLines = 3;

private:
    int textWidth() const;
    // The lines painted: the last shown ends in an ellipsis when text follows it.
    QStringList textLines(const QString &text, int width) const;

    int m_cardWidth = 600;
    std::function<QDateTime()> m_clock;
    mutable QHash<QUuid, QPair<int, int>> m_heights;
};

} // namespace quenla
