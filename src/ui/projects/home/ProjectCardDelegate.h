#pragma once

#include <QStyledItemDelegate>

namespace quenla {

class ProjectCardListModel;
struct ProjectCardValues;

// Paints one project card: the kind tile (with the archive badge), the action menu button, the
// kind label and status chip, the name, the preview line and the metadata line, on a rounded
// panel with the accent bar; hovered, the outline takes the accent colour and the card grows by
// 1 %. A click on the menu button asks for the card's menu; a click anywhere else opens it.
class ProjectCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ProjectCardDelegate(const ProjectCardListModel &model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The menu button of the card drawn in `card`.
    static QRect menuButtonRect(const QRect &card);

    static constexpr int kHeight = 172;
    static constexpr int kPadding = 16;
    static constexpr int kMenuButton = 26;

signals:
    void openRequested(const QModelIndex &index);
    void menuRequested(const QModelIndex &index, const QPoint &globalPosition);

private:
    const ProjectCardListModel &m_model;
};

// Paints one starter template card: the tinted symbol tile, the title and the subtitle; hovered,
// the outline takes the template's colour and the card grows by 2 %. A click activates it.
class TemplateCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    static constexpr int kHeight = 126;

signals:
    void activated(const QModelIndex &index);
};

} // namespace quenla
