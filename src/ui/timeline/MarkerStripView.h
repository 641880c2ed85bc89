#pragma once

#include "projects/TimelineMarker.h"
#include "ui/timeline/MarkerStripAccessible.h"

#include <QAccessible>
#include <QHash>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;

namespace quenla {

class TimelineEditor;

// The 18 pt strip of markers above the ruler, in the lanes' top margin and scrolled with them:
// each marker an orange diamond and its name. A press selects a marker, a double press renames it
// in place (Return keeps the trimmed name, Escape cancels, nothing else ends the edit), a drag of
// 2 pt moves it, written on release, Delete removes the selected one, and a press on the empty
// strip adds a marker there. Each edit goes through the editor, which records its undo step.
class MarkerStripView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 18;

    explicit MarkerStripView(TimelineEditor &editor, QWidget *parent = nullptr);
    ~MarkerStripView() override;

    // Reads the markers, the zoom and the lengths again.
    void refresh();
    // The lanes' horizontal scroll offset.
    void setScrollOffset(double offset);
    // Forgets the selection, the edit and the drag, as when the strip is first shown.
    void reset();

    const std::vector<TimelineMarker> &markers() const { return m_markers; }
    std::optional<QUuid> selectedMarker() const { return m_selected; }
    std::optional<QUuid> editingMarker() const { return m_editing; }
    std::optional<QUuid> draggingMarker() const { return m_dragging; }
    double dragOffset() const { return m_dragOffset; }
    QLineEdit *nameField() const { return m_nameField; }
    // The upper bound of marker times: the laid-out length (timeline, player, at least 5 s).
    double totalDuration() const;

    // In the strip's own coordinates; nothing for an unknown marker.
    std::optional<QRectF> hitRect(const QUuid &markerID) const;
    double labelWidth(const QUuid &markerID) const;
    // Viewport x of marker `marker`'s time, with the drag's offset while it is dragged.
    double markerX(const TimelineMarker &marker) const;
    std::optional<QUuid> markerAt(QPointF point) const;
    // The default action of a marker for screen readers.
    void selectMarker(const QUuid &markerID);

    // Screen readers see one button per marker, in display order, then the name field while a
    // name is typed.
    int accessibleMarkerCount() const { return int(m_order.size()); }
    QAccessibleInterface *markerAccessible(int index);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const TimelineMarker *find(const QUuid &markerID) const;
    void beginRename(const QUuid &markerID);
    void commitRename();
    void endRename();
    void placeNameField();
    bool deletesSelection(const QKeyEvent &event) const;

    TimelineEditor &m_editor;
    std::vector<TimelineMarker> m_markers;
    std::vector<size_t> m_order;
    double m_pixelsPerSecond = 1;
    double m_contentWidth = 0;
    double m_offset = 0;

    std::optional<QUuid> m_selected;
    std::optional<QUuid> m_editing;
    std::optional<QUuid> m_dragging;
    double m_dragOffset = 0;
    // The marker a press landed on, where and at what time, until the release.
    std::optional<QUuid> m_pressed;
    QPointF m_pressPoint;
    double m_pressTime = 0;
    QLineEdit *m_nameField;
    MarkerStripAccessible m_accessible{*this};
};

} // namespace quenla
