#pragma once

#include "domain/GenerationRecord.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QUuid>

#include <memory>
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
    static constexpr const char *kVoiceDesignModelID = "qwen3-voice-design";
    bool canSaveAsVoiceClone() const { return modelID == QLatin1String(kVoiceDesignModelID); }
};

// The recent recordings of the sidebar with their selected and playing flags. Each row is read
// where its recording is kept, so a long history is listed without a copy of every recording.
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

    // Each sets the whole list and announces only what differs from the current one: new rows at
    // the top, one removed row, rows changed in place, else a reset.
    // The history's recordings, read in place from its shared list.
    void setRecords(SharedRecordRows records);
    // Items of the model's own.
    void setItems(std::vector<SidebarHistoryItem> items);
    std::vector<SidebarHistoryItem> items() const;
    std::optional<SidebarHistoryItem> item(const QModelIndex &index) const;
    // The recording's whole text where it is kept, or null off the list.
    const QString *text(const QModelIndex &index) const;
    // Starts bringing the texts of the rows after `row` into the processor's cache, for a view
    // that measures the rows one after another: each would otherwise wait on memory in turn.
    void prefetchTextsAfter(int row) const;

    void setSelectedId(std::optional<QUuid> id);
    // The player's current recording and whether it plays; only a playing one shows as such.
    void setPlaying(std::optional<QUuid> recordId, bool isPlaying);
    // The clock the relative times are read against; the current time when unset.
    void setNow(std::optional<QDateTime> now) { m_now = std::move(now); }

private:
    // One listed recording: a record of the history's list or an item of the model's own.
    class Row {
    public:
        explicit Row(const GenerationRecord *record)
            : m_record(record)
        {
        }
        explicit Row(const SidebarHistoryItem *item)
            : m_item(item)
        {
        }
        const QUuid &id() const { return m_record ? m_record->id : m_item->id; }
        const QString &text() const { return m_record ? m_record->text : m_item->text; }
        const QString &modelID() const { return m_record ? m_record->modelID : m_item->modelID; }
        const QString &voiceLabel() const
        {
            return m_record ? m_record->voiceLabel : m_item->voiceLabel;
        }
        const QDateTime &createdAt() const
        {
            return m_record ? m_record->createdAt : m_item->createdAt;
        }
        QString formattedDuration() const;
        SidebarHistoryItem item() const;
        // The same as an item would compare.
        bool operator==(const Row &other) const;

    private:
        const GenerationRecord *m_record = nullptr;
        const SidebarHistoryItem *m_item = nullptr;
    };

    const Row *row(const QModelIndex &index) const;
    void setRows(std::shared_ptr<const void> owner, std::vector<Row> rows);
    int rowOf(const std::optional<QUuid> &id) const;
    void refreshFlags(int before, int after);

    // What the rows are read from, held while they are listed.
    std::shared_ptr<const void> m_owner;
    std::vector<Row> m_rows;
    std::optional<QUuid> m_selectedId;
    std::optional<QUuid> m_playingId;
    std::optional<QDateTime> m_now;
    bool m_phrasesPrepared = false;
};

} // namespace quenla
