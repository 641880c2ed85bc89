#pragma once

#include "foundation/TaskScope.h"
#include "ui/timeline/ClipBlockPainter.h"
#include "ui/timeline/TimelineScrollCoordinator.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QAccessibleInterface;

namespace quenla {

class MarkerStripView;
class TimelineLanesInput;

// The scrolled content of the timeline, painted in one pass from the editor's values: the ruler,
// the dialogue lane with its gaps, the hairline, the media lane, the clip blocks, the marquee band,
// the loop band and the playhead. There is no object per clip: a paint looks up the blocks of the
// exposed interval in each lane (sorted by start) and draws only those, and asks for a take's
// peaks the first time its block is painted. Screen readers see one button per clip.
//
// Content x is the lanes' own coordinate (time t at 16 + t * pps); viewport x = content x minus
// the horizontal scroll offset. The ruler starts at the viewport's top.
class TimelineLanesView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // What a block's frame (border, take controls, trim marks) looks like.
    struct FrameKey {
        double width = 0;
        bool selected = false;
        bool stale = false;
        bool hovered = false;
        bool takeControls = false;
        QRgb tint = 0;
        qint64 paletteKey = 0;
        qreal ratio = 1;
        bool operator==(const FrameKey &) const = default;
    };

    static constexpr double kDialogueLaneTop = 22;
    static constexpr double kMediaLaneTop = 22 + 80 + 1;
    // Ruler and both lanes: what the loop band covers and the playhead at least spans.
    static constexpr double kLanesBottom = 22 + 161;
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
    enum class Region { ruler, dialogueLane, mediaLane, outside };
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
    double liftOffset(const QUuid &clipID) const;
    // A drag of files hovers over the media lane.
    bool isMediaDropTargeted() const { return m_mediaDropTargeted; }
    void setMediaDropTargeted(bool targeted);

    // The block of `clipID` as last laid out, in viewport coordinates; none for an unknown clip.
    std::optional<QRectF> blockRect(const QUuid &clipID) const;
    // The clips in the order screen readers list them (start order).
    const std::vector<QUuid> &accessibleClipIDs() const { return m_accessibleOrder; }
    QAccessibleInterface *clipAccessible(int index);
    int indexOfClip(const QUuid &clipID) const;

    // For tests and the speed check: blocks painted since the view was made, peak requests sent.
    qint64 paintedBlockCount() const { return m_paintedBlocks; }
    int peakRequestCount() const { return m_peakRequests; }
    // The clip whose reveal pulse runs.
    std::optional<QUuid> pulsingClip() const
    {
        return m_pulse ? std::optional(m_pulse->first) : std::nullopt;
    }
    // The peaks of a take file once they arrived.
    const std::vector<float> *peaksFor(const QString &path) const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Block {
        QUuid id;
        // Content x where the block settles, its width, and the span it may cover while it moves.
        double x = 0;
        double width = 0;
        double left = 0;
        double right = 0;
        // The start it settles at (the live one while it is dragged) and the stored one, seconds.
        double start = 0;
        double storedStart = 0;
    };
    struct Lane {
        std::vector<Block> blocks;
        // The largest right edge of blocks[0 ... i], so the first block reaching into an
        // interval is found by bisection.
        std::vector<double> reach;
    };
    struct Motion {
        double from = 0;
        double to = 0;
        qint64 startedAt = 0;
    };
    struct PeakEntry {
        enum class State { pending, loading, loaded, failed } state = State::pending;
        std::vector<float> peaks;
    };

    void onEditorChanged(TimelineEditor::Aspects aspects);
    // Shows or hides the marker strip with the markers and keeps it over the viewport.
    void updateMarkerStrip();
    void relayout();
    // Places the blocks a drag moved; false when more than that changed.
    bool relayoutMovedBlocks();
    void updateScrollRange();
    void updateSelection();
    void onPlayheadMoved();
    void animate();
    bool animating() const;
    double shownStart(const QUuid &id, double target) const;
    void pulseRevealedClip();
    // Scrolls so that 45 % into the revealed block lies at 45 % of the visible width.
    void scrollToRevealedClip();
    // Whether the timeline takes this key itself rather than a shortcut of the window.
    bool takesKey(const QKeyEvent &event) const;
    void updateBlock(const QUuid &clipID);
    void requestPeaks(const QString &path);
    void dispatchPeakRequests();
    QCoro::Task<void> loadPeaks(QString path, CancellationToken token);
    void syncAccessibleChildren();
    // Everything the lanes show within `exposed` (viewport coordinates).
    void paintExposed(QPainter &painter, const QRect &exposed);
    void paintRuler(QPainter &painter, double from, double to);
    void paintLane(QPainter &painter, const Lane &lane, TimelineClip::Kind kind, double from,
                   double to, const QHash<QUuid, double> &positions);
    void paintGaps(QPainter &painter, double from, double to);
    void paintOverlays(QPainter &painter);
    void paintOneBlock(QPainter &painter, const Block &block,
                       const QHash<QUuid, double> &positions);
    void paintDraggedBlock(QPainter &painter, double from, double to,
                           const QHash<QUuid, double> &positions);
    // 1.02 while dragged, easing back to 1 after the release.
    double dragScaleOf(const QUuid &clipID, bool dragged) const;
    // Draws a block from its picture, made again only when what it shows changed; a block that
    // is lifted, scaled by a drag or pulsing is drawn directly.
    void paintBlock(QPainter &painter, const ClipBlockInput &input, const ClipBlockVisual &visual);
    QRectF marqueeRect() const;
    QRect viewportRectOf(double contentLeft, double contentWidth, double top, double height) const;

    TimelineEditor &m_editor;
    TimelineScrollCoordinator m_coordinator;
    Lane m_dialogue;
    Lane m_media;
    QHash<QUuid, Block> m_blocksByID;
    double m_laidOutPPS = 0;
    double m_laidOutWidth = 0;
    double m_laidOutLength = 0;
    bool m_mediaHint = false;
    // The dialogue lane's gaps in start order, made again when the clips or the zoom change.
    std::vector<TimelineEditor::GapBlock> m_gapBlocks;
    bool m_gapsStale = true;
    std::optional<QUuid> m_draggedID;
    QSet<QUuid> m_selected;
    std::optional<TimelineGap> m_selectedGap;
    std::optional<double> m_playheadX;

    QElapsedTimer m_clock;
    QTimer m_frame;
    QHash<QUuid, Motion> m_motions;
    std::optional<std::pair<QUuid, qint64>> m_pulse;
    // The block let go of last and when, while it shrinks back.
    std::optional<std::pair<QUuid, qint64>> m_scaleRelease;
    int m_seenPulseToken = 0;

    QHash<QString, PeakEntry> m_peaks;
    QStringList m_pendingPeaks;
    bool m_dispatchScheduled = false;
    int m_peakRequests = 0;
    int m_nextPeakSlot = 0;
    TaskScope m_tasks;
    qint64 m_paintedBlocks = 0;

    std::vector<QUuid> m_accessibleOrder;
    QHash<QUuid, unsigned> m_accessibleIDs;

    // A block's body as drawn, kept until its look changes (or the budget needs the room), its
    // block corner a fixed margin inside the picture.
    struct BlockPicture {
        ClipBlockInput input;
        const std::vector<float> *peaks = nullptr;
        qint64 paletteKey = 0;
        qreal ratio = 1;
        QPixmap pixmap;
    };
    QHash<QUuid, BlockPicture> m_pictures;
    qint64 m_pictureBytes = 0;
    void evictPictures();
    QHash<FrameKey, QPixmap> m_frames;
    // The marquee band as last drawn, in content coordinates.
    std::optional<QRectF> m_drawnMarquee;

    std::optional<QUuid> m_hovered;
    bool m_mediaDropTargeted = false;
    struct Lift {
        QUuid clipID;
        double offset = 0;
        // While springing back: when the release came.
        std::optional<qint64> releasedAt;
    };
    std::optional<Lift> m_lift;
    bool m_revealedOnce = false;
    TimelineLanesInput *m_input = nullptr;
    MarkerStripView *m_markerStrip = nullptr;
};

size_t qHash(const TimelineLanesView::FrameKey &key, size_t seed = 0);

} // namespace quenla
