/*
 * Draws the whole timeline squeezed into the widget's width, with a rectangle for the visible
 * part, and turns clicks and drags into times. setInput() and setRange() fill one stored input,
 * from which painting and hit tests work out the same positions. Bars and markers are kept in a
 * pixmap and the rectangle is drawn over it. The mouse handlers change no range themselves: they
 * call onSeek and onViewportDrag, and the rectangle moves once a new range is set.
 */
#include "ui/timeline/TimelineMinimapView.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "workspace/timeline/ClipControlsText.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quenla {

using QuenlaDesign::withOpacity;

namespace {

// In seconds: the least length to divide by, so an empty timeline causes no division by zero.
constexpr double kMinimumSpan = 0.001;
// Pixels the pointer must travel before a press on the visible range counts as a drag.
constexpr double kDragThreshold = 1;

} // namespace

TimelineMinimapView::TimelineMinimapView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelineMinimapView"));
    setFixedHeight(kHeight);
    setAccessibleName(tr("Timeline overview"));
    setAccessibleDescription(
        tr("Visible range · drag to scrub the timeline, click outside to jump"));
}

void TimelineMinimapView::setInput(Input input)
{
    m_input = std::move(input);
    // A null pixmap makes the next paint draw the clips and markers afresh.
    m_layer = QPixmap();
    update();
}

void TimelineMinimapView::setRange(double totalDuration, double viewportStart, double viewportEnd)
{
    if (m_input.totalDuration == totalDuration && m_input.viewportStart == viewportStart &&
        m_input.viewportEnd == viewportEnd)
        return;
    // A new length moves every bar.
    if (m_input.totalDuration != totalDuration)
        m_layer = QPixmap();
    m_input.totalDuration = totalDuration;
    m_input.viewportStart = viewportStart;
    m_input.viewportEnd = viewportEnd;
    update();
}

double TimelineMinimapView::span() const
{
    // A length that is not finite falls back to the minimum as well; std::max() alone would let
    // infinity through.
    const double total = m_input.totalDuration;
    return std::isfinite(total) ? std::max(total, kMinimumSpan) : kMinimumSpan;
}

double TimelineMinimapView::xForTime(double seconds) const
{
    // Not clamped: with 60 s on 300 pixels, 15 s lies at 75, and 66 s at 330, past the edge.
    return width() * seconds / span();
}

double TimelineMinimapView::timeForX(double x) const
{
    if (width() <= 0)
        return 0;
    // Clamped, unlike the way there: with 60 s on 300 pixels, x 330 gives 60 and x -5 gives 0.
    const double t = x / width() * span();
    if (!std::isfinite(t) || t < 0)
        return 0;
    return std::min(t, span());
}

QRectF TimelineMinimapView::viewportRect() const
{
    const double T = span();
    const double left = xForTime(m_input.viewportStart);
    // The end is held to the widget's edge, and the width to at least 4 pixels so that there is
    // something to grab: 2 s out of 600 on 300 pixels would be 1 wide.
    const double right = width() * std::min(m_input.viewportEnd / T, 1.0);
    return QRectF(left, 0, std::max(right - left, 4.0), height());
}

TimelineMinimapView::Bar TimelineMinimapView::Bar::of(const TimelineClip &clip)
{
    return Bar{.start = clip.startTime,
               .length = ClipControlsText::audibleLength(clip),
               .media = clip.kind == TimelineClip::Kind::imported,
               .muted = clip.isMuted,
               .speakerID = clip.speakerID};
}

QRectF TimelineMinimapView::clipBar(const Bar &clip) const
{
    // The bar takes the middle half of the height. A 2 s clip in an hour on 300 pixels would be
    // 0.17 wide and gets 1, so it still shows.
    return QRectF(xForTime(clip.start), height() / 4.0,
                  std::max(width() * clip.length / span(), 1.0), height() / 2.0);
}

QColor TimelineMinimapView::clipColor(const Bar &clip) const
{
    // An imported clip has one colour whatever its speaker. Other clips take their speaker's
    // colour, or the last one here when they have no speaker or the map does not know it.
    if (clip.media)
        return Color::hex(u"06B6D4");
    if (clip.speakerID) {
        const auto found = m_input.speakerColors.constFind(*clip.speakerID);
        if (found != m_input.speakerColors.cend())
            return Color::hex(*found);
    }
    return Color::hex(u"8B5CF6");
}

bool TimelineMinimapView::event(QEvent *event)
{
    // Handled here because the tip belongs to the rectangle, while a plain widget tooltip would
    // cover the whole width. Returning true keeps QWidget's own handling out.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (viewportRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(),
                               tr("Visible range · drag to scrub the timeline, click outside to "
                                  "jump"),
                               this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TimelineMinimapView::paintEvent(QPaintEvent *)
{
    // The clips and markers change with the timeline only: a scroll or a zoom draws the cached
    // picture and the visible range over it.
    const qreal ratio = devicePixelRatioF();
    if (m_layer.isNull() || m_layer.deviceIndependentSize() != QSizeF(size()) ||
        m_layer.devicePixelRatio() != ratio || m_layerPalette != palette().cacheKey())
        paintLayer(ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_layer);
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QRectF viewport = viewportRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(withOpacity(accent, 0.08));
    painter.setPen(QPen(withOpacity(accent, 0.6), 1));
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, so straight edges stay
    // sharp.
    painter.drawRoundedRect(viewport.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, height() - 1, width(), 1),
                     withOpacity(palette().color(QPalette::WindowText), 0.1));
}

// Draws the bars first, then the marker lines and names over them. Laid-out names are kept between
// calls up to a limit: with 10 markers the store is emptied once it holds more than 84.
void TimelineMinimapView::paintLayer(qreal ratio)
{
    // Sized in device pixels. With the ratio set before the painter opens, drawing goes on in the
    // widget's coordinates: at ratio 2, 300 by 20 becomes 600 by 40.
    m_layer = QPixmap((QSizeF(size()) * ratio).toSize());
    m_layer.setDevicePixelRatio(ratio);
    m_layerPalette = palette().cacheKey();
    // A new pixmap's content is undefined, and the translucent fills below would blend with it.
    m_layer.fill(Qt::transparent);
    QPainter painter(&m_layer);
    const QPalette &palette = this->palette();
    const QColor primary = palette.color(QPalette::WindowText);
    painter.fillRect(rect(), withOpacity(palette.color(QPalette::Button), 0.4));
    painter.setPen(Qt::NoPen);
    for (const Bar &clip : m_input.clips) {
        const QColor color = withOpacity(clipColor(clip), clip.muted ? 0.3 : 0.85);
        const QRectF bar = clipBar(clip);
        // Corners of 1.5 pt show only on a bar wide enough to have them.
        if (bar.width() < 4) {
            painter.fillRect(bar, color);
            continue;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.drawRoundedRect(bar, 1.5, 1.5);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // Set before the loop over the markers, since prepare() lays the names out in the painter's
    // font.
    painter.setFont(QuenlaDesign::systemFont(7, QFont::Medium));
    // Names of markers renamed or removed long ago are not kept.
    if (m_markerTexts.size() > 2 * qsizetype(m_input.markers.size()) + 64)
        m_markerTexts.clear();
    const QColor line = withOpacity(primary, 0.35);
    painter.setPen(withOpacity(primary, 0.6));
    for (const TimelineMarker &marker : m_input.markers) {
        const double x = xForTime(marker.time);
        painter.fillRect(QRectF(x - 0.5, 0, 1, height()), line);
        // A name starts 2 pixels after its line but at most 30 before the right edge: at width
        // 300, a marker at 295 has its name at 270.
        const QPointF at(std::min(width() - 30.0, x + 2), 2);
        // Plain text: a marker's name is never markup. Laid out once per name and kept.
        auto text = m_markerTexts.find(marker.name);
        if (text == m_markerTexts.end()) {
            QStaticText laidOut(marker.name);
            laidOut.setTextFormat(Qt::PlainText);
            laidOut.prepare(QTransform(), painter.font());
            text = m_markerTexts.insert(marker.name, laidOut);
        }
        // The widget's edge cuts a long name, as the room up to it would.
        painter.drawStaticText(at, *text);
    }
}

void TimelineMinimapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressX = event->position().x();
    // Decided at the press and kept until the release, so a drag begun on the rectangle goes on
    // when the pointer leaves it.
    m_pressedOnViewport = viewportRect().contains(event->position());
    m_isDraggingViewport = false;
    // Outside the rectangle a press jumps at once; on it, only a press that does not drag.
    if (!m_pressedOnViewport && onSeek)
        onSeek(timeForX(m_pressX));
    event->accept();
}

void TimelineMinimapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_pressedOnViewport)
        return;
    const double x = event->position().x();
    if (!m_isDraggingViewport) {
        if (std::abs(x - m_pressX) < kDragThreshold)
            return;
        m_isDraggingViewport = true;
        // Where the pointer took hold of the rectangle, measured from the press so that the travel
        // up to the threshold is not lost. With 60 s on 300 pixels and a start at 15 s (x 75), a
        // press at 80 gives 5; moving to 130 then gives a start of 25 s.
        m_dragStartOffset = m_pressX - xForTime(m_input.viewportStart);
    }
    double start = width() > 0 ? span() * (x - m_dragStartOffset) / width() : 0;
    start = std::min(start, span());
    if (!std::isfinite(start) || start < 0)
        start = 0;
    if (onViewportDrag)
        onViewportDrag(start);
}

void TimelineMinimapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press outside the rectangle has sought already. A click on it seeks to where the button
    // went down, not to where it came up.
    if (m_pressedOnViewport && !m_isDraggingViewport && onSeek)
        onSeek(timeForX(m_pressX));
    m_pressedOnViewport = false;
    m_isDraggingViewport = false;
    m_dragStartOffset = 0;
}

} // namespace quenla
