#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// What the sidebar shows of one history recording.
struct SidebarHistoryItem {
    QUuid id;
    QString text;
    QString modelID;
    QString voiceLabel;
    QDateTime createdAt;
    // Minutes and seconds, as the history store formats them ("1:05").
    QString formattedDuration;

    bool operator==(const SidebarHistoryItem &) const = default;
    // Recordings of the voice-design model can become a voice clone.
    bool canSaveAsVoiceClone() const { return modelID == QLatin1String("qwen3-voice-design"); }
};

// The recent recordings of the sidebar with their selected and playing flags.
class SidebarHistoryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        PreviewRole = Qt::UserRole + 1,
        DetailRole,
        DurationRole,
        IsSelectedRole,
        IsPlayingRole,
        CanSaveAsVoiceCloneRole,
        IdRole,
        // The recording's whole text, of which PreviewRole is the preview.
        TextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Announces only what differs from the current list: new rows at the top, one removed row,
    // rows changed in place, else a reset.
    void setItems(std::vector<SidebarHistoryItem> items);
    const std::vector<SidebarHistoryItem> &items() const { return m_items; }
    const SidebarHistoryItem *item(const QModelIndex &index) const;

    void setSelectedId(std::optional<QUuid> id);
    // The player's current recording and whether it plays; only a playing one shows as such.
    void setPlaying(std::optional<QUuid> recordId, bool isPlaying);
    // The clock the relative times are read against; the current time when unset.
    void setNow(std::optional<QDateTime> now) { m_now = std::move(now); }

private:
    int rowOf(const std::optional<QUuid> &id) const;
    void refreshFlags(int before, int after);

    std::vector<SidebarHistoryItem> m_items;
    std::optional<QUuid> m_selectedId;
    std::optional<QUuid> m_playingId;
    std::optional<QDateTime> m_now;
};

} // namespace quenla
