#include "ui/shell/SidebarHistoryModel.h"

#include "workspace/SidebarText.h"

#include <algorithm>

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
    case TextRole:
        return record->text;
    default:
        return {};
    }
}

void SidebarHistoryModel::setItems(std::vector<SidebarHistoryItem> items)
{
    // A long history changes by a recording or two at a time; the view keeps the layout of every
    // row that stays, so only what really changed is announced.
    if (items == m_items)
        return;
    const size_t oldCount = m_items.size();
    const size_t newCount = items.size();
    const auto sameTail = [&](size_t newOffset, size_t oldOffset) {
        return std::equal(items.begin() + std::ptrdiff_t(newOffset), items.end(),
                          m_items.begin() + std::ptrdiff_t(oldOffset), m_items.end());
    };
    if (newCount > oldCount && sameTail(newCount - oldCount, 0)) {
        // New recordings at the top.
        const int added = int(newCount - oldCount);
        beginInsertRows({}, 0, added - 1);
        m_items = std::move(items);
        endInsertRows();
        return;
    }
    if (newCount + 1 == oldCount) {
        // One recording deleted.
        size_t row = 0;
        while (row < newCount && items[row] == m_items[row])
            ++row;
        if (std::equal(items.begin() + std::ptrdiff_t(row), items.end(),
                       m_items.begin() + std::ptrdiff_t(row + 1), m_items.end())) {
            beginRemoveRows({}, int(row), int(row));
            m_items = std::move(items);
            endRemoveRows();
            return;
        }
    }
    if (newCount == oldCount) {
        // The same recordings, some of them changed in place.
        bool sameIds = true;
        for (size_t row = 0; row < newCount && sameIds; ++row)
            sameIds = items[row].id == m_items[row].id;
        if (sameIds) {
            std::vector<int> changed;
            for (size_t row = 0; row < newCount; ++row) {
                if (!(items[row] == m_items[row]))
                    changed.push_back(int(row));
            }
            m_items = std::move(items);
            for (int row : changed)
                emit dataChanged(index(row), index(row));
            return;
        }
    }
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int SidebarHistoryModel::rowOf(const std::optional<QUuid> &id) const
{
    if (!id)
        return -1;
    for (size_t row = 0; row < m_items.size(); ++row) {
        if (m_items[row].id == *id)
            return int(row);
    }
    return -1;
}

void SidebarHistoryModel::setSelectedId(std::optional<QUuid> id)
{
    if (m_selectedId == id)
        return;
    const int before = rowOf(m_selectedId);
    m_selectedId = id;
    refreshFlags(before, rowOf(m_selectedId));
}

void SidebarHistoryModel::setPlaying(std::optional<QUuid> recordId, bool isPlaying)
{
    const std::optional<QUuid> playing = isPlaying ? recordId : std::nullopt;
    if (m_playingId == playing)
        return;
    const int before = rowOf(m_playingId);
    m_playingId = playing;
    refreshFlags(before, rowOf(m_playingId));
}

void SidebarHistoryModel::refreshFlags(int before, int after)
{
    // Only the rows whose flag moved repaint.
    if (before >= 0)
        emit dataChanged(index(before), index(before), {IsSelectedRole, IsPlayingRole});
    if (after >= 0 && after != before)
        emit dataChanged(index(after), index(after), {IsSelectedRole, IsPlayingRole});
}

} // namespace quenla
