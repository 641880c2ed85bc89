#include "ui/shell/QuenlaApp.h"

#include "audio/AudioPlayerManager.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "ui/design/ReduceMotion.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/QuenlaLifecycleDelegate.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quenla {
namespace {

constexpr const char *kShowsSetupProperty = "quenla_showsSetup";

// Shown where a window's content has not been provided to this build.
QWidget *placeholderContent(const QString &text)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    auto *label = new QLabel(text, widget);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return widget;
}

} // namespace

QuenlaApp::QuenlaApp(DefaultsStore &defaults, AudioPlayerManager *player,
                     WorkspaceCloseRegistry &closeRegistry, ToastManager &toasts,
                     const ReduceMotion &motion, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_player(player)
    , m_closeRegistry(closeRegistry)
    , m_toasts(toasts)
    , m_motion(motion)
    , m_lifecycle(std::make_unique<QuenlaLifecycleDelegate>(closeRegistry))
{
    connect(&defaults, &DefaultsStore::valueChanged, this, &QuenlaApp::onSetupFlagChanged);
}

QuenlaApp::~QuenlaApp()
{
    for (const auto &window : m_windows)
        delete window.data();
    delete m_settingsWindow.data();
}

bool QuenlaApp::isSetupComplete() const
{
    return m_defaults.boolean(QString::fromLatin1(kSetupCompleteKey), false);
}

void QuenlaApp::completeSetup()
{
    m_defaults.setValue(QString::fromLatin1(kSetupCompleteKey), true);
    // The defaults report the change only when it is one; every window follows either way.
    onSetupFlagChanged(QString::fromLatin1(kSetupCompleteKey));
}

void QuenlaApp::onSetupFlagChanged(const QString &key)
{
    if (key != QLatin1String(kSetupCompleteKey))
        return;
    for (const auto &window : m_windows)
        if (window)
            refreshContent(*window);
    if (isSetupComplete())
        emit setupCompleted();
}

QWidget *QuenlaApp::makeContent(ShellWindow &window)
{
    // Without a first-run flow in this build there is nothing to wait for: the main content
    // shows, and the stored flag stays as it is for a build that has one.
    const bool showsSetup = !isSetupComplete() && m_setup;
    window.setProperty(kShowsSetupProperty, showsSetup);
    if (showsSetup) {
        qCInfo(lcApp, "showing the first-run flow");
        return m_setup(window, [this] { completeSetup(); });
    }
    if (m_mainContent)
        return m_mainContent(window);
    return placeholderContent(QStringLiteral("Quenla"));
}

void QuenlaApp::refreshContent(ShellWindow &window)
{
    const bool showsSetup = !isSetupComplete() && m_setup;
    if (window.content() && window.property(kShowsSetupProperty).toBool() == showsSetup)
        return;
    // The finished flow gives way to the main content gently, unless the user asked for less
    // motion.
    const bool fade = window.content() && !m_motion.isOn();
    window.setContent(makeContent(window),
                      fade ? ShellWindow::Transition::crossFade : ShellWindow::Transition::none);
}

ShellWindow *QuenlaApp::openMainWindow()
{
    auto *window = new ShellWindow(m_player, m_closeRegistry, m_toasts);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.removeIf([](const QPointer<ShellWindow> &w) { return w.isNull(); });
    m_windows.append(window);
    refreshContent(*window);

    connect(window, &ShellWindow::quitRequested, m_lifecycle.get(),
            &QuenlaLifecycleDelegate::requestQuit);
    connect(window, &ShellWindow::settingsRequested, this, &QuenlaApp::showSettingsWindow);

    // Each window runs its own launch tasks, under a slot of its own, while its content is on
    // screen.
    const int slot = m_nextWindowSlot++;
    connect(window, &ShellWindow::contentAppeared, this,
            [this, slot] { m_launchTasks.start(m_windowLaunches.claim(slot)); });
    auto cancel = [this, slot] { m_windowLaunches.cancel(slot); };
    connect(window, &ShellWindow::contentDisappeared, this, cancel);
    connect(window, &QObject::destroyed, this, cancel);
    window->show();
    return window;
}

QList<ShellWindow *> QuenlaApp::mainWindows() const
{
    QList<ShellWindow *> windows;
    for (const auto &window : m_windows)
        if (window)
            windows.append(window);
    return windows;
}

SettingsWindow *QuenlaApp::showSettingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow;
        m_settingsWindow->setContent(m_settingsContent
                                         ? m_settingsContent()
                                         : placeholderContent(QStringLiteral("Settings")));
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
    return m_settingsWindow;
}

SettingsWindow *QuenlaApp::settingsWindow() const
{
    return m_settingsWindow;
}

void QuenlaApp::activate()
{
    const QList<ShellWindow *> windows = mainWindows();
    ShellWindow *window = windows.isEmpty() ? openMainWindow() : windows.last();
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

} // namespace quenla
