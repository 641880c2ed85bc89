#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace quenla {

class VoicePreviewService;

// Draws the My Voices list: section headers, and the rows of voice samples and saved prompts on
// their rounded cards. The parts a row reacts to (the preview avatar, Use, Details, the actions
// button) are reported by hitTest so that the view can act on a click.
class MyVoicesRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { none, avatar, use, details, menu, note };

    explicit MyVoicesRowDelegate(VoicePreviewService *preview, QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    Part hitTest(const QRect &rowRect, const QModelIndex &index, const QPoint &position) const;
    // The tooltip of the part under the pointer, as plain text; empty for none.
    QString toolTip(const QRect &rowRect, const QModelIndex &index, const QPoint &position) const;
    // What a press of a sample row's avatar does now ("Play preview", "Stop preview", …), for its
    // tooltip and for assistive technologies.
    QString avatarAction(const QModelIndex &index) const;

    // Where a part of the row at `index` lies in a row drawn at `rowRect`; empty for none.
    QRect partRect(const QRect &rowRect, const QModelIndex &index, Part part) const;

    // The width of the card rows; the list keeps 24 points of margin on both sides.
    static constexpr int kSideMargin = 24;

private:
    // The height of the text column, without the row's padding.
    int contentHeight(const QModelIndex &index, int width) const;
    QRect cardRect(const QRect &rowRect) const;
    QRect avatarRect(const QRect &rowRect) const;
    QRect menuRect(const QRect &rowRect) const;
    QRect trailingRect(const QRect &rowRect, const QModelIndex &index) const;
    QString noteText(const QModelIndex &index) const;

    QPointer<VoicePreviewService> m_preview;
};

} // namespace quenla
