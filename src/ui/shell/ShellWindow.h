#pragma once

#include "workspace/SpeechWorkspaceActions.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QPixmap;
class QVBoxLayout;

namespace quenla {

class AudioPlayerManager;
class ToastManager;
class ToastOverlay;
class WorkspaceCloseGuard;
class WorkspaceCloseRegistry;

// A main window of the application: 1220 x 760 at first, its content never smaller than
// 1100 x 650 (the menu bar comes on top of that), with the menu bar, the keyboard rules and focus
// ring, the toast overlay and the close guard. It hosts one content widget (the main content or
// the first-run flow); the content publishes what the menus can do through setWorkspaceActions()
// and its save-before-leaving check through setPrepareToClose().
class ShellWindow : public QMainWindow {
    Q_OBJECT

public:
    ShellWindow(AudioPlayerManager *player, WorkspaceCloseRegistry &closeRegistry,
                ToastManager &toasts, QWidget *parent = nullptr);
    ~ShellWindow() override;

    // The ShellWindow that `widget` lives in, if any.
    static ShellWindow *of(const QWidget *widget);

    enum class Transition { none, crossFade };
    // Replaces the hosted content; the window takes ownership and deletes the previous one. With
    // a cross-fade, a picture of the previous content fades out over the new one.
    void setContent(QWidget *content, Transition transition = Transition::none);
    QWidget *content() const { return m_content; }

    // What "Open Document..." and "Generate" call; an absent action disables its item.
    void setWorkspaceActions(const SpeechWorkspaceActions &actions);
    const SpeechWorkspaceActions &workspaceActions() const { return m_workspaceActions; }
    // An editor inside the content with a Generate of its own (an open project's Generate
    // Script) while it shows and can run, none otherwise: "Generate" runs it while the content
    // publishes no generate action. Clearing it from another editor changes nothing; it lapses
    // when `editor` goes.
    void setEditorGenerate(QObject *editor, std::function<void()> generate);
    // The window's preparation step before it closes or the application quits; true lets go.
    void setPrepareToClose(std::function<bool()> prepare);

    QAction *openDocumentAction() const { return m_openDocument; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }
    QAction *generateAction() const { return m_generate; }
    QAction *playPauseAction() const { return m_playPause; }
    QAction *stopAction() const { return m_stop; }

    WorkspaceCloseGuard *closeGuard() const { return m_closeGuard; }
    ToastOverlay *toastOverlay() const { return m_toastOverlay; }
    // The fading picture of the previous content while a cross-fade runs, else none.
    QWidget *fadingContent() const { return m_fading; }

    // Makes the menu bar before the window first shows.
    void setVisible(bool visible) override;

    static constexpr QSize kDefaultSize{1220, 760};
    static constexpr QSize kMinimumSize{1100, 650};

signals:
    void settingsRequested();
    void quitRequested();
    // The content came on screen for the first time, and went away (the window closed).
    void contentAppeared();
    void contentDisappeared();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *makeAction(const QString &text);
    void makeActions();
    void buildMenus();
    void fadeOut(const QPixmap &picture);
    void updateActionStates();
    void onGenerate();
    void onOpenDocument();
    void onPlayPause();
    void onStop();

    QPointer<AudioPlayerManager> m_player;
    SpeechWorkspaceActions m_workspaceActions;
    QPointer<QObject> m_generateEditor;
    std::function<void()> m_editorGenerate;
    QMetaObject::Connection m_generateEditorGone;
    std::function<bool()> m_prepareToClose;
    QWidget *m_root = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_fading;
    WorkspaceCloseGuard *m_closeGuard = nullptr;
    ToastOverlay *m_toastOverlay = nullptr;
    bool m_contentOnScreen = false;
    bool m_menusBuilt = false;
    QPointer<QWidget> m_focusRing;

    QAction *m_openDocument = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_generate = nullptr;
    QAction *m_playPause = nullptr;
    QAction *m_stop = nullptr;
};

} // namespace quenla
