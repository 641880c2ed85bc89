#pragma once

#include "workspace/window/WindowHistory.h"
#include "domain/AudioExportFormat.h"
#include "domain/ChatterboxVariant.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/CancellationToken.h"
#include "workspace/Toast.h"
#include "workspace/window/ComposerChoices.h"
#include "workspace/window/ComposerHost.h"
#include "workspace/window/DeferredChanges.h"
#include "workspace/window/NavigationItem.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quenla {

class WindowAnalytics;
class AudioPlayerManager;
class BatchQueueViewModel;
class LanguageDetectionService;
class SettingsService;
class ToastManager;
class WindowSpeechEngine;

// The main window's content as a widget-free model: its state fields, the choices derived from
// them, navigation and its guards, the change handlers, and the composer generation controller
// from Generate to the history and the player. Views read it and call its operations; tests drive
// it directly. Lives on the GUI thread.
class ContentViewModel : public ComposerHost {
    Q_OBJECT

public:
    enum class ColumnVisibility { doubleColumn, detailOnly };

    struct Services {
        WindowSpeechEngine *engine = nullptr;
        SettingsService *settings = nullptr;
        AudioPlayerManager *player = nullptr;
        ToastManager *toasts = nullptr;
        // Usage events and error reports; may be absent.
        WindowAnalytics *analytics = nullptr;
        LanguageDetectionService *languageDetection = nullptr;
        // The window's own generation history.
        WindowHistory *history = nullptr;
        // The queue's snapshot folder; the default queue folder when empty.
        QString queueDirectory;
        // Physical memory in whole GiB; the host's when absent.
        std::optional<int> systemMemoryGB;
    };

    explicit ContentViewModel(Services services, QObject *parent = nullptr);
    ~ContentViewModel() override;

    // --- State --------------------------------------------------------------------------------
    bool hasInitialized() const { return m_hasInitialized; }
    const QString &text() const { return m_text.get(); }
    const QString &voiceDesignPreviewText() const { return m_voiceDesignPreviewText.get(); }
    const QString &selectedModelID() const { return m_selectedModelID.get(); }
    NavigationItem selectedNav() const { return m_selectedNav.get(); }
    ColumnVisibility columnVisibility() const { return m_columnVisibility; }
    bool showHistoryBrowser() const { return m_showHistoryBrowser.get(); }
    const std::optional<HistoryEntry> &selectedHistoryRecord() const
    {
        return m_selectedHistoryRecord;
    }
    bool returnToHistoryBrowserOnClose() const { return m_returnToHistoryBrowserOnClose; }
    bool isGenerating() const { return m_isGenerating; }
    bool isCancellingGeneration() const { return m_isCancellingGeneration; }
    std::optional<SpeechLanguage> detectedLanguage() const { return m_detectedLanguage; }
    bool isImportingDocument() const { return m_isImportingDocument; }
    bool isGeneratingDocument() const { return m_isGeneratingDocument; }
    bool hasGenerationTask() const { return m_generationTask.has_value(); }
    bool hasFinishGenerationTask() const { return m_finishGenerationTask.has_value(); }
    bool hasLanguageDetectionTask() const { return m_languageDetectionTimer.isActive(); }
    const QUuid &documentImportSessionID() const { return m_documentImportSessionID; }
    const std::optional<ReferenceVoiceProfile> &temporaryReferenceProfile() const
    {
        return m_temporaryReferenceProfile;
    }
    bool isDownloadingCommunityVoice() const { return m_isDownloadingCommunityVoice; }
    bool showModelPicker() const { return m_showModelPicker; }
    const std::optional<HistoryEntry> &saveAsCloneRecord() const { return m_saveAsCloneRecord; }
    const std::optional<QString> &pendingImportedText() const { return m_pendingImportedText; }
    BatchQueueViewModel *batchQueueViewModel() const { return m_batchQueue.get(); }
    WindowHistory &historyService() const { return *m_services.history; }
    WindowSpeechEngine &engine() const { return *m_services.engine; }
    SettingsService &settingsService() const { return *m_services.settings; }
    AudioPlayerManager &audioPlayer() const { return *m_services.player; }

    // --- Derived values -----------------------------------------------------------------------
    ComposerChoices choices() const;
    ContentViewWorkspaceMode workspaceMode() const { return choices().workspaceMode(); }
    SpeechModelPreferences currentPreferences() const { return choices().currentPreferences(); }
    // The composer text of the current workspace.
    const QString &composerText() const;
    bool isComposerVisible() const;
    bool hasActiveComposerWork() const;
    std::optional<QString> validationMessage(const QString &text) const;
    std::optional<SpeechGenerationRequest> buildRequest(const QString &text,
                                                        bool applyFadeOutForSinglePass);
    bool hasAdvancedControls() const;
    std::vector<HistoryEntry> sidebarHistoryRecords() const;
    int queueBadgeCount() const;
    QString historyPlayerBackButtonTitle() const;

    // Toolbar model picker.
    std::vector<SpeechModelDescriptor> nonChatterboxModelsForCurrentWorkspace() const;
    std::vector<SpeechModelDescriptor> chatterboxModelsForCurrentWorkspace() const;
    ChatterboxVariant selectedChatterboxVariant() const;
    QString modelPickerTitle() const;
    void setShowModelPicker(bool show);
    void toggleModelPicker() { setShowModelPicker(!m_showModelPicker); }
    void chooseModelFromPicker(const QString &modelID);
    void chooseChatterboxFamily();
    void chooseChatterboxVariant(ChatterboxVariant variant);

    // Menu actions of the focused window: absent while they cannot run.
    struct WorkspaceActions {
        std::function<void()> generate;
        std::function<void()> openDocument;
    };
    WorkspaceActions workspaceActions();

    // --- Start-up and teardown ------------------------------------------------------------------
    // First appearance: runs initialize() once for the life of the content.
    void appear();
    // The content leaves the screen: the kept tasks are cancelled; nothing else changes.
    void disappear();

    // --- Navigation -----------------------------------------------------------------------------
    bool canLeaveCurrentWorkspace();
    // The sidebar's callbacks.
    void sidebarSelectNav(NavigationItem item);
    void sidebarSelectHistoryRecord(const HistoryEntry &record);
    void sidebarViewAllHistory();
    void sidebarRestoreRequest(const HistoryEntry &record);
    void sidebarDeleteRecord(const HistoryEntry &record);
    void sidebarSaveAsVoiceClone(const HistoryEntry &record);
    // The history browser's and history player's callbacks.
    void historyBrowserSelect(const HistoryEntry &record);
    void historyBrowserRegenerate(const HistoryEntry &record);
    void closeHistoryBrowser();
    void closeHistoryPlayer();
    void historyPlayerRegenerate(const HistoryEntry &record);
    // The settings pane's Back button.
    void settingsBack();
    void setSaveAsCloneRecord(std::optional<HistoryEntry> record);
    // A window-modal sheet (document preview, voice-sample editor) is open: menu actions pause.
    void setSheetOpen(bool open);
    // The open project editor's leave check; empty while no editor is open.
    void setProjectSaveBeforeLeaving(std::function<bool()> hook);
    // The close guard: whether the window may close or the application may quit.
    bool prepareToClose();
    void setImportProfileHandler(std::function<void()> handler);

    // Replace-draft alert.
    void setPendingImportedText(std::optional<QString> text);
    void keepCurrentDraft();
    void replaceDraft();

    // --- History and queue hand-offs ------------------------------------------------------------
    void quickPlayRecord(const HistoryEntry &record);
    void restoreRequest(const HistoryEntry &record);
    bool addTextToQueue(const QString &text);
    void exportCurrentTrack();

    // --- Generation -----------------------------------------------------------------------------
    void finishGeneration(const SpeechGenerationResult &result,
                          const SpeechGenerationRequest &request, const QString &filenameSeed,
                          double generationTime);
    static QString makeFilename(const QString &seed, AudioExportFormat format);

    // Document work reported by the document import controller, so that the composer's busy test,
    // the leave guard and Cancel cover it.
    void setDocumentImportState(bool importing, const QString &name);
    void setDocumentGenerationState(bool generating, const QString &name, qint64 current,
                                    qint64 total);
    // The document side's generation starts (false) or its cancellation is under way.
    void setCancellingGeneration(bool cancelling);
    // Called by cancelActiveGeneration() for the document side's own tasks.
    void setDocumentCancelHandler(std::function<void()> handler);
    void setOpenPanelHandler(std::function<void()> handler);

    // --- Model preferences and model change -----------------------------------------------------
    void setPreferredLanguage(std::optional<SpeechLanguage> language);

    // Constants.
    static constexpr int kLanguageDetectionDelayMs = 450;
    static constexpr int kLanguageDetectionMinimumLength = 15;
    static constexpr double kLanguageDetectionMinimumConfidence = 0.45;

    // For tests: the wait before a detection (450 ms in the product).
    void setLanguageDetectionDelayForTesting(int milliseconds);
    // For tests: the generation and finishing coroutines that ran to their end.
    int finishedGenerationRunsForTesting() const { return m_finishedGenerationRuns; }

    // --- ComposerHost ---------------------------------------------------------------------------
    ComposerState composerState() const override;
    void setComposerText(const QString &text) override;
    void setSelectedModelID(const QString &modelID) override;
    void setSelectedNav(NavigationItem item) override;
    void setDetectedLanguage(std::optional<SpeechLanguage> language) override;
    void setShowVoiceBrowser(bool show) override;
    void setCommunityVoiceSearch(const QString &text) override;
    void setCommunityVoiceSort(const QString &sort) override;
    void setCommunityVoiceLang(const QString &language) override;
    void setStyleInstruction(const QString &style) override;
    void setVoiceSettings(const VoiceSettings &settings) override;
    void triggerGeneration() override;
    void showOpenPanel() override;
    void cancelActiveGeneration() override;
    void applyDetectedLanguage(SpeechLanguage language) override;
    void toggleInstallation(const SpeechModelDescriptor &model) override;
    void startImportProfileFlow() override;
    void
    updateCurrentPreferences(const std::function<void(SpeechModelPreferences &)> &change) override;
    void deleteProfile(const ReferenceVoiceProfile &profile) override;
    void selectPresetVoice(const SpeechVoiceOption &voice) override;
    void selectProfile(const ReferenceVoiceProfile &profile) override;
    void languageChanged(std::optional<SpeechLanguage> language) override;
    void addCurrentTextToQueue() override;

    void setText(const QString &text);
    void setVoiceDesignPreviewText(const QString &text);
    void setTemporaryReferenceProfile(std::optional<ReferenceVoiceProfile> profile);
    void setDownloadingCommunityVoice(bool downloading);

signals:
    // Emitted once at the end of every operation that changed anything.
    void stateChanged();

private:
    using Batch = DeferredChanges::Batch;

    void initialize();
    void applyFirstClipHandoff();
    void handleNavigationChange(NavigationItem from, NavigationItem to);
    void handleModelChange(const QString &from, const QString &to);
    void detectLanguage(const QString &text);
    void runLanguageDetection();
    std::optional<QString> switchKokoroLanguage(SpeechLanguage language);
    void storeCurrentPreferences(const SpeechModelPreferences &preferences);
    void setSelectedHistoryRecord(std::optional<HistoryEntry> record);
    void setShowHistoryBrowser(bool show);
    void setColumnVisibility(ColumnVisibility visibility);
    void setFlag(bool &field, bool value);
    void clearSelectedCommunityVoice();
    void restoreTemporaryReferenceProfile(const SpeechGenerationRequest &request,
                                          const QString &fallbackVoiceName);
    void connectHistoryAndPlayer();

    QCoro::Task<void> generateCurrentText(SpeechGenerationRequest request, CancellationToken token);
    QCoro::Task<void> storeAndLoad(SpeechGenerationRequest request, SpeechGenerationResult result,
                                   double generationTime, bool autoplay, QString filename,
                                   CancellationToken token);
    QCoro::Task<void> runInstallToggle(SpeechModelDescriptor model);
    QCoro::Task<void> runTrackExport();
    void reportGenerationFailure(const std::exception &error,
                                 const SpeechGenerationRequest &request);
    void toast(ToastType type, const QString &message, double seconds);
    void track(const QString &event, const std::map<QString, QString> &parameters = {});
    int systemMemoryGB() const;

    Services m_services;
    std::unique_ptr<BatchQueueViewModel> m_batchQueue;
    DeferredChanges m_changes;

    // Fields whose changes run handlers, in the order the handlers run.
    Observed<QString> m_text;
    Observed<QString> m_voiceDesignPreviewText;
    Observed<QString> m_selectedModelID;
    Observed<NavigationItem> m_selectedNav;
    Observed<bool> m_showHistoryBrowser;

    bool m_hasInitialized = false;
    std::optional<QString> m_pendingImportedText;
    ColumnVisibility m_columnVisibility = ColumnVisibility::doubleColumn;
    std::optional<HistoryEntry> m_selectedHistoryRecord;
    bool m_returnToHistoryBrowserOnClose = false;
    bool m_isGenerating = false;
    bool m_isCancellingGeneration = false;
    std::optional<SpeechLanguage> m_detectedLanguage;
    QTimer m_languageDetectionTimer;
    QString m_pendingDetectionText;
    bool m_isImportingDocument = false;
    QString m_documentImportName;
    bool m_isGeneratingDocument = false;
    QString m_documentGenerationName;
    qint64 m_documentCurrentChunk = 0;
    qint64 m_documentTotalChunks = 0;
    QUuid m_documentImportSessionID;
    std::function<void()> m_documentCancelHandler;
    std::function<void()> m_openPanelHandler;
    std::optional<CancellationToken> m_generationTask;
    std::optional<CancellationToken> m_finishGenerationTask;
    std::optional<ReferenceVoiceProfile> m_temporaryReferenceProfile;
    bool m_showVoiceBrowser = false;
    QString m_communityVoiceSearch;
    QString m_communityVoiceSort = QStringLiteral("popular");
    QString m_communityVoiceLang;
    bool m_isDownloadingCommunityVoice = false;
    bool m_showModelPicker = false;
    std::optional<HistoryEntry> m_saveAsCloneRecord;
    bool m_sheetOpen = false;
    std::function<bool()> m_projectSaveBeforeLeaving;
    std::function<void()> m_importProfileHandler;
    // The community voice chosen in the composer, by name (the catalogue lives with the composer).
    std::optional<QString> m_selectedCommunityVoiceName;
    int m_finishedGenerationRuns = 0;
};

} // namespace quenla
