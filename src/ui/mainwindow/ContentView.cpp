#include "ui/mainwindow/ContentView.h"

#include "audio/AudioPlayerManager.h"
#include "domain/SettingsService.h"
#include "ui/composer/ComposerView.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaAlert.h"
#include "workspace/history/FileRevealer.h"
#include "ui/mainwindow/ModelPicker.h"
#include "ui/mainwindow/PickerGlyph.h"
#include "ui/mainwindow/VoiceSheetPresenter.h"
#include "ui/mainwindow/WorkspacePages.h"
#include "ui/player/GlobalPlayerBar.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarView.h"
#include "ui/shell/ToastOverlay.h"
#include "ui/explore/VoiceExplorerView.h"
#include "ui/voicelibrary/MyVoicesView.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/QueueHandoff.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/window/VoiceLibrary.h"
#include "workspace/window/VoiceSamples.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/ComposerDraft.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quenla {

namespace {

constexpr std::array kPlaceholderWorkspaces = {NavigationItem::projects, NavigationItem::clone,
                                               NavigationItem::settings};

void defaultReplaceDraftAlert(QWidget *parent,
                              std::function<void(ContentView::ReplaceDraftAnswer)> answer)
{
    auto *alert = new QuenlaAlert(
        QStringLiteral("Replace the current speech draft?"),
        QStringLiteral("Importing this text file replaces the text in Create Speech. Your "
                       "generated recordings are not affected."),
        parent);
    QPushButton *keep =
        alert->addButton(QStringLiteral("Keep Current Draft"), QuenlaAlert::Role::cancel);
    QPushButton *replace =
        alert->addButton(QStringLiteral("Replace Draft"), QuenlaAlert::Role::destructive);
    alert->ask([keep, replace, answer](QAbstractButton *clicked) {
        answer(clicked == replace ? ContentView::ReplaceDraftAnswer::replaceDraft
               : clicked == keep  ? ContentView::ReplaceDraftAnswer::keepCurrentDraft
                                  : ContentView::ReplaceDraftAnswer::dismissed);
    });
}

// A page made anew each time it is shown goes as soon as another page shows.
// True when it went.
template <class Page> bool discardUnlessShown(Page *&kept, QWidget *shown, QStackedWidget *pages)
{
    if (!kept || kept == shown)
        return false;
    Page *old = kept;
    kept = nullptr;
    pages->removeWidget(old);
    old->hide();
    old->deleteLater();
    return true;
}

ContentView::HistoryBrowserFactory plainHistoryBrowser(ContentViewModel *model)
{
    return [model](QWidget *parent, ContentView::HistoryViewCallbacks callbacks) {
        auto *page = new HistoryBrowserPage(parent);
        HistoryHandoff *history = &model->history();
        auto fill = [page, history] { page->setRecords(history->records()); };
        fill();
        QObject::connect(history, &HistoryHandoff::recordsChanged, page, fill);
        QObject::connect(
            page, &HistoryBrowserPage::selectRecord, page,
            [callbacks](const GenerationRecord &record) { callbacks.select(record.id); });
        QObject::connect(
            page, &HistoryBrowserPage::regenerate, page,
            [callbacks](const GenerationRecord &record) { callbacks.regenerate(record.id); });
        QObject::connect(page, &HistoryBrowserPage::close, page,
                         [callbacks] { callbacks.close(); });
        return page;
    };
}

ContentView::HistoryPlayerFactory plainHistoryPlayer(ContentViewModel *model)
{
    return [model](QWidget *parent, const QUuid &id, const QString &backButtonTitle,
                   ContentView::HistoryViewCallbacks callbacks) -> QWidget * {
        auto *page = new HistoryPlayerPage(parent);
        if (std::optional<GenerationRecord> record = model->history().record(id))
            page->setRecord(*record, backButtonTitle);
        QObject::connect(page, &HistoryPlayerPage::close, page, [callbacks] { callbacks.close(); });
        QObject::connect(
            page, &HistoryPlayerPage::regenerate, page,
            [callbacks](const GenerationRecord &record) { callbacks.regenerate(record.id); });
        QObject::connect(
            page, &HistoryPlayerPage::play, page,
            [callbacks](const GenerationRecord &record) { callbacks.play(record.id); });
        return page;
    };
}

} // namespace

ContentView::ContentView(ContentViewModel *model, Collaborators collaborators, Options options,
                         QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_collaborators(collaborators)
    , m_options(std::move(options))
{
    Q_ASSERT(m_model && m_options.composerEnvironment.defaults);
    if (!m_options.replaceDraftAlert)
        m_options.replaceDraftAlert = defaultReplaceDraftAlert;
    if (!m_options.historyBrowser)
        m_options.historyBrowser = plainHistoryBrowser(m_model);
    if (!m_options.historyPlayer)
        m_options.historyPlayer = plainHistoryPlayer(m_model);
    if (!m_options.revealer)
        m_options.revealer = std::make_shared<FreedesktopFileRevealer>();
    if (!m_options.composerEnvironment.profileAudioPath) {
        QPointer<ContentViewModel> owner(m_model);
        m_options.composerEnvironment.profileAudioPath =
            [owner](const ReferenceVoiceProfile &profile) -> std::optional<QString> {
            return owner ? owner->voices().profileAudioPath(profile) : std::nullopt;
        };
    }
    if (!m_options.composerEnvironment.selectedCommunityVoice) {
        QPointer<ContentViewModel> owner(m_model);
        m_options.composerEnvironment.selectedCommunityVoice =
            [owner]() -> std::optional<CommunityVoice> {
            return owner ? owner->voices().selectedCommunityVoice() : std::nullopt;
        };
        m_options.composerEnvironment.selectCommunityVoice = [owner](const CommunityVoice &voice) {
            if (owner)
                owner->voiceLibrary().selectCommunityVoice(voice);
        };
    }
    // The composer's favourites and other defaults are the window's own store.
    if (!m_options.composerEnvironment.defaults)
        m_options.composerEnvironment.defaults =
            &m_model->voiceLibrary().settings()->userDefaults();
    // The clone card auditions its sample on the application's preview player, 12 seconds.
    VoicePreviewService &preview = m_collaborators.preview;
    if (!m_options.composerEnvironment.playPreview) {
        m_options.composerEnvironment.playPreview = [&preview](const QString &path,
                                                               const QString &identifier) {
            preview.play(path, identifier, 12);
        };
        m_options.composerEnvironment.stopPreview = [&preview] { preview.stop(); };
        m_options.composerEnvironment.playingPreviewIdentifier =
            [&preview]() -> std::optional<QString> {
            if (!preview.isPlaying() && !preview.isLoading())
                return std::nullopt;
            return preview.currentlyPlayingVoiceId();
        };
    }
    // The composer's voice picker previews, reports and browses with the window's own.
    m_options.composerEnvironment.preview = &preview;
    m_options.composerEnvironment.catalogue = &m_collaborators.catalogue;
    m_options.composerEnvironment.toasts = m_model->toastManager();
    setObjectName(QStringLiteral("ContentView"));
    build();
    connect(&preview, &VoicePreviewService::stateChanged, m_composer, &ComposerView::refresh);
    connect(m_model, &ContentViewModel::stateChanged, this, &ContentView::refresh);
    connect(&m_model->history(), &HistoryHandoff::recordsChanged, this,
            &ContentView::refreshSidebarHistory);
    connect(&m_collaborators.player, &AudioPlayerManager::hasTrackChanged, this,
            &ContentView::refreshPlayerBar);
    refresh();
}

ContentView::~ContentView()
{
    // The Projects workspace goes while the revealer it was given is still here, the Queue
    // workspace while the window's queue is.
    delete m_projects;
    delete m_queue;
    delete m_settings;
}

void ContentView::build()
{
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    root->addWidget(m_splitter);

    m_sidebarColumn = new QWidget(m_splitter);
    m_sidebarColumn->setObjectName(QStringLiteral("SidebarColumn"));
    m_sidebarColumn->setMinimumWidth(kSidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(kSidebarMaximumWidth);
    m_sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    m_sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebar = new SidebarView(&m_collaborators.player, m_sidebarColumn);
    m_sidebarLayout->addWidget(m_sidebar);
    connectSidebar();

    m_detailColumn = new QWidget(m_splitter);
    m_detailColumn->setObjectName(QStringLiteral("DetailColumn"));
    m_detailColumn->installEventFilter(this);
    m_detailLayout = new QVBoxLayout(m_detailColumn);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    m_detailLayout->addWidget(buildToolbar());
    m_pages = new QStackedWidget(m_detailColumn);
    m_detailLayout->addWidget(m_pages, 1);

    m_composer = new ComposerView(m_model, m_options.composerEnvironment, m_pages);
    m_pages->addWidget(m_composer);
    for (NavigationItem item : kPlaceholderWorkspaces) {
        if (item == NavigationItem::settings && m_options.settingsPage)
            continue;
        auto *page = new PlaceholderPage(displayTitle(item), m_pages);
        m_placeholders[item] = page;
        m_pages->addWidget(page);
    }
    // The clone editor and the history browser are built when first shown: the first frame
    // waits for neither.
    auto *queuePage = new PlaceholderPage(displayTitle(NavigationItem::queue), m_pages);
    m_placeholders[NavigationItem::queue] = queuePage;
    m_pages->addWidget(queuePage);

    // Until the queue exists (it is made at the window's first appearance), the workspace shows
    // an indeterminate progress indicator.
    m_queueLoading = new QWidget(m_pages);
    auto *loadingLayout = new QVBoxLayout(m_queueLoading);
    auto *spinner = new QProgressBar(m_queueLoading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(m_queueLoading);

    m_splitter->addWidget(m_sidebarColumn);
    m_splitter->addWidget(m_detailColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kSidebarIdealWidth, 1000});

    QPointer<ContentViewModel> model(m_model);
    m_playerBar = new GlobalPlayerBar(
        &m_collaborators.player,
        [model] {
            if (model)
                model->history().exportCurrentTrack();
        },
        m_detailColumn);
    m_playerBar->hide();

    m_popover = new ModelPickerPopover(m_model, this);
    m_popover->hide();
}

QWidget *ContentView::buildToolbar()
{
    m_toolbar = new QWidget(m_detailColumn);
    m_toolbar->setObjectName(QStringLiteral("WindowToolbar"));
    m_toolbar->setProperty(ToastOverlay::kKeepClearProperty, true);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(12, 6, 0, 6);
    row->setSpacing(0);
    m_back = new QPushButton(QStringLiteral("Back"), m_toolbar);
    m_back->setIcon(
        glyphIcon(PickerGlyph::Kind::chevronLeft, 14, palette().color(QPalette::ButtonText)));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_back);
    row->addStretch(1);
    m_pickerButton = new ModelPickerButton(m_toolbar);
    row->addWidget(m_pickerButton);
    row->addSpacing(8);
    m_toolbar->setMinimumHeight(38);

    connect(m_back, &QPushButton::clicked, this,
            [this] { sliding([this] { m_model->navigation().settingsBack(); }); });
    connect(m_pickerButton, &QAbstractButton::clicked, &m_model->models(),
            &ModelPickerState::toggleModelPicker);
    return m_toolbar;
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
    QPointer<ContentView> self(this);
    WindowNavigation &navigation = m_model->navigation();
    HistoryHandoff &history = m_model->history();
    auto withRecord = [self](std::function<void(const GenerationRecord &)> operation) {
        return [self, operation](const QUuid &id) {
            if (!self)
                return;
            if (std::optional<GenerationRecord> record = self->historyRecord(id))
                operation(*record);
        };
    };
    HistoryViewCallbacks callbacks;
    callbacks.select = [self, select = withRecord([&navigation](const GenerationRecord &record) {
                                  navigation.historyBrowserSelect(record);
                              })](const QUuid &id) {
        if (self)
            self->sliding([&] { select(id); });
    };
    callbacks.regenerate = withRecord([&navigation, browser](const GenerationRecord &record) {
        if (browser)
            navigation.historyBrowserRegenerate(record);
        else
            navigation.historyPlayerRegenerate(record);
    });
    callbacks.play =
        withRecord([&history](const GenerationRecord &record) { history.quickPlayRecord(record); });
    callbacks.close = [self, browser] {
        if (!self)
            return;
        WindowNavigation &navigation = self->m_model->navigation();
        self->sliding([&] {
            if (browser)
                navigation.closeHistoryBrowser();
            else
                navigation.closeHistoryPlayer();
        });
    };
    return callbacks;
}

QWidget *ContentView::historyPlayerPage(const GenerationRecord &record)
{
    const QString title = m_model->navigation().historyPlayerBackButtonTitle();
    const QString key = record.id.toString() + title;
    if (m_historyPlayer && key == m_historyPlayerKey)
        return m_historyPlayer;
    // A new recording (or a new way back) gets a new player page, as the player view loads its
    // recording when it is made.
    if (m_historyPlayer) {
        m_pages->removeWidget(m_historyPlayer);
        m_historyPlayer->hide();
        m_historyPlayer->deleteLater();
    }
    m_historyPlayer = m_options.historyPlayer(m_pages, record.id, title, historyCallbacks(false));
    m_historyPlayerKey = key;
    m_pages->addWidget(m_historyPlayer);
    return m_historyPlayer;
}

void ContentView::connectSidebar()
{
    // Every sidebar action ends in one model operation on the recording of that id.
    QPointer<ContentView> self(this);
    WindowNavigation &navigation = m_model->navigation();
    HistoryHandoff &history = m_model->history();
    auto withRecord = [self](std::function<void(const GenerationRecord &)> operation) {
        return [self, operation](const SidebarHistoryItem &item) {
            if (!self)
                return;
            if (std::optional<GenerationRecord> record = self->historyRecord(item.id))
                operation(*record);
        };
    };
    SidebarView::Callbacks callbacks;
    callbacks.onSelectNav = [self](NavigationItem item) {
        if (self)
            self->sliding([&] { self->m_model->navigation().sidebarSelectNav(item); });
    };
    callbacks.onSelectHistoryRecord =
        [self, select = withRecord([&navigation](const GenerationRecord &record) {
                   navigation.sidebarSelectHistoryRecord(record);
               })](const SidebarHistoryItem &item) {
            if (self)
                self->sliding([&] { select(item); });
        };
    callbacks.onQuickPlay =
        withRecord([&history](const GenerationRecord &record) { history.quickPlayRecord(record); });
    callbacks.onViewAllHistory = [self] {
        if (self)
            self->sliding([&] { self->m_model->navigation().sidebarViewAllHistory(); });
    };
    callbacks.onRestoreRequest = withRecord([&navigation](const GenerationRecord &record) {
        navigation.sidebarRestoreRequest(record);
    });
    callbacks.onDeleteRecord = withRecord(
        [&navigation](const GenerationRecord &record) { navigation.sidebarDeleteRecord(record); });
    callbacks.onOpenHistoryFolder = [self] {
        if (self)
            self->m_options.revealer->reveal(self->m_model->history().indexPath());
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
    auto found = m_placeholders.find(item);
    return found == m_placeholders.end() ? nullptr : found->second;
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
    if (!m_model->navigation().isComposerVisible() || m_pages->currentWidget() != m_composer)
        return;
    for (QPlainTextEdit *editor : m_composer->findChildren<QPlainTextEdit *>()) {
        if (editor->isVisibleTo(m_composer) && !editor->isReadOnly()) {
            editor->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_detailColumn && event->type() == QEvent::Resize)
        placePlayerBar(false);
    return QWidget::eventFilter(watched, event);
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
    m_sidebarColumn->setVisible(m_model->navigation().columnVisibility() ==
                                WindowNavigation::ColumnVisibility::doubleColumn);
    refreshDetail();
    refreshToolbar();
    refreshPlayerBar();
    m_refreshing = false;
    emit workspaceActionsChanged();
    presentReplaceDraftAlertIfNeeded();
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
    std::vector<SidebarHistoryItem> recent;
    const auto records = m_model->history().sidebarHistoryRecords();
    recent.reserve(records.size());
    for (const GenerationRecord *record : records) {
        recent.push_back({record->id, record->text, record->modelID, record->voiceLabel,
                          record->createdAt, record->formattedDuration()});
    }
    m_sidebar->setHistoryRecords(std::move(recent));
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

void ContentView::refreshDetail()
{
    QWidget *page = nullptr;
    if (m_model->navigation().showHistoryBrowser()) {
        page = historyBrowserPage();
    } else if (const auto &record = m_model->navigation().selectedHistoryRecord()) {
        page = historyPlayerPage(*record);
    } else {
        switch (const NavigationItem nav = m_model->navigation().selectedNav()) {
        case NavigationItem::tts:
        case NavigationItem::voiceDesign:
            page = m_composer;
            break;
        case NavigationItem::clone:
            page = cloneEditorPage();
            if (!page)
                page = placeholder(nav);
            break;
        case NavigationItem::queue:
            page = !m_model->queue().batchQueueViewModel() ? m_queueLoading : queuePage(true);
            if (!page)
                page = placeholder(nav);
            break;
        case NavigationItem::myVoices:
            page = myVoicesPage(true);
            break;
        case NavigationItem::explore:
            page = explorePage(true);
            break;
        case NavigationItem::projects:
            page = projectsPage(true);
            if (!page)
                page = placeholder(nav);
            break;
        case NavigationItem::settings:
            page = settingsPage(true);
            if (!page)
                page = placeholder(nav);
            break;
        default:
            page = placeholder(nav);
            break;
        }
    }
    const bool composerNewlyShown = page == m_composer && m_pages->currentWidget() != m_composer;
    const bool pageChanged = page != m_pages->currentWidget();
    m_pages->setCurrentWidget(page);
    // Changes made from the sidebar, the history views and Back slide in; restoring a request
    // or handing a text to the queue switches at once.
    if (pageChanged && m_slideNextChange && m_options.animated && isVisible()) {
        const QPoint rest = page->pos();
        page->move(rest + QPoint(kSlideDistance, 0));
        DesignAnimation::animate(page, "pos", rest, QuenlaDesign::Animations::panelSlide());
    }
    // My Voices starts from its defaults each time it is shown; Explore starts afresh, on an
    // emptied catalogue list; leaving Projects discards the open project, so coming back shows the
    // projects home.
    discardUnlessShown(m_myVoices, page, m_pages);
    if (discardUnlessShown(m_explore, page, m_pages))
        m_collaborators.catalogue.reset();
    discardUnlessShown(m_projects, page, m_pages);
    discardUnlessShown(m_queue, page, m_pages);
    discardUnlessShown(m_settings, page, m_pages);
    // A closed recording's player goes with it.
    if (m_historyPlayer && page != m_historyPlayer) {
        m_pages->removeWidget(m_historyPlayer);
        m_historyPlayer->deleteLater();
        m_historyPlayer = nullptr;
        m_historyPlayerKey.clear();
    }
    if (composerNewlyShown && isVisible())
        QTimer::singleShot(0, this, &ContentView::focusComposer);
}

QWidget *ContentView::historyBrowserPage()
{
    if (!m_historyBrowser) {
        m_historyBrowser = m_options.historyBrowser(m_pages, historyCallbacks(true));
        m_pages->addWidget(m_historyBrowser);
    }
    return m_historyBrowser;
}

QWidget *ContentView::queuePage(bool create)
{
    BatchQueueViewModel *queue = m_model->queue().batchQueueViewModel();
    if (m_queue || !create || !queue || !m_options.queueView)
        return m_queue;
    m_queue = m_options.queueView(m_pages, *queue);
    m_pages->addWidget(m_queue);
    return m_queue;
}

QWidget *ContentView::cloneEditorPage()
{
    if (!m_cloneEditor && m_options.cloneEditor) {
        m_cloneEditor = m_options.cloneEditor(m_pages);
        m_pages->addWidget(m_cloneEditor);
    }
    return m_cloneEditor;
}

MyVoicesView *ContentView::myVoicesPage(bool create)
{
    VoiceLibrary &library = m_model->voiceLibrary();
    if (m_myVoices) {
        m_myVoices->setActiveReferenceProfileID(library.activeReferenceProfileID());
        m_myVoices->refresh();
        return m_myVoices;
    }
    if (!create)
        return nullptr;
    MyVoicesView::Inputs inputs;
    QPointer<ContentViewModel> model(m_model);
    inputs.referenceProfiles = [model] {
        return model ? model->voiceLibrary().referenceProfiles()
                     : std::vector<ReferenceVoiceProfile>{};
    };
    inputs.audioURL = [model](const ReferenceVoiceProfile &profile) -> std::optional<QString> {
        return model ? model->voiceLibrary().audioPath(profile) : std::nullopt;
    };
    inputs.settings = library.settings();
    inputs.previewService = &m_collaborators.preview;
    inputs.toasts = m_model->toastManager();
    inputs.activeReferenceProfileID = library.activeReferenceProfileID();
    inputs.onSelectVoice = [model](const ReferenceVoiceProfile &profile) {
        if (model)
            model->voiceSamples().useReferenceProfile(profile);
    };
    inputs.onEditVoice = [model](const ReferenceVoiceProfile &profile) {
        if (model)
            model->voiceLibrary().editVoice(profile);
    };
    inputs.onDeleteVoice = [model](const ReferenceVoiceProfile &profile) {
        if (model)
            model->voiceSamples().deleteProfile(profile);
    };
    inputs.onSelectDesignedVoice = [model](const SavedDesignedVoice &voice) {
        if (model)
            model->voiceSamples().loadDesignedVoice(voice);
    };
    inputs.onRemixDesignedVoice = [model](const SavedDesignedVoice &voice) {
        if (model)
            model->voiceSamples().remixDesignedVoice(voice);
    };
    inputs.confirm = m_options.confirmDelete;
    m_myVoices = new MyVoicesView(std::move(inputs), m_pages);
    m_pages->addWidget(m_myVoices);
    return m_myVoices;
}

VoiceExplorerView *ContentView::explorePage(bool create)
{
    if (m_explore || !create)
        return m_explore;
    VoiceExplorerView::Inputs inputs;
    DefaultsStore &defaults = m_model->voiceLibrary().settings()->userDefaults();
    // Explore starts from an empty list each time, and a picker opened later does not find
    // Explore's filtered pages in the client they share.
    m_collaborators.catalogue.reset();
    inputs.explorerService = &m_collaborators.catalogue;
    inputs.previewService = &m_collaborators.preview;
    inputs.defaults = &defaults;
    inputs.toasts = m_model->toastManager();
    QPointer<ContentView> self(this);
    inputs.onUseVoice = [self](const CommunityVoice &voice, const QString &audioPath) {
        if (!self)
            return;
        self->m_model->voiceLibrary().applyTemporaryCommunityVoice(voice, audioPath);
        self->sliding([&] { self->m_model->setSelectedNav(NavigationItem::tts); });
    };
    m_explore = new VoiceExplorerView(std::move(inputs), m_pages);
    m_pages->addWidget(m_explore);
    return m_explore;
}

QWidget *ContentView::settingsPage(bool create)
{
    if (m_settings || !create || !m_options.settingsPage)
        return m_settings;
    m_settings = m_options.settingsPage(m_pages);
    m_pages->addWidget(m_settings);
    return m_settings;
}

QWidget *ContentView::projectsPage(bool create)
{
    if (m_projects || !create || !m_options.projectsRoot)
        return m_projects;
    m_projects = m_options.projectsRoot(m_pages, m_options.revealer);
    m_pages->addWidget(m_projects);
    return m_projects;
}

void ContentView::refreshToolbar()
{
    const NavigationItem nav = m_model->navigation().selectedNav();
    m_back->setVisible(nav == NavigationItem::settings);
    const bool pickerShown = nav == NavigationItem::tts || nav == NavigationItem::queue;
    m_pickerButton->setVisible(pickerShown);
    m_pickerButton->setTitle(m_model->models().modelPickerTitle());

    const bool open = pickerShown && m_model->models().showModelPicker();
    if (open && !m_popover->isVisible() && isVisible())
        m_popover->showBelow(m_pickerButton);
    else if (open && m_popover->isVisible())
        m_popover->rebuildIfChanged();
    else if (!open && m_popover->isVisible())
        m_popover->hide();
}

void ContentView::refreshPlayerBar()
{
    const bool hasTrack = m_collaborators.player.hasTrack();
    const int inset = hasTrack ? kPlayerInset : 0;
    // The sidebar takes its inset at once; the workspace's moves with the bar.
    m_sidebarLayout->setContentsMargins(0, 0, 0, inset);
    if (hasTrack == m_hasTrack) {
        if (!m_insetMotion)
            m_detailLayout->setContentsMargins(0, 0, 0, inset);
        return;
    }
    m_hasTrack = hasTrack;
    if (hasTrack) {
        m_playerBar->show();
        m_playerBar->raise();
    }
    const bool animate = m_options.animated && isVisible();
    if (m_insetMotion)
        m_insetMotion->stop();
    if (animate) {
        auto *motion = new QVariantAnimation(this);
        motion->setDuration(kPlayerMotionMs);
        motion->setEasingCurve(QEasingCurve::OutCubic);
        motion->setStartValue(m_detailLayout->contentsMargins().bottom());
        motion->setEndValue(inset);
        connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_detailLayout->setContentsMargins(0, 0, 0, value.toInt());
        });
        m_insetMotion = motion;
        motion->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_detailLayout->setContentsMargins(0, 0, 0, inset);
    }
    placePlayerBar(animate);
}

void ContentView::placePlayerBar(bool animate)
{
    const int width = std::max(0, m_detailColumn->width() - 2 * kPlayerSideMargin);
    const int shownY = m_detailColumn->height() - kPlayerBottomMargin - GlobalPlayerBar::kHeight;
    const int hiddenY = m_detailColumn->height();
    const QRect shown(kPlayerSideMargin, shownY, width, GlobalPlayerBar::kHeight);
    const QRect hidden(kPlayerSideMargin, hiddenY, width, GlobalPlayerBar::kHeight);
    const QRect target = m_hasTrack ? shown : hidden;
    if (!animate || !isVisible()) {
        m_playerBar->setGeometry(target);
        m_playerBar->setVisible(m_hasTrack);
        return;
    }
    // The bar moves in from the bottom edge and back out, with the spring of the detail column.
    auto *motion = new QPropertyAnimation(m_playerBar, "geometry", m_playerBar);
    motion->setDuration(kPlayerMotionMs);
    motion->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    motion->setStartValue(m_hasTrack ? hidden : m_playerBar->geometry());
    motion->setEndValue(target);
    const bool showing = m_hasTrack;
    connect(motion, &QPropertyAnimation::finished, m_playerBar, [this, showing] {
        if (!showing && !m_hasTrack)
            m_playerBar->hide();
    });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void ContentView::presentReplaceDraftAlertIfNeeded()
{
    if (m_alertShown || !m_model->draft().pendingImportedText())
        return;
    m_alertShown = true;
    QPointer<ContentView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_model->draft().pendingImportedText()) {
            if (self)
                self->m_alertShown = false;
            return;
        }
        self->m_options.replaceDraftAlert(self, [self](ReplaceDraftAnswer answer) {
            if (!self)
                return;
            self->m_alertShown = false;
            if (answer == ReplaceDraftAnswer::replaceDraft)
                self->m_model->draft().replaceDraft();
            else
                self->m_model->draft().keepCurrentDraft();
        });
    });
}

} // namespace quenla
