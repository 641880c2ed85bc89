#include "ui/timeline/TimelineMinimapView.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "workspace/timeline/ClipControlsText.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quenla {

using QuenlaDesign::withOpacity;

namespace {

constexpr double kMinimumSpan = 0.001;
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
    update();
}

void TimelineMinimapView::setRange(double totalDuration, double viewportStart, double viewportEnd)
{
    if (m_input.totalDuration == totalDuration && m_input.viewportStart == viewportStart &&
        m_input.viewportEnd == viewportEnd)
        return;
    m_input.totalDuration = totalDuration;
    m_input.viewportStart = viewportStart;
    m_input.viewportEnd = viewportEnd;
    update();
}

double TimelineMinimapView::span() const
{
    const double total = m_input.totalDuration;
    return std::isfinite(total) ? std::max(total, kMinimumSpan) : kMinimumSpan;
}

double TimelineMinimapView::xForTime(double seconds) const
{
    return width() * seconds / span();
}

double TimelineMinimapView::timeForX(double x) const
{
    if (width() <= 0)
        return 0;
    const double t = x / width() * span();
    if (!std::isfinite(t) || t < 0)
        return 0;
    return std::min(t, span());
}

QRectF TimelineMinimapView::viewportRect() const
{
    const double T = span();
    const double left = xForTime(m_input.viewportStart);
    const double right = width() * std::min(m_input.viewportEnd / T, 1.0);
    return QRectF(left, 0, std::max(right - left, 4.0), height());
}

QRectF TimelineMinimapView::clipBar(const TimelineClip &clip) const
{
    const double length = ClipControlsText::audibleLength(clip);
    return QRectF(xForTime(clip.startTime), height() / 4.0,
                  std::max(width() * length / span(), 1.0), height() / 2.0);
}

QColor TimelineMinimapView::clipColor(const TimelineClip &clip) const
{
    if (clip.kind == TimelineClip::Kind::imported)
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
    QPainter painter(this);
    const QPalette &palette = this->palette();
    const QColor primary = palette.color(QPalette::WindowText);
    painter.fillRect(rect(), withOpacity(palette.color(QPalette::Button), 0.4));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const TimelineClip &clip : m_input.clips) {
        painter.setBrush(withOpacity(clipColor(clip), clip.isMuted ? 0.3 : 0.85));
        painter.drawRoundedRect(clipBar(clip), 1.5, 1.5);
    }
    QFont font = QuenlaDesign::systemFont(7, QFont::Medium);
    painter.setFont(font);
    for (const TimelineMarker &marker : m_input.markers) {
        const double x = xForTime(marker.time);
        painter.fillRect(QRectF(x - 0.5, 0, 1, height()), withOpacity(primary, 0.35));
        painter.setPen(withOpacity(primary, 0.6));
        const QPointF at(std::min(width() - 30.0, x + 2), 2);
        // Plain text: a marker's name is never markup.
        painter.drawText(QRectF(at, QSizeF(std::max(0.0, width() - at.x()), height() - 2)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, marker.name);
        painter.setPen(Qt::NoPen);
    }
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QRectF viewport = viewportRect();
    painter.setBrush(withOpacity(accent, 0.08));
    painter.setPen(QPen(withOpacity(accent, 0.6), 1));
    painter.drawRoundedRect(viewport.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(primary, 0.1));
}

void TimelineMinimapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressX = event->position().x();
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
    if (m_pressedOnViewport && !m_isDraggingViewport && onSeek)
        onSeek(timeForX(m_pressX));
    m_pressedOnViewport = false;
    m_isDraggingViewport = false;
    m_dragStartOffset = 0;
}

} // namespace quenla
