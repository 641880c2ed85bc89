#include "ui/mainwindow/ContentView.h"

#include "audio/AudioPlayerManager.h"
#include "ui/composer/ComposerView.h"
#include "ui/design/DesignLayout.h"
#include "workspace/history/FileRevealer.h"
#include "ui/mainwindow/DetailPageStack.h"
#include "ui/mainwindow/ModelPicker.h"
#include "ui/mainwindow/PlayerBarDock.h"
#include "ui/mainwindow/ReplaceDraftPrompt.h"
#include "ui/mainwindow/TrackExportSheet.h"
#include "ui/mainwindow/VoiceSheetPresenter.h"
#include "ui/mainwindow/WindowToolbar.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarView.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/VoiceLibrary.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/ComposerDraft.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace quenla {

ContentView::ContentView(ContentViewModel *model, Collaborators collaborators, Options options,
                         QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_collaborators(collaborators)
    , m_options(std::move(options))
{
    Q_ASSERT(m_model && m_options.composerEnvironment.defaults);
    if (!m_options.revealer)
        m_options.revealer = std::make_shared<FreedesktopFileRevealer>();
    setObjectName(QStringLiteral("ContentView"));
    build();
    connect(m_model, &ContentViewModel::stateChanged, this, &ContentView::refresh);
    connect(&m_model->history(), &HistoryHandoff::recordsChanged, this,
            &ContentView::refreshSidebarHistory);
    refresh();
}

ContentView::~ContentView() = default;

namespace {

// The sidebar's column, which asks the splitter for the sidebar's ideal width.
class SidebarColumn : public QWidget {
public:
    using QWidget::QWidget;

    QSize sizeHint() const override
    {
        return {ContentView::kSidebarIdealWidth, QWidget::sizeHint().height()};
    }
};

} // namespace

void ContentView::build()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    root->addWidget(m_splitter);
    // Both columns join the splitter while they are empty: each widget that joins it has the
    // splitter measure the smallest size of every column it holds, which for a filled column
    // lays out all of its contents, only for that to be laid out again when the window shows.
    m_sidebarColumn = new SidebarColumn(m_splitter);
    m_detailColumn = new QWidget(m_splitter);

    m_sidebarColumn->setObjectName(QStringLiteral("SidebarColumn"));
    m_sidebarColumn->setMinimumWidth(kSidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(kSidebarMaximumWidth);
    m_sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    m_sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new SidebarView(&m_collaborators.player, m_sidebarColumn);
    m_sidebarLayout->addWidget(m_sidebar);
    connectSidebar();

    m_detailColumn->setObjectName(QStringLiteral("DetailColumn"));
    m_detailLayout = new QVBoxLayout(m_detailColumn);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    m_toolbar = new WindowToolbar(
        *m_model, [this] { sliding([this] { m_model->navigation().settingsBack(); }); }, *this,
        m_detailColumn);
    m_back = m_toolbar->backButton();
    m_pickerButton = m_toolbar->pickerButton();
    m_popover = m_toolbar->popover();
    m_detailLayout->addWidget(m_toolbar);
    m_pages = new DetailPageStack(
        *m_model, m_collaborators, m_options,
        {.historyCallbacks = [this](bool browser) { return historyCallbacks(browser); },
         .useVoice =
             [this](const CommunityVoice &voice, const QString &audioPath) {
                 m_model->voiceLibrary().applyTemporaryCommunityVoice(voice, audioPath);
                 sliding([this] { m_model->setSelectedNav(NavigationItem::tts); });
             }},
        m_detailColumn);
    m_detailLayout->addWidget(m_pages, 1);

    // The sidebar keeps its ideal width and the workspace takes the rest. Set through the
    // column's size hint rather than QSplitter::setSizes, which lays out both columns on the spot,
    // at a width the window has not given them yet: it lays them out again when it shows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    QPointer<ContentViewModel> model(m_model);
    m_playerDock = new PlayerBarDock(
        m_collaborators.player,
        [model] {
            if (model)
                model->history().exportCurrentTrack();
        },
        *m_detailColumn, *m_sidebarLayout, *m_detailLayout,
        {.inset = kPlayerInset,
         .sideMargin = kPlayerSideMargin,
         .bottomMargin = kPlayerBottomMargin,
         .motionMs = kPlayerMotionMs},
        m_options.animated);

    m_replaceDraft = new ReplaceDraftPrompt(m_model->draft(), m_options.replaceDraftAlert, *this);
    TrackExportSheet::follow(m_model->history(), *this);
}

void ContentView::sliding(const std::function<void()> &operation)
{
    m_slideNextChange = true;
    operation();
    // A refused or empty operation leaves nothing to slide for the next change.
    m_slideNextChange = false;
}

std::optional<GenerationRecord> ContentView::historyRecord(const QUuid &id) const
{
    return m_model->history().record(id);
}

ContentView::HistoryViewCallbacks ContentView::historyCallbacks(bool browser)
{
    // The history pages that call these are the page stack's, which goes with this view.
    WindowNavigation &navigation = m_model->navigation();
    HistoryHandoff &history = m_model->history();
    auto withRecord = [this](std::function<void(const GenerationRecord &)> operation) {
        return [this, operation](const QUuid &id) {
            if (std::optional<GenerationRecord> record = historyRecord(id))
                operation(*record);
        };
    };
    HistoryViewCallbacks callbacks;
    callbacks.select = [this, select = withRecord([&navigation](const GenerationRecord &record) {
                                  navigation.historyBrowserSelect(record);
                              })](const QUuid &id) { sliding([&] { select(id); }); };
    callbacks.regenerate = withRecord([&navigation, browser](const GenerationRecord &record) {
        if (browser)
            navigation.historyBrowserRegenerate(record);
        else
            navigation.historyPlayerRegenerate(record);
    });
    callbacks.play =
        withRecord([&history](const GenerationRecord &record) { history.quickPlayRecord(record); });
    callbacks.close = [this, &navigation, browser] {
        sliding([&] {
            if (browser)
                navigation.closeHistoryBrowser();
            else
                navigation.closeHistoryPlayer();
        });
    };
    return callbacks;
}

void ContentView::connectSidebar()
{
    // Every sidebar action ends in one model operation on the recording of that id. The sidebar
    // that calls these goes with this view.
    WindowNavigation &navigation = m_model->navigation();
    HistoryHandoff &history = m_model->history();
    auto withRecord = [this](std::function<void(const GenerationRecord &)> operation) {
        return [this, operation](const SidebarHistoryItem &item) {
            if (std::optional<GenerationRecord> record = historyRecord(item.id))
                operation(*record);
        };
    };
    SidebarView::Callbacks callbacks;
    callbacks.onSelectNav = [this, &navigation](NavigationItem item) {
        sliding([&] { navigation.sidebarSelectNav(item); });
    };
    callbacks.onSelectHistoryRecord =
        [this, select = withRecord([&navigation](const GenerationRecord &record) {
                   navigation.sidebarSelectHistoryRecord(record);
               })](const SidebarHistoryItem &item) { sliding([&] { select(item); }); };
    callbacks.onQuickPlay =
        withRecord([&history](const GenerationRecord &record) { history.quickPlayRecord(record); });
    callbacks.onViewAllHistory = [this, &navigation] {
        sliding([&] { navigation.sidebarViewAllHistory(); });
    };
    callbacks.onRestoreRequest = withRecord([&navigation](const GenerationRecord &record) {
        navigation.sidebarRestoreRequest(record);
    });
    callbacks.onDeleteRecord = withRecord(
        [&navigation](const GenerationRecord &record) { navigation.sidebarDeleteRecord(record); });
    callbacks.onOpenHistoryFolder = [this, &history] {
        m_options.revealer->reveal(history.indexPath());
    };
    callbacks.onSaveAsVoiceClone = withRecord([&navigation](const GenerationRecord &record) {
        navigation.sidebarSaveAsVoiceClone(record);
    });
    m_sidebar->setCallbacks(std::move(callbacks));
}

void ContentView::attach(ShellWindow &window)
{
    QPointer<ShellWindow> target(&window);
    auto publish = [this, target] {
        if (target)
            target->setWorkspaceActions(workspaceActions());
    };
    connect(this, &ContentView::workspaceActionsChanged, &window, publish);
    publish();
    QPointer<ContentViewModel> model(m_model);
    window.setPrepareToClose([model] { return !model || model->navigation().prepareToClose(); });
    connect(&window, &ShellWindow::contentAppeared, m_model, &ContentViewModel::appear);
    // The window's Speech > Generate command owns Ctrl+Return. A second shortcut with the same
    // keys inside the content makes both ambiguous, and then neither fires.
    const QList<QKeySequence> generateKeys = window.generateAction()->shortcuts();
    for (QShortcut *shortcut : findChildren<QShortcut *>()) {
        if (generateKeys.contains(shortcut->key()))
            shortcut->setEnabled(false);
    }
    connect(&window, &ShellWindow::contentDisappeared, m_model, &ContentViewModel::disappear);
}

SpeechWorkspaceActions ContentView::workspaceActions() const
{
    const ContentViewModel::WorkspaceActions actions = m_model->workspaceActions();
    return {actions.generate, actions.openDocument};
}

QWidget *ContentView::currentDetailPage() const
{
    return m_pages->currentWidget();
}

PlaceholderPage *ContentView::placeholder(NavigationItem item) const
{
    return m_pages->placeholder(item);
}

ComposerView *ContentView::composer() const
{
    return m_pages->composer();
}

GlobalPlayerBar *ContentView::playerBar() const
{
    return m_playerDock->bar();
}

QWidget *ContentView::historyBrowser() const
{
    return m_pages->historyBrowser();
}

QWidget *ContentView::historyPlayer() const
{
    return m_pages->historyPlayer();
}

MyVoicesView *ContentView::myVoicesPage() const
{
    return m_pages->myVoices();
}

VoiceExplorerView *ContentView::explorePage() const
{
    return m_pages->explore();
}

QWidget *ContentView::projectsPage() const
{
    return m_pages->projects();
}

QWidget *ContentView::queuePage() const
{
    return m_pages->queue();
}

QWidget *ContentView::settingsPage() const
{
    return m_pages->settings();
}

QWidget *ContentView::cloneEditor() const
{
    return m_pages->cloneEditor();
}

int ContentView::sidebarBottomInset() const
{
    return m_sidebarLayout->contentsMargins().bottom();
}

int ContentView::contentBottomInset() const
{
    return m_detailLayout->contentsMargins().bottom();
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->appear();
    // When the window opens on Create Speech, typing goes straight into the text.
    QTimer::singleShot(0, this, &ContentView::focusComposer);
}

void ContentView::focusComposer()
{
    ComposerView *composer = m_pages->composer();
    if (!m_model->navigation().isComposerVisible() || m_pages->currentWidget() != composer)
        return;
    for (QPlainTextEdit *editor : composer->findChildren<QPlainTextEdit *>()) {
        if (editor->isVisibleTo(composer) && !editor->isReadOnly()) {
            editor->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ContentView::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_sidebar->setSelectedNav(m_model->navigation().selectedNav());
    // The sidebar's recordings follow the history alone (refreshSidebarHistory), so a change
    // elsewhere, a keystroke in the composer above all, costs the same with any history.
    m_sidebar->setHistoryLoadError(m_model->history().indexLoadError());
    const auto &open = m_model->navigation().selectedHistoryRecord();
    m_sidebar->setSelectedHistoryRecord(open ? std::optional<QUuid>(open->id) : std::nullopt);
    m_sidebar->setShowHistoryBrowser(m_model->navigation().showHistoryBrowser());
    m_sidebar->setQueueBadgeCount(m_model->queue().queueBadgeCount());
    QuenlaDesign::setVisibleLazily(m_sidebarColumn,
                                   m_model->navigation().columnVisibility() ==
                                       WindowNavigation::ColumnVisibility::doubleColumn);
    // Changes made from the sidebar, the history views and Back slide in; restoring a request
    // or handing a text to the queue switches at once.
    if (m_pages->showCurrent(m_slideNextChange && m_options.animated && isVisible()) && isVisible())
        QTimer::singleShot(0, this, &ContentView::focusComposer);
    m_toolbar->refresh(isVisible());
    m_playerDock->refresh();
    m_refreshing = false;
    emit workspaceActionsChanged();
    m_replaceDraft->presentIfNeeded();
    m_voiceSheets.present(*m_model, window());
}

ReferenceProfileEditorSheet *ContentView::profileEditorSheet() const
{
    return m_voiceSheets.profileEditorSheet();
}

SaveDesignedVoiceSheet *ContentView::saveVoiceSheet() const
{
    return m_voiceSheets.saveVoiceSheet();
}

void ContentView::refreshSidebarHistory()
{
    // Until the window has shown its first frame, the list waits: the window appears first and
    // the history fills it.
    if (!m_firstFrameShown)
        return;
    // The rows are read in place from the history's shared list: a long history is not copied.
    m_sidebar->setHistoryRecords(m_model->history().sidebarHistoryRecords());
}

void ContentView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_firstFrameShown || m_firstFrameQueued)
        return;
    // Queued behind the frame being painted, which is put on the screen first.
    m_firstFrameQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_firstFrameShown = true;
        refreshSidebarHistory();
        emit firstFrameShown();
    });
}

} // namespace quenla
