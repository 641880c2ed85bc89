#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace quenla {

class TimelineDocument;
class TimelinePlayer;

// The part of the timeline on screen: the zoom (points per second), the viewport's width and the
// real scroll position the view reports, and the zoom's own gestures (fit, zoom to the selection,
// a pinch). A zoom change keeps the playhead in its place through the scroll anchor, which the
// view's scroll area supplies.
class TimelineViewport : public QObject {
    Q_OBJECT

public:
    // Keeps `time` in its place on screen across a zoom change; the view's scroll area.
    using ScrollAnchor = std::function<void(double time, double oldPPS, double newPPS)>;
    // The seconds the lanes lay out, at least 5.
    using LaidOutLength = std::function<double()>;

    TimelineViewport(const TimelineDocument &document, const TimelinePlayer &player,
                     LaidOutLength laidOutLength, QObject *parent = nullptr);

    void setScrollAnchor(ScrollAnchor anchor) { m_scrollAnchor = std::move(anchor); }

    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    // Clamped to 4 ... 200; a change within 0.0001 is none.
    void setPixelsPerSecond(double value);
    double viewportWidth() const { return m_viewportWidth; }
    void setViewportWidth(double width);
    // The real horizontal scroll position, reported by the view.
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset);

    // The whole laid-out length across the viewport less its chrome, scrolled to the start.
    void zoomToFit();
    // The selected clips across 90 % of it; nothing without a selection.
    void zoomToSelection();
    // The first fit, once, when there are clips and room for them; deferred one turn so that the
    // view has its width by then.
    void applyInitialFitIfNeeded();
    bool hasAppliedInitialFit() const { return m_hasAppliedInitialFit; }

    // A pinch scales the zoom it began at.
    void pinchChanged(double magnification);
    void pinchEnded();
    std::optional<double> pinchBaselinePixelsPerSecond() const { return m_pinchBaseline; }

signals:
    // The zoom, the width or the scroll position.
    void changed();

private:
    double usableWidth() const;
    void anchor(double time, double oldPPS, double newPPS);

    const TimelineDocument &m_document;
    const TimelinePlayer &m_player;
    LaidOutLength m_laidOutLength;
    ScrollAnchor m_scrollAnchor;
    double m_pixelsPerSecond;
    double m_viewportWidth = 600;
    double m_scrollOffset = 0;
    std::optional<double> m_pinchBaseline;
    bool m_hasAppliedInitialFit = false;
};

} // namespace quenla
