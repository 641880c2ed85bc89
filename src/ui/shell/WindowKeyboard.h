#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quenla {

// The keyboard rules of a main window that Qt does not keep on its own: a plain Space reaches
// the focused control that uses it (a button, a check box, a list, a field) before the window's
// Play/Pause shortcut sees it, Return or Enter press a focused button as Space does (except inside
// a view whose "returnIsDefaultAction" property is true: there Return is its primary button's), and
// Tab moves on from a text editor instead of typing a tab character.
class WindowKeyboard : public QObject {
    Q_OBJECT

public:
    static WindowKeyboard *install(QWidget *window);

    // Whether `widget` does something of its own with a plain Space.
    static bool usesSpace(const QWidget *widget);
    // Whether `widget` sits in a view where Return is the default action, not a press.
    static bool returnIsDefault(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowKeyboard(QWidget *window);

    QPointer<QWidget> m_window;
};

} // namespace quenla
