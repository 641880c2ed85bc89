/*
 * Keeps the painted lanes in step with the editor while repainting little. Changes arrive in
 * onEditorChanged(), which sorts them by aspect into a full layout, a cheaper step for dragged
 * blocks, or updates of the areas that differ. Layout, motion and painter work in content
 * coordinates; the view takes off the scroll offset on the way to the screen and adds it to points
 * coming in. The horizontal scroll bar holds that offset and passes new values to the editor's
 * viewport. Selection, gap, marquee and playhead pixel are remembered as last shown, so that the
 * next change knows which old areas to clear.
 */
#include "ui/timeline/TimelineLanesView.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/DesignAnimation.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/TimelineLanesInput.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineRuler.h"
#include "workspace/timeline/TimelineShortcuts.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla {

namespace {

constexpr double kBlockSlack = TimelineLaneLayout::blockSlack;
// Room added around a block's rectangle when a lift, a hover or a pulse repaints it; selection
// changes use the other slack.
constexpr double kDragSlack = TimelineLaneLayout::dragSlack;
// At most this many nanoseconds of laying out blocks in one turn of the event loop.
constexpr qint64 kLayoutTurn = 12'000'000;
} // namespace

// The order of the members in the header matters: the motion is built from the layout, and the
// painter from the layout, motion, pictures and peaks, so each has to be declared before what
// takes it.
TimelineLanesView::TimelineLanesView(TimelineEditor &editor, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_editor(editor)
    , m_layout(&TimelineLanesMotion::placement, TimelineLanesMotion::placementSettleSeconds())
    , m_motion(m_layout)
    , m_peaks(kPeaksResolution, [this] { return visibleTakes(); })
    , m_pictures([this](const QUuid &clipID) {
        // Distance in content pixels from the block's left edge to the middle of the view:
        // scrolled to 500 in a viewport 800 wide the middle is 900, so a block at 1000 is 100
        // away. A clip the layout does not know counts as infinitely far.
        const TimelineLaneLayout::Block *block = m_layout.block(clipID);
        const double centre = scrollOffset() + viewport()->width() / 2.0;
        return block ? std::abs(block->x - centre) : std::numeric_limits<double>::infinity();
    })
    , m_painter(m_editor, m_layout, m_motion, m_pictures, m_peaks)
    , m_accessible(*this)
{
    TimelineLanesAccessible::installFactory();
    setObjectName(QStringLiteral("TimelineLanesView"));
    setFrameShape(QFrame::NoFrame);
    // The hidden bars still keep a range and a value; scrollOffset() reads the horizontal one.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The lanes paint every pixel of what they show, so a scroll moves what is on screen and
    // paints only the strip it uncovers (and the playhead), not the whole view.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Click and Tab give the lanes the keys; Space is theirs while there are clips to play.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Timeline"));
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    connect(&m_motion, &TimelineLanesMotion::frame, this, [this] {
        // The reveal pulse, restarted by every key typed in the script, changes one block.
        if (const std::optional<QUuid> pulsed = m_motion.frameChangedOnly())
            updatePulsedBlock(*pulsed);
        else
            viewport()->update();
    });
    // Arriving peaks repaint the whole viewport; the take is not traced back to its blocks.
    connect(&m_peaks, &TimelinePeaksCache::peaksArrived, viewport(), qOverload<>(&QWidget::update));

    // The width is given as a function, so that it can be read when it is needed and not as it was
    // at construction.
    m_coordinator.setScrollArea(this, [this] { return m_editor.contentWidth(); });
    // The anchor captures this view but is handed to the editor's viewport, so the destructor has
    // to take it out again.
    m_editor.viewport().setScrollAnchor([this](double time, double oldPPS, double newPPS) {
        m_coordinator.anchorTime(time, oldPPS, newPPS);
    });
    connect(&m_editor, &TimelineEditor::changed, this, &TimelineLanesView::onEditorChanged);
    TimelinePlayer &player = m_editor.player();
    connect(&player, &TimelinePlayer::playheadTimeChanged, this,
            &TimelineLanesView::onPlayheadMoved);
    // Starting or stopping changes what follow() is told even when the playhead stands still; the
    // handler then finds the pixel unchanged and asks for no repaint.
    connect(&player, &TimelinePlayer::isPlayingChanged, this, &TimelineLanesView::onPlayheadMoved);
    // A new length moves no clip: the lanes are as long as it, like a new zoom.
    connect(&player, &TimelinePlayer::totalDurationChanged, this,
            [this] { onEditorChanged(TimelineEditor::Aspect::zoom); });
    TimelineEditingController &controller = m_editor.editingController();
    for (auto signal : {&TimelineEditingController::loopInPointChanged,
                        &TimelineEditingController::loopOutPointChanged})
        connect(&controller, signal, viewport(), qOverload<>(&QWidget::update));
    // A scroll comes back from the editor as a zoom aspect, which costs no layout while scale and
    // length stay the same.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_editor.viewport().setScrollOffset(value); });

    // A long timeline's blocks past what the lanes have shown are laid out in short turns.
    m_layoutTurns.setInterval(0);
    // An interval of 0 fires once per pass of the event loop, so input and paints get their turn
    // between slices of about 12 ms. relayout() starts the timer again when it leaves blocks over.
    connect(&m_layoutTurns, &QTimer::timeout, this, [this] {
        if (m_layout.layOutForAWhile(kLayoutTurn))
            m_layoutTurns.stop();
    });
    // Taking the present token as seen keeps a reveal from before the view existed from pulsing;
    // the first show scrolls to that clip without a pulse.
    m_seenPulseToken = m_editor.revealClipPulseToken();
    m_input = new TimelineLanesInput(*this);
    // Has to exist before relayout(): a new scroll range can move the scroll value, and
    // scrollContentsBy() uses the strip without a null check.
    m_markerStrip = new MarkerStripView(m_editor, this);
    m_markerStrip->hide();
    relayout();
    updateSelection();
    updateMarkerStrip();
}

TimelineLanesView::~TimelineLanesView()
{
    // The editor is held by reference and can live on after the view; an anchor left in it would
    // call into a destroyed object.
    m_editor.viewport().setScrollAnchor({});
}

std::optional<QRectF> TimelineLanesView::blockRect(const QUuid &clipID) const
{
    // Asked for at the motion's present time, so a block still sliding is reported where it stands
    // now. A lift is not part of the result.
    const std::optional<QRectF> rect = m_layout.blockRect(clipID, m_motion.now());
    return rect ? std::optional(rect->translated(-scrollOffset(), 0)) : std::nullopt;
}

std::vector<TimelineLanesPainter::DrawnText> TimelineLanesView::shownTexts() const
{
    const double offset = scrollOffset();
    std::vector<TimelineLanesPainter::DrawnText> texts =
        m_painter.texts(offset, offset + viewport()->width(), m_selectedGap);
    for (TimelineLanesPainter::DrawnText &text : texts)
        text.rect.translate(-offset, 0);
    return texts;
}

TimelineLanesView::Region TimelineLanesView::regionAt(QPointF point) const
{
    return m_layout.regionAt(point + QPointF(scrollOffset(), 0));
}

std::optional<QUuid> TimelineLanesView::clipAt(QPointF point) const
{
    // Time, selection and lifts go in because they decide where blocks stand and which lies on
    // top, so that the hit matches the picture.
    return m_layout.clipAt(point + QPointF(scrollOffset(), 0), m_motion.now(), m_selected,
                           [this](const QUuid &clipID) { return liftOffset(clipID); });
}

std::optional<TimelineGap> TimelineLanesView::gapAt(QPointF point) const
{
    return m_layout.gapAt(point + QPointF(scrollOffset(), 0));
}

void TimelineLanesView::setLift(const QUuid &clipID, double offset)
{
    if (m_motion.isLifted(clipID, offset))
        return;
    // updateBlock() reads the lift of the moment, so the old place is marked before the lift
    // changes and the new one after it. A block going from 10 to 30 is repainted at 10 and at 30;
    // with the order swapped, its image at 10 could stay on screen.
    if (const std::optional<QUuid> before = m_motion.liftedClip())
        updateBlock(*before);
    m_motion.lift(clipID, offset);
    updateBlock(clipID);
}

void TimelineLanesView::releaseLift()
{
    m_motion.releaseLift([this](const QUuid &clipID) { updateBlock(clipID); });
}

bool TimelineLanesView::motionAllowed() const
{
    return DesignAnimation::motionEnabled() && isVisible();
}

// Lays the lanes out from the editor and brings along what depends on that: the scroll range takes
// the new width, and pictures and accessible objects are kept for clips still in the layout. On a
// long timeline the layout may return unfinished; the timer then carries on.
void TimelineLanesView::relayout(bool startsKept)
{
    const bool motion = motionAllowed();
    const std::optional<QUuid> released =
        m_layout.layOut(m_editor, motion, m_motion.now(), startsKept);
    if (m_layout.isComplete())
        m_layoutTurns.stop();
    else
        m_layoutTurns.start();
    // A released block shrinks back from its lifted size.
    if (released && motion)
        m_motion.releaseScale(*released);
    m_coordinator.updateRange(m_layout.width());
    const auto laidOut = [this](const QUuid &clipID) { return m_layout.contains(clipID); };
    m_pictures.retain(laidOut);
    m_accessible.retain(laidOut);
    m_motion.keepRunning();
}

// The cheap path for a drag. It leaves the scroll range, the pictures and the accessible objects
// alone, which fits because anything beyond moved blocks returns false and sends the caller to
// relayout().
bool TimelineLanesView::relayoutMovedBlocks()
{
    const std::optional<TimelineLaneLayout::DragStep> step = m_layout.moveDraggedBlocks(m_editor);
    if (!step)
        return false;
    if (step->released && motionAllowed())
        m_motion.releaseScale(*step->released);
    return true;
}

void TimelineLanesView::pulseRevealedClip()
{
    // Reveals are told apart by token and not by clip, so revealing the same clip twice pulses
    // twice. One change can come here by both its clips and its reveal aspect; the second call
    // finds the token seen and returns.
    const int token = m_editor.revealClipPulseToken();
    if (token == m_seenPulseToken)
        return;
    // Marked before the clip is looked up, so a token that comes without a revealed clip is used
    // up as well.
    m_seenPulseToken = token;
    const std::optional<QUuid> revealed = m_editor.revealedClipID();
    if (!revealed)
        return;
    // The scroll happens even with motion switched off; the pulse is what is left out then.
    scrollToRevealedClip();
    if (!DesignAnimation::motionEnabled())
        return;
    // A pulse cut short on another block leaves that block's tint to be drawn away.
    if (const std::optional<QUuid> before = m_motion.pulsingClip(); before && *before != *revealed)
        updatePulsedBlock(*before);
    m_motion.pulse(*revealed);
}

QSet<QString> TimelineLanesView::visibleTakes() const
{
    // A set, since several clips can share one take file; blocks without an audio path add
    // nothing.
    QSet<QString> visible;
    const double from = scrollOffset();
    const double to = from + viewport()->width();
    for (const TimelineClip::Kind kind :
         {TimelineClip::Kind::generated, TimelineClip::Kind::imported}) {
        for (const TimelineLaneLayout::Block *block : m_layout.blocksIn(kind, from, to)) {
            if (const auto input = m_editor.clipBlockInput(block->id, {});
                input && input->audioPath)
                visible.insert(*input->audioPath);
        }
    }
    return visible;
}

void TimelineLanesView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const TimelineLanesPainter::Look look{palette(), m_selected,          m_selectedGap,
                                          m_hovered, m_mediaDropTargeted, viewport()->height()};
    // The pixel as drawn is kept because onPlayheadMoved() has to clear exactly that one.
    m_playheadX = m_painter.paint(painter, event->region(), scrollOffset(), look);
}

bool TimelineLanesView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps a single-key shortcut of the window (Space for the
        // player) from taking a key that the timeline handles.
        const auto &key = *static_cast<QKeyEvent *>(event);
        if (TimelineShortcuts::timelineTakesKey(key.key(), key.modifiers(), key.text(),
                                                !m_editor.script().timeline.clips.empty())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TimelineLanesView::keyPressEvent(QKeyEvent *event)
{
    if (m_editor.keys().handle(Qt::Key(event->key()), event->modifiers(), event->text()) ==
        TimelineKeys::Result::handled) {
        event->accept();
        return;
    }
    // An ignored key event goes on to the parent widget, so a key the timeline does not use can
    // still work there.
    event->ignore();
}

void TimelineLanesView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window
    // returns, and must not move the scroll position. The flag protects it in the same way when
    // the view is hidden and shown again.
    if (!m_revealedOnce && !event->spontaneous()) {
        m_revealedOnce = true;
        // After the layout has given the viewport its width.
        QTimer::singleShot(0, this, &TimelineLanesView::scrollToRevealedClip);
    }
}

void TimelineLanesView::updateSelection()
{
    const TimelineEditingController &controller = m_editor.editingController();
    QSet<QUuid> selected;
    for (const QUuid &id : controller.selectedClipIDs())
        selected.insert(id);
    // Only the blocks whose selection changed are painted again.
    for (const QSet<QUuid> &changed : {selected - m_selected, m_selected - selected}) {
        for (const QUuid &id : changed) {
            // Going from A and B to B and C repaints A and C. A clip that has left the layout has
            // no rectangle and is skipped.
            if (const std::optional<QRectF> rect = blockRect(id))
                viewport()->update(rect->toAlignedRect().adjusted(-kBlockSlack, -kBlockSlack,
                                                                  kBlockSlack, kBlockSlack));
        }
    }
    m_selected = std::move(selected);
    const std::optional<TimelineGap> gap = controller.selectedGap();
    if (gap != m_selectedGap) {
        // The old gap is repainted to lose its mark and the new one to gain it; either may be
        // none.
        for (const std::optional<TimelineGap> &shown : {m_selectedGap, gap}) {
            if (shown)
                viewport()->update(viewportRect(m_layout.gapArea(*shown)));
        }
        m_selectedGap = gap;
    }
}

void TimelineLanesView::onPlayheadMoved()
{
    const TimelinePlayer &player = m_editor.player();
    const double pps = m_editor.viewport().pixelsPerSecond();
    // Following comes first because it may scroll, and the repaint spans further down need the
    // offset as it is after that.
    m_coordinator.follow(player.playheadTime(), pps, player.isPlaying());
    const double x =
        TimelineRuler::playheadPixel(TimelineGeometry::xForTime(player.playheadTime(), pps));
    // The player can report several times within one pixel: at 50 pixels per second a pixel lasts
    // 20 ms. Before the first paint the stored pixel is empty and equals no x, so nothing is
    // skipped then.
    if (m_playheadX == x)
        return;
    for (const TimelineRuler::PixelSpan &span :
         TimelineRuler::playheadRepaint(m_playheadX, x, scrollOffset(), viewport()->width()))
        viewport()->update(QRect(span.from, 0, span.to - span.from, viewport()->height()));
    m_playheadX = x;
}

void TimelineLanesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateMarkerStrip();
    // The scroll range depends on the viewport's width too, so it is set anew although the layout
    // is unchanged.
    m_coordinator.updateRange(m_layout.width());
    // The editor counts the sidebar and the divider in its viewport width, besides the lanes.
    m_editor.viewport().setViewportWidth(TimelineGeometry::sidebarWidth +
                                         TimelineGeometry::dividerWidth + viewport()->width());
}

void TimelineLanesView::scrollContentsBy(int dx, int)
{
    // The strip sits in the margin outside the viewport, so moving the viewport's pixels leaves it
    // behind and it has to be told the offset. Passing scroll() a rectangle moves the pixels
    // without moving child widgets.
    m_markerStrip->setScrollOffset(scrollOffset());
    // The empty card stays where it is.
    viewport()->scroll(dx, 0, viewport()->rect());
}

QRect TimelineLanesView::viewportRect(const QRectF &content) const
{
    // Rounds outwards so that partly covered pixels are included: 10.4 to 20.2 becomes 10 to 21.
    return content.translated(-scrollOffset(), 0).toAlignedRect();
}

void TimelineLanesView::updateMarkerStrip()
{
    const bool shown = !m_editor.script().timeline.markers.empty();
    // isVisibleTo() tells whether the strip would show if the view did. isVisible() is false while
    // the view is hidden, so with markers present the margins would be set again at each call.
    if (shown != m_markerStrip->isVisibleTo(this)) {
        // The ruler, the lanes and the loop band move down below the strip.
        setViewportMargins(0, shown ? MarkerStripView::kHeight : 0, 0, 0);
        if (!shown)
            m_markerStrip->reset();
        m_markerStrip->setVisible(shown);
    }
    if (!shown)
        return;
    // Read after the margins are set, because they move the viewport; the strip then fills the
    // margin right above it.
    const QRect area = viewport()->geometry();
    m_markerStrip->setGeometry(area.left(), area.top() - MarkerStripView::kHeight, area.width(),
                               MarkerStripView::kHeight);
    m_markerStrip->setScrollOffset(scrollOffset());
    m_markerStrip->refresh();
}

double TimelineLanesView::scrollOffset() const
{
    return horizontalScrollBar()->value();
}

int TimelineLanesView::indexOfClip(const QUuid &clipID) const
{
    // A linear search. The index is the clip's place in start order, and -1 stands for a clip that
    // is not in it.
    const std::vector<QUuid> &order = m_layout.startOrder();
    const auto it = std::find(order.begin(), order.end(), clipID);
    return it == order.end() ? -1 : int(it - order.begin());
}

void TimelineLanesView::setHoveredClip(std::optional<QUuid> clipID)
{
    if (clipID == m_hovered)
        return;
    // Both blocks are repainted, the one losing the hover look and the one gaining it. A pointer
    // moving within one block has already returned above.
    const std::optional<QUuid> old = std::exchange(m_hovered, clipID);
    for (const std::optional<QUuid> &id : {old, clipID}) {
        if (id)
            updateBlock(*id);
    }
}

void TimelineLanesView::setMediaDropTargeted(bool targeted)
{
    if (m_mediaDropTargeted == targeted)
        return;
    m_mediaDropTargeted = targeted;
    // Spans the whole content width; Qt cuts the update down to the visible part.
    viewport()->update(viewportRect(QRectF(0, kMediaLaneTop, m_layout.width(), 80)));
}

void TimelineLanesView::scrollToRevealedClip()
{
    const std::optional<QUuid> revealed = m_editor.revealedClipID();
    if (!revealed)
        return;
    // The call from showEvent() runs a turn later, so the clip is looked up afresh and may be gone
    // by then.
    const TimelineLaneLayout::Block *block = m_layout.block(*revealed);
    if (!block)
        return;
    m_coordinator.reveal(block->x, block->width);
}

void TimelineLanesView::updateBlock(const QUuid &clipID)
{
    if (const std::optional<QRectF> rect = blockRect(clipID)) {
        const double lift = liftOffset(clipID);
        viewport()->update(rect->translated(0, lift).toAlignedRect().adjusted(
            -kDragSlack, -kDragSlack, kDragSlack, kDragSlack));
    }
}

void TimelineLanesView::updatePulsedBlock(const QUuid &clipID)
{
    // The pulse grows the block by up to 4 % about its centre.
    if (const std::optional<QRectF> rect = blockRect(clipID)) {
        // Growth about the centre is shared by both sides: a block 200 wide gains up to 8, so 4 on
        // each, and 3 % allows 6 before the slack is added.
        const double dx = rect->width() * 0.03 + kDragSlack;
        const double dy = rect->height() * 0.03 + kDragSlack;
        viewport()->update(rect->adjusted(-dx, -dy, dx, dy).toAlignedRect());
    }
}

// Several aspects can arrive at once, and the order counts: the layout is renewed before anything
// that looks up blocks, such as the reveal's scroll and the selection's repaint. Clips, drag and
// trim go before zoom, which is then not handled by itself.
void TimelineLanesView::onEditorChanged(TimelineEditor::Aspects aspects)
{
    using Aspect = TimelineEditor::Aspect;
    if (aspects & Aspect::clips)
        updateMarkerStrip();
    else if (aspects & Aspect::zoom)
        m_markerStrip->refresh();
    if (aspects & Aspect::clips)
        m_layout.markGapsStale();
    if (aspects & (Aspect::clips | Aspect::drag | Aspect::trim)) {
        // A change of clips or a trim takes the full layout. A drag alone tries the moved blocks
        // first and falls back when that is not enough.
        if ((aspects & (Aspect::clips | Aspect::trim)) || !relayoutMovedBlocks())
            relayout();
        pulseRevealedClip();
        // Published as a dynamic property, by the same test that event() uses when it decides
        // about keys.
        setProperty("usesSpace", !m_editor.script().timeline.clips.empty());
        viewport()->update();
    } else if (aspects & Aspect::zoom) {
        // A scroll or a resize reports itself as a zoom aspect too; only a new scale or length
        // lays the lanes out again.
        if (m_editor.viewport().pixelsPerSecond() != m_layout.pixelsPerSecond() ||
            m_editor.contentWidth() != m_layout.width()) {
            relayout(true);
            viewport()->update();
        }
    }
    if (aspects & Aspect::marquee) {
        const std::optional<QRectF> band =
            TimelineLaneLayout::marqueeBand(m_editor.gestures().marqueeSelection());
        // std::exchange() stores the new band and hands over the one on screen, so the old band is
        // cleared as the new one is drawn; an empty band means no marquee.
        for (const QRectF &rect :
             TimelineLaneLayout::marqueeRepaint(std::exchange(m_drawnMarquee, band), band))
            viewport()->update(viewportRect(rect));
    }
    if (aspects & Aspect::selection)
        updateSelection();
    if (aspects & Aspect::reveal)
        pulseRevealedClip();
}

} // namespace quenla
