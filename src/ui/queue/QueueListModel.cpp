/*
 * Holds a copy of the queue's blocks, which is the list the view has been told about, and answers
 * the view's questions about rows from it. When the queue changes, syncBlocks() brings the copy up
 * to date in steps, each announced with the matching model signal. The selected, edited,
 * generating and playing marks are copies as well; their handlers compare old with new and
 * announce the rows that differ. Because the view may read a row while it is being told of a
 * change, the copies are updated before dataChanged goes out.
 */
#include "ui/queue/QueueListModel.h"

#include "audio/AudioPlayerManager.h"
#include "queue/BatchQueue.h"
#include "queue/BatchQueueRunner.h"
#include "workspace/queue/QueueViewState.h"

#include <QHash>

namespace quenla {

namespace {

// What a row shows of its block; the request is read through the voice label, which the
// catalogue's own signal redraws.
bool showsTheSame(const TextBlock &a, const TextBlock &b)
{
    // The id is left out because callers have already matched it. The result is compared as a
    // pointer, so a new result object counts as a change even if its contents are equal.
    return a.status == b.status && a.text == b.text && a.generatedResult == b.generatedResult &&
           a.errorMessage == b.errorMessage && a.request == b.request;
}

} // namespace

// The state and the player are kept by reference and must outlive the model. The copies are filled
// directly, without a model reset, as no view can be attached yet.
QueueListModel::QueueListModel(QueueViewState &state, AudioPlayerManager &player, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_player(player)
    , m_blocks(state.queue().blocks())
    , m_selected(state.selectedIds())
    , m_current(state.runner().currentBlockId())
{
    if (state.editingState())
        m_editing = state.editingState()->id;
    // A block counts as playing only while sound is running, so a paused one has no mark;
    // onPlayerChanged() applies the same rule.
    if (m_player.isPlaying())
        m_playing = m_player.playingQueueBlockId();
    connect(&state.queue(), &BatchQueue::blocksChanged, this, &QueueListModel::syncBlocks);
    // Each row's flags include whether a run is on, and its voice label can depend on the voice
    // choices, so these two signals announce all rows.
    connect(&state.runner(), &BatchQueueRunner::isProcessingChanged, this,
            &QueueListModel::changeAllRows);
    connect(&state.queue().voiceChoices(), &QueueVoiceChoices::voiceChoicesChanged, this,
            &QueueListModel::changeAllRows);
    connect(&state.runner(), &BatchQueueRunner::currentBlockIdChanged, this,
            &QueueListModel::onCurrentBlockChanged);
    connect(&state, &QueueViewState::selectionChanged, this, &QueueListModel::onSelectionChanged);
    connect(&state, &QueueViewState::editingStateChanged, this, &QueueListModel::onEditingChanged);
    connect(&player, &AudioPlayerManager::playingQueueBlockIdChanged, this,
            &QueueListModel::onPlayerChanged);
    connect(&player, &AudioPlayerManager::isPlayingChanged, this, &QueueListModel::onPlayerChanged);
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_blocks.size());
}

// Gives -1 for an id that isn't shown, such as that of a block already removed; changeRows()
// relies on this to skip it.
int QueueListModel::rowOf(const QUuid &id) const
{
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i].id == id)
            return int(i);
    }
    return -1;
}

QueueRowRules::RowFlags QueueListModel::flags(int row, bool hovered) const
{
    const QUuid &id = m_blocks[size_t(row)].id;
    QueueRowRules::RowFlags flags;
    flags.isSelected = m_selected.contains(id);
    // Comparing an empty optional with an id is false, so no row is marked when nothing is edited;
    // the same holds for m_current below.
    flags.isEditing = m_editing == id;
    flags.isQueueProcessing = m_state.runner().isProcessing();
    flags.isCurrentlyGenerating = m_current == id;
    flags.isHovered = hovered;
    return flags;
}

bool QueueListModel::isPlaying(int row) const
{
    return m_playing && *m_playing == m_blocks[size_t(row)].id;
}

QString QueueListModel::metadataLine(int row) const
{
    return QueueRowRules::metadataLine(m_state.queue(), m_blocks[size_t(row)]);
}

// An error takes precedence over a result, even when its text is empty.
QString QueueListModel::detailLine(int row) const
{
    const TextBlock &block = m_blocks[size_t(row)];
    if (block.errorMessage)
        return *block.errorMessage;
    if (block.generatedResult)
        return QueueRowRules::resultLine(*block.generatedResult);
    return {};
}

// Agrees with detailLine() on errors, but for a result it only checks that there is one, without
// composing the text.
bool QueueListModel::hasDetailLine(int row) const
{
    const TextBlock &block = m_blocks[size_t(row)];
    return block.errorMessage ? !block.errorMessage->isEmpty() : block.generatedResult != nullptr;
}

// A generated block can count as an error too: with no error message but two omitted sentences in
// its result, this gives true.
bool QueueListModel::detailIsError(int row) const
{
    const TextBlock &block = m_blocks[size_t(row)];
    return block.errorMessage.has_value() ||
           (block.generatedResult && !block.generatedResult->omittedSentences.empty());
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TextBlock &block = m_blocks[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return block.text;
    case BlockIdRole:
        return block.id;
    case MetadataRole:
        return metadataLine(index.row());
    case DetailRole:
        return detailLine(index.row());
    case Qt::AccessibleDescriptionRole: {
        const QString detail = detailLine(index.row());
        return detail.isEmpty() ? metadataLine(index.row())
                                : metadataLine(index.row()) + QStringLiteral(", ") + detail;
    }
    default:
        return {};
    }
}

// Turns the shown list into the queue's by removing, checking the order, then inserting. With A B
// C D shown and A X D wanted, the scan from the end keeps D, finds C and B gone and removes rows 1
// to 2 at once. A and D then stand at 0 and 2 in the new list, so the order holds. X goes in as
// row 1 before D, which is already in its place.
void QueueListModel::syncBlocks()
{
    const std::vector<TextBlock> &next = m_state.queue().blocks();
    const auto sameIds = [&] {
        if (next.size() != m_blocks.size())
            return false;
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i].id != m_blocks[i].id)
                return false;
        }
        return true;
    };
    // With the same ids in the same order no row comes or goes, so comparing contents row by row
    // is enough.
    if (sameIds()) {
        for (size_t i = 0; i < next.size(); ++i) {
            if (showsTheSame(m_blocks[i], next[i]))
                continue;
            m_blocks[i] = next[i];
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed);
        }
        return;
    }

    // Removed rows go first, from the end, in runs.
    QHash<QUuid, qsizetype> nextRows;
    nextRows.reserve(qsizetype(next.size()));
    for (size_t i = 0; i < next.size(); ++i)
        nextRows.insert(next[i].id, qsizetype(i));
    for (int row = int(m_blocks.size()) - 1; row >= 0;) {
        if (nextRows.contains(m_blocks[size_t(row)].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextRows.contains(m_blocks[size_t(first - 1)].id))
            --first;
        // Qt's last row is inclusive and erase()'s end is not, hence row + 1 below. The copy may
        // change only between the begin and end calls, or the view's row numbers would no longer
        // fit.
        beginRemoveRows({}, first, row);
        m_blocks.erase(m_blocks.begin() + first, m_blocks.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // What stays must keep its order; a reordered queue is shown afresh.
    qsizetype last = -1;
    for (const TextBlock &kept : m_blocks) {
        // Each id left in the copy is in nextRows, so value() never falls back to its default.
        // With A B kept and B A wanted the positions are 1, then 0, and the drop below last leads
        // to the reset.
        const qsizetype at = nextRows.value(kept.id);
        if (at < last) {
            beginResetModel();
            m_blocks = next;
            endResetModel();
            return;
        }
        last = at;
    }
    // New rows come in at their places, in runs; kept rows then take their new contents.
    for (size_t i = 0; i < next.size();) {
        if (i < m_blocks.size() && m_blocks[i].id == next[i].id) {
            if (!showsTheSame(m_blocks[i], next[i])) {
                m_blocks[i] = next[i];
                const QModelIndex changed = index(int(i));
                emit dataChanged(changed, changed);
            }
            ++i;
            continue;
        }
        size_t end = i;
        // The next kept row marks where the run of new rows ends; past the last kept row there is
        // none, and the rest of the list goes in at once. The pointer refers into m_blocks and
        // must not be used after the insert.
        const QUuid *keptID = i < m_blocks.size() ? &m_blocks[i].id : nullptr;
        while (end < next.size() && (!keptID || next[end].id != *keptID))
            ++end;
        beginInsertRows({}, int(i), int(end) - 1);
        m_blocks.insert(m_blocks.begin() + qsizetype(i), next.begin() + qsizetype(i),
                        next.begin() + qsizetype(end));
        endInsertRows();
        i = end;
    }
}

void QueueListModel::changeRows(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        const int row = rowOf(id);
        if (row >= 0)
            emit dataChanged(index(row), index(row));
    }
}

void QueueListModel::changeAllRows()
{
    // An empty list has no row 0 to name in the signal.
    if (!m_blocks.empty())
        emit dataChanged(index(0), index(int(m_blocks.size()) - 1));
}

void QueueListModel::onSelectionChanged()
{
    const QSet<QUuid> &now = m_state.selectedIds();
    // subtract() and unite() change the set they are called on, so copies are used. Going from A B
    // to B C gives C as newly selected and A as dropped, and B is not redrawn.
    QSet<QUuid> changed = QSet<QUuid>(now).subtract(m_selected);
    changed.unite(QSet<QUuid>(m_selected).subtract(now));
    m_selected = now;
    changeRows(changed);
}

void QueueListModel::moveMark(std::optional<QUuid> &mark, const std::optional<QUuid> &now)
{
    if (now == mark)
        return;
    QSet<QUuid> changed;
    for (const auto &id : {mark, now}) {
        if (id)
            changed.insert(*id);
    }
    // Stored before the rows are announced, so that flags() and isPlaying() already answer with
    // the new mark.
    mark = now;
    changeRows(changed);
}

void QueueListModel::onEditingChanged()
{
    const auto &editing = m_state.editingState();
    moveMark(m_editing, editing ? std::optional<QUuid>(editing->id) : std::nullopt);
}

void QueueListModel::onCurrentBlockChanged()
{
    moveMark(m_current, m_state.runner().currentBlockId());
}

void QueueListModel::onPlayerChanged()
{
    moveMark(m_playing, m_player.isPlaying() ? m_player.playingQueueBlockId() : std::nullopt);
}

} // namespace quenla
