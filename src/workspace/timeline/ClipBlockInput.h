#pragma once

#include "projects/Speaker.h"
#include "projects/TimelineClip.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// The edge of a clip block a trim drag began on: leading moves the start and the in point
// together, trailing moves the out point.
enum class TrimEdge { leading, trailing };

// What a clip block reports. Drag deltas are seconds (the translation over the zoom, never below
// minus the clip's start); trim deltas are seconds too, with whether Alt was held (ripple).
struct ClipBlockCallbacks {
    std::function<void()> onSelect;
    std::function<void()> onDoubleClick;
    std::function<void(double delta)> onDragUpdate;
    std::function<void(double delta)> onDragCommit;
    std::function<void(TrimEdge edge, double delta, bool ripple)> onTrimUpdate;
    std::function<void(TrimEdge edge, double delta, bool ripple)> onTrimCommit;
    std::function<void()> onToggleMute;
    std::function<void()> onGenerateAnotherTake;
    std::function<void()> onRegenerate;
    std::function<void()> onSelectPreviousTake;
    std::function<void()> onSelectNextTake;
};

// Everything one clip block is drawn from.
struct ClipBlockInput {
    // The clip as drawn: the trim preview while this clip is being trimmed.
    TimelineClip clip;
    std::optional<Speaker> speaker;
    double pixelsPerSecond = 0;
    bool isSelected = false;
    // The script line it was made from now says something else or has another speaker.
    bool isStale = false;
    bool isActionDisabled = false;
    // A new value asks the block to pulse; 0 for every block but the revealed one.
    int pulseToken = 0;
    // Where the block is drawn: the live drag position, else the clip's start.
    double effectiveStartTime = 0;
    bool isBeingDragged = false;
    bool isDragActive = false;
    // The active take's file; nothing when its stored name is no plain file name.
    std::optional<QString> audioPath;

    bool operator==(const ClipBlockInput &) const = default;
};

} // namespace quenla
