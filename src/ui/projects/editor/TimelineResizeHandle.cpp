/*
 * Turns drags, arrow keys and assistive steps into calls on the shared ProjectEditorLayout,
 * passing the height now on screen as the starting point. The layout answers with
 * timelineHeightChanged, which leads to noteShownHeightChanged() and one accessibility event for
 * each new height. A drag runs from press through moves to release, and m_pressY holds a value for
 * just that time.
 */
#include "ui/projects/editor/TimelineResizeHandle.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/SliderAccessible.h"
#include "workspace/projects/editor/ProjectEditorLayout.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quenla {

namespace {

// Presents the handle as a slider. Its value and its steps use shownHeight(), so what is read
// aloud matches the screen even when the stored height is larger.
class ResizeHandleAccessible : public SliderAccessible {
public:
    explicit ResizeHandleAccessible(TimelineResizeHandle *handle)
        : SliderAccessible(handle)
    {
    }
    TimelineResizeHandle *handle() const { return static_cast<TimelineResizeHandle *>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return QStringLiteral("Timeline height");
        return SliderAccessible::text(kind);
    }
    QVariant currentValue() const override { return handle()->shownHeight(); }
    void setCurrentValue(const QVariant &value) override
    {
        // An absolute height, unlike step(). A value that does not convert to a number arrives as
        // 0.
        handle()->layout().setTimelineHeight(value.toDouble());
    }
    QVariant maximumValue() const override { return ProjectEditorLayout::kMaximumTimelineHeight; }
    QVariant minimumValue() const override { return ProjectEditorLayout::kMinimumTimelineHeight; }
    QVariant minimumStepSize() const override { return ProjectEditorLayout::kTimelineHeightStep; }

protected:
    QString valueText() const override { return handle()->valueText(); }
    void step(int direction) override
    {
        if (direction > 0)
            handle()->layout().incrementTimelineHeight(handle()->shownHeight());
        else
            handle()->layout().decrementTimelineHeight(handle()->shownHeight());
    }
};

// Returns null for other objects so that Qt goes on to the next factory.
QAccessibleInterface *resizeHandleInterface(const QString &, QObject *object)
{
    if (auto *handle = qobject_cast<TimelineResizeHandle *>(object))
        return new ResizeHandleAccessible(handle);
    return nullptr;
}

} // namespace

TimelineResizeHandle::TimelineResizeHandle(ProjectEditorLayout &layout, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
{
    // The static local installs the factory once, however many handles are made.
    static const bool accessible = [] {
        QAccessible::installFactory(resizeHandleInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("TimelineResizeHandle"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeVerCursor);
    // Tab reaches the handle but a click does not, so a drag leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Timeline height"));
    connect(&layout, &ProjectEditorLayout::timelineHeightChanged, this,
            &TimelineResizeHandle::noteShownHeightChanged);
}

void TimelineResizeHandle::setResizedWidget(QWidget *widget)
{
    m_resized = widget;
}

// Equal minimum and maximum mean a fixed height. With 380 stored and the widget fixed at 260 this
// gives 260; with no widget, a deleted one or a free height it gives 380.
double TimelineResizeHandle::shownHeight() const
{
    // The height the editor fixed on the widget, which its layout may not have applied yet.
    if (m_resized && m_resized->minimumHeight() == m_resized->maximumHeight())
        return m_resized->minimumHeight();
    return m_layout.timelineHeight();
}

void TimelineResizeHandle::noteShownHeightChanged()
{
    const double height = shownHeight();
    if (height == m_announcedHeight)
        return;
    // Recorded before the event goes out, so a nested call with the same height returns early. The
    // initial -1 lets the first real height through.
    m_announcedHeight = height;
    QAccessibleValueChangeEvent event(this, height);
    QAccessible::updateAccessibility(&event);
}

QString TimelineResizeHandle::valueText() const
{
    // Fractions are cut, not rounded: 380.7 reads "380 points".
    return QStringLiteral("%1 points").arg(qint64(std::trunc(shownHeight())));
}

void TimelineResizeHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = QuenlaDesign::foreground(QuenlaDesign::Foreground::primary, palette());
    painter.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), palette().color(QPalette::Mid));
    // Hover or focus widens the grip, but only hover darkens it.
    const QSizeF grip(m_hovered || hasFocus() ? 52 : 36, 5);
    const QRectF rect(QPointF((width() - grip.width()) / 2, (height() - grip.height()) / 2), grip);
    QPainterPath path;
    path.addRoundedRect(rect, 2.5, 2.5);
    painter.fillPath(path, QuenlaDesign::withOpacity(primary, m_hovered ? 0.45 : 0.18));
}

void TimelineResizeHandle::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void TimelineResizeHandle::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void TimelineResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global coordinates, because the handle itself moves as the timeline's height changes and a
    // local y would shift under a still pointer.
    m_pressY = event->globalPosition().y();
    m_dragging = false;
}

void TimelineResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressY)
        return;
    // The whole distance since the press, not since the last move: from 500 up to 460 is -40.
    const qreal translation = event->globalPosition().y() - *m_pressY;
    // Less than one pixel does not start a drag. Once it has started, small distances count too,
    // so the pointer can return to where it began.
    if (!m_dragging && std::abs(translation) < 1)
        return;
    m_dragging = true;
    m_layout.resizeTimeline(translation, shownHeight());
}

void TimelineResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressY)
        return QWidget::mouseReleaseEvent(event);
    m_pressY.reset();
    m_dragging = false;
    // Runs after a plain click as well, when no move has reached resizeTimeline().
    m_layout.endTimelineResize();
}

void TimelineResizeHandle::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up)
        m_layout.incrementTimelineHeight(shownHeight());
    else if (event->key() == Qt::Key_Down)
        m_layout.decrementTimelineHeight(shownHeight());
    else
        return QWidget::keyPressEvent(event);
}

} // namespace quenla
