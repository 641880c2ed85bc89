#include "ui/design/FocusOrder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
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

// A widget that takes no focus and holds others: a row or a card, not the inside of a control
// (an editor's viewport, which stands for its editor, or its scroll bars).
bool isHolder(const QWidget &part, const QWidget &widget)
{
    if (widget.focusPolicy() != Qt::NoFocus || widget.focusProxy())
        return false;
    for (const QWidget *above = widget.parentWidget(); above && above != &part;
         above = above->parentWidget())
        if (above->focusPolicy() != Qt::NoFocus)
            return false;
    return true;
}

// The part's keyboard widgets (and its holders) in the order the chain holds them now.
QList<QWidget *> keyboardWidgets(QWidget &part, bool withHolders = false)
{
    QList<QWidget *> found;
    QWidget *start = part.window();
    QWidget *widget = start;
    do {
        if (within(part, widget) &&
            (widget->focusPolicy() != Qt::NoFocus || (withHolders && isHolder(part, *widget))))
            found.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    return found;
}

// Moves the part's keyboard widgets (and its holders), in the order the chain holds them now, to
// follow `previous`; the last one moved (`previous` when none was).
QWidget *placeFollowing(QWidget &previous, QWidget &part, bool withHolders = false)
{
    const QList<QWidget *> moving = keyboardWidgets(part, withHolders);
    if (moving.isEmpty() || within(part, &previous))
        return &previous;
    // Qt orders only widgets that take focus; a holder or label does so for the length of the
    // move, which changes nothing else about it.
    QList<QWidget *> lent;
    for (QWidget *widget : QList<QWidget *>{&previous} + moving) {
        if (widget->focusPolicy() == Qt::NoFocus) {
            widget->setFocusPolicy(Qt::TabFocus);
            lent.append(widget);
        }
    }
    QWidget *after = &previous;
    for (QWidget *next : moving) {
        QWidget::setTabOrder(after, next);
        after = next;
    }
    for (QWidget *widget : lent)
        widget->setFocusPolicy(Qt::NoFocus);
    return after;
}

} // namespace

namespace {

// The widgets made inside the anchor with it follow it in the chain: the last of them.
QWidget *endOfAnchor(QWidget &anchor, QWidget &part)
{
    QWidget *last = &anchor;
    for (QWidget *next = anchor.nextInFocusChain();
         next && next != &anchor && anchor.isAncestorOf(next) && !within(part, next);
         next = next->nextInFocusChain())
        last = next;
    return last;
}

} // namespace

void placeInKeyboardOrderAfter(QWidget &anchor, QWidget &part)
{
    placeFollowing(*endOfAnchor(anchor, part), part);
}

void placeWholeInKeyboardOrderAfter(QWidget &anchor, QWidget &part)
{
    placeFollowing(*endOfAnchor(anchor, part), part, true);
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

// The arrows of a segmented choice, and its one Tab stop kept on the chosen segment.
class SegmentKeys : public QObject {
public:
    SegmentKeys(const QList<QAbstractButton *> &segments, QObject *parent)
        : QObject(parent)
    {
        for (QAbstractButton *segment : segments) {
            m_segments.append(segment);
            segment->installEventFilter(this);
            connect(segment, &QAbstractButton::toggled, this, &SegmentKeys::placeStop);
        }
        placeStop();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *press = static_cast<QKeyEvent *>(event);
        if (press->modifiers() & ~Qt::KeypadModifier)
            return false;
        const int step = press->key() == Qt::Key_Left ? -1 : press->key() == Qt::Key_Right ? 1 : 0;
        const qsizetype at = m_segments.indexOf(qobject_cast<QAbstractButton *>(watched));
        if (step == 0 || at < 0)
            return false;
        // The nearest enabled neighbour that shows; at either end the key does nothing.
        for (qsizetype next = at + step; next >= 0 && next < m_segments.size(); next += step) {
            QAbstractButton *segment = m_segments[next];
            if (!segment || !segment->isEnabled() || !segment->isVisible())
                continue;
            segment->setFocus(Qt::TabFocusReason);
            if (!segment->isChecked())
                segment->click();
            break;
        }
        return true;
    }

private:
    void placeStop()
    {
        QAbstractButton *stop = nullptr;
        for (const QPointer<QAbstractButton> &segment : m_segments)
            if (segment && (!stop || (segment->isChecked() && !stop->isChecked())))
                stop = segment;
        for (const QPointer<QAbstractButton> &segment : m_segments)
            if (segment)
                segment->setFocusPolicy(segment == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QList<QPointer<QAbstractButton>> m_segments;
};

} // namespace

void scrollToKeyboardFocus(QScrollArea &area)
{
    new KeyboardFocusScroller(area);
}

void keyboardSegments(const QList<QAbstractButton *> &segments)
{
    if (!segments.isEmpty())
        new SegmentKeys(segments, segments.constFirst());
}

} // namespace quenla::QuenlaDesign
