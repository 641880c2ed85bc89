#include "ui/shell/FirstFrameWatch.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace quenla {

FirstFrameWatch::FirstFrameWatch(QWidget &window, std::function<void()> shown)
    : QObject(&window)
    , m_handle(window.windowHandle())
    , m_shown(std::move(shown))
{
    Q_ASSERT_X(m_handle, "FirstFrameWatch", "the window is shown first");
    if (m_handle)
        m_handle->installEventFilter(this);
}

bool FirstFrameWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
        m_handle->removeEventFilter(this);
        // The window paints and puts the frame on the screen while it handles the expose; this
        // runs after.
        QTimer::singleShot(0, this, [this] {
            if (auto shown = std::exchange(m_shown, nullptr))
                shown();
            deleteLater();
        });
    }
    return false;
}

} // namespace quenla
