#pragma once

#include "queue/TextBlock.h"
#include "workspace/queue/QueueRowRules.h"

#include <QAbstractListModel>
#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class AudioPlayerManager;
class QueueViewState;

// The queue's blocks as list rows, with what each row shows beside its block: selected, being
// edited, generated now, playing. The queue says only "the blocks changed"; the model compares
// the new list with the one it shows, by id, and tells the view exactly which rows came, went or
// changed, so a status change during a run redraws one row, never the whole list.
class QueueListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { BlockIdRole = Qt::UserRole + 1, MetadataRole, DetailRole };

    QueueListModel(QueueViewState &state, AudioPlayerManager &player, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const TextBlock &block(int row) const { return m_blocks[size_t(row)]; }
    int rowOf(const QUuid &id) const;
    QueueRowRules::RowFlags flags(int row, bool hovered = false) const;
    bool isPlaying(int row) const;
    // The line under the text: the error of a failed block, else the voice and length of a
    // generated one; empty for none.
    QString detailLine(int row) const;
    bool hasDetailLine(int row) const;
    bool detailIsError(int row) const;
    QString metadataLine(int row) const;

private:
    void syncBlocks();
    void changeRows(const QSet<QUuid> &ids);
    void changeAllRows();
    // Redraws the row that had the mark and the one that has it now.
    void moveMark(std::optional<QUuid> &mark, const std::optional<QUuid> &now);
    void onSelectionChanged();
    void onEditingChanged();
    void onCurrentBlockChanged();
    void onPlayerChanged();

    QueueViewState &m_state;
    AudioPlayerManager &m_player;
    std::vector<TextBlock> m_blocks;
    QSet<QUuid> m_selected;
    std::optional<QUuid> m_editing;
    std::optional<QUuid> m_current;
    std::optional<QUuid> m_playing;
};

} // namespace quenla
