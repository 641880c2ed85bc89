#include "workspace/window/ContentViewModel.h"

#include "domain/ChatterboxVariant.h"
#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "domain/SpeechHardware.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "domain/AudioExportFormat.h"
#include "queue/BatchQueueViewModel.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceUXPolicy.h"
#include "workspace/window/FirstClip.h"
#include "workspace/window/GenerationPreconditions.h"
#include "workspace/window/WindowAnalytics.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace quenla {

namespace {

const QString kKokoro = QString::fromLatin1(kKokoroModelID);

bool isChatterboxModel(const QString &id)
{
    return chatterboxVariantForModelID(id).has_value();
}

} // namespace

ContentViewModel::ContentViewModel(Services services, QObject *parent)
    : ComposerHost(parent)
    , m_services(std::move(services))
    , m_text(m_changes, QString())
    , m_voiceDesignPreviewText(m_changes, QString())
    , m_selectedModelID(m_changes, kKokoro)
    , m_selectedNav(m_changes, NavigationItem::tts)
    , m_showHistoryBrowser(m_changes, false)
    , m_documentImportSessionID(QUuid::createUuid())
{
    Q_ASSERT(m_services.engine && m_services.settings && m_services.player);
    if (!m_services.toasts)
        m_services.toasts = &ToastManager::shared();
    if (!m_services.languageDetection)
        m_services.languageDetection = &LanguageDetectionService::shared();

    m_changes.setAfterFlush([this] {
        emit stateChanged();
        emit composerStateChanged();
    });
    m_text.onChange([this](const QString &, const QString &now) { detectLanguage(now); });
    m_voiceDesignPreviewText.onChange([this](const QString &, const QString &now) {
        if (selectedNav() == NavigationItem::voiceDesign)
            detectLanguage(now);
    });
    m_selectedModelID.onChange(
        [this](const QString &from, const QString &to) { handleModelChange(from, to); });
    m_selectedNav.onChange(
        [this](NavigationItem from, NavigationItem to) { handleNavigationChange(from, to); });
    m_showHistoryBrowser.onChange([this](bool, bool now) {
        if (now)
            setSelectedHistoryRecord(std::nullopt);
    });

    m_languageDetectionTimer.setSingleShot(true);
    m_languageDetectionTimer.setTimerType(Qt::PreciseTimer);
    m_languageDetectionTimer.setInterval(kLanguageDetectionDelayMs);
    connect(&m_languageDetectionTimer, &QTimer::timeout, this,
            &ContentViewModel::runLanguageDetection);

    connect(m_services.engine, &WindowSpeechEngine::changed, this, [this] {
        Batch batch(m_changes);
        m_changes.noteWrite();
    });
    // A settings change made inside a batch (Apply of a detected language) must reach the views
    // too: inside a batch this only marks the change, and the outermost batch sends it.
    connect(m_services.settings, &SettingsService::settingsChanged, this,
            [this] { m_changes.noteWrite(); });
    connectHistoryAndPlayer();
}

void ContentViewModel::connectHistoryAndPlayer()
{
    auto redraw = [this] {
        Batch batch(m_changes);
        m_changes.noteWrite();
    };
    connect(m_services.history, &WindowHistory::recordsChanged, this, redraw);
    connect(m_services.player, &AudioPlayerManager::hasTrackChanged, this, redraw);
    connect(m_services.player, &AudioPlayerManager::playingRecordIdChanged, this, redraw);
}

ContentViewModel::~ContentViewModel()
{
    disappear();
}

// --- Derived values --------------------------------------------------------------------------

ComposerChoices ContentViewModel::choices() const
{
    return ComposerChoices(*m_services.engine, *m_services.settings,
                           {selectedModelID(), selectedNav(), m_temporaryReferenceProfile});
}

const QString &ContentViewModel::composerText() const
{
    return selectedNav() == NavigationItem::voiceDesign ? voiceDesignPreviewText() : text();
}

bool ContentViewModel::isComposerVisible() const
{
    const NavigationItem nav = selectedNav();
    return (nav == NavigationItem::tts || nav == NavigationItem::voiceDesign) &&
           !showHistoryBrowser() && !selectedHistoryRecord();
}

bool ContentViewModel::hasActiveComposerWork() const
{
    return m_isGenerating || m_isGeneratingDocument || m_isImportingDocument ||
           m_finishGenerationTask.has_value();
}

int ContentViewModel::systemMemoryGB() const
{
    return m_services.systemMemoryGB.value_or(SpeechModelDescriptor::systemMemoryGB());
}

std::optional<QString> ContentViewModel::validationMessage(const QString &text) const
{
    const ComposerChoices current = choices();
    return GenerationPreconditions(current, m_isDownloadingCommunityVoice, systemMemoryGB())
        .validationMessage(text);
}

std::optional<SpeechGenerationRequest>
ContentViewModel::buildRequest(const QString &text, bool applyFadeOutForSinglePass)
{
    Batch batch(m_changes);
    const ComposerChoices current = choices();
    return GenerationPreconditions(current, m_isDownloadingCommunityVoice, systemMemoryGB())
        .buildRequest(*m_services.settings, text, applyFadeOutForSinglePass);
}

bool ContentViewModel::hasAdvancedControls() const
{
    const SpeechModelDescriptor model = choices().currentModel();
    const SpeechModelFeatures &f = model.features;
    return model.id == kKokoro || f.supportsStyleInstruction || f.supportsSpeedControl ||
           f.supportsChatterboxControls || f.supportsQwen3Controls || f.supportsFishControls;
}

QString ContentViewModel::historyPlayerBackButtonTitle() const
{
    if (m_returnToHistoryBrowserOnClose)
        return QStringLiteral("History");
    return displayTitle(selectedNav());
}

int ContentViewModel::queueBadgeCount() const
{
    return m_batchQueue ? m_batchQueue->queueBadgeCount() : 0;
}

// --- Toolbar model picker ----------------------------------------------------------------------

std::vector<SpeechModelDescriptor> ContentViewModel::nonChatterboxModelsForCurrentWorkspace() const
{
    const ComposerChoices current = choices();
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : current.models(current.workspaceMode())) {
        if (!isChatterboxModel(model.id))
            result.push_back(model);
    }
    return result;
}

std::vector<SpeechModelDescriptor> ContentViewModel::chatterboxModelsForCurrentWorkspace() const
{
    const ComposerChoices current = choices();
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : current.models(current.workspaceMode())) {
        if (isChatterboxModel(model.id))
            result.push_back(model);
    }
    return result;
}

ChatterboxVariant ContentViewModel::selectedChatterboxVariant() const
{
    return choices().currentModel().id == modelID(ChatterboxVariant::multilingual)
               ? ChatterboxVariant::multilingual
               : ChatterboxVariant::turbo;
}

QString ContentViewModel::modelPickerTitle() const
{
    const SpeechModelDescriptor model = choices().currentModel();
    if (isChatterboxModel(model.id))
        return QStringLiteral("Chatterbox");
    if (model.id == QLatin1String(kQwen3VoiceDesignModelID))
        return QStringLiteral("Qwen3-TTS Voice Design");
    return model.displayName;
}

void ContentViewModel::setShowModelPicker(bool show)
{
    Batch batch(m_changes);
    setFlag(m_showModelPicker, show);
}

void ContentViewModel::chooseModelFromPicker(const QString &modelID)
{
    Batch batch(m_changes);
    m_selectedModelID.set(modelID);
    setFlag(m_showModelPicker, false);
}

void ContentViewModel::chooseChatterboxFamily()
{
    Batch batch(m_changes);
    const bool familySelected = isChatterboxModel(choices().currentModel().id);
    m_selectedModelID.set(modelID(selectedChatterboxVariant()));
    if (!familySelected)
        setFlag(m_showModelPicker, false);
}

void ContentViewModel::chooseChatterboxVariant(ChatterboxVariant variant)
{
    chooseModelFromPicker(modelID(variant));
}

// --- Menu actions ------------------------------------------------------------------------------

ContentViewModel::WorkspaceActions ContentViewModel::workspaceActions()
{
    WorkspaceActions actions;
    if (!isComposerVisible() || hasActiveComposerWork() || m_pendingImportedText ||
        saveAsCloneRecord() || m_sheetOpen)
        return actions;
    QPointer<ContentViewModel> self(this);
    if (!validationMessage(composerText())) {
        actions.generate = [self] {
            if (self)
                self->triggerGeneration();
        };
    }
    if (selectedNav() == NavigationItem::tts) {
        actions.openDocument = [self] {
            if (self)
                self->showOpenPanel();
        };
    }
    return actions;
}

void ContentViewModel::setSheetOpen(bool open)
{
    Batch batch(m_changes);
    setFlag(m_sheetOpen, open);
}

// --- Start-up and teardown ---------------------------------------------------------------------

void ContentViewModel::appear()
{
    if (m_hasInitialized)
        return;
    Batch batch(m_changes);
    m_hasInitialized = true;
    m_changes.noteWrite();
    initialize();
}

void ContentViewModel::initialize()
{
    const AppSettings &settings = m_services.settings->settings();
    auto remembered = settings.workspaceModelIDs.find(rawValue(ContentViewWorkspaceMode::write));
    QString start = remembered != settings.workspaceModelIDs.end() ? remembered->second
                                                                   : settings.defaultModelID;
    if (!m_services.engine->descriptor(start))
        start = kKokoro;
    m_selectedModelID.set(start);
    ensurePreferences(*m_services.engine, *m_services.settings, selectedModelID());
    m_selectedNav.set(NavigationItem::tts);

    const ComposerChoices current = choices();
    m_selectedModelID.set(current.preferredModelID(current.workspaceMode(), selectedModelID()));
    ensurePreferences(*m_services.engine, *m_services.settings, selectedModelID());

    applyFirstClipHandoff();

    if (!m_batchQueue) {
        m_batchQueue = std::make_unique<BatchQueueViewModel>(m_services.queueDirectory);
        m_batchQueue->setHistoryService(m_services.history);
        connect(m_batchQueue.get(), &BatchQueueViewModel::changed, this, [this] {
            Batch batch(m_changes);
            m_changes.noteWrite();
        });
    }

    // The voice list and install states load once the window is on screen; the handle is not
    // kept, so a closed window does not stop it.
    QPointer<ContentViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        Batch batch(self->m_changes);
        WindowSpeechEngine &engine = *self->m_services.engine;
        engine.reloadKokoroVoiceTable();
        engine.setKokoroVoices(engine.nativeKokoroVoices());
        engine.refreshInstallStates();
        ensurePreferences(engine, *self->m_services.settings, self->selectedModelID());
        self->m_changes.noteWrite();
    });
}

void ContentViewModel::applyFirstClipHandoff()
{
    std::optional<FirstClip::Handoff> handoff = FirstClip::takeHandoff();
    if (!handoff)
        return;
    m_text.set(handoff->text);
    m_selectedModelID.set(kKokoro);
    ensurePreferences(*m_services.engine, *m_services.settings, kKokoro);
    if (handoff->voiceID) {
        m_services.settings->update([&](AppSettings &settings) {
            auto found = settings.modelPreferences.find(kKokoro);
            if (found != settings.modelPreferences.end())
                found->second.selectedVoiceID = handoff->voiceID;
        });
    }
    FirstClip::setPending(true);
    track(QStringLiteral("first_clip_prefilled"));
    toast(ToastType::info,
          QStringLiteral("Your line from setup is ready. Press Generate to hear it."), 6);
}

void ContentViewModel::disappear()
{
    m_languageDetectionTimer.stop();
    if (m_documentCancelHandler && (m_isImportingDocument || m_isGeneratingDocument))
        m_documentCancelHandler();
    if (m_generationTask)
        m_generationTask->cancel();
    if (m_finishGenerationTask)
        m_finishGenerationTask->cancel();
}

// --- State setters -----------------------------------------------------------------------------

void ContentViewModel::setFlag(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    m_changes.noteWrite();
}

void ContentViewModel::setText(const QString &value)
{
    Batch batch(m_changes);
    m_text.set(value);
}

void ContentViewModel::setVoiceDesignPreviewText(const QString &value)
{
    Batch batch(m_changes);
    m_voiceDesignPreviewText.set(value);
}

void ContentViewModel::setComposerText(const QString &value)
{
    if (selectedNav() == NavigationItem::voiceDesign)
        setVoiceDesignPreviewText(value);
    else
        setText(value);
}

void ContentViewModel::setSelectedModelID(const QString &modelID)
{
    Batch batch(m_changes);
    m_selectedModelID.set(modelID);
}

void ContentViewModel::setSelectedNav(NavigationItem item)
{
    Batch batch(m_changes);
    m_selectedNav.set(item);
}

void ContentViewModel::setShowHistoryBrowser(bool show)
{
    m_showHistoryBrowser.set(show);
}

void ContentViewModel::setColumnVisibility(ColumnVisibility visibility)
{
    if (m_columnVisibility == visibility)
        return;
    m_columnVisibility = visibility;
    m_changes.noteWrite();
}

void ContentViewModel::setDetectedLanguage(std::optional<SpeechLanguage> language)
{
    Batch batch(m_changes);
    if (m_detectedLanguage != language) {
        m_detectedLanguage = language;
        m_changes.noteWrite();
    }
}

void ContentViewModel::setShowVoiceBrowser(bool show)
{
    Batch batch(m_changes);
    setFlag(m_showVoiceBrowser, show);
}

void ContentViewModel::setCommunityVoiceSearch(const QString &value)
{
    Batch batch(m_changes);
    m_communityVoiceSearch = value;
    m_changes.noteWrite();
}

void ContentViewModel::setCommunityVoiceSort(const QString &value)
{
    Batch batch(m_changes);
    m_communityVoiceSort = value;
    m_changes.noteWrite();
}

void ContentViewModel::setCommunityVoiceLang(const QString &value)
{
    Batch batch(m_changes);
    m_communityVoiceLang = value;
    m_changes.noteWrite();
}

void ContentViewModel::setTemporaryReferenceProfile(std::optional<ReferenceVoiceProfile> profile)
{
    Batch batch(m_changes);
    m_temporaryReferenceProfile = std::move(profile);
    m_changes.noteWrite();
}

void ContentViewModel::setDownloadingCommunityVoice(bool downloading)
{
    Batch batch(m_changes);
    setFlag(m_isDownloadingCommunityVoice, downloading);
}

void ContentViewModel::setDocumentImportState(bool importing, const QString &name)
{
    Batch batch(m_changes);
    setFlag(m_isImportingDocument, importing);
    m_documentImportName = name;
    m_changes.noteWrite();
}

void ContentViewModel::setDocumentGenerationState(bool generating, const QString &name,
                                                  qint64 current, qint64 total)
{
    Batch batch(m_changes);
    setFlag(m_isGeneratingDocument, generating);
    if (!generating)
        setFlag(m_isCancellingGeneration, false);
    m_documentGenerationName = name;
    m_documentCurrentChunk = current;
    m_documentTotalChunks = total;
    m_changes.noteWrite();
}

void ContentViewModel::setCancellingGeneration(bool cancelling)
{
    Batch batch(m_changes);
    setFlag(m_isCancellingGeneration, cancelling);
}

void ContentViewModel::setDocumentCancelHandler(std::function<void()> handler)
{
    m_documentCancelHandler = std::move(handler);
}

void ContentViewModel::setOpenPanelHandler(std::function<void()> handler)
{
    m_openPanelHandler = std::move(handler);
}

void ContentViewModel::showOpenPanel()
{
    if (!isComposerVisible() || selectedNav() != NavigationItem::tts || hasActiveComposerWork())
        return;
    if (m_openPanelHandler)
        m_openPanelHandler();
}

void ContentViewModel::setLanguageDetectionDelayForTesting(int milliseconds)
{
    m_languageDetectionTimer.setInterval(milliseconds);
}

// --- Navigation --------------------------------------------------------------------------------

bool ContentViewModel::canLeaveCurrentWorkspace()
{
    if (hasActiveComposerWork()) {
        toast(ToastType::info,
              QStringLiteral("Finish or cancel the current operation before switching workspaces."),
              3);
        return false;
    }
    if (m_batchQueue && m_batchQueue->isProcessing()) {
        toast(ToastType::info,
              QStringLiteral("Stop the queue before switching workspaces. Pending items are kept."),
              3);
        return false;
    }
    if (selectedNav() != NavigationItem::projects)
        return true;
    if (m_projectSaveBeforeLeaving)
        return m_projectSaveBeforeLeaving();
    return true;
}

void ContentViewModel::setProjectSaveBeforeLeaving(std::function<bool()> hook)
{
    m_projectSaveBeforeLeaving = std::move(hook);
}

bool ContentViewModel::prepareToClose()
{
    return m_projectSaveBeforeLeaving ? m_projectSaveBeforeLeaving() : true;
}

void ContentViewModel::handleNavigationChange(NavigationItem from, NavigationItem to)
{
    track(QStringLiteral("Navigation.selected"), {{QStringLiteral("destination"), rawValue(to)}});
    detectLanguage(composerText());
    if (to == NavigationItem::settings) {
        setColumnVisibility(ColumnVisibility::detailOnly);
        return;
    }
    if (from == NavigationItem::settings)
        setColumnVisibility(ColumnVisibility::doubleColumn);

    ContentViewWorkspaceMode mode = ContentViewWorkspaceMode::write;
    switch (to) {
    case NavigationItem::tts:
    case NavigationItem::clone:
    case NavigationItem::voiceDesign:
        mode = workspaceMode();
        break;
    case NavigationItem::queue:
        mode = ContentViewWorkspaceMode::write;
        break;
    default:
        return;
    }
    const auto &remembered = m_services.settings->settings().workspaceModelIDs;
    auto found = remembered.find(rawValue(mode));
    const QString starting = found != remembered.end() ? found->second : selectedModelID();
    const QString preferred = choices().preferredModelID(mode, starting);
    if (preferred != selectedModelID())
        m_selectedModelID.set(preferred);
}

void ContentViewModel::setSelectedHistoryRecord(std::optional<HistoryEntry> record)
{
    m_selectedHistoryRecord = std::move(record);
    m_changes.noteWrite();
}

void ContentViewModel::sidebarSelectNav(NavigationItem item)
{
    Batch batch(m_changes);
    if (item != selectedNav() && !canLeaveCurrentWorkspace())
        return;
    setShowHistoryBrowser(false);
    m_returnToHistoryBrowserOnClose = false;
    setSelectedHistoryRecord(std::nullopt);
    m_selectedNav.set(item);
}

void ContentViewModel::sidebarSelectHistoryRecord(const HistoryEntry &record)
{
    Batch batch(m_changes);
    if (!canLeaveCurrentWorkspace())
        return;
    setShowHistoryBrowser(false);
    m_returnToHistoryBrowserOnClose = false;
    setSelectedHistoryRecord(record);
}

void ContentViewModel::sidebarViewAllHistory()
{
    Batch batch(m_changes);
    if (!canLeaveCurrentWorkspace())
        return;
    setShowHistoryBrowser(true);
    m_returnToHistoryBrowserOnClose = false;
    setSelectedHistoryRecord(std::nullopt);
}

void ContentViewModel::sidebarRestoreRequest(const HistoryEntry &record)
{
    Batch batch(m_changes);
    if (!canLeaveCurrentWorkspace())
        return;
    restoreRequest(record);
    setShowHistoryBrowser(false);
    setSelectedHistoryRecord(std::nullopt);
}

void ContentViewModel::sidebarDeleteRecord(const HistoryEntry &record)
{
    Batch batch(m_changes);
    if (m_selectedHistoryRecord && m_selectedHistoryRecord->id == record.id)
        setSelectedHistoryRecord(std::nullopt);
    m_services.history->deleteRecords({record.id});
}

void ContentViewModel::sidebarSaveAsVoiceClone(const HistoryEntry &record)
{
    setSaveAsCloneRecord(record);
}

void ContentViewModel::setSaveAsCloneRecord(std::optional<HistoryEntry> record)
{
    Batch batch(m_changes);
    m_saveAsCloneRecord = std::move(record);
    m_changes.noteWrite();
}

void ContentViewModel::historyBrowserSelect(const HistoryEntry &record)
{
    Batch batch(m_changes);
    m_returnToHistoryBrowserOnClose = true;
    setShowHistoryBrowser(false);
    setSelectedHistoryRecord(record);
}

void ContentViewModel::historyBrowserRegenerate(const HistoryEntry &record)
{
    Batch batch(m_changes);
    restoreRequest(record);
    setShowHistoryBrowser(false);
    setSelectedHistoryRecord(std::nullopt);
}

void ContentViewModel::closeHistoryBrowser()
{
    Batch batch(m_changes);
    setShowHistoryBrowser(false);
}

void ContentViewModel::closeHistoryPlayer()
{
    Batch batch(m_changes);
    const bool backToBrowser = m_returnToHistoryBrowserOnClose;
    setSelectedHistoryRecord(std::nullopt);
    setShowHistoryBrowser(backToBrowser);
    m_returnToHistoryBrowserOnClose = false;
}

void ContentViewModel::historyPlayerRegenerate(const HistoryEntry &record)
{
    Batch batch(m_changes);
    restoreRequest(record);
    setSelectedHistoryRecord(std::nullopt);
}

void ContentViewModel::settingsBack()
{
    Batch batch(m_changes);
    m_selectedNav.set(NavigationItem::tts);
}

void ContentViewModel::setPendingImportedText(std::optional<QString> value)
{
    Batch batch(m_changes);
    m_pendingImportedText = std::move(value);
    m_changes.noteWrite();
}

void ContentViewModel::keepCurrentDraft()
{
    setPendingImportedText(std::nullopt);
}

void ContentViewModel::replaceDraft()
{
    Batch batch(m_changes);
    if (m_pendingImportedText)
        m_text.set(*m_pendingImportedText);
    setPendingImportedText(std::nullopt);
}

// --- Model preferences and model change -----------------------------------------------------

void ContentViewModel::storeCurrentPreferences(const SpeechModelPreferences &preferences)
{
    const QString modelID = selectedModelID();
    m_services.settings->update(
        [&](AppSettings &settings) { settings.modelPreferences[modelID] = preferences; });
}

void ContentViewModel::updateCurrentPreferences(
    const std::function<void(SpeechModelPreferences &)> &change)
{
    Batch batch(m_changes);
    SpeechModelPreferences preferences = currentPreferences();
    change(preferences);
    storeCurrentPreferences(preferences);
}

void ContentViewModel::setStyleInstruction(const QString &style)
{
    updateCurrentPreferences([&](SpeechModelPreferences &p) { p.styleInstruction = style; });
}

void ContentViewModel::setVoiceSettings(const VoiceSettings &settings)
{
    updateCurrentPreferences([&](SpeechModelPreferences &p) { p.voiceSettings = settings; });
}

std::optional<QString> ContentViewModel::switchKokoroLanguage(SpeechLanguage language)
{
    WindowSpeechEngine &engine = *m_services.engine;
    std::optional<QString> voice = engine.switchKokoroToLanguage(language);
    engine.setKokoroVoices(engine.nativeKokoroVoices());
    return voice;
}

void ContentViewModel::setPreferredLanguage(std::optional<SpeechLanguage> language)
{
    Batch batch(m_changes);
    SpeechModelPreferences preferences = currentPreferences();
    preferences.selectedLanguage = language;
    if (selectedModelID() == kKokoro && language) {
        if (auto voice = switchKokoroLanguage(*language))
            preferences.selectedVoiceID = voice;
    }
    storeCurrentPreferences(preferences);
}

void ContentViewModel::languageChanged(std::optional<SpeechLanguage> language)
{
    setPreferredLanguage(language);
}

void ContentViewModel::handleModelChange(const QString &, const QString &to)
{
    WindowSpeechEngine &engine = *m_services.engine;
    SettingsService &settings = *m_services.settings;
    ensurePreferences(engine, settings, to);
    const ContentViewWorkspaceMode mode = workspaceMode();
    settings.update([&](AppSettings &value) { value.workspaceModelIDs[rawValue(mode)] = to; });
    if (mode == ContentViewWorkspaceMode::write)
        settings.update([&](AppSettings &value) { value.defaultModelID = to; });

    const SpeechModelDescriptor model =
        engine.descriptor(selectedModelID()).value_or(SpeechModelDescriptor::kokoro());
    if (!model.features.supportsReferenceCloning) {
        m_temporaryReferenceProfile.reset();
        clearSelectedCommunityVoice();
    }
    if (model.id == QLatin1String(kQwen3BaseModelID)) {
        const ComposerChoices current = choices();
        const auto imported = current.importedProfiles();
        if (!m_temporaryReferenceProfile && !current.storedReferenceProfile() &&
            !imported.empty()) {
            const ReferenceVoiceProfile *newest = &imported.front();
            for (const ReferenceVoiceProfile &profile : imported) {
                if (profile.createdAt > newest->createdAt)
                    newest = &profile;
            }
            SpeechModelPreferences preferences = currentPreferences();
            preferences.selectedReferenceProfileID = newest->id;
            storeCurrentPreferences(preferences);
        }
    }
    if (to != kKokoro)
        return;

    SpeechModelPreferences preferences = currentPreferences();
    preferences.selectedReferenceProfileID.reset();
    storeCurrentPreferences(preferences);
    const std::optional<SpeechLanguage> language = currentPreferences().selectedLanguage;
    if (!language)
        return;
    const std::optional<QString> before = currentPreferences().selectedVoiceID;
    switchKokoroLanguage(*language);
    preferences = currentPreferences();
    preferences.selectedVoiceID =
        WorkspaceUXPolicy::presetVoiceID(before, language, engine.kokoroVoices());
    storeCurrentPreferences(preferences);
}

// --- Language detection ------------------------------------------------------------------------

void ContentViewModel::detectLanguage(const QString &value)
{
    m_languageDetectionTimer.stop();
    const QString trimmed = trimmedWhitespaceAndNewlines(value);
    if (graphemeCount(trimmed) < kLanguageDetectionMinimumLength) {
        if (m_detectedLanguage) {
            m_detectedLanguage.reset();
            m_changes.noteWrite();
        }
        return;
    }
    m_pendingDetectionText = trimmed;
    m_languageDetectionTimer.start();
}

void ContentViewModel::runLanguageDetection()
{
    Batch batch(m_changes);
    const auto result =
        m_services.languageDetection->detectLanguageWithConfidence(m_pendingDetectionText);
    std::optional<SpeechLanguage> detected;
    if (result && result->second > kLanguageDetectionMinimumConfidence)
        detected = result->first;
    if (detected != m_detectedLanguage) {
        m_detectedLanguage = detected;
        m_changes.noteWrite();
    }
}

void ContentViewModel::applyDetectedLanguage(SpeechLanguage language)
{
    Batch batch(m_changes);
    SpeechModelPreferences preferences = currentPreferences();
    preferences.selectedLanguage = language;
    if (choices().currentModel().id == kKokoro) {
        if (auto voice = switchKokoroLanguage(language))
            preferences.selectedVoiceID = voice;
    }
    storeCurrentPreferences(preferences);
    toast(ToastType::success, QStringLiteral("Set language to ") + displayName(language), 3);
}

// --- Voice choices ----------------------------------------------------------------------------

void ContentViewModel::selectPresetVoice(const SpeechVoiceOption &voice)
{
    Batch batch(m_changes);
    m_temporaryReferenceProfile.reset();
    clearSelectedCommunityVoice();
    SpeechModelPreferences preferences = currentPreferences();
    preferences.selectedVoiceID = voice.id;
    preferences.selectedReferenceProfileID.reset();
    storeCurrentPreferences(preferences);
}

void ContentViewModel::selectProfile(const ReferenceVoiceProfile &profile)
{
    Batch batch(m_changes);
    m_temporaryReferenceProfile.reset();
    clearSelectedCommunityVoice();
    const QString target =
        choices().preferredModelID(ContentViewWorkspaceMode::clone, selectedModelID());
    WindowSpeechEngine &engine = *m_services.engine;
    const SpeechModelDescriptor model = engine.descriptor(target).value_or(
        engine.descriptor(selectedModelID()).value_or(SpeechModelDescriptor::kokoro()));
    if (selectedModelID() != target)
        m_selectedModelID.set(target);
    SpeechModelPreferences preferences = currentPreferences();
    preferences.selectedReferenceProfileID = profile.id;
    storeCurrentPreferences(preferences);

    std::optional<QString> advice;
    if (model.features.supportsReferenceCloning) {
        if (auto policy = model.referenceSamplePolicy())
            advice = policy->validationMessage(profile.durationSeconds, profile.transcript,
                                               model.displayName, profile.name);
    }
    if (!advice)
        advice = model.referenceSampleRecommendationMessage(profile.durationSeconds, profile.name);
    if (advice)
        toast(ToastType::info, *advice, 5);
}

void ContentViewModel::deleteProfile(const ReferenceVoiceProfile &)
{
    // Voice samples are managed by My Voices; the composer offers deletion only once that
    // workspace's store is part of the window.
    toast(ToastType::info, QStringLiteral("Manage voice samples in My Voices."), 3);
}

void ContentViewModel::startImportProfileFlow()
{
    if (m_importProfileHandler)
        m_importProfileHandler();
}

void ContentViewModel::setImportProfileHandler(std::function<void()> handler)
{
    m_importProfileHandler = std::move(handler);
}

void ContentViewModel::clearSelectedCommunityVoice()
{
    if (m_selectedCommunityVoiceName) {
        m_selectedCommunityVoiceName.reset();
        m_changes.noteWrite();
    }
}

// --- Install toggle ----------------------------------------------------------------------------

void ContentViewModel::toggleInstallation(const SpeechModelDescriptor &model)
{
    runInstallToggle(model);
}

QCoro::Task<void> ContentViewModel::runInstallToggle(SpeechModelDescriptor model)
{
    QPointer<ContentViewModel> self(this);
    const auto states = m_services.engine->installStates();
    auto found = states.find(model.id);
    const std::optional<SpeechModelInstallState> state =
        found == states.end() ? std::nullopt : std::optional(found->second);
    if (state == SpeechModelInstallState::bundled || state == SpeechModelInstallState::installing ||
        state == SpeechModelInstallState::removing)
        co_return;
    WindowSpeechEngine *engine = m_services.engine;
    try {
        if (state == SpeechModelInstallState::installed) {
            co_await engine->remove(model.id);
            if (!self)
                co_return;
            Batch batch(m_changes);
            if (selectedModelID() == model.id)
                m_selectedModelID.set(choices().preferredModelID(workspaceMode(), kKokoro));
        } else {
            co_await engine->install(model.id);
        }
    } catch (const std::exception &error) {
        if (self)
            toast(ToastType::error, userFacingDescription(error), 5);
    }
}

// --- Generation controller -------------------------------------------------------------------

void ContentViewModel::triggerGeneration()
{
    if (!isComposerVisible() || hasActiveComposerWork())
        return;
    Batch batch(m_changes);
    const QString current = composerText();
    std::optional<SpeechGenerationRequest> request = buildRequest(current, true);
    if (!request) {
        if (auto message = validationMessage(composerText()))
            toast(ToastType::error, *message, 5);
        return;
    }
    setFlag(m_isGenerating, true);
    setFlag(m_isCancellingGeneration, false);
    CancellationToken token;
    m_generationTask = token;
    m_changes.noteWrite();
    generateCurrentText(*request, token);
}

QCoro::Task<void> ContentViewModel::generateCurrentText(SpeechGenerationRequest request,
                                                        CancellationToken token)
{
    QPointer<ContentViewModel> self(this);
    QElapsedTimer clock;
    clock.start();
    std::optional<SpeechGenerationResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_services.engine->performGenerate(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // A window that went away while the engine worked has nobody to tell.
    if (!self)
        co_return;
    Batch batch(m_changes);
    if (result && token.isCancelled()) {
        result.reset();
        failure = std::make_exception_ptr(CancellationError());
    }
    if (result) {
        const double elapsed = clock.nsecsElapsed() / 1e9;
        finishGeneration(*result, request, request.modelID, elapsed);
        track(QStringLiteral("Speech.generated"),
              {{QStringLiteral("voice"), request.voiceID.value_or(QStringLiteral("default"))},
               {QStringLiteral("model"), request.modelID},
               {QStringLiteral("textLength"), QString::number(graphemeCount(request.text))},
               {QStringLiteral("durationSeconds"), QString::asprintf("%.1f", elapsed)}});
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError &) {
            toast(ToastType::info, QStringLiteral("Generation cancelled"), 3);
        } catch (const std::exception &error) {
            if (token.isCancelled()) {
                toast(ToastType::info, QStringLiteral("Generation cancelled"), 3);
            } else {
                reportGenerationFailure(error, request);
                toast(ToastType::error, userFacingDescription(error), 5);
            }
        }
    }
    setFlag(m_isGenerating, false);
    setFlag(m_isCancellingGeneration, false);
    if (m_generationTask && *m_generationTask == token)
        m_generationTask.reset();
    m_changes.noteWrite();
    ++m_finishedGenerationRuns;
}

void ContentViewModel::cancelActiveGeneration()
{
    Batch batch(m_changes);
    m_documentImportSessionID = QUuid::createUuid();
    if (m_documentCancelHandler && (m_isImportingDocument || m_isGeneratingDocument))
        m_documentCancelHandler();
    if (m_generationTask)
        m_generationTask->cancel();
    if (m_isGenerating || m_isGeneratingDocument) {
        setFlag(m_isCancellingGeneration, true);
        m_services.engine->cancelGeneration();
    }
    setFlag(m_isImportingDocument, false);
    m_documentImportName.clear();
    m_changes.noteWrite();
}

QString ContentViewModel::makeFilename(const QString &seed, AudioExportFormat format)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    QString base = seed.toLower().replace(outside, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('_')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('_')))
        base.chop(1);
    if (base.isEmpty())
        base = QStringLiteral("speech");
    return AudioExportService::generateFilename(base) + QLatin1Char('.') + rawValue(format);
}

// --- Queue hand-off ---------------------------------------------------------------------------

void ContentViewModel::addCurrentTextToQueue()
{
    if (!m_batchQueue)
        return;
    Batch batch(m_changes);
    std::optional<SpeechGenerationRequest> request = buildRequest(text(), true);
    if (!request) {
        if (auto message = validationMessage(text()))
            toast(ToastType::error, *message, 5);
        return;
    }
    if (!m_batchQueue->addBlock(request->text, *request))
        return;
    if (selectedNav() != NavigationItem::queue)
        m_selectedNav.set(NavigationItem::queue);
    toast(ToastType::success, QStringLiteral("Added to queue"), 3);
}

bool ContentViewModel::addTextToQueue(const QString &value)
{
    if (!m_batchQueue)
        return false;
    Batch batch(m_changes);
    std::optional<SpeechGenerationRequest> request = buildRequest(value, true);
    if (!request) {
        if (auto message = validationMessage(value))
            toast(ToastType::error, *message, 5);
        return false;
    }
    if (!m_batchQueue->addBlock(request->text, *request))
        return false;
    toast(ToastType::success, QStringLiteral("Added to queue"), 3);
    return true;
}

// --- Services ---------------------------------------------------------------------------------

void ContentViewModel::toast(ToastType type, const QString &message, double seconds)
{
    m_services.toasts->show(Toast(type, message, seconds));
}

} // namespace quenla

namespace quenla {

// --- Finishing a generation -------------------------------------------------------------------

void ContentViewModel::finishGeneration(const SpeechGenerationResult &result,
                                        const SpeechGenerationRequest &request,
                                        const QString &filenameSeed, double generationTime)
{
    Batch batch(m_changes);
    if (m_finishGenerationTask)
        m_finishGenerationTask->cancel();
    setSelectedHistoryRecord(std::nullopt);
    if (FirstClip::isPending()) {
        FirstClip::setPending(false);
        track(QStringLiteral("first_clip_completed"));
    }
    const AppSettings &settings = m_services.settings->settings();
    const bool autoplay = settings.autoPlayOnGenerate;
    const QString filename = makeFilename(filenameSeed, settings.defaultExportFormat);
    CancellationToken token;
    m_finishGenerationTask = token;
    m_changes.noteWrite();
    storeAndLoad(request, result, generationTime, autoplay, filename, token);
}

QCoro::Task<void> ContentViewModel::storeAndLoad(SpeechGenerationRequest request,
                                                 SpeechGenerationResult result,
                                                 double generationTime, bool autoplay,
                                                 QString filename, CancellationToken token)
{
    QPointer<ContentViewModel> self(this);
    std::optional<HistoryEntry> record =
        co_await m_services.history->addRecord(request, result, generationTime);
    if (!self)
        co_return;
    auto finish = [self, token] {
        Batch batch(self->m_changes);
        if (self->m_finishGenerationTask && *self->m_finishGenerationTask == token)
            self->m_finishGenerationTask.reset();
        self->m_changes.noteWrite();
    };
    if (token.isCancelled()) {
        finish();
        co_return;
    }
    AudioPlayerManager *player = m_services.player;
    bool loaded = false;
    if (record) {
        TrackMetadata metadata{record->text, record->voiceLabel, record->modelName, generationTime,
                               filename};
        try {
            player->play(m_services.history->audioPath(*record), metadata, record->id, std::nullopt,
                         autoplay);
            loaded = true;
        } catch (const std::exception &error) {
            toast(ToastType::error, userFacingDescription(error), 5);
        }
    } else {
        TrackMetadata metadata{request.text, result.voiceLabel, result.modelName, generationTime,
                               filename};
        std::exception_ptr failure;
        try {
            co_await player->play(result.samples, result.sampleRate, metadata, std::nullopt,
                                  std::nullopt, autoplay);
            loaded = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                toast(ToastType::error, userFacingDescription(error), 5);
            }
        }
    }
    if (loaded) {
        const std::optional<QString> historyError =
            record ? std::nullopt : m_services.history->lastPersistenceError();
        if (historyError)
            toast(ToastType::error,
                  QStringLiteral("Audio is ready, but it was not saved to History. ") +
                      *historyError,
                  5);
        else
            toast(ToastType::success, QStringLiteral("Audio ready"), 3);
    }
    finish();
    ++m_finishedGenerationRuns;
}

void ContentViewModel::reportGenerationFailure(const std::exception &error,
                                               const SpeechGenerationRequest &request)
{
    if (!m_services.analytics)
        return;
    const bool usesReferenceVoice =
        request.referenceProfileID.has_value() || request.temporaryReferenceAudioPath.has_value();
    const ComposerChoices current = choices();
    const std::optional<ReferenceVoiceProfile> stored = current.storedReferenceProfile();
    bool transcriptProvided = false;
    if (nilIfBlank(request.temporaryReferenceTranscript))
        transcriptProvided = true;
    else if (stored)
        transcriptProvided = !isBlank(stored->transcript);
    double referenceDuration = -1;
    const std::optional<ReferenceVoiceProfile> &sample =
        m_temporaryReferenceProfile ? m_temporaryReferenceProfile : stored;
    if (sample && sample->durationSeconds)
        referenceDuration = *sample->durationSeconds;
    const std::optional<SpeechModelDescriptor> model =
        m_services.engine->descriptor(request.modelID);
    const quint64 memory = SpeechHardware::physicalMemoryBytes();

    m_services.analytics->trackSpeechGenerationFailed(error, request.modelID, usesReferenceVoice);
    m_services.analytics->captureError(
        error,
        {{QStringLiteral("action"), QStringLiteral("speechGeneration")},
         {QStringLiteral("modelID"), request.modelID},
         {QStringLiteral("backend"),
          model ? rawValue(model->backendKind) : QStringLiteral("unknown")},
         {QStringLiteral("textLength"), qint64(graphemeCount(request.text))},
         {QStringLiteral("usesReferenceVoice"), usesReferenceVoice},
         {QStringLiteral("referenceTranscriptProvided"), transcriptProvided},
         {QStringLiteral("referenceDurationSeconds"), referenceDuration},
         {QStringLiteral("unifiedMemoryGB"), qint64((memory + 536870912ull) / 1073741824ull)}});
}

void ContentViewModel::track(const QString &event, const std::map<QString, QString> &parameters)
{
    if (m_services.analytics)
        m_services.analytics->track(event, parameters);
}

// --- History hand-off ---------------------------------------------------------------------------

std::vector<HistoryEntry> ContentViewModel::sidebarHistoryRecords() const
{
    std::vector<HistoryEntry> result;
    for (const HistoryEntry &record : m_services.history->records()) {
        if (!record.request || isBlank(record.request->voiceDesignPrompt))
            result.push_back(record);
    }
    return result;
}

void ContentViewModel::quickPlayRecord(const HistoryEntry &record)
{
    AudioPlayerManager &player = *m_services.player;
    if (player.playingRecordId() == record.id) {
        if (player.isPlaying())
            player.pause();
        else
            player.play();
        return;
    }
    try {
        player.play(m_services.history->audioPath(record),
                    TrackMetadata{record.text, record.voiceLabel, record.modelName,
                                  record.generationTimeSeconds, record.audioFilename},
                    record.id, std::nullopt, true);
    } catch (const std::exception &error) {
        toast(ToastType::error, QStringLiteral("Playback failed: ") + userFacingDescription(error),
              5);
    }
}

void ContentViewModel::restoreRequest(const HistoryEntry &record)
{
    Batch batch(m_changes);
    SpeechGenerationRequest request;
    if (record.request) {
        request = *record.request;
    } else {
        request.text = record.text;
        request.modelID = record.modelID;
        request.voiceID = record.voiceID;
        request.referenceProfileID = record.referenceProfileID;
        request.voiceSettings = VoiceSettings::defaults();
    }

    restoreTemporaryReferenceProfile(request, record.voiceLabel);

    const bool hasPrompt = nilIfBlank(request.voiceDesignPrompt).has_value();
    if (hasPrompt)
        m_voiceDesignPreviewText.set(request.text);
    else
        m_text.set(request.text);

    WindowSpeechEngine &engine = *m_services.engine;
    SettingsService &settings = *m_services.settings;
    const QString model = engine.descriptor(request.modelID) ? request.modelID : kKokoro;
    m_selectedModelID.set(model);
    ensurePreferences(engine, settings, model);
    m_selectedNav.set(hasPrompt ? NavigationItem::voiceDesign : NavigationItem::tts);

    SpeechModelPreferences preferences = currentPreferences();
    preferences.selectedVoiceID = request.voiceID;
    preferences.selectedReferenceProfileID = request.referenceProfileID;
    if (request.language)
        preferences.selectedLanguage = request.language;
    const std::optional<SpeechLanguage> language = preferences.selectedLanguage;
    preferences.styleInstruction = request.styleInstruction;
    preferences.voiceDesignPrompt = request.voiceDesignPrompt;
    preferences.voiceSettings = request.voiceSettings;
    storeCurrentPreferences(preferences);

    const QString key = rawValue(workspaceMode());
    settings.update([&](AppSettings &value) { value.workspaceModelIDs[key] = model; });
    if (selectedNav() == NavigationItem::tts) {
        settings.update([&](AppSettings &value) {
            value.workspaceModelIDs[rawValue(ContentViewWorkspaceMode::write)] = model;
        });
    }
    if (model != kKokoro || !language)
        return;
    switchKokoroLanguage(*language);
    preferences = currentPreferences();
    preferences.selectedVoiceID =
        WorkspaceUXPolicy::presetVoiceID(request.voiceID, language, engine.kokoroVoices());
    storeCurrentPreferences(preferences);
}

void ContentViewModel::restoreTemporaryReferenceProfile(const SpeechGenerationRequest &request,
                                                        const QString &fallbackVoiceName)
{
    clearSelectedCommunityVoice();
    if (request.temporaryReferenceAudioPath &&
        QFileInfo(*request.temporaryReferenceAudioPath).isFile()) {
        ReferenceVoiceProfile profile;
        profile.id = QUuid::createUuid();
        profile.name = request.temporaryReferenceName.value_or(fallbackVoiceName);
        profile.transcript = request.temporaryReferenceTranscript.value_or(QString());
        profile.audioFilename = *request.temporaryReferenceAudioPath;
        profile.createdAt = QDateTime::currentDateTimeUtc();
        profile.origin = ReferenceVoiceProfile::Origin::temporary;
        m_temporaryReferenceProfile = profile;
    } else {
        m_temporaryReferenceProfile.reset();
    }
    m_changes.noteWrite();
}

// --- Track export --------------------------------------------------------------------------------

void ContentViewModel::exportCurrentTrack()
{
    runTrackExport();
}

QCoro::Task<void> ContentViewModel::runTrackExport()
{
    QPointer<ContentViewModel> self(this);
    const AppSettings &settings = m_services.settings->settings();
    const AudioExportFormat format = settings.defaultExportFormat;
    std::optional<QString> directory;
    if (settings.defaultSaveLocation)
        directory = settings.defaultSaveLocation->toLocalFile();
    try {
        const bool written = co_await m_services.player->exportCurrentTrack(format, directory);
        if (self && written)
            toast(ToastType::success, QStringLiteral("Audio exported"), 3);
    } catch (const std::exception &error) {
        if (self)
            toast(ToastType::error, userFacingDescription(error), 5);
    }
}

// --- Composer ----------------------------------------------------------------------------------

ComposerState ContentViewModel::composerState() const
{
    const ComposerChoices current = choices();
    ComposerState state;
    state.currentModel = current.currentModel();
    state.currentPreferences = current.currentPreferences();
    state.availableVoices = current.availableVoices();
    state.availableProfiles = current.availableProfiles();
    state.importedProfiles = current.importedProfiles();
    state.demoProfiles = current.demoProfiles();
    state.activeReferenceProfile = current.activeReferenceProfile();
    state.currentPresetVoice = current.currentPresetVoice();
    state.selectedLanguage = current.selectedLanguage();
    state.workspaceMode = current.workspaceMode();
    state.hasAdvancedControls = hasAdvancedControls();
    state.generationValidationMessage = validationMessage(composerText());
    state.canGenerate = !state.generationValidationMessage && !hasActiveComposerWork();
    state.installState = current.installState();
    state.currentInstallProgress = current.currentInstallProgressText();
    state.isSavingRecording = m_finishGenerationTask.has_value();
    state.isCancellingGeneration = m_isCancellingGeneration;
    state.text = composerText();
    state.selectedModelID = selectedModelID();
    state.selectedNav = selectedNav();
    state.isGenerating = m_isGenerating;
    state.isImportingDocument = m_isImportingDocument;
    state.isGeneratingDocument = m_isGeneratingDocument;
    state.detectedLanguage = m_detectedLanguage;
    state.showVoiceBrowser = m_showVoiceBrowser;
    state.isDownloadingCommunityVoice = m_isDownloadingCommunityVoice;
    state.communityVoiceSearch = m_communityVoiceSearch;
    state.communityVoiceSort = m_communityVoiceSort;
    state.communityVoiceLang = m_communityVoiceLang;
    state.documentImportName = m_documentImportName;
    state.documentGenerationName = m_documentGenerationName;
    state.documentCurrentChunk = m_documentCurrentChunk;
    state.documentTotalChunks = m_documentTotalChunks;
    return state;
}

} // namespace quenla
