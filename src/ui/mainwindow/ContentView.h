#pragma once

#include "ui/composer/ComposerEnvironment.h"
#include "ui/mainwindow/VoiceSheetPresenter.h"
#include "workspace/SpeechWorkspaceActions.h"
#include "workspace/window/NavigationItem.h"
#include "workspace/window/WindowHistory.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QSplitter;
class QVBoxLayout;

namespace quenla {

class MyVoicesView;
class VoiceExplorerView;
class ReferenceProfileEditorSheet;
class SaveDesignedVoiceSheet;

class AudioPlayerManager;
struct BatchQueueParts;
class ComposerView;
class ContentViewModel;
class DetailPageStack;
class FileRevealer;
class GlobalPlayerBar;
class ModelPickerButton;
class ModelPickerPopover;
class PlaceholderPage;
class PlayerBarDock;
class ReplaceDraftPrompt;
class ShellWindow;
class SidebarView;
class VoiceExplorerService;
class VoicePreviewService;
class WindowToolbar;

// The main window's content: the split view of the sidebar (220 / 240 / 280 wide) and the detail
// column, which shows the history browser, else the open recording, else the selected workspace,
// with the toolbar row (Back in the settings pane, the model picker in Create Speech and Queue)
// above and the player bar floating at the bottom while a track is loaded. Every value comes
// from the window model and every action goes back to it; the view keeps no state of the window.
class ContentView : public QWidget {
    Q_OBJECT

public:
    enum class ReplaceDraftAnswer { keepCurrentDraft, replaceDraft, dismissed };
    // Shows the replace-draft alert and reports the answer once; tests answer it themselves.
    using ReplaceDraftAlert =
        std::function<void(QWidget *parent, std::function<void(ReplaceDraftAnswer)> answer)>;

    // What the history views can ask of the window, by recording id.
    struct HistoryViewCallbacks {
        std::function<void(const QUuid &)> select;
        std::function<void(const QUuid &)> regenerate;
        std::function<void(const QUuid &)> play;
        std::function<void()> close;
    };
    // The history browser, made once when first shown; the player of one recording, made again for
    // each recording or back title. Absent: the plain pages of this folder.
    using HistoryBrowserFactory = std::function<QWidget *(QWidget *parent, HistoryViewCallbacks)>;
    using HistoryPlayerFactory =
        std::function<QWidget *(QWidget *parent, const QUuid &record,
                                const QString &backButtonTitle, HistoryViewCallbacks)>;

    // The application's services that the content draws on.
    struct Collaborators {
        // The player that the sidebar's rows and the player bar control.
        AudioPlayerManager &player;
        // The process's one client of the community catalogue: the Explore page browses on it,
        // from an empty list each time it shows.
        VoiceExplorerService &catalogue;
        // The process's player of voice auditions: My Voices, Explore and the composer's clone
        // card.
        VoicePreviewService &preview;
    };

    struct Options {
        // Its `defaults` are required.
        ComposerEnvironment composerEnvironment;
        HistoryBrowserFactory historyBrowser;
        HistoryPlayerFactory historyPlayer;
        ReplaceDraftAlert replaceDraftAlert;
        // The clone editor of the Clone Voice workspace, made once when first shown; absent: a
        // plain page.
        std::function<QWidget *(QWidget *parent)> cloneEditor;
        // Shows the unreadable history index from the sidebar; the desktop's file manager
        // unless replaced.
        std::shared_ptr<FileRevealer> revealer;
        // The Projects workspace, made anew each time it is shown (coming back shows the
        // projects home) on the window's file revealer; absent: a plain page.
        std::function<QWidget *(QWidget *parent, const std::shared_ptr<FileRevealer> &revealer)>
            projectsRoot;
        // The Queue workspace on the window's queue once that exists, made anew each time it is
        // shown; absent: a plain page.
        std::function<QWidget *(QWidget *parent, BatchQueueParts &queue)> queueView;
        // The Settings workspace, made anew each time it is shown (it starts on General);
        // absent: a plain page.
        std::function<QWidget *(QWidget *parent)> settingsPage;
        // Asks before My Voices deletes a voice; a message box when empty.
        std::function<void(QWidget *parent, const QString &title, const QString &message,
                           const QString &destructiveTitle, std::function<void(bool)> answer)>
            confirmDelete;
        // Slide the player bar and the workspace changes; tests switch it off to read geometry
        // at once.
        bool animated = true;
    };

    ContentView(ContentViewModel *model, Collaborators collaborators, Options options,
                QWidget *parent = nullptr);
    ~ContentView() override;

    // Publishes the menu actions and the close check to the window, and ties the model's
    // first appearance and disappearance to the window's.
    void attach(ShellWindow &window);

    ContentViewModel *model() const { return m_model; }
    SpeechWorkspaceActions workspaceActions() const;

    // The parts, for tests and for the window.
    QSplitter *splitter() const { return m_splitter; }
    QWidget *sidebarColumn() const { return m_sidebarColumn; }
    SidebarView *sidebar() const { return m_sidebar; }
    QWidget *detailColumn() const { return m_detailColumn; }
    QWidget *currentDetailPage() const;
    ComposerView *composer() const;
    QPushButton *backButton() const { return m_back; }
    ModelPickerButton *modelPickerButton() const { return m_pickerButton; }
    ModelPickerPopover *modelPickerPopover() const { return m_popover; }
    GlobalPlayerBar *playerBar() const;
    // The history browser once it has been shown (it is built then, and kept).
    QWidget *historyBrowser() const;
    // The player page of the open recording; none while no recording is open.
    QWidget *historyPlayer() const;
    // The My Voices page while that workspace shows; it is built anew each time it is shown.
    MyVoicesView *myVoicesPage() const;
    // The Explore page while that workspace shows; built anew, on an emptied list of the
    // catalogue client, each time it is shown.
    VoiceExplorerView *explorePage() const;
    // The Projects workspace while it shows; built anew each time it is shown.
    QWidget *projectsPage() const;
    // The Queue workspace while it shows; built anew each time it is shown.
    QWidget *queuePage() const;
    // The Settings workspace while it shows; built anew each time it is shown.
    QWidget *settingsPage() const;
    ReferenceProfileEditorSheet *profileEditorSheet() const;
    SaveDesignedVoiceSheet *saveVoiceSheet() const;
    PlaceholderPage *placeholder(NavigationItem item) const;
    // The Clone Voice workspace's editor once that workspace has been shown (built then, and
    // kept); none without a factory.
    QWidget *cloneEditor() const;
    // The bottom inset of the sidebar and of the workspace content: 78 while a track is loaded.
    int sidebarBottomInset() const;
    int contentBottomInset() const;
    // Puts the keyboard focus into the composer's text, when the composer is shown.
    void focusComposer();

    static constexpr int kSidebarMinimumWidth = 220;
    static constexpr int kSidebarIdealWidth = 240;
    static constexpr int kSidebarMaximumWidth = 280;
    static constexpr int kPlayerInset = 78;
    static constexpr int kPlayerSideMargin = 24;
    static constexpr int kPlayerBottomMargin = 12;
    static constexpr int kSlideDistance = 28;
    // The bar and the workspace's inset move together when a track comes or goes.
    static constexpr int kPlayerMotionMs = 420;

signals:
    void workspaceActionsChanged();
    // The window's first frame is on the screen: what it does not need may start now.
    void firstFrameShown();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void connectSidebar();
    // Runs an operation whose workspace or history change slides in.
    void sliding(const std::function<void()> &operation);
    std::optional<GenerationRecord> historyRecord(const QUuid &id) const;
    void refresh();
    void refreshSidebarHistory();
    HistoryViewCallbacks historyCallbacks(bool browser);

    ContentViewModel *m_model;
    Collaborators m_collaborators;
    Options m_options;
    QSplitter *m_splitter = nullptr;
    QWidget *m_sidebarColumn = nullptr;
    QVBoxLayout *m_sidebarLayout = nullptr;
    SidebarView *m_sidebar = nullptr;
    QWidget *m_detailColumn = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    WindowToolbar *m_toolbar = nullptr;
    QPushButton *m_back = nullptr;
    ModelPickerButton *m_pickerButton = nullptr;
    ModelPickerPopover *m_popover = nullptr;
    DetailPageStack *m_pages = nullptr;
    PlayerBarDock *m_playerDock = nullptr;
    VoiceSheetPresenter m_voiceSheets;
    ReplaceDraftPrompt *m_replaceDraft = nullptr;
    bool m_refreshing = false;
    // The sidebar lists the history from the first frame on.
    bool m_firstFrameShown = false;
    bool m_firstFrameQueued = false;
    // The change under way came from a control whose transitions slide.
    bool m_slideNextChange = false;
};

} // namespace quenla
