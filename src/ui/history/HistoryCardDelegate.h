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

    // Where the lines a card shows of a text begin and how long they are, at one width and font:
    // at most three, those of the whole text, found by laying out only a prefix of it a little
    // longer than three lines can hold. `more` says that text follows the last line shown.
    struct TextLines {
        struct Line {
            qsizetype start = 0;
            qsizetype length = 0;
        };
        std::vector<Line> lines;
        bool more = false;
        // How many characters of the text were laid out to find them.
        qsizetype laidOut = 0;
    };
    static TextLines firstLines(const QString &text, const QFont &font, int width);
    // How many lines a card shows of a text (1 to 3), which is all its height needs: the prefix
    // laid out only has to reach into the third line.
    static int lineCount(const QString &text, const QFont &font, int width);

private:
    int textWidth() const;
    // The lines painted: the last shown ends in an ellipsis when text follows it.
    QStringList textLines(const QString &text, int width) const;

    int m_cardWidth = 600;
    std::function<QDateTime()> m_clock;
    mutable QHash<QUuid, QPair<int, int>> m_heights;
};

} // namespace quenla
