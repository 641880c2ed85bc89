#pragma once

#include "ui/timeline/ClipBlockPictures.h"
#include "ui/timeline/TimelineLanesAccessible.h"
#include "ui/timeline/TimelineLanesMotion.h"
#include "ui/timeline/TimelineLanesPainter.h"
#include "ui/timeline/TimelineScrollCoordinator.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineLaneLayout.h"
#include "workspace/timeline/TimelinePeaksCache.h"

#include <QAbstractScrollArea>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <optional>
#include <vector>

class QAccessibleInterface;

namespace quenla {

class MarkerStripView;
class TimelineLanesInput;

// The scrolled content of the timeline, painted in one pass from the editor's values (see
// TimelineLanesPainter) over the lanes' layout. There is no object per clip: a paint looks up the
// blocks of the exposed interval in each lane and draws only those, and asks for a take's peaks
// the first time its block is painted. Screen readers see one button per clip.
//
// Content x is the lanes' own coordinate (time t at 16 + t * pps); viewport x = content x minus
// the horizontal scroll offset. The ruler starts at the viewport's top.
class TimelineLanesView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr double kDialogueLaneTop = TimelineLaneLayout::dialogueLaneTop;
    static constexpr double kMediaLaneTop = TimelineLaneLayout::mediaLaneTop;
    // Ruler and both lanes: what the loop band covers and the playhead at least spans.
    static constexpr double kLanesBottom = TimelineLaneLayout::lanesBottom;
    static constexpr int kPeaksResolution = 80;

    explicit TimelineLanesView(TimelineEditor &editor, QWidget *parent = nullptr);
    ~TimelineLanesView() override;

    TimelineEditor &editor() const { return m_editor; }
    TimelineScrollCoordinator &scrollCoordinator() { return m_coordinator; }
    TimelineLanesInput &input() const { return *m_input; }
    // The markers' strip in the top margin, shown while the script has markers.
    MarkerStripView *markerStrip() const { return m_markerStrip; }
    double scrollOffset() const;

    // What lies under a viewport point, by the lanes' arithmetic.
    using Region = TimelineLaneLayout::Region;
    Region regionAt(QPointF viewportPoint) const;
    // The block under a viewport point, the one drawn on top where blocks overlap.
    std::optional<QUuid> clipAt(QPointF viewportPoint) const;
    std::optional<TimelineGap> gapAt(QPointF viewportPoint) const;

    // The pointer's block, which shows its hover look.
    std::optional<QUuid> hoveredClip() const { return m_hovered; }
    void setHoveredClip(std::optional<QUuid> clipID);
    // A block being moved follows the pointer's vertical travel and springs back at the end.
    void setLift(const QUuid &clipID, double offset);
    void releaseLift();
    double liftOffset(const QUuid &clipID) const { return m_motion.liftOffset(clipID); }
    // A drag of files hovers over the media lane.
    bool isMediaDropTargeted() const { return m_mediaDropTargeted; }
    void setMediaDropTargeted(bool targeted);

    // The block of `clipID` as last laid out, in viewport coordinates; none for an unknown clip.
    std::optional<QRectF> blockRect(const QUuid &clipID) const;
    // The clips in the order screen readers list them (start order).
    const std::vector<QUuid> &accessibleClipIDs() const { return m_layout.startOrder(); }
    QAccessibleInterface *clipAccessible(int index) { return m_accessible.clip(index); }
    // The texts drawn besides the blocks' (ruler labels, gap lengths, the media lane's hint)
    // that show now, in viewport coordinates, and the interfaces screen readers read them by.
    std::vector<TimelineLanesPainter::DrawnText> shownTexts() const;
    QAccessibleInterface *textAccessible(int index) { return m_accessible.text(index); }
    int indexOfClip(const QUuid &clipID) const;

    // Whether every block is laid out: a long timeline's past what the lanes have shown are laid
    // out in short turns after the view is made.
    bool isLaidOutWhole() const { return m_layout.isComplete(); }
    // For tests and the speed check: blocks painted since the view was made, peak requests sent.
    qint64 paintedBlockCount() const { return m_painter.paintedBlocks(); }
    int peakRequestCount() const { return m_peaks.requestCount(); }
    // The clip whose reveal pulse runs.
    std::optional<QUuid> pulsingClip() const { return m_motion.pulsingClip(); }
    // The peaks of a take file once they arrived.
    const std::vector<float> *peaksFor(const QString &path) const { return m_peaks.peaksFor(path); }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void onEditorChanged(TimelineEditor::Aspects aspects);
    // Shows or hides the marker strip with the markers and keeps it over the viewport.
    void updateMarkerStrip();
    // `startsKept`: no clip has moved since the last layout (a new zoom or length).
    void relayout(bool startsKept = false);
    // Places the blocks a drag moved; false when more than that changed.
    bool relayoutMovedBlocks();
    void updateSelection();
    void onPlayheadMoved();
    bool motionAllowed() const;
    void pulseRevealedClip();
    // Scrolls so that 45 % into the revealed block lies at 45 % of the visible width.
    void scrollToRevealedClip();
    void updateBlock(const QUuid &clipID);
    void updatePulsedBlock(const QUuid &clipID);
    // The take files of the blocks on screen now.
    QSet<QString> visibleTakes() const;
    QRect viewportRect(const QRectF &content) const;

    TimelineEditor &m_editor;
    TimelineScrollCoordinator m_coordinator;
    TimelineLaneLayout m_layout;
    TimelineLanesMotion m_motion;
    TimelinePeaksCache m_peaks;
    ClipBlockPictures m_pictures;
    TimelineLanesPainter m_painter;
    TimelineLanesAccessible m_accessible;
    QSet<QUuid> m_selected;
    std::optional<TimelineGap> m_selectedGap;
    std::optional<double> m_playheadX;
    int m_seenPulseToken = 0;
    // The marquee band as last drawn, in content coordinates.
    std::optional<QRectF> m_drawnMarquee;
    std::optional<QUuid> m_hovered;
    bool m_mediaDropTargeted = false;
    bool m_revealedOnce = false;
    QTimer m_layoutTurns;
    TimelineLanesInput *m_input = nullptr;
    MarkerStripView *m_markerStrip = nullptr;
};

} // namespace quenla
