#pragma once

#include "projects/Timeline.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace quenla {

// The editing state of the timeline of the script open in the project editor: the clip selection
// with its primary clip and range anchor, the selected gap, ripple mode, the J/K/L shuttle speed,
// the loop points, and undo and redo stacks of whole-timeline snapshots. It holds no timeline of
// its own. Every published property notifies on every assignment, even of an equal value.
//
// The selection keeps its members in the order they were added, so "any remaining member" is
// always the earliest added one that is left.
class TimelineEditingController : public QObject {
    Q_OBJECT

public:
    static constexpr int kUndoLimit = 50;

    explicit TimelineEditingController(QObject *parent = nullptr);

    bool rippleMode() const { return m_rippleMode; }
    void setRippleMode(bool on);
    std::optional<QUuid> selectedClipID() const { return m_selectedClipID; }
    const std::vector<QUuid> &selectedClipIDs() const { return m_selectedClipIDs; }
    bool isSelected(const QUuid &clipID) const;
    // The selection is what `selectOnly(clipID)` leaves: that clip alone, its anchor, no gap.
    bool isOnlySelected(const QUuid &clipID) const;
    std::optional<TimelineGap> selectedGap() const { return m_selectedGap; }
    void setSelectedGap(std::optional<TimelineGap> gap);
    double jklSpeed() const { return m_jklSpeed; }
    void setJklSpeed(double speed);
    std::optional<double> loopInPoint() const { return m_loopInPoint; }
    void setLoopInPoint(std::optional<double> seconds);
    std::optional<double> loopOutPoint() const { return m_loopOutPoint; }
    void setLoopOutPoint(std::optional<double> seconds);

    void clearSelection();
    void selectOnly(const std::optional<QUuid> &clipID);
    void setSelection(const std::vector<QUuid> &clipIDs, const std::optional<QUuid> &primary);
    void toggleSelection(const QUuid &clipID);
    void extendSelection(const QUuid &target, const std::vector<QUuid> &orderedClipIDs);
    void normalizeSelection(const std::vector<QUuid> &validClipIDs);

    // Both points, ordered, when they are finite and at least 0.05 s apart.
    std::optional<std::pair<double, double>> loopRegion() const;
    void normalizeLoopRegion(double duration);

    void pushUndoSnapshot(Timeline snapshot);
    Timeline undo(Timeline current);
    Timeline redo(Timeline current);
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }

    // Forgets history, selection, loop points and shuttle speed; ripple mode stays.
    void reset();

signals:
    void rippleModeChanged();
    void selectedClipIDChanged();
    void selectedClipIDsChanged();
    void selectedGapChanged();
    void jklSpeedChanged();
    void loopInPointChanged();
    void loopOutPointChanged();
    // Whenever an undo or redo stack changes, for the transport's buttons.
    void historyChanged();

private:
    void assignPrimary(std::optional<QUuid> clipID);
    void assignSelection(std::vector<QUuid> clipIDs);

    bool m_rippleMode = false;
    std::optional<QUuid> m_selectedClipID;
    std::vector<QUuid> m_selectedClipIDs;
    // The same members for isSelected, which painting asks of every clip on screen.
    QSet<QUuid> m_selectedClipSet;
    std::optional<TimelineGap> m_selectedGap;
    double m_jklSpeed = 0;
    std::optional<double> m_loopInPoint;
    std::optional<double> m_loopOutPoint;
    std::vector<Timeline> m_undoStack;
    std::vector<Timeline> m_redoStack;
    std::optional<QUuid> m_selectionAnchorClipID;
};

} // namespace quenla
