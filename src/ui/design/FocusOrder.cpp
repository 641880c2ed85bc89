#include "ui/design/FocusOrder.h"

#include <QList>
#include <QWidget>

namespace quenla::QuenlaDesign {

namespace {

bool within(const QWidget &part, const QWidget *widget)
{
    return widget == &part || part.isAncestorOf(widget);
}

// Moves the part's keyboard widgets, in the order the chain holds them now, to follow `previous`.
void placeFollowing(QWidget &previous, QWidget &part)
{
    QList<QWidget *> moving;
    QWidget *start = part.window();
    QWidget *widget = start;
    do {
        if (widget->focusPolicy() != Qt::NoFocus && within(part, widget))
            moving.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    if (moving.isEmpty() || within(part, &previous))
        return;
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

} // namespace quenla::QuenlaDesign
