/*
 * Watches the events of the whole application and adjusts focus and key handling for the widgets
 * of one window. A key can pass through twice: first as a shortcut override, where Space may be
 * claimed for the focused control, then as a key press, where Return may click a button. Events
 * for other windows, and keys with modifiers, go on untouched.
 */
#include "ui/shell/WindowKeyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace quenla {

WindowKeyboard *WindowKeyboard::install(QWidget *window)
{
    return new WindowKeyboard(window);
}

WindowKeyboard::WindowKeyboard(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    qApp->installEventFilter(this);
}

bool WindowKeyboard::usesSpace(const QWidget *widget)
{
    if (!widget)
        return false;
    // A property that is set wins over the widget's class in both directions: false on a button
    // leaves Space to the shortcut.
    if (widget->property("usesSpace").isValid())
        return widget->property("usesSpace").toBool();
    return qobject_cast<const QAbstractButton *>(widget) ||
           qobject_cast<const QAbstractItemView *>(widget) ||
           qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QAbstractSlider *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const QAbstractSpinBox *>(widget);
}

bool WindowKeyboard::returnIsDefault(const QWidget *widget)
{
    // The search starts at the widget itself and climbs through its parents, so one property on a
    // view covers everything inside it.
    for (; widget; widget = widget->parentWidget())
        if (widget->property("returnIsDefaultAction").toBool())
            return true;
    return false;
}

bool WindowKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn && m_window && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == m_window) {
        // Spoken text never wants a tab character: Tab moves on from every editor of the window.
        if (auto *plain = qobject_cast<QPlainTextEdit *>(watched))
            plain->setTabChangesFocus(true);
        else if (auto *rich = qobject_cast<QTextEdit *>(watched))
            rich->setTabChangesFocus(true);
        return false;
    }
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !m_window ||
        !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries the keypad modifier, which must not count as a held modifier
    // key.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override hands the key to the focused control instead of the shortcut.
        if (key->key() == Qt::Key_Space && usesSpace(widget))
            event->accept();
        return false;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        // A held key repeats, and without the repeat check it would click again and again. Keys
        // turned down here go on to the widget as normal.
        if (button && button->isEnabled() && !key->isAutoRepeat() && !returnIsDefault(widget)) {
            button->animateClick();
            return true;
        }
    }
    return false;
}

} // namespace quenla
