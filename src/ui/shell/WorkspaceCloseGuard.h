#pragma once

#include "workspace/WorkspaceCloseParticipant.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quenla {

class WorkspaceCloseRegistry;

// Guards the window that holds it: before that window closes, and before the application quits,
// it ends the edit in progress and runs the window's preparation step, which may refuse. It lives
// in an invisible, zero-size child widget of the window's root; moving that widget into another
// window moves the guard with it, and removing it leaves the window unguarded. The window's own
// close handling still runs after the guard agrees and may keep the window open.
class WorkspaceCloseGuard : public WorkspaceCloseParticipant {
    Q_OBJECT

public:
    // Creates the guard's widget inside `root` and attaches to root's window.
    static WorkspaceCloseGuard *install(QWidget *root, std::function<bool()> prepare,
                                        WorkspaceCloseRegistry &registry);

    ~WorkspaceCloseGuard() override;

    void setPrepare(std::function<bool()> prepare) { m_prepare = std::move(prepare); }
    QWidget *window() const { return m_window; }
    QWidget *anchor() const { return m_anchor; }

    bool hasWindow() const override { return !m_window.isNull(); }
    bool isKeyWindow() const override;
    bool endEditing() override;
    bool prepareToClose() override;
    void bringToFront() override;

    // The window close check: ends the edit, then asks the preparation step.
    bool windowShouldClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WorkspaceCloseGuard(QWidget *anchor, std::function<bool()> prepare,
                        WorkspaceCloseRegistry &registry);
    void attach(QWidget *window);
    void detach();

    QWidget *m_anchor;
    std::function<bool()> m_prepare;
    WorkspaceCloseRegistry &m_registry;
    QPointer<QWidget> m_window;
};

} // namespace quenla
