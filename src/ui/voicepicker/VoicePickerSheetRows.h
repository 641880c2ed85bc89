#pragma once

#include <QStyledItemDelegate>

namespace quenla {

// What one row of the voice picker sheet draws, kept in its item so that the delegate needs
// nothing else.
namespace VoicePickerSheetRows {

enum Role {
    subtitleRole = Qt::UserRole + 1,
    lengthRole,
    lengthIsPlaceholderRole,
    statusRole,
    statusKindRole,
    selectedRole,
    avatarRole,
    badgeRole,
};
enum StatusKind { noStatus, blockingStatus, adviceStatus, plainStatus };
enum Avatar { sampleAvatar, femaleAvatar, maleAvatar, otherAvatar };

} // namespace VoicePickerSheetRows

// Draws the sheet's rows: avatar, texts, and the choice mark; a row the model refuses is
// dimmed. Every text is drawn as plain text.
class VoicePickerSheetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

} // namespace quenla
