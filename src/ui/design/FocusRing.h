#pragma once

#include <QPointer>
#include <QWidget>

class QPainter;

namespace quenla {

// The keyboard focus ring of one window: a rounded outline in the accent colour just inside the
// edge of the control that has focus, drawn above the window's content, for every control, whether
// it draws itself or not. It follows focus that arrives by keyboard (Tab, shortcuts, a window
// coming back) and by a click into a text field; a click on a button moves focus without a ring, as
// pointer users expect.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    // Gives `window` its ring; the ring lives as long as the window.
    static FocusRing *install(QWidget *window);

    // The control the ring is drawn on, or null while no ring is shown.
    QWidget *target() const { return isVisible() ? m_target.data() : nullptr; }

    static constexpr int kWidth = 2;

    // A control that shows its focus itself (a list rings its current row) sets this property
    // to true; in place of the outline the ring then sets kShowsFocusProperty on it while the
    // focus would be ringed, and repaints it.
    static constexpr const char *kDrawsOwnFocusProperty = "quenlaDrawsOwnFocus";
    static constexpr const char *kShowsFocusProperty = "quenlaShowsFocus";
    // A widget laid over the window's content (a toast's card) is marked so: the ring of a
    // control under it is not drawn over it.
    static void setCoversRing(QWidget &widget);
    // Whether `widget`, which draws its own focus, should show it now.
    static bool showsOwnFocus(const QWidget *widget);
    // The ring as a control draws it itself, just inside `rect`.
    static void paintRing(QPainter *painter, const QRectF &rect, qreal radius,
                          const QPalette &palette);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit FocusRing(QWidget *window);
    void attach(QWidget *widget);
    void detach();
    void follow();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_target;
    // The control that lost focus last was hidden, and Qt moves focus on by itself.
    bool m_focusHandedOn = false;
    // The user's last press was of a mouse button, not a key.
    bool m_pointerInUse = false;
    // That press was in another window of the program (a dialog over this one).
    bool m_pressedElsewhere = false;
};

} // namespace quenla
