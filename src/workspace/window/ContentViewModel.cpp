/*
 * Joins the parts of one main window: it builds them in dependency order, passes each composer
 * request to the part that handles it, and gathers their values into one ComposerState on request.
 * The parts share a context whose batches collect writes; after a flush both state signals go out
 * and the views read again. appear() runs the set-up once, choosing a model at once and leaving
 * voices and install states to a later turn of the event loop. disappear() stops language
 * detection and cancels generation tasks.
 */
#include "workspace/window/ContentViewModel.h"

#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "workspace/ToastManager.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/FirstClip.h"
#include "workspace/window/GenerationController.h"
#include "workspace/window/HistoryHandoff.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/QueueHandoff.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowLanguageDetection.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/WindowSpeechEngine.h"
#include "voices/ReferenceVoiceProfileStore.h"

#include <QPointer>
#include <QTimer>

namespace quenla {

namespace {

// Runs while m_context is being initialised, so a missing service is caught before any part is
// built. Q_ASSERT does nothing in builds with QT_NO_DEBUG. The first-clip service is not in the
// list because it may be null.
WindowServices checked(WindowServices services)
{
    Q_ASSERT(services.engine && services.settings && services.player && services.history &&
             services.toasts && services.languageDetection);
    return services;
}

} // namespace

ContentViewModel::ContentViewModel(Services services, QObject *parent)
    : ComposerHost(parent)
    , m_context(checked(std::move(services)))
{
    // Read only once the parts below exist.
    m_context.selection = [this] {
        // Built anew on each call from the parts' present values, so a selection taken earlier
        // does not follow later changes.
        return ComposerChoices::Selection{m_models->selectedModelID(), m_navigation->selectedNav(),
                                          m_voices->temporaryReferenceProfile()};
    };

    // The parts that own observed fields are made first, in the order their change handlers
    // run: the texts, then the model, then the workspace and the history browser. A part is
    // handed the parts made before it; what a later part must hear of it goes out as a signal.
    m_draft = std::make_unique<ComposerDraft>(m_context);
    m_models = std::make_unique<ModelPickerState>(m_context);
    // Later parts take references to earlier ones, so moving a line up past a part it uses would
    // dereference an empty pointer.
    m_navigation = std::make_unique<WindowNavigation>(m_context, *m_models);
    m_language =
        std::make_unique<WindowLanguageDetection>(m_context, *m_draft, *m_models, *m_navigation);
    m_voices = std::make_unique<VoiceSelection>(m_context, *m_models);
    m_voiceSamples = std::make_unique<VoiceSamples>(m_context, *m_models, *m_navigation, *m_voices);
    m_voiceLibrary =
        std::make_unique<VoiceLibrary>(m_context, *m_models, *m_voices, *m_voiceSamples);
    m_generation =
        std::make_unique<GenerationController>(m_context, *m_draft, *m_navigation, *m_voices);
    m_history =
        std::make_unique<HistoryHandoff>(m_context, *m_draft, *m_models, *m_navigation, *m_voices);
    m_queue = std::make_unique<QueueHandoff>(m_context, *m_draft, *m_navigation, *m_generation);
    // One flush sends both signals, whichever part made the change, so the parts need not know
    // about the views.
    m_context.changes.setAfterFlush([this] {
        emit stateChanged();
        emit composerStateChanged();
    });
    // An engine change writes none of the window's observed fields, so noteWrite marks the batch
    // as changed; otherwise there would be nothing for its end to announce.
    connect(m_context.services.engine, &WindowSpeechEngine::changed, this, [this] {
        WindowContext::Batch batch(m_context.changes);
        m_context.changes.noteWrite();
    });
    // A settings change made inside a batch (Apply of a detected language) must reach the views
    // too: inside a batch this only marks the change, and the outermost batch sends it.
    connect(m_context.services.settings, &SettingsService::settingsChanged, this,
            [this] { m_context.changes.noteWrite(); });
}

const QString &ContentViewModel::composerText() const
{
    return m_draft->composerText(m_navigation->selectedNav());
}

// The parts are still alive in the destructor's body, as members are destroyed only after it, so
// the stop and cancel calls can reach them. This also means disappear() can run a second time
// after an earlier call.
ContentViewModel::~ContentViewModel()
{
    disappear();
}

// An empty function means the action is not available now. Both stay empty while the composer is
// hidden or busy, or while an import answer, a save-as-clone record or a sheet is open.
ContentViewModel::WorkspaceActions ContentViewModel::workspaceActions()
{
    WorkspaceActions actions;
    if (!m_navigation->isComposerVisible() || m_generation->hasActiveComposerWork() ||
        m_draft->pendingImportedText() || m_navigation->saveAsCloneRecord() ||
        m_navigation->isSheetOpen())
        return actions;
    // The returned functions can outlive this object. QPointer turns null when it is destroyed, so
    // a late call does nothing, where a captured plain pointer would dangle.
    QPointer<ContentViewModel> self(this);
    // Only generation depends on valid text; a document can still be opened when the text does not
    // pass.
    if (!m_generation->validationMessage(composerText())) {
        actions.generate = [self] {
            if (self)
                self->triggerGeneration();
        };
    }
    if (m_navigation->selectedNav() == NavigationItem::tts) {
        actions.openDocument = [self] {
            if (self)
                self->showOpenPanel();
        };
    }
    return actions;
}

// Only the first call does the set-up. The flag is set before initialize(), so a nested call
// returns at once, and the batch gathers the writes of the set-up. noteWrite makes the views read
// again even if those writes change no value.
void ContentViewModel::appear()
{
    if (m_hasInitialized)
        return;
    WindowContext::Batch batch(m_context.changes);
    m_hasInitialized = true;
    m_context.changes.noteWrite();
    initialize();
}

// Chooses the starting model in two passes: first the remembered or default id, then a check that
// it suits the workspace. A remembered id the engine no longer lists is replaced by Kokoro
// directly; the default id is not tried in its place.
void ContentViewModel::initialize()
{
    WindowSpeechEngine &engine = *m_context.services.engine;
    SettingsService &settings = *m_context.services.settings;
    const AppSettings &stored = settings.settings();
    auto remembered = stored.workspaceModelIDs.find(rawValue(ContentViewWorkspaceMode::write));
    QString start =
        remembered != stored.workspaceModelIDs.end() ? remembered->second : stored.defaultModelID;
    if (!engine.descriptor(start))
        start = kokoroID();
    m_models->setSelectedModelID(start);
    // The record has to be complete before choices() is asked for the mode, which may depend on
    // the profile stored in it.
    ensurePreferences(engine, settings, m_models->selectedModelID());
    m_navigation->setSelectedNav(NavigationItem::tts);

    const ComposerChoices current = choices();
    // A cloning model with a stored profile starts in clone mode, is itself a clone candidate and
    // so stays selected. A model with none of the voice features is not offered for writing and
    // gives way to Kokoro if that is usable, else to the first usable candidate.
    m_models->setSelectedModelID(
        current.preferredModelID(current.workspaceMode(), m_models->selectedModelID()));
    // Called again because the second pass may have picked a model that has no record yet.
    ensurePreferences(engine, settings, m_models->selectedModelID());

    // Comes after the model choice, because a handoff selects Kokoro and would otherwise be
    // overridden.
    applyFirstClipHandoff();
    m_queue->createQueue();

    // The voice list and install states load once the window is on screen; the handle is not
    // kept, so a closed window does not stop it.
    QTimer::singleShot(0, this, &ContentViewModel::loadVoicesAndInstallStates);
}

// The voice table is reloaded before its voices are read and handed back to the engine, so the
// list comes from the fresh table. noteWrite at the end refreshes the views even when the
// preferences needed no change.
void ContentViewModel::loadVoicesAndInstallStates()
{
    WindowContext::Batch batch(m_context.changes);
    WindowSpeechEngine &engine = *m_context.services.engine;
    engine.reloadKokoroVoiceTable();
    engine.setKokoroVoices(engine.nativeKokoroVoices());
    engine.refreshInstallStates();
    // Fills gaps only: a stored voice missing from the new list stays in the record, and
    // currentPresetVoice shows the first voice instead.
    ensurePreferences(engine, *m_context.services.settings, m_models->selectedModelID());
    m_context.changes.noteWrite();
}

// Moves the line prepared during setup into the draft and selects Kokoro for it. Without the
// service or a waiting handoff nothing changes.
void ContentViewModel::applyFirstClipHandoff()
{
    FirstClip *firstClip = m_context.services.firstClip;
    std::optional<FirstClip::Handoff> handoff = firstClip ? firstClip->takeHandoff() : std::nullopt;
    if (!handoff)
        return;
    m_draft->setText(handoff->text);
    m_models->setSelectedModelID(kokoroID());
    // The record must exist before the voice is written, because the update below changes only a
    // record it finds. A handoff without a voice leaves the record's voice alone.
    ensurePreferences(*m_context.services.engine, *m_context.services.settings, kokoroID());
    if (handoff->voiceID) {
        m_context.services.settings->update([&](AppSettings &settings) {
            auto found = settings.modelPreferences.find(kokoroID());
            if (found != settings.modelPreferences.end())
                found->second.selectedVoiceID = handoff->voiceID;
        });
    }
    firstClip->setPending(true);
    m_context.track(QStringLiteral("first_clip_prefilled"));
    m_context.toast(ToastType::info,
                    QStringLiteral("Your line from setup is ready. Press Generate to hear it."), 6);
}

void ContentViewModel::disappear()
{
    m_language->stop();
    m_generation->cancelTasks();
}

// One ComposerChoices serves the whole snapshot, so the values taken from it rest on the same
// selection.
ComposerState ContentViewModel::composerState() const
{
    const ComposerChoices current = choices();
    const GenerationController &generation = *m_generation;
    const VoiceSelection &voices = *m_voices;
    ComposerState state;
    state.currentModel = current.currentModel();
    state.currentPreferences = current.currentPreferences();
    state.availableVoices = current.availableVoices();
    state.availableProfiles = current.availableProfiles();
    state.importedProfiles = current.importedProfiles();
    state.demoProfiles = current.demoProfiles();
    // The engine may have no profile store; the notice then stays empty.
    if (const ReferenceVoiceProfileStore *store = m_context.services.engine->profileStore())
        state.unreadableProfilesNotice = store->unreadableNotice();
    state.activeReferenceProfile = current.activeReferenceProfile();
    state.currentPresetVoice = current.currentPresetVoice();
    state.selectedLanguage = current.selectedLanguage();
    state.workspaceMode = current.workspaceMode();
    state.hasAdvancedControls = m_models->hasAdvancedControls();
    state.generationValidationMessage = generation.validationMessage(composerText());
    // Uses the message set on the line before, so the button state and the message shown cannot
    // contradict each other.
    state.canGenerate = !state.generationValidationMessage && !generation.hasActiveComposerWork();
    state.installState = current.installState();
    state.currentInstallProgress = current.currentInstallProgressText();
    const WindowSpeechEngine &engine = *m_context.services.engine;
    // Install record, error and unavailable reason go by the resolved model. For an unknown
    // selected id they describe the Kokoro descriptor, while selectedModelID below still carries
    // the raw id.
    state.currentInstallRecord = engine.installProgress(state.currentModel.id);
    const std::optional<QString> errorModel = engine.lastErrorModelID();
    // An error without a model id is shown for whichever model is current; one about model A is
    // left out while B is current.
    if (!errorModel || *errorModel == state.currentModel.id)
        state.engineErrorMessage = engine.lastErrorMessage();
    state.unavailableReason = engine.unavailableReason(state.currentModel.id);
    state.engineStatusMessage = engine.statusMessage();
    state.isSavingRecording = generation.isSavingRecording();
    state.isCancellingGeneration = generation.isCancellingGeneration();
    state.text = composerText();
    state.selectedModelID = m_models->selectedModelID();
    state.selectedNav = m_navigation->selectedNav();
    state.isGenerating = generation.isGenerating();
    state.isImportingDocument = generation.isImportingDocument();
    state.isGeneratingDocument = generation.isGeneratingDocument();
    state.detectedLanguage = m_language->detectedLanguage();
    state.showVoiceBrowser = voices.showVoiceBrowser();
    state.isDownloadingCommunityVoice = voices.isDownloadingCommunityVoice();
    state.communityVoiceSearch = voices.communityVoiceSearch();
    state.communityVoiceSort = voices.communityVoiceSort();
    state.communityVoiceLang = voices.communityVoiceLang();
    state.documentImportName = generation.documentImportName();
    state.documentGenerationName = generation.documentGenerationName();
    state.documentCurrentChunk = generation.documentCurrentChunk();
    state.documentTotalChunks = generation.documentTotalChunks();
    return state;
}

// The workspace at the time of the call decides which text is written, so switch the workspace
// first when both change.
void ContentViewModel::setComposerText(const QString &text)
{
    m_draft->setComposerText(m_navigation->selectedNav(), text);
}

void ContentViewModel::setSelectedModelID(const QString &modelID)
{
    m_models->setSelectedModelID(modelID);
}

void ContentViewModel::setSelectedNav(NavigationItem item)
{
    m_navigation->setSelectedNav(item);
}

void ContentViewModel::setDetectedLanguage(std::optional<SpeechLanguage> language)
{
    m_language->setDetectedLanguage(language);
}

void ContentViewModel::setShowVoiceBrowser(bool show)
{
    m_voices->setShowVoiceBrowser(show);
}

void ContentViewModel::setCommunityVoiceSearch(const QString &text)
{
    m_voices->setCommunityVoiceSearch(text);
}

void ContentViewModel::setCommunityVoiceSort(const QString &sort)
{
    m_voices->setCommunityVoiceSort(sort);
}

void ContentViewModel::setCommunityVoiceLang(const QString &language)
{
    m_voices->setCommunityVoiceLang(language);
}

void ContentViewModel::setStyleInstruction(const QString &style)
{
    m_voices->setStyleInstruction(style);
}

void ContentViewModel::setVoiceSettings(const VoiceSettings &settings)
{
    m_voices->setVoiceSettings(settings);
}

void ContentViewModel::triggerGeneration()
{
    m_generation->triggerGeneration();
}

void ContentViewModel::showOpenPanel()
{
    m_generation->showOpenPanel();
}

void ContentViewModel::cancelActiveGeneration()
{
    m_generation->cancelActiveGeneration();
}

void ContentViewModel::applyDetectedLanguage(SpeechLanguage language)
{
    m_language->applyDetectedLanguage(language);
}

// Acts on the model passed in, which need not be the selected one.
void ContentViewModel::toggleInstallation(const SpeechModelDescriptor &model)
{
    m_models->toggleInstallation(model);
}

void ContentViewModel::startImportProfileFlow()
{
    m_voiceSamples->startImportProfileFlow();
}

void ContentViewModel::updateCurrentPreferences(
    const std::function<void(SpeechModelPreferences &)> &change)
{
    m_voices->updateCurrentPreferences(change);
}

void ContentViewModel::deleteProfile(const ReferenceVoiceProfile &profile)
{
    m_voiceSamples->deleteProfile(profile);
}

void ContentViewModel::selectPresetVoice(const SpeechVoiceOption &voice)
{
    m_voices->selectPresetVoice(voice);
}

void ContentViewModel::selectProfile(const ReferenceVoiceProfile &profile)
{
    m_voices->selectProfile(profile);
}

void ContentViewModel::languageChanged(std::optional<SpeechLanguage> language)
{
    m_language->setPreferredLanguage(language);
}

// Takes no text, as the queue part was given the draft and the navigation when it was built.
void ContentViewModel::addCurrentTextToQueue()
{
    m_queue->addCurrentTextToQueue();
}

} // namespace quenla
