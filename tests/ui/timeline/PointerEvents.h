#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace quenla::test {

// One left-button mouse event sent straight to the widget; a move carries the held buttons only.
inline void mouse(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButton(Qt::LeftButton);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A press, the moves and the release.
inline void drag(QWidget *widget, QPointF from, const std::vector<QPointF> &through,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    for (const QPointF &at : through)
        mouse(widget, QEvent::MouseMove, at, Qt::LeftButton, modifiers);
    mouse(widget, QEvent::MouseButtonRelease, through.empty() ? from : through.back(), Qt::NoButton,
          modifiers);
}

} // namespace quenla::test
