#pragma once

#include "workspace/timeline/ClipBlockInput.h"

#include <QPointF>
#include <QUuid>

#include <optional>

namespace quenla {

// The pointer on one clip block, from the press to the release: one recogniser that becomes a
// move or a trim of either edge once the pointer has travelled 3 pt, and a click otherwise. It
// reports through the block's callbacks; positions are lane coordinates (time t at
// x = 16 + t * pps). The Alt key (ripple) is read at every event.
class ClipBlockGesture {
public:
    static constexpr double kDragThreshold = 3;

    enum class Mode { none, pending, move, trimLeading, trimTrailing };
    enum class Release { none, click, drag };

    // The block as it was drawn when it was pressed.
    struct Block {
        QUuid clipID;
        // The stored start: a move never carries the clip before 0.
        double startTime = 0;
        double effectiveStartTime = 0;
        double width = 0;
        double pixelsPerSecond = 64;
        bool isSelected = false;
    };

    // At each end of a block: max(14, 15 % of its width).
    static double trimZone(double blockWidth);

    void press(const Block &block, QPointF position, ClipBlockCallbacks callbacks);
    void move(QPointF position, bool alt);
    // Ends the press: a commit of the drag, or a click when the pointer stayed within 3 pt.
    Release release(QPointF position, bool alt);
    // A double click replaces the second press: it is reported at once and its release is no
    // click of its own.
    void doubleClick(const Block &block, QPointF position, ClipBlockCallbacks callbacks);

    Mode mode() const { return m_mode; }
    bool isDragging() const { return m_mode == Mode::move || isTrimming(); }
    bool isTrimming() const { return m_mode == Mode::trimLeading || m_mode == Mode::trimTrailing; }
    std::optional<QUuid> clipID() const;
    // The pointer's vertical travel during a move; 0 otherwise.
    double verticalOffset() const { return m_verticalOffset; }
    QPointF pressPosition() const { return m_start; }

private:
    void begin();
    void report(QPointF position, bool alt, bool commit);

    Mode m_mode = Mode::none;
    bool m_swallowRelease = false;
    Block m_block;
    ClipBlockCallbacks m_callbacks;
    QPointF m_start;
    double m_verticalOffset = 0;
};

} // namespace quenla
