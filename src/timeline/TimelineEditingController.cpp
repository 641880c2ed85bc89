/*
 * Changes the clip selection, loop points and snapshot history, and announces each change with a
 * signal. Selection edits go through assignPrimary and assignSelection, which emit at once, so a
 * directly connected slot can run while the primary clip, the member list and the anchor do not
 * yet agree. The anchor has no signal of its own. For undo and redo the caller hands in its
 * current timeline and takes back the one to show.
 */
#include "timeline/TimelineEditingController.h"

#include "timeline/TimelineLoopRegion.h"

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

std::optional<QUuid> firstOf(const std::vector<QUuid> &ids)
{
    if (ids.empty())
        return std::nullopt;
    return ids.front();
}

bool contains(const std::vector<QUuid> &ids, const QUuid &id)
{
    return std::ranges::find(ids, id) != ids.end();
}

// The members once each, in their first order. Selections reach thousands of clips (a marquee
// over an hour, a paste), so membership is hashed rather than searched.
std::vector<QUuid> distinct(const std::vector<QUuid> &ids)
{
    std::vector<QUuid> result;
    result.reserve(ids.size());
    QSet<QUuid> seen;
    seen.reserve(qsizetype(ids.size()));
    for (const QUuid &id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            result.push_back(id);
        }
    }
    return result;
}

} // namespace

TimelineEditingController::TimelineEditingController(QObject *parent)
    : QObject(parent)
{
}

void TimelineEditingController::setRippleMode(bool on)
{
    m_rippleMode = on;
    emit rippleModeChanged();
}

bool TimelineEditingController::isSelected(const QUuid &clipID) const
{
    return m_selectedClipSet.contains(clipID);
}

bool TimelineEditingController::isOnlySelected(const QUuid &clipID) const
{
    return !m_selectedGap && m_selectedClipID == clipID && m_selectionAnchorClipID == clipID &&
           m_selectedClipIDs.size() == 1 && m_selectedClipIDs.front() == clipID;
}

// Leaves the selected clips alone. To select a gap by itself, clear the clips first, because
// clearSelection drops the gap too.
void TimelineEditingController::setSelectedGap(std::optional<TimelineGap> gap)
{
    m_selectedGap = std::move(gap);
    emit selectedGapChanged();
}

void TimelineEditingController::setJklSpeed(double speed)
{
    m_jklSpeed = speed;
    emit jklSpeedChanged();
}

void TimelineEditingController::setLoopInPoint(std::optional<double> seconds)
{
    m_loopInPoint = seconds;
    emit loopInPointChanged();
}

void TimelineEditingController::setLoopOutPoint(std::optional<double> seconds)
{
    m_loopOutPoint = seconds;
    emit loopOutPointChanged();
}

void TimelineEditingController::assignPrimary(std::optional<QUuid> clipID)
{
    m_selectedClipID = clipID;
    emit selectedClipIDChanged();
}

void TimelineEditingController::assignSelection(std::vector<QUuid> clipIDs)
{
    m_selectedClipIDs = std::move(clipIDs);
    // Built from the stored list, since clipIDs has been moved from, and before the signal, so
    // that isSelected already agrees with the list in a slot.
    m_selectedClipSet = QSet<QUuid>(m_selectedClipIDs.begin(), m_selectedClipIDs.end());
    emit selectedClipIDsChanged();
}

void TimelineEditingController::clearSelection()
{
    // With nothing selected, no signal goes out.
    if (!m_selectedClipID && m_selectedClipIDs.empty() && !m_selectedGap &&
        !m_selectionAnchorClipID)
        return;
    assignPrimary(std::nullopt);
    assignSelection({});
    m_selectionAnchorClipID.reset();
    setSelectedGap(std::nullopt);
}

void TimelineEditingController::selectOnly(const std::optional<QUuid> &clipID)
{
    setSelectedGap(std::nullopt);
    if (!clipID) {
        clearSelection();
        return;
    }
    assignPrimary(clipID);
    assignSelection({*clipID});
    m_selectionAnchorClipID = clipID;
}

// A primary that is not among the members gives way to the first one: A, B, A with primary C
// selects A, B with primary A. An empty list leaves neither primary nor anchor.
void TimelineEditingController::setSelection(const std::vector<QUuid> &clipIDs,
                                             const std::optional<QUuid> &primary)
{
    std::vector<QUuid> members = distinct(clipIDs);
    // Chosen before the members are moved away below.
    const std::optional<QUuid> newPrimary =
        primary && contains(members, *primary) ? primary : firstOf(members);
    assignSelection(std::move(members));
    assignPrimary(newPrimary);
    m_selectionAnchorClipID = newPrimary;
}

// An added clip goes last and becomes primary and anchor. Removing the primary passes that role to
// the earliest remaining member: from A, B, C with primary C, toggling C leaves A, B with primary
// A.
void TimelineEditingController::toggleSelection(const QUuid &clipID)
{
    if (!isSelected(clipID)) {
        std::vector<QUuid> members = m_selectedClipIDs;
        members.push_back(clipID);
        assignSelection(std::move(members));
        assignPrimary(clipID);
        m_selectionAnchorClipID = clipID;
        return;
    }
    std::vector<QUuid> members = m_selectedClipIDs;
    std::erase(members, clipID);
    assignSelection(std::move(members));
    if (m_selectedClipID == clipID)
        assignPrimary(firstOf(m_selectedClipIDs));
    // Runs after the primary is settled, because the anchor takes the new primary, or nothing when
    // no member is left.
    if (m_selectionAnchorClipID == clipID)
        m_selectionAnchorClipID = m_selectedClipID;
}

// Replaces the selection with the run between anchor and target, in the given order, whichever
// comes first. The anchor stays, so later calls pivot on it: in A, B, C, D with anchor B, target D
// selects B, C, D, and then target A selects A, B.
void TimelineEditingController::extendSelection(const QUuid &target,
                                                const std::vector<QUuid> &orderedClipIDs)
{
    const std::optional<QUuid> origin =
        m_selectionAnchorClipID ? m_selectionAnchorClipID : m_selectedClipID;
    if (!origin) {
        selectOnly(target);
        return;
    }
    const auto from = std::ranges::find(orderedClipIDs, *origin);
    const auto to = std::ranges::find(orderedClipIDs, target);
    // Without both ends there is no range, so the target is selected alone and becomes the new
    // anchor.
    if (from == orderedClipIDs.end() || to == orderedClipIDs.end()) {
        selectOnly(target);
        return;
    }
    const auto [first, last] = std::minmax(from, to);
    // The + 1 takes in the last clip; it cannot pass the end, since both iterators point at found
    // elements.
    assignSelection(distinct(std::vector<QUuid>(first, last + 1)));
    assignPrimary(target);
}

void TimelineEditingController::normalizeSelection(const std::vector<QUuid> &validClipIDs)
{
    const QSet<QUuid> valid(validClipIDs.begin(), validClipIDs.end());
    std::vector<QUuid> members;
    for (const QUuid &id : m_selectedClipIDs) {
        if (valid.contains(id))
            members.push_back(id);
    }
    assignSelection(std::move(members));
    if (m_selectedClipID && !isSelected(*m_selectedClipID))
        assignPrimary(firstOf(m_selectedClipIDs));
    if (m_selectionAnchorClipID && !isSelected(*m_selectionAnchorClipID))
        m_selectionAnchorClipID = m_selectedClipID;
    // Primary and anchor are already empty here, so this matters for a selected gap, which is
    // dropped as well.
    if (m_selectedClipIDs.empty())
        clearSelection();
}

std::optional<std::pair<double, double>> TimelineEditingController::loopRegion() const
{
    if (!m_loopInPoint || !m_loopOutPoint || !std::isfinite(*m_loopInPoint) ||
        !std::isfinite(*m_loopOutPoint))
        return std::nullopt;
    if (std::fabs(*m_loopOutPoint - *m_loopInPoint) < 0.05)
        return std::nullopt;
    // The points may be set in either order: in 4.0 and out 1.5 give 1.5 to 4.0, while 2.00 and
    // 2.04 give no region.
    return std::minmax(*m_loopInPoint, *m_loopOutPoint);
}

// A lone point is kept unchecked until its partner is set. A pair that fails validation loses both
// points, and a signal goes out only for a point that changes.
void TimelineEditingController::normalizeLoopRegion(double duration)
{
    if (!m_loopInPoint || !m_loopOutPoint)
        return;
    const std::optional<TimelineLoopRegion> region =
        TimelineLoopRegion::validated(m_loopInPoint, m_loopOutPoint, duration);
    const std::optional<double> start = region ? std::optional(region->inPoint) : std::nullopt;
    const std::optional<double> end = region ? std::optional(region->outPoint) : std::nullopt;
    if (start != m_loopInPoint)
        setLoopInPoint(start);
    if (end != m_loopOutPoint)
        setLoopOutPoint(end);
}

void TimelineEditingController::pushUndoSnapshot(Timeline snapshot)
{
    m_undoStack.push_back(std::move(snapshot));
    // The oldest snapshots go first: a 51st push erases one from the front.
    if (m_undoStack.size() > size_t(kUndoLimit))
        m_undoStack.erase(m_undoStack.begin(),
                          m_undoStack.begin() + ptrdiff_t(m_undoStack.size() - kUndoLimit));
    // The undone snapshots followed from a state that the new edit has replaced.
    m_redoStack.clear();
    emit historyChanged();
}

Timeline TimelineEditingController::undo(Timeline current)
{
    if (m_undoStack.empty())
        return current;
    Timeline snapshot = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    // Undo and redo only trade one snapshot for another, so both stacks together stay within
    // kUndoLimit without trimming here.
    m_redoStack.push_back(std::move(current));
    emit historyChanged();
    return snapshot;
}

Timeline TimelineEditingController::redo(Timeline current)
{
    // With nothing to redo, the caller gets its own timeline back and no signal is sent.
    if (m_redoStack.empty())
        return current;
    Timeline snapshot = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    m_undoStack.push_back(std::move(current));
    emit historyChanged();
    return snapshot;
}

void TimelineEditingController::reset()
{
    // Noted before the stacks are emptied, so that historyChanged is sent only if there was
    // something to forget.
    const bool hadHistory = !m_undoStack.empty() || !m_redoStack.empty();
    m_undoStack.clear();
    m_redoStack.clear();
    if (hadHistory)
        emit historyChanged();
    clearSelection();
    setLoopInPoint(std::nullopt);
    setLoopOutPoint(std::nullopt);
    setJklSpeed(0);
}

} // namespace quenla
