#pragma once

#include "projects/TimelineClip.h"
#include "projects/TimelineMarker.h"

#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// The 32 pt overview of the whole timeline below the lanes: every clip as a small bar in its
// speaker's colour, every marker as a line with its name, and the part the lanes show as a
// rectangle. A press seeks there; a drag of the rectangle reports the visible range's new start,
// keeping the grabbed point under the pointer. It draws what it is given and keeps nothing else.
class TimelineMinimapView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 32;

    // What the minimap draws of one clip: made for each clip of a long timeline, so it holds
    // no copy of the clip's takes and texts.
    struct Bar {
        double start = 0;
        double length = 0;
        bool media = false;
        bool muted = false;
        std::optional<QUuid> speakerID;

        static Bar of(const TimelineClip &clip);
    };

    struct Input {
        // In the order they are drawn (start order).
        std::vector<Bar> clips;
        std::vector<TimelineMarker> markers;
        // Speaker id to colour hex.
        QHash<QUuid, QString> speakerColors;
        double totalDuration = 0;
        double viewportStart = 0;
        double viewportEnd = 0;
    };

    explicit TimelineMinimapView(QWidget *parent = nullptr);

    void setInput(Input input);
    const Input &input() const { return m_input; }
    // A scroll or a zoom: the length and the visible range alone.
    void setRange(double totalDuration, double viewportStart, double viewportEnd);

    std::function<void(double seconds)> onSeek;
    std::function<void(double start)> onViewportDrag;

    // T: the duration the full width spans, never below 0.001 s.
    double span() const;
    double xForTime(double seconds) const;
    // The clamped time under x: 0 ... T, 0 for what is not a number.
    double timeForX(double x) const;
    QRectF viewportRect() const;
    QRectF clipBar(const Bar &clip) const;
    QColor clipColor(const Bar &clip) const;
    QRectF clipBar(const TimelineClip &clip) const { return clipBar(Bar::of(clip)); }
    QColor clipColor(const TimelineClip &clip) const { return clipColor(Bar::of(clip)); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The background, the clip bars and the markers, drawn once per content, size and palette.
    void paintLayer(qreal ratio);

    Input m_input;
    QPixmap m_layer;
    qint64 m_layerPalette = 0;
    QHash<QString, QStaticText> m_markerTexts;
    // A press on the rectangle, until it travels 1 pt and becomes a drag or is released.
    bool m_pressedOnViewport = false;
    bool m_isDraggingViewport = false;
    double m_pressX = 0;
    double m_dragStartOffset = 0;
};

} // namespace quenla
