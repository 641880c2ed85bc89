#pragma once

#include "foundation/TaskScope.h"
#include "workspace/LaunchTasks.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace quenla {

class AudioPlayerManager;
class DefaultsStore;
class QuenlaLifecycleDelegate;
class ReduceMotion;
class SettingsWindow;
class ShellWindow;
class ToastManager;
class WorkspaceCloseRegistry;

// The application: its main windows and the settings window, the set-up gate that keeps the
// main content behind the first-run flow, the quit delegate and the launch tasks every main
// window runs. The long-lived services are made by the program's entry and reach the windows
// through the content factories.
class QuenlaApp : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kSetupCompleteKey = "com.quenla.setupComplete";

    // Builds a main window's content; the window hosts and owns the widget.
    using ContentFactory = std::function<QWidget *(ShellWindow &window)>;
    // Builds the first-run flow; `onComplete` ends it.
    using SetupFactory =
        std::function<QWidget *(ShellWindow &window, std::function<void()> onComplete)>;
    using SettingsContentFactory = std::function<QWidget *()>;

    // The finished first-run flow gives way to the main content at once while `motion` is on.
    QuenlaApp(DefaultsStore &defaults, AudioPlayerManager *player,
              WorkspaceCloseRegistry &closeRegistry, ToastManager &toasts,
              const ReduceMotion &motion, QObject *parent = nullptr);
    ~QuenlaApp() override;

    void setMainContentFactory(ContentFactory factory) { m_mainContent = std::move(factory); }
    void setSetupFactory(SetupFactory factory) { m_setup = std::move(factory); }
    void setSettingsContentFactory(SettingsContentFactory factory)
    {
        m_settingsContent = std::move(factory);
    }
    LaunchTasks &launchTasks() { return m_launchTasks; }
    QuenlaLifecycleDelegate &lifecycle() { return *m_lifecycle; }

    // Read from the defaults at every call; only completeSetup() writes it, and only true.
    bool isSetupComplete() const;
    void completeSetup();

    ShellWindow *openMainWindow();
    QList<ShellWindow *> mainWindows() const;
    SettingsWindow *showSettingsWindow();
    SettingsWindow *settingsWindow() const;
    // Brings a main window forward (opening one when none is open): a second launch asks this.
    void activate();

signals:
    void setupCompleted();

private:
    QWidget *makeContent(ShellWindow &window);
    void refreshContent(ShellWindow &window);
    void onSetupFlagChanged(const QString &key);

    DefaultsStore &m_defaults;
    QPointer<AudioPlayerManager> m_player;
    WorkspaceCloseRegistry &m_closeRegistry;
    ToastManager &m_toasts;
    const ReduceMotion &m_motion;
    std::unique_ptr<QuenlaLifecycleDelegate> m_lifecycle;
    ContentFactory m_mainContent;
    SetupFactory m_setup;
    SettingsContentFactory m_settingsContent;
    LaunchTasks m_launchTasks;
    // One slot per main window, holding the token its launch tasks run under.
    TaskScope m_windowLaunches;
    int m_nextWindowSlot = 0;
    QList<QPointer<ShellWindow>> m_windows;
    QPointer<SettingsWindow> m_settingsWindow;
};

} // namespace quenla
