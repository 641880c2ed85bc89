#include "ui/shell/ShellWindow.h"

#include "audio/AudioPlayerManager.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/FocusRing.h"
#include "ui/shell/ToastOverlay.h"
#include "ui/shell/WindowKeyboard.h"
#include "ui/shell/WorkspaceCloseGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace quenla {

ShellWindow::ShellWindow(AudioPlayerManager *player, WorkspaceCloseRegistry &closeRegistry,
                         ToastManager &toasts, QWidget *parent)
    : QMainWindow(parent)
    , m_player(player)
{
    setWindowTitle(QStringLiteral("Quenla"));
    resize(kDefaultSize);

    m_root = new QWidget(this);
    m_root->setObjectName(QStringLiteral("shellRoot"));
    // The content's own minimum; the menu bar comes on top of it.
    m_root->setMinimumSize(kMinimumSize);
    m_contentLayout = new QVBoxLayout(m_root);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_root);

    m_closeGuard = WorkspaceCloseGuard::install(
        m_root, [this] { return m_prepareToClose ? m_prepareToClose() : true; }, closeRegistry);
    m_toastOverlay = ToastOverlay::attach(m_root, toasts);

    makeActions();
    updateActionStates();
    WindowKeyboard::install(this);
    m_focusRing = FocusRing::install(this);
}

ShellWindow::~ShellWindow()
{
    // The content goes first, while this window is whole: as it hides and goes it still
    // publishes (an open project's Generate lapses), which the window's children would
    // otherwise hear after its own members had gone.
    delete m_content.data();
}

ShellWindow *ShellWindow::of(const QWidget *widget)
{
    return widget ? qobject_cast<ShellWindow *>(widget->window()) : nullptr;
}

QAction *ShellWindow::makeAction(const QString &text)
{
    auto *action = new QAction(text, this);
    // The actions belong to the window, so their shortcuts work whether or not the menu bar
    // is shown (for example under a global menu).
    addAction(action);
    return action;
}

void ShellWindow::makeActions()
{
    m_openDocument = makeAction(QStringLiteral("Open Document..."));
    m_openDocument->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_openDocument, &QAction::triggered, this, &ShellWindow::onOpenDocument);
    m_settings = makeAction(QStringLiteral("Settings..."));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, &ShellWindow::settingsRequested);
    m_quit = makeAction(QStringLiteral("Quit Quenla"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, &ShellWindow::quitRequested);

    m_generate = makeAction(QStringLiteral("Generate"));
    m_generate->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(m_generate, &QAction::triggered, this, &ShellWindow::onGenerate);
    // A focused control that uses a plain Space (a field, a button, a list) keeps it: the
    // window's keyboard rules hand it over before this shortcut sees it.
    m_playPause = makeAction(QStringLiteral("Play/Pause"));
    m_playPause->setShortcut(QKeySequence(Qt::Key_Space));
    connect(m_playPause, &QAction::triggered, this, &ShellWindow::onPlayPause);
    m_stop = makeAction(QStringLiteral("Stop"));
    m_stop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    connect(m_stop, &QAction::triggered, this, &ShellWindow::onStop);
}

void ShellWindow::buildMenus()
{
    m_menusBuilt = true;
    // File: no item opens a second main window; one window holds all the work.
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(m_openDocument);
    file->addSeparator();
    file->addAction(m_settings);
    file->addSeparator();
    file->addAction(m_quit);

    QMenu *speech = menuBar()->addMenu(QStringLiteral("&Speech"));
    speech->addAction(m_generate);
    speech->addSeparator();
    speech->addAction(m_playPause);
    speech->addAction(m_stop);
    // Where the menu bar would have been had the window made it with the rest: under the focus
    // ring, after the content's root, which is the order a screen reader walks.
    if (m_focusRing)
        menuBar()->stackUnder(m_focusRing);
}

void ShellWindow::setVisible(bool visible)
{
    // The menu bar is made last of all, just before the window first shows: making it asks the
    // desktop's session bus whether a global menu takes it, and the content made before it gives
    // the bus connection begun at start-up the time to come up instead of waiting for it.
    if (visible && !m_menusBuilt)
        buildMenus();
    QMainWindow::setVisible(visible);
}

void ShellWindow::setContent(QWidget *content, Transition transition)
{
    if (m_content == content)
        return;
    if (m_content && transition == Transition::crossFade && isVisible())
        fadeOut(m_content->grab());
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        // Gone from the screen at once, though deleted only once the event loop runs again.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        m_contentLayout->addWidget(content);
        content->raise();
        // Content given to a window not yet on the screen shows with it: shown now, it would be
        // polished and laid out at once, at a size the window has not given it, and all of it
        // again when the window shows.
        QuenlaDesign::setVisibleLazily(content, true);
    }
    if (m_fading)
        m_fading->raise();
    if (m_toastOverlay)
        m_toastOverlay->raiseOverContent();
}

void ShellWindow::fadeOut(const QPixmap &picture)
{
    delete m_fading.data();
    // A picture, not the widget: the previous content goes at once and cannot take input or run
    // its work while it fades.
    auto *cover = new QLabel(m_root);
    cover->setObjectName(QStringLiteral("fadingContent"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(picture);
    cover->setScaledContents(true);
    cover->setGeometry(m_root->rect());
    auto *opacity = new QGraphicsOpacityEffect(cover);
    opacity->setOpacity(1);
    cover->setGraphicsEffect(opacity);
    cover->show();
    m_fading = cover;
    DesignAnimation *fade =
        DesignAnimation::animate(opacity, "opacity", 0.0, AnimationSpec::spring(0.5, 1.0));
    connect(fade, &QAbstractAnimation::finished, cover, &QObject::deleteLater);
}

void ShellWindow::setWorkspaceActions(const SpeechWorkspaceActions &actions)
{
    m_workspaceActions = actions;
    updateActionStates();
}

void ShellWindow::setPrepareToClose(std::function<bool()> prepare)
{
    m_prepareToClose = std::move(prepare);
}

void ShellWindow::setEditorGenerate(QObject *editor, std::function<void()> generate)
{
    if (!generate && editor != m_generateEditor)
        return;
    if (editor != m_generateEditor) {
        disconnect(m_generateEditorGone);
        m_generateEditor = editor;
        if (editor)
            m_generateEditorGone = connect(editor, &QObject::destroyed, this, [this] {
                m_generateEditor = nullptr;
                m_editorGenerate = {};
                updateActionStates();
            });
    }
    m_editorGenerate = editor ? std::move(generate) : std::function<void()>();
    updateActionStates();
}

void ShellWindow::updateActionStates()
{
    m_openDocument->setEnabled(bool(m_workspaceActions.openDocument));
    m_generate->setEnabled(bool(m_workspaceActions.generate) ||
                           (m_generateEditor && m_editorGenerate));
}

void ShellWindow::onGenerate()
{
    // Read again at the moment the command runs: the window may have changed since.
    if (const auto generate = m_workspaceActions.generate)
        generate();
    else if (const auto editorGenerate = m_generateEditor ? m_editorGenerate : nullptr)
        editorGenerate();
}

void ShellWindow::onOpenDocument()
{
    if (const auto openDocument = m_workspaceActions.openDocument)
        openDocument();
}

void ShellWindow::onPlayPause()
{
    if (m_player)
        m_player->togglePlayPause();
}

void ShellWindow::onStop()
{
    if (m_player)
        m_player->stop();
}

void ShellWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_contentOnScreen) {
        m_contentOnScreen = true;
        emit contentAppeared();
    }
}

void ShellWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && m_contentOnScreen) {
        m_contentOnScreen = false;
        emit contentDisappeared();
    }
}

} // namespace quenla
