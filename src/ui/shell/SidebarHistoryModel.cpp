#include "ui/shell/SidebarHistoryModel.h"

#include "foundation/BackgroundPool.h"
#include "workspace/SidebarText.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quenla {

QString SidebarHistoryModel::Row::formattedDuration() const
{
    return m_record ? m_record->formattedDuration() : m_item->formattedDuration;
}

SidebarHistoryItem SidebarHistoryModel::Row::item() const
{
    if (m_item)
        return *m_item;
    return {m_record->id,         m_record->text,      m_record->modelID,
            m_record->voiceLabel, m_record->createdAt, m_record->formattedDuration()};
}

bool SidebarHistoryModel::Row::operator==(const Row &other) const
{
    if (m_record == other.m_record && m_item == other.m_item)
        return true;
    if (!(id() == other.id() && text() == other.text() && modelID() == other.modelID() &&
          voiceLabel() == other.voiceLabel() && createdAt() == other.createdAt()))
        return false;
    // Two records read the same duration when they hold the same whole seconds, which spares
    // formatting both when a long history is compared with its next version.
    if (m_record && other.m_record)
        return m_record->wholeSeconds() == other.m_record->wholeSeconds();
    return formattedDuration() == other.formattedDuration();
}

int SidebarHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

const SidebarHistoryModel::Row *SidebarHistoryModel::row(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 ||
        std::size_t(index.row()) >= m_rows.size())
        return nullptr;
    return &m_rows[std::size_t(index.row())];
}

std::optional<SidebarHistoryItem> SidebarHistoryModel::item(const QModelIndex &index) const
{
    if (const Row *found = row(index))
        return found->item();
    return std::nullopt;
}

const QString *SidebarHistoryModel::text(const QModelIndex &index) const
{
    const Row *found = row(index);
    return found ? &found->text() : nullptr;
}

void SidebarHistoryModel::prefetchTextsAfter(int row) const
{
    // Two steps ahead: where the record keeps its text first, which is read a few rows later to
    // fetch the text itself, by which time it is at hand. A row's measure reads its first line
    // or two of characters.
    constexpr int kTextAhead = 4;
    constexpr int kRecordAhead = 8;
    if (row < 0)
        return;
    if (const size_t at = size_t(row) + kRecordAhead; at < m_rows.size())
        __builtin_prefetch(&m_rows[at].text());
    if (const size_t at = size_t(row) + kTextAhead; at < m_rows.size()) {
        const QChar *characters = m_rows[at].text().constData();
        __builtin_prefetch(characters);
        __builtin_prefetch(characters + 32);
    }
}

std::vector<SidebarHistoryItem> SidebarHistoryModel::items() const
{
    std::vector<SidebarHistoryItem> result;
    result.reserve(m_rows.size());
    for (const Row &each : m_rows)
        result.push_back(each.item());
    return result;
}

QVariant SidebarHistoryModel::data(const QModelIndex &index, int role) const
{
    const Row *record = row(index);
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case PreviewRole:
        return SidebarText::historyPreview(record->text());
    case DetailRole:
        return record->voiceLabel() + QStringLiteral(" \u00B7 ") +
               SidebarText::relativeTime(record->createdAt(),
                                         m_now.value_or(QDateTime::currentDateTimeUtc()));
    case DurationRole:
        return record->formattedDuration();
    case IsSelectedRole:
        return m_selectedId == record->id();
    case IsPlayingRole:
        return m_playingId == record->id();
    case CanSaveAsVoiceCloneRole:
        return record->modelID() == QLatin1String(SidebarHistoryItem::kVoiceDesignModelID);
    case IdRole:
        return record->id();
    case TextRole:
        return record->text();
    default:
        return {};
    }
}

void SidebarHistoryModel::setRecords(SharedRecordRows records)
{
    std::vector<Row> rows;
    rows.reserve(records.rows.size());
    for (const GenerationRecord *record : records.rows)
        rows.emplace_back(record);
    setRows(std::move(records.list), std::move(rows));
}

void SidebarHistoryModel::setItems(std::vector<SidebarHistoryItem> items)
{
    auto owned = std::make_shared<const std::vector<SidebarHistoryItem>>(std::move(items));
    std::vector<Row> rows;
    rows.reserve(owned->size());
    for (const SidebarHistoryItem &item : *owned)
        rows.emplace_back(&item);
    setRows(std::move(owned), std::move(rows));
}

void SidebarHistoryModel::setRows(std::shared_ptr<const void> owner, std::vector<Row> rows)
{
    if (!m_phrasesPrepared && !rows.empty()) {
        // The first relative time a row shows loads the language's phrases, about a millisecond
        // of work. It is done on the pool while the rows are laid out, and waits for the first
        // painted row in the phrase library's own cache.
        m_phrasesPrepared = true;
        (void)QtConcurrent::run(&backgroundPool(), [locale = QLocale::system().name()] {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            SidebarText::relativeTime(now, now, locale);
        });
    }
    // A long history changes by a recording or two at a time; the view keeps the layout of every
    // row that stays, so only what really changed is announced. The rows read until now stay
    // readable until the change is announced.
    const auto adopt = [&] {
        m_rows = std::move(rows);
        m_owner = std::move(owner);
    };
    if (rows == m_rows) {
        adopt();
        return;
    }
    const size_t oldCount = m_rows.size();
    const size_t newCount = rows.size();
    const auto sameTail = [&](size_t newOffset, size_t oldOffset) {
        return std::equal(rows.begin() + std::ptrdiff_t(newOffset), rows.end(),
                          m_rows.begin() + std::ptrdiff_t(oldOffset), m_rows.end());
    };
    if (newCount > oldCount && sameTail(newCount - oldCount, 0)) {
        // New recordings at the top.
        const int added = int(newCount - oldCount);
        beginInsertRows({}, 0, added - 1);
        adopt();
        endInsertRows();
        return;
    }
    if (newCount + 1 == oldCount) {
        // One recording deleted.
        size_t at = 0;
        while (at < newCount && rows[at] == m_rows[at])
            ++at;
        if (std::equal(rows.begin() + std::ptrdiff_t(at), rows.end(),
                       m_rows.begin() + std::ptrdiff_t(at + 1), m_rows.end())) {
            beginRemoveRows({}, int(at), int(at));
            adopt();
            endRemoveRows();
            return;
        }
    }
    if (newCount == oldCount) {
        // The same recordings, some of them changed in place.
        bool sameIds = true;
        for (size_t at = 0; at < newCount && sameIds; ++at)
            sameIds = rows[at].id() == m_rows[at].id();
        if (sameIds) {
            std::vector<int> changed;
            for (size_t at = 0; at < newCount; ++at) {
                if (!(rows[at] == m_rows[at]))
                    changed.push_back(int(at));
            }
            adopt();
            for (int at : changed)
                emit dataChanged(index(at), index(at));
            return;
        }
    }
    beginResetModel();
    adopt();
    endResetModel();
}

int SidebarHistoryModel::rowOf(const std::optional<QUuid> &id) const
{
    if (!id)
        return -1;
    for (size_t at = 0; at < m_rows.size(); ++at) {
        if (m_rows[at].id() == *id)
            return int(at);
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
