/*
 * Follows one press on a clip block through a small state machine. press() stores the block and
 * its callbacks and waits in pending; once the pointer has gone far enough, begin() settles on a
 * move or a trim, and report() turns travel into seconds for the callbacks. release() sends the
 * commit or names a click, then returns to none.
 */
#include "workspace/timeline/ClipBlockGesture.h"

#include <QLineF>

#include <algorithm>

namespace quenla {

double ClipBlockGesture::trimZone(double blockWidth)
{
    // A block 40 wide gets zones of 14, one 200 wide gets 30.
    return std::max(14.0, 0.15 * blockWidth);
}

std::optional<QUuid> ClipBlockGesture::clipID() const
{
    if (m_mode == Mode::none)
        return std::nullopt;
    return m_block.clipID;
}

void ClipBlockGesture::press(const Block &block, QPointF position, ClipBlockCallbacks callbacks)
{
    m_block = block;
    m_callbacks = std::move(callbacks);
    m_start = position;
    m_mode = Mode::pending;
    m_swallowRelease = false;
    m_verticalOffset = 0;
}

void ClipBlockGesture::doubleClick(const Block &block, QPointF position,
                                   ClipBlockCallbacks callbacks)
{
    press(block, position, std::move(callbacks));
    // Set after press(), which clears it. From here move() does nothing and the release yields
    // none.
    m_swallowRelease = true;
    if (m_callbacks.onDoubleClick)
        m_callbacks.onDoubleClick();
}

void ClipBlockGesture::begin()
{
    if (!m_block.isSelected) {
        // A drag on a clip that is not selected always moves it, wherever it starts.
        m_mode = Mode::move;
        if (m_callbacks.onSelect)
            m_callbacks.onSelect();
        return;
    }
    // Pointer position from the block's left edge: a press at x = 100 on a block starting at 1 s
    // with 64 pps gives 100 - 80 = 20. With a width of 200 the zone is 30, so this trims the
    // leading edge.
    const double localX = m_start.x() - (16 + m_block.effectiveStartTime * m_block.pixelsPerSecond);
    const double zone = trimZone(m_block.width);
    // The leading zone is tested first: where both overlap on a narrow block it wins.
    if (localX < zone)
        m_mode = Mode::trimLeading;
    else if (localX > m_block.width - zone)
        m_mode = Mode::trimTrailing;
    else
        m_mode = Mode::move;
}

void ClipBlockGesture::move(QPointF position, bool alt)
{
    if (m_mode == Mode::none || m_swallowRelease)
        return;
    if (m_mode == Mode::pending) {
        if (QLineF(m_start, position).length() < kDragThreshold)
            return;
        begin();
    }
    report(position, alt, false);
}

ClipBlockGesture::Release ClipBlockGesture::release(QPointF position, bool alt)
{
    const Mode mode = m_mode;
    const bool swallow = m_swallowRelease;
    // The pointer may pass the threshold with no move event before the release. The drag then
    // begins here and sends one update, so a commit is still preceded by an update.
    if (mode == Mode::pending && !swallow && QLineF(m_start, position).length() >= kDragThreshold) {
        begin();
        report(position, alt, false);
    }
    Release result = Release::none;
    if (m_mode == Mode::pending)
        result = swallow ? Release::none : Release::click;
    else if (m_mode != Mode::none) {
        report(position, alt, true);
        result = Release::drag;
    }
    m_mode = Mode::none;
    m_swallowRelease = false;
    m_verticalOffset = 0;
    return result;
}

void ClipBlockGesture::report(QPointF position, bool alt, bool commit)
{
    // A zoom of zero or less would break the division, so it counts as 1.
    const double pps = m_block.pixelsPerSecond > 0 ? m_block.pixelsPerSecond : 1;
    const double dx = position.x() - m_start.x();
    if (m_mode == Mode::move) {
        // With a start of 2 s and 64 pps, a pull of -192 is -3 s and is held at -2, which lands
        // the clip at 0.
        const double delta = std::max(dx / pps, -m_block.startTime);
        const auto &callback = commit ? m_callbacks.onDragCommit : m_callbacks.onDragUpdate;
        if (callback)
            callback(delta);
        m_verticalOffset = commit ? 0 : position.y() - m_start.y();
        return;
    }
    const TrimEdge edge = m_mode == Mode::trimLeading ? TrimEdge::leading : TrimEdge::trailing;
    const auto &callback = commit ? m_callbacks.onTrimCommit : m_callbacks.onTrimUpdate;
    // Trim deltas go out unlimited, unlike the move's.
    if (callback)
        callback(edge, dx / pps, alt);
}

} // namespace quenla
