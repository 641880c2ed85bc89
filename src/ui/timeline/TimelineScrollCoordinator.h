#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractAnimation;
class QAbstractScrollArea;

namespace quenla {

// Keeps the timeline's horizontal scroll position in step with its zoom and its playhead. It works
// on the lanes' scroll area, whose scroll bar is the offset; the area's content width is read when
// a step runs. Every missing piece (no area, a viewport without width) leaves the scroll position
// as it is.
class TimelineScrollCoordinator : public QObject {
    Q_OBJECT

public:
    explicit TimelineScrollCoordinator(QObject *parent = nullptr);

    void setScrollArea(QAbstractScrollArea *area, std::function<double()> documentWidth);

    // After a zoom change from oldPPS to newPPS: `time` keeps its place on screen when it is
    // visible now, else the time under the centre stays there. Planned now, applied one event
    // loop turn later, once the new content width is laid out; of two calls, the later stands.
    void anchorTime(double time, double oldPPS, double newPPS);

    // While playing, keeps the playhead at the centre of the viewport.
    void follow(double playheadTime, double pixelsPerSecond, bool isPlaying);

    // Scrolls so that 45 % into the content span from `left`, `width` wide, lies at 45 % of the
    // visible width; with a short glide while the area is on screen.
    void reveal(double left, double width);
    // The scroll bar's range and steps for content `contentWidth` wide.
    void updateRange(double contentWidth);

private:
    double offset() const;
    double viewportWidth() const;
    void scrollTo(double offset);

    QPointer<QAbstractScrollArea> m_area;
    // The scroll a reveal started, and where it goes.
    QPointer<QAbstractAnimation> m_revealScroll;
    int m_revealTarget = 0;
    std::function<double()> m_documentWidth;
};

} // namespace quenla
