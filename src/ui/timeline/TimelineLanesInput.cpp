/*
 * Turns the mouse, wheel, pinch and drag events of the lanes' viewport into calls on the editor
 * and the view. The event filter dispatches them; a left press decides what was hit and stores it
 * in m_press, which then steers the moves and the release that follow. Hit tests take viewport
 * points, while the gestures on the time axis take content points, which include the scroll
 * offset. Ctrl+wheel and native pinches both report a total zoom factor to the editor's viewport
 * and then an end. File drops are taken on the media lane alone.
 */
#include "ui/timeline/TimelineLanesInput.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/FileDrops.h"
#include "ui/timeline/ClipBlockPainter.h"
#include "ui/timeline/TimelineLanesView.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineMediaImport.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineF>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace quenla {

namespace {

constexpr double kWheelZoomStep = 1.25;

} // namespace

TimelineLanesInput::TimelineLanesInput(TimelineLanesView &lanes)
    : QObject(&lanes)
    , m_lanes(lanes)
    , m_editor(lanes.editor())
    , m_blockMenu(lanes)
{
    // A wheel has no event for "finished", so this timer stands in for it: each Ctrl+wheel step
    // restarts it, and its timeout ends the zoom.
    m_wheelBurst.setSingleShot(true);
    m_wheelBurst.setInterval(kWheelBurstMilliseconds);
    connect(&m_wheelBurst, &QTimer::timeout, this, &TimelineLanesInput::endWheelBurst);
    lanes.viewport()->installEventFilter(this);
}

// Reads the URLs and text just as handleDrop() passes them to the import, so what is offered as
// droppable is judged on the same data. Null data counts as no file.
bool TimelineLanesInput::carriesLocalFile(const QMimeData *data)
{
    if (!data)
        return false;
    const auto dropped = TimelineMediaImport::droppedFile(
        data->hasUrls() ? data->urls() : QList<QUrl>{}, data->hasText() ? data->text() : QString());
    return std::holds_alternative<TimelineMediaImport::DroppedFile>(dropped);
}

// Only x changes, as the offset is horizontal: at a scroll offset of 300, viewport x 50 is content
// x 350.
QPointF TimelineLanesInput::content(QPointF viewportPoint) const
{
    return QPointF(viewportPoint.x() + m_lanes.scrollOffset(), viewportPoint.y());
}

// Describes a clip for the gesture code. startTime is the time stored in the script, while
// effectiveStartTime is read back from where the block is drawn, so the two can differ while a
// gesture shifts the block. Gives nullopt if the editor has no input or the view no rectangle for
// the clip.
std::optional<ClipBlockGesture::Block> TimelineLanesInput::blockAt(const QUuid &clipID) const
{
    const std::optional<ClipBlockInput> input =
        m_editor.clipBlockInput(clipID, m_editor.gestures().effectivePositions());
    const std::optional<QRectF> rect = m_lanes.blockRect(clipID);
    if (!input || !rect)
        return std::nullopt;
    ClipBlockGesture::Block block;
    block.clipID = clipID;
    for (const TimelineClip &clip : m_editor.script().timeline.clips) {
        if (clip.id == clipID)
            block.startTime = clip.startTime;
    }
    // Undoes the layout, in which time t lies at content x 16 + t * pixelsPerSecond. A left edge
    // at 116, scrolled by 200 at 100 pixels per second, gives (116 + 200 - 16) / 100 = 3 seconds.
    block.effectiveStartTime =
        (rect->left() + m_lanes.scrollOffset() - 16) / m_editor.viewport().pixelsPerSecond();
    block.width = rect->width();
    block.pixelsPerSecond = m_editor.viewport().pixelsPerSecond();
    block.isSelected = input->isSelected;
    return block;
}

// Returns -1 on the previous-take control, 1 on the next-take control and 0 elsewhere, also when
// the clip cannot be found.
int TimelineLanesInput::takeControlAt(const QUuid &clipID, QPointF point) const
{
    const std::optional<ClipBlockInput> input = m_editor.clipBlockInput(clipID, {});
    const std::optional<QRectF> rect = m_lanes.blockRect(clipID);
    if (!input || !rect)
        return 0;
    ClipBlockVisual visual;
    visual.hovered = m_lanes.hoveredClip() == clipID;
    // Controls that are not showing must not catch clicks, so this asks the same question with the
    // same hover state before testing their areas.
    if (!showsTakeControls(*input, visual))
        return 0;
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(*input);
    // The geometry is relative to the block's top left corner, so the point is moved there first.
    const QPointF local = point - rect->topLeft();
    if (geometry.previousTake.contains(local))
        return -1;
    if (geometry.nextTake.contains(local))
        return 1;
    return 0;
}

bool TimelineLanesInput::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_lanes.viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePress(static_cast<QMouseEvent *>(event), false);
    case QEvent::MouseButtonDblClick:
        // Qt sends this in place of the second press, and a release still follows, so it has to
        // set up the press state as well.
        return mousePress(static_cast<QMouseEvent *>(event), true);
    case QEvent::MouseMove:
        return mouseMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return mouseRelease(static_cast<QMouseEvent *>(event));
    case QEvent::Leave:
        // During a press the hovered clip is kept, so dragging out of the viewport does not drop
        // it; the release updates it.
        if (m_press == Press::none)
            m_lanes.setHoveredClip(std::nullopt);
        return false;
    case QEvent::Wheel:
        return wheel(static_cast<QWheelEvent *>(event));
    case QEvent::NativeGesture:
        return nativeGesture(static_cast<QNativeGestureEvent *>(event));
    case QEvent::DragEnter: {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        // Web addresses dragged from a browser are no files here: they are refused at once
        // and never fetched.
        if (carriesLocalFile(enter->mimeData())) {
            // Taken wherever it enters, so that the moves follow; only the media lane accepts
            // the drop itself.
            dragMove(enter);
            // Has to come after dragMove(), which ignores the event outside the media lane; this
            // acceptance then overrides that.
            acceptDropAsCopy(enter);
        } else {
            enter->ignore();
        }
        return true;
    }
    case QEvent::DragMove:
        return dragMove(static_cast<QDragMoveEvent *>(event));
    case QEvent::DragLeave:
        m_lanes.setMediaDropTargeted(false);
        return true;
    case QEvent::Drop:
        return handleDrop(static_cast<QDropEvent *>(event));
    case QEvent::ToolTip:
        return m_blockMenu.showToolTip(static_cast<QHelpEvent *>(event));
    case QEvent::ContextMenu:
        return m_blockMenu.open(static_cast<QContextMenuEvent *>(event));
    default:
        return false;
    }
}

// Starts a press: clears what the last one left, then tests ruler, clip, gap and bare lane in that
// order, the first match winning. Outside these the press is swallowed with m_press at none, so
// later moves merely hover. Other buttons pass through untouched.
bool TimelineLanesInput::mousePress(QMouseEvent *event, bool doubleClick)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_lanes.setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position();
    m_pressPoint = point;
    m_marquee = false;
    m_pressedGap.reset();
    m_pressedTakeControl = 0;
    using Region = TimelineLanesView::Region;
    const Region region = m_lanes.regionAt(point);
    if (region == Region::ruler) {
        m_press = Press::ruler;
        m_editor.gestures().scrubTo(content(point).x());
        return true;
    }
    if (const std::optional<QUuid> clip = m_lanes.clipAt(point)) {
        const std::optional<ClipBlockGesture::Block> block = blockAt(*clip);
        if (block) {
            m_press = Press::clip;
            if (doubleClick) {
                m_gesture.doubleClick(*block, content(point), m_editor.callbacksFor(*clip));
            } else {
                // Kept from the press, because the release acts on this value and does not test
                // the point again.
                m_pressedTakeControl = takeControlAt(*clip, point);
                m_gesture.press(*block, content(point), m_editor.callbacksFor(*clip));
            }
            return true;
        }
    }
    if (region != Region::dialogueLane && region != Region::mediaLane) {
        m_press = Press::none;
        return true;
    }
    // The lane is fixed at the press, so a marquee keeps its kind even when the pointer strays
    // into the other lane.
    m_laneKind =
        region == Region::mediaLane ? TimelineClip::Kind::imported : TimelineClip::Kind::generated;
    m_pressedGap = m_lanes.gapAt(point);
    m_press = m_pressedGap ? Press::gap : Press::lane;
    return true;
}

bool TimelineLanesInput::mouseMove(QMouseEvent *event)
{
    const QPointF point = event->position();
    // With no press being tracked, a move only updates hover and cursor, and is passed on to the
    // viewport.
    if (!(event->buttons() & Qt::LeftButton) || m_press == Press::none) {
        hover(point);
        return false;
    }
    switch (m_press) {
    case Press::ruler:
        m_editor.gestures().scrubTo(content(point).x());
        break;
    case Press::clip: {
        m_gesture.move(content(point), event->modifiers() & Qt::AltModifier);
        const std::optional<QUuid> clip = m_gesture.clipID();
        // Only a move lifts the block vertically; a trim leaves it in its lane.
        if (clip && m_gesture.mode() == ClipBlockGesture::Mode::move)
            m_lanes.setLift(*clip, m_gesture.verticalOffset());
        if (m_gesture.mode() == ClipBlockGesture::Mode::move)
            m_lanes.viewport()->setCursor(Qt::ClosedHandCursor);
        else if (m_gesture.isTrimming())
            m_lanes.viewport()->setCursor(Qt::SizeHorCursor);
        break;
    }
    case Press::gap:
    case Press::lane:
        // Once the pointer has gone far enough, the marquee stays on until the release, so coming
        // back to the start does not turn the drag into a tap.
        if (!m_marquee && QLineF(m_pressPoint, point).length() >= kMarqueeThreshold)
            m_marquee = true;
        if (m_marquee)
            m_editor.gestures().marqueeUpdate(m_laneKind, content(m_pressPoint).x(),
                                              content(point).x());
        break;
    case Press::none:
        break;
    }
    return true;
}

bool TimelineLanesInput::mouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPointF point = event->position();
    // Resets m_press before anything else runs, so callbacks that cause further events do not meet
    // a press that is already over.
    const Press press = std::exchange(m_press, Press::none);
    switch (press) {
    case Press::ruler:
    case Press::none:
        break;
    case Press::clip: {
        // The clip and its callbacks are fetched before release(), so they do not depend on what
        // the gesture keeps afterwards.
        const std::optional<QUuid> clip = m_gesture.clipID();
        const ClipBlockCallbacks callbacks =
            clip ? m_editor.callbacksFor(*clip) : ClipBlockCallbacks{};
        const int takeControl = m_pressedTakeControl;
        if (m_gesture.release(content(point), event->modifiers() & Qt::AltModifier) ==
            ClipBlockGesture::Release::click) {
            // A click runs at most one callback. On a take control whose callback is missing it
            // does nothing, rather than falling back to selecting the clip.
            if (takeControl < 0 && callbacks.onSelectPreviousTake)
                callbacks.onSelectPreviousTake();
            else if (takeControl > 0 && callbacks.onSelectNextTake)
                callbacks.onSelectNextTake();
            else if (takeControl == 0 && callbacks.onSelect)
                callbacks.onSelect();
        }
        // Runs for clicks and drags alike, so no block stays lifted after the button is up.
        m_lanes.releaseLift();
        break;
    }
    case Press::gap:
    case Press::lane:
        if (m_marquee) {
            m_editor.gestures().marqueeEnd(m_laneKind, content(m_pressPoint).x(),
                                           content(point).x());
        } else if (press == Press::gap) {
            // Press::gap is set only when m_pressedGap holds a value, so it can be dereferenced
            // here.
            m_editor.gestures().gapTap(*m_pressedGap);
        } else {
            m_editor.gestures().laneTap(content(point).x());
        }
        m_marquee = false;
        break;
    }
    // Hover was suspended during the press; this replaces a closed-hand or trim cursor and finds
    // the clip now under the pointer.
    hover(point);
    return true;
}

void TimelineLanesInput::hover(QPointF point)
{
    const std::optional<QUuid> clip = m_lanes.clipAt(point);
    m_lanes.setHoveredClip(clip);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (clip) {
        const std::optional<ClipBlockGesture::Block> block = blockAt(*clip);
        // The trim cursor shows on selected clips only, and the take controls win over the edge
        // zones.
        if (block && block->isSelected && takeControlAt(*clip, point) == 0) {
            // Distance from the block's left edge. With the block starting at 3 seconds, 100
            // pixels per second and a scroll offset of 200, viewport x 120 gives 320 - 316 = 4.
            // For a width of 100 and a zone of 8, values below 8 or above 92 would count as edges.
            const double localX =
                content(point).x() - (16 + block->effectiveStartTime * block->pixelsPerSecond);
            const double zone = ClipBlockGesture::trimZone(block->width);
            if (localX < zone || localX > block->width - zone)
                shape = Qt::SizeHorCursor;
        }
    }
    if (m_lanes.viewport()->cursor().shape() != shape)
        m_lanes.viewport()->setCursor(shape);
}

// With Ctrl the wheel zooms; otherwise it scrolls sideways, whichever way the wheel turns, since
// time runs along x.
bool TimelineLanesInput::wheel(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // This platform's pinch: each notch zooms by 1.25, counted from the zoom at the first
        // step of the burst.
        const int steps = angle.y() != 0 ? angle.y() : angle.x();
        if (!m_wheelBurst.isActive())
            m_wheelAngle = 0;
        m_wheelAngle += steps;
        // Passes the burst's total, not the single step: two notches add up to 240 and give 1.25
        // squared, 1.5625, and one notch back returns to 1.25. Finer wheels give fractional
        // powers.
        m_editor.viewport().pinchChanged(std::pow(kWheelZoomStep, m_wheelAngle / 120.0));
        m_wheelBurst.start();
        event->accept();
        return true;
    }
    QScrollBar *bar = m_lanes.horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    double delta = 0;
    if (!pixels.isNull()) {
        // The axis with the larger movement wins, so a slightly slanted swipe is not counted
        // twice.
        delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    } else {
        const int notches = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
        // An angle of 120 is one notch. With 3 scroll lines and a single step of 20 it gives 60
        // pixels, which are subtracted, so a positive angle scrolls towards the start. The scroll
        // bar clamps the result to its range.
        delta = notches / 120.0 * QApplication::wheelScrollLines() * bar->singleStep();
    }
    bar->setValue(bar->value() - int(std::lround(delta)));
    event->accept();
    return true;
}

// Runs when no Ctrl+wheel step has come for the burst interval; the next step then counts from a
// fresh starting zoom.
void TimelineLanesInput::endWheelBurst()
{
    m_wheelAngle = 0;
    m_editor.viewport().pinchEnded();
}

// Multiplies the changes into one factor since the gesture began: two events of 0.1 give 1.1, then
// 1.21. Begin and end both reset it to 1, so no pinch inherits the last one's factor. Other native
// gestures are left to the viewport.
bool TimelineLanesInput::nativeGesture(QNativeGestureEvent *event)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        m_pinch = 1;
        break;
    case Qt::ZoomNativeGesture:
        // Each event carries the change since the last one.
        m_pinch *= 1 + event->value();
        m_editor.viewport().pinchChanged(m_pinch);
        break;
    case Qt::EndNativeGesture:
        m_pinch = 1;
        m_editor.viewport().pinchEnded();
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

bool TimelineLanesInput::dragMove(QDragMoveEvent *event)
{
    const bool overMedia =
        m_lanes.regionAt(event->position()) == TimelineLanesView::Region::mediaLane &&
        carriesLocalFile(event->mimeData());
    // acceptDropAsCopy() is reached only over the media lane with a local file, and the lane is
    // highlighted only if it also succeeds.
    m_lanes.setMediaDropTargeted(overMedia && acceptDropAsCopy(event));
    if (!overMedia)
        event->ignore();
    return true;
}

// Clears the highlight first, so it goes on refused drops too, then repeats the tests on the drop
// itself. The import starts only once the drop was accepted as a copy; a refused one is ignored
// but still consumed.
bool TimelineLanesInput::handleDrop(QDropEvent *event)
{
    m_lanes.setMediaDropTargeted(false);
    const QMimeData *data = event->mimeData();
    if (m_lanes.regionAt(event->position()) != TimelineLanesView::Region::mediaLane ||
        !carriesLocalFile(data) || !acceptDropAsCopy(event)) {
        event->ignore();
        return true;
    }
    m_editor.imports().importDropped(data->hasUrls() ? data->urls() : QList<QUrl>{},
                                     data->hasText() ? data->text() : QString());
    return true;
}

} // namespace quenla
