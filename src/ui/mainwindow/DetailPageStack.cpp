/*
 * Keeps the detail column on the page that the window's navigation state asks for. The constructor
 * completes its own copy of the options and then builds the composer from it, so the defaults have
 * to be in place before that step. After that, showCurrent drives the changes: pageForState picks
 * a page and builds it if needed, the stack switches to it, and pages that are not kept are let go
 * afterwards. A builder whose factory is missing returns null, and the item's placeholder stands
 * in.
 */
#include "ui/mainwindow/DetailPageStack.h"

#include "domain/SettingsService.h"
#include "ui/composer/ComposerView.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignLayout.h"
#include "ui/explore/VoiceExplorerView.h"
#include "ui/mainwindow/WorkspacePages.h"
#include "ui/voicelibrary/MyVoicesView.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/QueueHandoff.h"
#include "workspace/window/VoiceLibrary.h"
#include "workspace/window/VoiceSamples.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowNavigation.h"

#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <array>

namespace quenla {

namespace {

constexpr std::array kPlaceholderWorkspaces = {NavigationItem::projects, NavigationItem::clone,
                                               NavigationItem::settings};

// A page made anew each time it is shown goes as soon as another page shows. True when it went.
template <class Page> bool discardUnlessShown(Page *&kept, QWidget *shown, QStackedWidget *pages)
{
    // Nothing kept, or the kept page is the one on screen. False also tells the caller to leave
    // the state tied to that page, such as the player's key, as it is.
    if (!kept || kept == shown)
        return false;
    Page *old = kept;
    // Cleared through the reference, so the caller's member is null before the old page goes and
    // the next request builds a new one.
    kept = nullptr;
    // removeWidget leaves the page a child of the stack, so it is hidden and deleted here.
    // deleteLater waits for the event loop, because the call may come from one of the page's own
    // signals, such as the player's close.
    pages->removeWidget(old);
    old->hide();
    old->deleteLater();
    return true;
}

// Fallback browser for options without one. The list is filled at creation and again on each
// recordsChanged; with the page as context object, the connections end when it is destroyed.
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
        // The recording is looked up once, when the page is made. If the id is no longer in the
        // history, the page opens without a record, and close is connected all the same.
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

DetailPageStack::DetailPageStack(ContentViewModel &model, ContentView::Collaborators collaborators,
                                 const ContentView::Options &options, Hooks hooks, QWidget *parent)
    : QStackedWidget(parent)
    , m_model(model)
    , m_collaborators(collaborators)
    , m_options(options)
    , m_hooks(std::move(hooks))
{
    if (!m_options.historyBrowser)
        m_options.historyBrowser = plainHistoryBrowser(&m_model);
    if (!m_options.historyPlayer)
        m_options.historyPlayer = plainHistoryPlayer(&m_model);
    if (!m_options.composerEnvironment.profileAudioPath) {
        // The callback is stored in the options and may be called when the model is gone; the
        // QPointer is null then and the answer is nullopt.
        QPointer<ContentViewModel> owner(&m_model);
        m_options.composerEnvironment.profileAudioPath =
            [owner](const ReferenceVoiceProfile &profile) -> std::optional<QString> {
            return owner ? owner->voices().profileAudioPath(profile) : std::nullopt;
        };
    }
    if (!m_options.composerEnvironment.selectedCommunityVoice) {
        QPointer<ContentViewModel> owner(&m_model);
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
        m_options.composerEnvironment.defaults = &m_model.voiceLibrary().settings()->userDefaults();
    // The clone card auditions its sample on the application's preview player, 12 seconds.
    VoicePreviewService &preview = m_collaborators.preview;
    // One test covers the three functions, since play, stop and the playing identifier have to
    // speak of the same player. They hold a reference to it, so it has to outlive them.
    if (!m_options.composerEnvironment.playPreview) {
        m_options.composerEnvironment.playPreview = [&preview](const QString &path,
                                                               const QString &identifier) {
            preview.play(path, identifier, 12);
        };
        m_options.composerEnvironment.stopPreview = [&preview] { preview.stop(); };
        m_options.composerEnvironment.playingPreviewIdentifier =
            [&preview]() -> std::optional<QString> {
            // A sample still loading counts as playing, so its identifier is reported before any
            // sound. When idle the answer is nullopt, whatever identifier the service returns.
            if (!preview.isPlaying() && !preview.isLoading())
                return std::nullopt;
            return preview.currentlyPlayingVoiceId();
        };
    }

    // The composer's voice picker previews, reports and browses with the window's own.
    m_options.composerEnvironment.preview = &preview;
    m_options.composerEnvironment.catalogue = &m_collaborators.catalogue;
    m_options.composerEnvironment.toasts = m_model.toastManager();
    m_composer = new ComposerView(&m_model, m_options.composerEnvironment, this);
    QuenlaDesign::addPageLazily(this, m_composer);
    connect(&preview, &VoicePreviewService::stateChanged, m_composer, &ComposerView::refresh);
    for (NavigationItem item : kPlaceholderWorkspaces) {
        if (item != NavigationItem::settings || !m_options.settingsPage)
            addPlaceholder(item);
    }
    // The clone editor and the history browser are built when first shown: the first frame
    // waits for neither.
    addPlaceholder(NavigationItem::queue);

    // Until the queue exists (it is made at the window's first appearance), the workspace shows
    // an indeterminate progress indicator.
    m_queueLoading = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_queueLoading);
    auto *spinner = new QProgressBar(m_queueLoading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(m_queueLoading);
}

// The body runs while members such as m_options still exist; the remaining child pages are deleted
// later, by the base class. Pages dropped earlier have a null member, so they are not deleted
// twice.
DetailPageStack::~DetailPageStack()
{
    // The Projects workspace goes while the revealer it was given is still here, the Queue
    // workspace while the window's queue is.
    delete m_projects;
    delete m_queue;
    delete m_settings;
}

void DetailPageStack::addPlaceholder(NavigationItem item)
{
    auto *page = new PlaceholderPage(displayTitle(item), this);
    m_placeholders[item] = page;
    addWidget(page);
}

PlaceholderPage *DetailPageStack::placeholder(NavigationItem item) const
{
    auto found = m_placeholders.find(item);
    return found == m_placeholders.end() ? nullptr : found->second;
}

// History wins over the selected item: with the browser shown and a recording selected, the
// browser is returned. The call can also build a page and add it to the stack.
QWidget *DetailPageStack::pageForState()
{
    WindowNavigation &navigation = m_model.navigation();
    if (navigation.showHistoryBrowser())
        return historyBrowserPage();
    if (const auto &record = navigation.selectedHistoryRecord())
        return historyPlayerPage(*record);
    QWidget *page = nullptr;
    switch (const NavigationItem nav = navigation.selectedNav()) {
    // Both items share one composer, so going from one to the other is no page change and
    // showCurrent does not slide.
    case NavigationItem::tts:
    case NavigationItem::voiceDesign:
        return m_composer;
    case NavigationItem::clone:
        page = cloneEditorPage();
        break;
    case NavigationItem::queue:
        // Without a batch queue the loading page shows; once there is one, queuePage builds the
        // view, or returns null when no queueView was given, which leads to the placeholder.
        page = !m_model.queue().batchQueue() ? m_queueLoading : queuePage();
        break;
    case NavigationItem::myVoices:
        return myVoicesPage();
    case NavigationItem::explore:
        return explorePage();
    case NavigationItem::projects:
        page = projectsPage();
        break;
    case NavigationItem::settings:
        page = settingsPage();
        break;
    default:
        return placeholder(nav);
    }
    return page ? page : placeholder(navigation.selectedNav());
}

bool DetailPageStack::showCurrent(bool slide)
{
    QWidget *page = pageForState();
    // Both comparisons need the page that was on screen before setCurrentWidget replaces it.
    const bool composerNewlyShown = page == m_composer && currentWidget() != m_composer;
    const bool pageChanged = page != currentWidget();
    // The switch comes before the discards below: removing the page on screen would make the stack
    // pick another by itself.
    setCurrentWidget(page);
    if (pageChanged && slide) {
        // The position after the switch is the resting place. The page is moved kSlideDistance
        // along x and animated back, so it ends where it was.
        const QPoint rest = page->pos();
        page->move(rest + QPoint(ContentView::kSlideDistance, 0));
        DesignAnimation::animate(page, "pos", rest, QuenlaDesign::Animations::panelSlide());
    }
    // My Voices starts from its defaults each time it is shown; Explore starts afresh, on an
    // emptied catalogue list; leaving Projects discards the open project, so coming back shows
    // the projects home.
    discardUnlessShown(m_myVoices, page, this);
    // Reset just when an Explore page really went. Emptying the shared client on every call would
    // also clear a list that the composer's voice picker is using.
    if (discardUnlessShown(m_explore, page, this))
        m_collaborators.catalogue.reset();
    discardUnlessShown(m_projects, page, this);
    discardUnlessShown(m_queue, page, this);
    discardUnlessShown(m_settings, page, this);
    // A closed recording's player goes with it.
    if (discardUnlessShown(m_historyPlayer, page, this))
        m_historyPlayerKey.clear();
    return composerNewlyShown;
}

QWidget *DetailPageStack::historyBrowserPage()
{
    if (!m_historyBrowser) {
        m_historyBrowser = m_options.historyBrowser(this, m_hooks.historyCallbacks(true));
        addWidget(m_historyBrowser);
    }
    return m_historyBrowser;
}

QWidget *DetailPageStack::historyPlayerPage(const GenerationRecord &record)
{
    const QString title = m_model.navigation().historyPlayerBackButtonTitle();
    // Recording and back title together identify the page: the same recording opened with another
    // back title gets a new one, while a repeated showCurrent with both unchanged returns the page
    // on hand.
    const QString key = record.id.toString() + title;
    if (m_historyPlayer && key == m_historyPlayerKey)
        return m_historyPlayer;
    // A new recording (or a new way back) gets a new player page, as the player view loads its
    // recording when it is made.
    if (m_historyPlayer) {
        // The old player may be the page on screen. Removing it makes the stack choose another one
        // for the moment, and showCurrent then sees the new player as a changed page.
        removeWidget(m_historyPlayer);
        m_historyPlayer->hide();
        m_historyPlayer->deleteLater();
    }
    m_historyPlayer =
        m_options.historyPlayer(this, record.id, title, m_hooks.historyCallbacks(false));
    m_historyPlayerKey = key;
    addWidget(m_historyPlayer);
    return m_historyPlayer;
}

// Null when there is no queue yet or no factory. The view is given the queue by reference, so it
// has to go before the queue does.
QWidget *DetailPageStack::queuePage()
{
    BatchQueueParts *queue = m_model.queue().batchQueue();
    if (m_queue || !queue || !m_options.queueView)
        return m_queue;
    m_queue = m_options.queueView(this, *queue);
    addWidget(m_queue);
    return m_queue;
}

QWidget *DetailPageStack::cloneEditorPage()
{
    if (!m_cloneEditor && m_options.cloneEditor) {
        m_cloneEditor = m_options.cloneEditor(this);
        addWidget(m_cloneEditor);
    }
    return m_cloneEditor;
}

MyVoicesView *DetailPageStack::myVoicesPage()
{
    VoiceLibrary &library = m_model.voiceLibrary();
    // Leaving the workspace discards the page, so this branch serves repeated calls while it is on
    // screen.
    if (m_myVoices) {
        // The active profile was handed over as a value at creation and would go stale; the
        // profile list is a function the page can ask again.
        m_myVoices->setActiveReferenceProfileID(library.activeReferenceProfileID());
        m_myVoices->refresh();
        return m_myVoices;
    }
    MyVoicesView::Inputs inputs;
    QPointer<ContentViewModel> model(&m_model);
    inputs.referenceProfiles = [model] {
        return model ? model->voiceLibrary().referenceProfiles()
                     : std::vector<ReferenceVoiceProfile>{};
    };
    inputs.audioURL = [model](const ReferenceVoiceProfile &profile) -> std::optional<QString> {
        return model ? model->voiceLibrary().audioPath(profile) : std::nullopt;
    };
    inputs.settings = library.settings();
    inputs.previewService = &m_collaborators.preview;
    inputs.toasts = m_model.toastManager();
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
    m_myVoices = new MyVoicesView(std::move(inputs), this);
    addWidget(m_myVoices);
    return m_myVoices;
}

VoiceExplorerView *DetailPageStack::explorePage()
{
    // Returning here keeps the reset below from emptying the list under a page in use.
    if (m_explore)
        return m_explore;
    VoiceExplorerView::Inputs inputs;
    // Explore starts from an empty list each time, and a picker opened later does not find
    // Explore's filtered pages in the client they share.
    m_collaborators.catalogue.reset();
    inputs.explorerService = &m_collaborators.catalogue;
    inputs.previewService = &m_collaborators.preview;
    inputs.defaults = &m_model.voiceLibrary().settings()->userDefaults();
    inputs.toasts = m_model.toastManager();
    // Called from the page's own download, which ends with the page.
    inputs.onUseVoice = m_hooks.useVoice;
    m_explore = new VoiceExplorerView(std::move(inputs), this);
    addWidget(m_explore);
    return m_explore;
}

// Null without a factory; the constructor adds the settings placeholder under that same condition,
// so pageForState has something to show.
QWidget *DetailPageStack::settingsPage()
{
    if (m_settings || !m_options.settingsPage)
        return m_settings;
    m_settings = m_options.settingsPage(this);
    addWidget(m_settings);
    return m_settings;
}

QWidget *DetailPageStack::projectsPage()
{
    if (m_projects || !m_options.projectsRoot)
        return m_projects;
    m_projects = m_options.projectsRoot(this, m_options.revealer);
    addWidget(m_projects);
    return m_projects;
}

} // namespace quenla
