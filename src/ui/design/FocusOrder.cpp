#include "ui/design/FocusOrder.h"

#include <QApplication>
#include <QFocusEvent>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace quenla::QuenlaDesign {

namespace {

bool within(const QWidget &part, const QWidget *widget)
{
    return widget == &part || part.isAncestorOf(widget);
}

// The part's keyboard widgets in the order the chain holds them now.
QList<QWidget *> keyboardWidgets(QWidget &part)
{
    QList<QWidget *> found;
    QWidget *start = part.window();
    QWidget *widget = start;
    do {
        if (widget->focusPolicy() != Qt::NoFocus && within(part, widget))
            found.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    return found;
}

// Moves the part's keyboard widgets, in the order the chain holds them now, to follow `previous`;
// the last one moved (`previous` when none was).
QWidget *placeFollowing(QWidget &previous, QWidget &part)
{
    const QList<QWidget *> moving = keyboardWidgets(part);
    if (moving.isEmpty() || within(part, &previous))
        return &previous;
    // Qt orders only widgets that take focus; a holder or label does so for the length of the
    // move, which changes nothing else about it.
    const Qt::FocusPolicy previousPolicy = previous.focusPolicy();
    if (previousPolicy == Qt::NoFocus)
        previous.setFocusPolicy(Qt::TabFocus);
    QWidget *after = &previous;
    for (QWidget *next : moving) {
        QWidget::setTabOrder(after, next);
        after = next;
    }
    if (previousPolicy == Qt::NoFocus)
        previous.setFocusPolicy(Qt::NoFocus);
    return after;
}

} // namespace

void placeInKeyboardOrderAfter(QWidget &anchor, QWidget &part)
{
    // The widgets made inside the anchor with it follow it in the chain.
    QWidget *last = &anchor;
    for (QWidget *next = anchor.nextInFocusChain();
         next && next != &anchor && anchor.isAncestorOf(next) && !within(part, next);
         next = next->nextInFocusChain())
        last = next;
    placeFollowing(*last, part);
}

void placeInKeyboardOrderBefore(QWidget &next, QWidget &part)
{
    if (QWidget *previous = next.previousInFocusChain())
        placeFollowing(*previous, part);
}

void arrangeKeyboardOrder(const QList<QWidget *> &parts)
{
    QWidget *after = nullptr;
    for (QWidget *part : parts) {
        if (!part)
            continue;
        if (after) {
            after = placeFollowing(*after, *part);
        } else if (const QList<QWidget *> first = keyboardWidgets(*part); !first.isEmpty()) {
            after = first.constLast();
        }
    }
}

namespace {

// Watches the application's focus for one scroll area and lives as long as the area does.
class KeyboardFocusScroller : public QObject {
public:
    explicit KeyboardFocusScroller(QScrollArea &area)
        : QObject(&area)
        , m_area(&area)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn || !m_area || !watched->isWidgetType())
            return false;
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            break;
        default:
            return false;
        }
        auto *widget = static_cast<QWidget *>(watched);
        if (QWidget *content = m_area->widget(); content && content->isAncestorOf(widget))
            m_area->ensureWidgetVisible(widget);
        return false;
    }

private:
    QPointer<QScrollArea> m_area;
};

} // namespace

void scrollToKeyboardFocus(QScrollArea &area)
{
    new KeyboardFocusScroller(area);
}

} // namespace quenla::QuenlaDesign
