#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace quenla {

// Draws a speaker row: the colour dot, the name on one line, the voice's name or the warning
// that the script's model cannot use the speaker's voice, and the Assign / Change capsule, on a
// faint fill that fades in under the pointer. Its editor is the rename field, whose ending the
// panel decides: Return commits, Escape cancels, and the loss of focus does neither.
class SpeakerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The gap under each row, which separates it from the next.
    static constexpr int kRowGap = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    // How far the row's hover fill has faded in, 0 to 1.
    void setHoverAmount(std::function<double(int row)> amount) { m_hover = std::move(amount); }
    // Without a voice picker there is nothing for the capsule to open, so it is not drawn.
    void setShowsVoiceButton(bool shows) { m_showsButton = shows; }
    bool showsVoiceButton() const { return m_showsButton; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The row's rounded rectangle inside its cell.
    static QRect contentRect(const QRect &cell);
    // Where the capsule with `title` sits in the cell.
    static QRect voiceButtonRect(const QRect &cell, const QString &title);
    // Where the name line sits (the rename field's place).
    QRect nameRect(const QRect &cell, const QModelIndex &index) const;

signals:
    void renameCommitted();
    void renameCancelled();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    std::function<double(int)> m_hover;
    bool m_showsButton = true;
};

} // namespace quenla
