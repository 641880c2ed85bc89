#pragma once

#include "projects/Timeline.h"
#include "ui/timeline/ClipBlockMenu.h"
#include "workspace/timeline/ClipBlockGesture.h"

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

namespace quenla {

class TimelineEditor;
class TimelineLanesView;

// The pointer on the painted lanes: presses are routed by the lanes' arithmetic (the ruler
// first, then a clip block, then a gap block, then the lane background) to the clip block
// gesture, the ruler scrub, the gap tap, the lane tap or the marquee; the wheel scrolls, and
// with Ctrl or a touchpad pinch it zooms; files dropped on the media lane are imported; a block
// has its tooltip, its hover look, its cursor and its context menu. Everything goes to the
// editor; nothing here keeps more than the gesture under way.
class TimelineLanesInput : public QObject {
    Q_OBJECT

public:
    // A press travels this far on a lane before it becomes a marquee.
    static constexpr double kMarqueeThreshold = 2;
    // A Ctrl + wheel burst ends this long after its last step.
    static constexpr int kWheelBurstMilliseconds = 300;

    explicit TimelineLanesInput(TimelineLanesView &lanes);

    const ClipBlockGesture &gesture() const { return m_gesture; }
    // The block menu open at this moment.
    QMenu *contextMenu() const { return m_blockMenu.menu(); }

    // The block menu's items, in their order, with their enable rules.
    static void fillClipMenu(QMenu &menu, const ClipBlockInput &input,
                             const ClipBlockCallbacks &callbacks)
    {
        ClipBlockMenu::fill(menu, input, callbacks);
    }
    // Whether a dragged payload names a file on this computer.
    static bool carriesLocalFile(const QMimeData *data);
    // A drop on the viewport: taken over the media lane, whose file is imported at the playhead.
    // Public because the toolkit delivers drops only from a real drag.
    bool handleDrop(QDropEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Press { none, ruler, clip, gap, lane };

    bool mousePress(QMouseEvent *event, bool doubleClick);
    bool mouseMove(QMouseEvent *event);
    bool mouseRelease(QMouseEvent *event);
    bool wheel(QWheelEvent *event);
    bool nativeGesture(QNativeGestureEvent *event);
    bool dragMove(QDragMoveEvent *event);
    void hover(QPointF point);
    std::optional<ClipBlockGesture::Block> blockAt(const QUuid &clipID) const;
    // Where the press on a block's take controls landed: -1 the previous take, 1 the next one.
    int takeControlAt(const QUuid &clipID, QPointF point) const;
    QPointF content(QPointF viewportPoint) const;
    void endWheelBurst();

    TimelineLanesView &m_lanes;
    TimelineEditor &m_editor;
    ClipBlockGesture m_gesture;
    Press m_press = Press::none;
    QPointF m_pressPoint;
    TimelineClip::Kind m_laneKind = TimelineClip::Kind::generated;
    std::optional<TimelineGap> m_pressedGap;
    bool m_marquee = false;
    int m_pressedTakeControl = 0;
    double m_pinch = 1;
    double m_wheelAngle = 0;
    QTimer m_wheelBurst;
    ClipBlockMenu m_blockMenu;
};

} // namespace quenla
