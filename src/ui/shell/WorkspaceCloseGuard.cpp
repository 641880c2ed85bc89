/*
 * Stands between a window's close event and the window's own handling of it. The anchor widget
 * tells which window to guard: when its parent changes, the guard detaches from the old window and
 * attaches to the new one. A close first has to pass endEditing and prepareToClose; then the same
 * event is sent on to the window, whose answer decides whether the guard stays registered.
 */
#include "ui/shell/WorkspaceCloseGuard.h"

#include "workspace/WorkspaceCloseRegistry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>

namespace quenla {

WorkspaceCloseGuard *WorkspaceCloseGuard::install(QWidget *root, std::function<bool()> prepare,
                                                  WorkspaceCloseRegistry &registry)
{
    auto *anchor = new QWidget(root);
    anchor->setObjectName(QStringLiteral("workspaceCloseGuard"));
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    anchor->setFocusPolicy(Qt::NoFocus);
    anchor->setGeometry(0, 0, 0, 0);
    anchor->lower();
    return new WorkspaceCloseGuard(anchor, std::move(prepare), registry);
}

WorkspaceCloseGuard::WorkspaceCloseGuard(QWidget *anchor, std::function<bool()> prepare,
                                         WorkspaceCloseRegistry &registry)
    : WorkspaceCloseParticipant(anchor)
    , m_anchor(anchor)
    , m_prepare(std::move(prepare))
    , m_registry(registry)
{
    anchor->installEventFilter(this);
    attach(anchor->window());
}

WorkspaceCloseGuard::~WorkspaceCloseGuard()
{
    detach();
}

void WorkspaceCloseGuard::attach(QWidget *window)
{
    // A move within the same window changes nothing, so registration and filter stay as they are.
    if (window == m_window)
        return;
    detach();
    if (!window)
        return;
    m_window = window;
    window->installEventFilter(this);
    m_registry.registerParticipant(this);
}

void WorkspaceCloseGuard::detach()
{
    // Also runs before the first attach and after the window is gone, so the registry is asked to
    // remove a guard it may not hold.
    m_registry.unregisterParticipant(this);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window.clear();
}

bool WorkspaceCloseGuard::isKeyWindow() const
{
    return m_window && m_window->isActiveWindow();
}

bool WorkspaceCloseGuard::endEditing()
{
    if (!m_window)
        return true;
    // Losing the focus can run code that deletes the widget. The guarded pointer then turns null,
    // which counts as an ended edit.
    QPointer<QWidget> focused = m_window->focusWidget();
    if (!focused)
        return true;
    // A control that must keep the focus (an entry that does not validate) takes it back in its
    // focus-out handling; the edit then cannot end.
    focused->clearFocus();
    return !focused || !focused->hasFocus();
}

bool WorkspaceCloseGuard::prepareToClose()
{
    // Without a preparation step the guard agrees.
    return m_prepare ? m_prepare() : true;
}

void WorkspaceCloseGuard::bringToFront()
{
    if (!m_window)
        return;
    m_window->show();
    // Only the minimized flag is removed, so a maximized window comes back maximized.
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->raise();
    m_window->activateWindow();
}

bool WorkspaceCloseGuard::windowShouldClose()
{
    if (!m_window)
        return true;
    // The edit ends first, and if it cannot, the preparation step is not run.
    return endEditing() && prepareToClose();
}

bool WorkspaceCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_anchor && event->type() == QEvent::ParentChange) {
        attach(m_anchor->window());
        return false;
    }
    if (watched == m_window && event->type() == QEvent::Show) {
        // A window shown again after a close is guarded again.
        m_registry.registerParticipant(this);
        return false;
    }
    if (watched == m_window && event->type() == QEvent::Close) {
        // The preparation step is a caller's code and may destroy the guard or the window, so both
        // are checked again before use.
        QPointer<WorkspaceCloseGuard> self(this);
        QPointer<QWidget> window = m_window;
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
        if (!self || !window)
            return false;
        // The window's own close handling decides next, as its former delegate would.
        event->accept();
        // With the filter still in place, the event sent below would come straight back here and
        // recurse.
        window->removeEventFilter(this);
        QApplication::sendEvent(window, event);
        if (self && window) {
            // The guard stays with its window; a closed window leaves the quit check until it
            // is shown again.
            window->installEventFilter(this);
            if (event->isAccepted())
                m_registry.unregisterParticipant(this);
        }
        // The window has already handled the event, so it must not be delivered a second time;
        // close() reads the accepted flag that the window left.
        return true;
    }
    return WorkspaceCloseParticipant::eventFilter(watched, event);
}

} // namespace quenla
