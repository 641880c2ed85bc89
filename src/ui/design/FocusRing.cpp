#include "ui/design/FocusRing.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegion>
#include <QTextEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace quenla {

namespace {

bool takesText(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const QAbstractSpinBox *>(widget) ||
           (qobject_cast<const QComboBox *>(widget) &&
            static_cast<const QComboBox *>(widget)->isEditable());
}

// The few widgets that cover the ring, of every window: a paint of the ring looks at these
// rather than at every widget of its window.
std::vector<QPointer<QWidget>> &coveringWidgets()
{
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}

} // namespace

FocusRing *FocusRing::install(QWidget *window)
{
    return new FocusRing(window);
}

void FocusRing::setCoversRing(QWidget &widget)
{
    std::vector<QPointer<QWidget>> &widgets = coveringWidgets();
    std::erase_if(widgets, [](const QPointer<QWidget> &each) { return each.isNull(); });
    widgets.emplace_back(&widget);
}

FocusRing::FocusRing(QWidget *window)
    : QWidget(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
}

namespace {

// The part of `widget` its ancestors show. What its own children cover counts as shown: the
// viewport of a scrolling control (the timeline's lanes, a scrolled panel) covers all of it.
QRect shownRect(const QWidget *widget)
{
    QRect shown = widget->rect();
    QPoint offset;
    for (const QWidget *at = widget; !at->isWindow() && at->parentWidget();
         at = at->parentWidget()) {
        offset += at->pos();
        shown &= at->parentWidget()->rect().translated(-offset);
    }
    return shown;
}

// The widget covers the ring, or carries one that does (a toast's overlay, which moves its card).
bool coversRing(const QObject *widget)
{
    const auto marked = [](const QObject *object) {
        const std::vector<QPointer<QWidget>> &widgets = coveringWidgets();
        return std::any_of(widgets.begin(), widgets.end(),
                           [object](const QPointer<QWidget> &each) { return each == object; });
    };
    const QObjectList &children = widget->children();
    return marked(widget) || std::any_of(children.begin(), children.end(), marked);
}

bool drawsOwnFocus(const QWidget *widget)
{
    return widget && widget->property(FocusRing::kDrawsOwnFocusProperty).toBool();
}

void setShowsOwnFocus(QWidget *widget, bool shows)
{
    if (!drawsOwnFocus(widget) ||
        widget->property(FocusRing::kShowsFocusProperty).toBool() == shows)
        return;
    widget->setProperty(FocusRing::kShowsFocusProperty, shows);
    widget->update();
    for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->update();
}

} // namespace

bool FocusRing::showsOwnFocus(const QWidget *widget)
{
    return widget && widget->property(kShowsFocusProperty).toBool();
}

void FocusRing::paintRing(QPainter *painter, const QRectF &rect, qreal radius,
                          const QPalette &palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor ring = palette.color(QPalette::Highlight);
    ring.setAlphaF(0.9f);
    painter->setPen(QPen(ring, kWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(
        rect.adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0), radius, radius);
    painter->restore();
}

void FocusRing::attach(QWidget *widget)
{
    if (m_target != widget) {
        if (m_target) {
            disconnect(m_target, &QObject::destroyed, this, nullptr);
            setShowsOwnFocus(m_target, false);
        }
        m_target = widget;
        connect(widget, &QObject::destroyed, this, &FocusRing::detach);
    }
    setShowsOwnFocus(widget, true);
    follow();
}

void FocusRing::detach()
{
    if (m_target) {
        // The widget may be going: only its own signal brings us here then, after which it is
        // never touched again.
        disconnect(m_target, &QObject::destroyed, this, nullptr);
        setShowsOwnFocus(m_target, false);
    }
    m_target = nullptr;
    hide();
}

void FocusRing::follow()
{
    if (!m_target || !m_window || !m_target->isVisible() || drawsOwnFocus(m_target)) {
        hide();
        return;
    }
    // Only the part of the control that is on screen: a control half scrolled away gets a ring
    // around what shows, never one drawn over its neighbours.
    const QRect visible = shownRect(m_target);
    if (visible.isEmpty()) {
        hide();
        return;
    }
    setGeometry(QRect(m_target->mapTo(m_window, visible.topLeft()), visible.size()));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !m_window || widget->window() != m_window || widget == this)
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool handedOn = std::exchange(m_focusHandedOn, false);
        // Focus that a program moves while the user works with the mouse (a page that comes in
        // after a click takes the focus of the page that went, or the window takes it back when
        // a dialog closed by a click goes) was not chosen from the keyboard: like a click, it
        // rings only a text field.
        const bool byPointer =
            reason == Qt::MouseFocusReason || (reason == Qt::OtherFocusReason && m_pointerInUse) ||
            (reason == Qt::ActiveWindowFocusReason && m_pointerInUse && m_pressedElsewhere);
        if ((byPointer && !takesText(widget)) || handedOn)
            detach();
        else if (reason != Qt::PopupFocusReason)
            attach(widget);
        break;
    }
    case QEvent::FocusOut: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A control that is hidden while it has focus hands focus to the next stop "by Tab";
        // the user pressed nothing, so that stop gets no ring.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_window)
            m_focusHandedOn = !widget->isVisible() &&
                              (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        if (watched == m_target && reason != Qt::PopupFocusReason)
            detach();
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_pointerInUse = true;
        if (auto *widget = qobject_cast<QWidget *>(watched))
            m_pressedElsewhere = widget->window() != m_window;
        break;
    case QEvent::KeyPress:
        m_pointerInUse = false;
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The control itself, or anything around it (a scrolled page, a resized column), moved.
        if (m_target && watched->isWidgetType() && watched != this &&
            (watched == m_target || static_cast<QWidget *>(watched)->isAncestorOf(m_target)))
            QMetaObject::invokeMethod(this, &FocusRing::follow, Qt::QueuedConnection);
        else if (isVisible() && watched->isWidgetType() && coversRing(watched))
            update();
        break;
    case QEvent::ChildAdded:
        // A child added to the window later would cover the ring.
        if (watched == m_window && isVisible())
            QMetaObject::invokeMethod(
                this, [this] { raise(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *event)
{
    // The ring lies over the control it marks, so every repaint of that control reaches it; a
    // repaint inside the ring's line (a typed letter in a text) has nothing of the ring to draw.
    const int band = kWidth + 1;
    if (!event->region().intersects(QRegion(rect()) -
                                    QRegion(rect().adjusted(band, band, -band, -band))))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // What lies over the window's content (a toast) lies over the ring too, unless the ring is
    // on one of its own controls.
    QRegion shown(rect());
    if (m_window && m_target)
        for (const QWidget *cover : coveringWidgets()) {
            if (!cover || cover->window() != m_window || !cover->isVisible() ||
                cover->isAncestorOf(m_target) || cover == m_target)
                continue;
            shown -= QRect(mapFrom(m_window, cover->mapTo(m_window, QPoint(0, 0))), cover->size());
        }
    painter.setClipRegion(shown);
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.9f);
    painter.setPen(QPen(ring, kWidth));
    painter.setBrush(Qt::NoBrush);
    const QRectF outline =
        QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    const qreal radius = std::min<qreal>(8, outline.height() / 2);
    painter.drawRoundedRect(outline, radius, radius);
}

} // namespace quenla
