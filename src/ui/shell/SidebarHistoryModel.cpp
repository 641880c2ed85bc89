#include "ui/shell/SidebarHistoryModel.h"

#include "workspace/SidebarText.h"

namespace quenla {

int SidebarHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

const SidebarHistoryItem *SidebarHistoryModel::item(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_items.size())
        return nullptr;
    return &m_items[std::size_t(index.row())];
}

QVariant SidebarHistoryModel::data(const QModelIndex &index, int role) const
{
    const SidebarHistoryItem *record = item(index);
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case PreviewRole:
        return SidebarText::historyPreview(record->text);
    case DetailRole:
        return record->voiceLabel + QStringLiteral(" \u00B7 ") +
               SidebarText::relativeTime(record->createdAt,
                                         m_now.value_or(QDateTime::currentDateTimeUtc()));
    case DurationRole:
        return record->formattedDuration;
    case IsSelectedRole:
        return m_selectedId == record->id;
    case IsPlayingRole:
        return m_playingId == record->id;
    case CanSaveAsVoiceCloneRole:
        return record->canSaveAsVoiceClone();
    case IdRole:
        return record->id;
    default:
        return {};
    }
}

void SidebarHistoryModel::setItems(std::vector<SidebarHistoryItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void SidebarHistoryModel::setSelectedId(std::optional<QUuid> id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    refreshFlags();
}

void SidebarHistoryModel::setPlaying(std::optional<QUuid> recordId, bool isPlaying)
{
    const std::optional<QUuid> playing = isPlaying ? recordId : std::nullopt;
    if (m_playingId == playing)
        return;
    m_playingId = playing;
    refreshFlags();
}

void SidebarHistoryModel::refreshFlags()
{
    if (!m_items.empty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1), {IsSelectedRole, IsPlayingRole});
}

} // namespace quenla
