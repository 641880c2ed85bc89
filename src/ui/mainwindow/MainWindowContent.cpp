#include "ui/mainwindow/MainWindowContent.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/HistoryService.h"
#include "domain/SettingsService.h"
#include "domain/SpeechHardware.h"
#include "engine/SpeechEngineManager.h"
#include "timeline/TimelinePlayer.h"
#include "ui/documents/DocumentImportPresenter.h"
#include "ui/documents/DocumentImportSheet.h"
#include "ui/history/HistoryBrowserView.h"
#include "ui/history/HistoryPlayerView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/OnboardingOverlay.h"
#include "ui/player/FileDialogExportSavePanel.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/queue/BatchQueueView.h"
#include "ui/shell/ShellWindow.h"
#include "ui/voiceclone/VoiceCloneView.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/voiceclone/VoiceCloneController.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/adapters/EngineManagerWindowEngine.h"
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"
#include "workspace/window/adapters/ReportingWindowAnalytics.h"

#include <QAction>
#include <QApplication>
#include <QPointer>

#include <memory>

namespace quenla {

namespace {

// Holds what the window's content owns beside its QObject children.
class ContentOwnership : public QObject {
public:
    using QObject::QObject;
    std::unique_ptr<ReportingWindowAnalytics> analytics =
        std::make_unique<ReportingWindowAnalytics>();
    DefaultPlaybackEngineFactory clonePreviews;
    // The clone editor's draft and workflows, kept while the window lives.
    std::unique_ptr<VoiceCloneController> clone;
    // The layout that every project editor the window opens shares.
    std::unique_ptr<ProjectEditorLayout> projectEditorLayout;
};

// The export panel of what every window shares (the player, a project's export sheet): a file
// dialog over whichever window is active when the export is asked for, which is the one whose
// control was clicked. `defaults` keeps the folder of the last export.
std::shared_ptr<ExportSavePanel> activeWindowSavePanel(DefaultsStore *defaults)
{
    return std::make_shared<FileDialogExportSavePanel>([] { return QApplication::activeWindow(); },
                                                       defaults);
}

// The Queue workspace on the window's state and actions, refreshed with every change of the
// window.
QWidget *makeQueueView(ContentViewModel &model, BatchQueueParts &queue,
                       const MainWindowServices &services, QWidget *parent)
{
    ContentViewModel *window = &model;
    QueueViewActions actions;
    actions.onAddCurrentText = [window] { window->addCurrentTextToQueue(); };
    actions.onAddText = [window](const QString &text) {
        return window->queue().addTextToQueue(text);
    };
    actions.onExportAll = [window] { window->queue().exportQueueAudio(); };
    actions.onUpdatePreferences =
        [window](const std::function<void(SpeechModelPreferences &)> &change) {
            window->updateCurrentPreferences(change);
        };
    actions.onSelectPresetVoice = [window](const SpeechVoiceOption &voice) {
        window->selectPresetVoice(voice);
    };
    actions.onSelectProfile = [window](const ReferenceVoiceProfile &profile) {
        window->voices().selectProfileForQueue(profile);
    };
    actions.onSelectCommunityVoice = [window](const CommunityVoice &voice) {
        window->voiceLibrary().selectCommunityVoice(voice);
    };
    actions.onCommunityVoiceSearchChanged = [window](const QString &text) {
        window->setCommunityVoiceSearch(text);
    };
    actions.onCommunityVoiceSortChanged = [window](const QString &sort) {
        window->setCommunityVoiceSort(sort);
    };
    actions.onCommunityVoiceLangChanged = [window](const QString &language) {
        window->setCommunityVoiceLang(language);
    };
    VoiceExplorerService &catalogue = services.catalogue;
    auto *view = new BatchQueueView(
        {.queue = queue,
         .toasts = services.toasts,
         .player = services.player,
         .preview = services.preview,
         .catalogue = catalogue,
         .defaults = &services.settings.userDefaults(),
         .systemMemoryGB = std::nullopt,
         .downloadCommunityVoice =
             [&catalogue](CommunityVoice voice, CancellationToken token) {
                 return catalogue.downloadAudio(std::move(voice), std::move(token));
             }},
        std::move(actions), parent);
    auto refresh = [view, window] {
        view->setInputs({window->composerState(), window->voices().selectedCommunityVoice()});
    };
    refresh();
    QObject::connect(window, &ContentViewModel::stateChanged, view, refresh);
    return view;
}

} // namespace

QWidget *makeMainWindowContent(ShellWindow &window, const MainWindowServices &services)
{
    // A long history is read after the window's first frame, off the GUI thread.
    auto *history = new HistoryService(HistoryService::DeferredLoad{});
    auto *ownership = new ContentOwnership();
    auto *engine = new EngineManagerWindowEngine(services.engine);
    auto *windowHistory = new HistoryServiceWindowHistory(*history);

    ContentViewModel::Services modelServices;
    modelServices.engine = engine;
    modelServices.settings = &services.settings;
    modelServices.player = &services.player;
    modelServices.toasts = &services.toasts;
    modelServices.languageDetection = &services.languageDetection;
    modelServices.firstClip = services.firstClip;
    modelServices.analytics = ownership->analytics.get();
    modelServices.history = windowHistory;
    modelServices.engineManager = &services.engine;
    modelServices.historyStore = history;
    auto *model = new ContentViewModel(modelServices);

    ContentView::Options options;
    QPointer<HistoryServiceWindowHistory> records(windowHistory);
    options.composerEnvironment.historyEntries = [records] {
        std::vector<ComposerHistoryEntry> entries;
        if (records) {
            for (const GenerationRecord &entry : records->records())
                entries.push_back({entry.modelID, entry.request});
        }
        return entries;
    };
    // The voice-design card's Save opens the save-as-voice sheet for the recording that the card
    // matched, found at the same place of the list the card was given.
    options.composerEnvironment.requestSaveDesignedVoice = [records, model](qsizetype index) {
        if (!records)
            return;
        const auto &entries = records->records();
        if (index >= 0 && size_t(index) < entries.size())
            model->navigation().setSaveAsCloneRecord(entries[size_t(index)]);
    };
    options.composerEnvironment.defaults = &services.settings.userDefaults();
    // The designed-voice pill names a voice saved under the same description.
    SettingsService *settings = &services.settings;
    options.composerEnvironment.savedDesignedVoices = [settings] {
        return settings->settings().savedDesignedVoices;
    };
    AudioPlayerManager *player = &services.player;
    options.historyBrowser = [history, player](QWidget *parent,
                                               ContentView::HistoryViewCallbacks callbacks) {
        auto *browser = new HistoryBrowserView(history, player, parent);
        QObject::connect(
            browser, &HistoryBrowserView::recordSelected, browser,
            [callbacks](const GenerationRecord &record) { callbacks.select(record.id); });
        QObject::connect(
            browser, &HistoryBrowserView::regenerateRequested, browser,
            [callbacks](const GenerationRecord &record) { callbacks.regenerate(record.id); });
        QObject::connect(browser, &HistoryBrowserView::closeRequested, browser,
                         [callbacks] { callbacks.close(); });
        return browser;
    };
    ToastManager *toasts = &services.toasts;
    DefaultsStore *defaults = &services.settings.userDefaults();
    options.historyPlayer = [history, windowHistory, player, toasts,
                             defaults](QWidget *parent, const QUuid &id, const QString &backTitle,
                                       ContentView::HistoryViewCallbacks callbacks) -> QWidget * {
        const std::optional<GenerationRecord> record = windowHistory->record(id);
        // A recording deleted meanwhile: the window closes its player with the next change.
        if (!record)
            return new QWidget(parent);
        auto *page = new HistoryPlayerView(*record, *player, *history, *toasts, backTitle, parent);
        // Its export starts where the last one went, like the player bar's.
        page->controller().setSavePanel(activeWindowSavePanel(defaults));
        QObject::connect(page, &HistoryPlayerView::closeRequested, page,
                         [callbacks] { callbacks.close(); });
        QObject::connect(
            page, &HistoryPlayerView::regenerateRequested, page,
            [callbacks](const GenerationRecord &chosen) { callbacks.regenerate(chosen.id); });
        return page;
    };
    SpeechEngineManager *manager = &services.engine;
    ownership->clone = std::make_unique<VoiceCloneController>(VoiceCloneController::Collaborators{
        .store = manager->profileStore(),
        .toasts = services.toasts,
        .analytics = *ownership->analytics,
        .players = ownership->clonePreviews,
        .publishProfiles =
            [manager](const std::vector<ReferenceVoiceProfile> &profiles) {
                manager->setReferenceProfiles(profiles);
            },
        .physicalMemoryBytes = SpeechHardware::physicalMemoryBytes()});
    VoiceCloneController *clone = ownership->clone.get();
    options.cloneEditor = [clone](QWidget *parent) -> QWidget * {
        return new VoiceCloneView(*clone, VoiceCloneView::standardDialogs(), parent);
    };
    if (ProjectsService *projects = services.projects) {
        QPointer<ContentViewModel> windowModel(model);
        VoicePreviewService *preview = &services.preview;
        VoiceExplorerService *catalogue = &services.catalogue;
        const ReduceMotion *motion = &services.motion;
        ownership->projectEditorLayout = std::make_unique<ProjectEditorLayout>(*defaults);
        ProjectEditorLayout *layout = ownership->projectEditorLayout.get();
        QPointer<ShellWindow> shell(&window);
        options.projectsRoot =
            [projects, manager, toasts, defaults, layout, preview, catalogue, motion, windowModel,
             shell](QWidget *parent, const std::shared_ptr<FileRevealer> &revealer) -> QWidget * {
            // The export sheet's panel opens over the sheet, which is the active window then.
            std::shared_ptr<ExportSavePanel> panel = activeWindowSavePanel(defaults);
            auto editor = [=](const Project &project, std::function<void()> onClose) -> QWidget * {
                // The window asks the open editor before it leaves the workspace, closes or
                // quits (a termination signal included).
                auto guard = [windowModel](std::function<bool()> check) {
                    if (windowModel)
                        windowModel->navigation().setProjectSaveBeforeLeaving(std::move(check));
                };
                auto editor = std::make_unique<ProjectEditor>(
                    project, ProjectEditor::Collaborators{.projects = *projects,
                                                          .engine = *manager,
                                                          .toasts = *toasts,
                                                          .defaults = *defaults,
                                                          .layout = *layout,
                                                          .preview = *preview,
                                                          .catalogue = *catalogue,
                                                          .setSaveBeforeLeaving = std::move(guard),
                                                          .exportSavePanel = panel,
                                                          .revealer = revealer});
                auto *view = new ProjectEditorView(std::move(editor), *motion, std::move(onClose));
                // Speech > Stop silences the window, the open project's timeline too, and
                // Speech > Generate (Ctrl+Return, from anywhere in the editor) is its Generate
                // Script.
                if (shell) {
                    QObject::connect(shell->stopAction(), &QAction::triggered, view, [view] {
                        if (TimelinePlayer *player = view->editor().timelinePlayer())
                            player->stop();
                    });
                    QObject::connect(
                        view, &ProjectEditorView::generateCommandChanged, shell,
                        [shell, view] { shell->setEditorGenerate(view, view->generateCommand()); });
                }
                return view;
            };
            return new ProjectsRootView(*projects, *revealer, std::move(editor), parent);
        };
    }
    options.settingsPage = services.settingsPage;
    options.queueView = [model, services](QWidget *parent, BatchQueueParts &queue) -> QWidget * {
        return makeQueueView(*model, queue, services, parent);
    };
    // The composer's and the picker's community voices are fetched through the shared client.
    VoiceExplorerService &catalogue = services.catalogue;
    model->voiceLibrary().setCommunityVoiceDownload(
        [&catalogue](CommunityVoice voice) { return catalogue.downloadAudio(std::move(voice)); });
    auto *view = new ContentView(
        model, {.player = services.player, .catalogue = catalogue, .preview = services.preview},
        options);
    QPointer<ContentView> panelParent(view);
    model->voiceSamples().setOpenAudioPanel(
        [panelParent](std::function<void(std::optional<QString>)> answer) {
            VoiceCloneView::openAudioFilePanel(panelParent, std::move(answer));
        });
    // The open panel and the document preview sheet, modal to this window.
    auto *documents = new DocumentImportPresenter(*model, *engine, services.toasts, view,
                                                  &services.settings.userDefaults());
    // Children are deleted in the order they were adopted: the document side and then the
    // model go first, so that nothing cancelled on the way out reaches a store already gone.
    for (QObject *owned : std::initializer_list<QObject *>{documents, model, engine, windowHistory,
                                                           history, ownership})
        owned->setParent(view);
    QObject::connect(view, &ContentView::firstFrameShown, history, &HistoryService::load);
    view->attach(window);
    QObject::connect(&window, &ShellWindow::contentDisappeared, documents,
                     [documents] { documents->controller().disappear(); });
    services.player.setSavePanel(activeWindowSavePanel(&services.settings.userDefaults()));
    if (services.onboarding && window.centralWidget()) {
        // Over the whole window, toasts included; it goes with this content.
        auto *tour = OnboardingOverlay::attach(window.centralWidget(), *services.onboarding,
                                               services.motion);
        QObject::connect(view, &QObject::destroyed, tour, &QObject::deleteLater);
    }
    return view;
}

} // namespace quenla
