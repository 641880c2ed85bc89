#pragma once

#include <QObject>

#include <functional>

class QWidget;
class QWindow;

namespace quenla {

// Calls `shown` once, as soon as the first frame of the shown top-level `window` is on the
// screen. The frame is the one the window paints when the desktop first exposes it; it is told
// by the window's expose rather than by a paint of the top-level widget itself, which the window
// does not paint wherever its content covers it whole (a main window whose menu bar has gone to
// the desktop's global menu). Ends with the window.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget &window, std::function<void()> shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow *m_handle = nullptr;
    std::function<void()> m_shown;
};

} // namespace quenla
