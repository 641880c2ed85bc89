/*
 * Keeps a window's selected model id and the picker's open state, answers what the picker shows,
 * and installs or removes models. The read methods ask the context's choices or the speech engine
 * afresh on each call, so no list is cached here. A write opens a batch on the context's shared
 * change tracker, and a changed id leads to handleModelChange, which updates the settings and the
 * stored preferences. Installing and removing run as coroutines in the task scope; removing the
 * selected model ends in the same selection path.
 */
#include "workspace/window/ModelPickerState.h"

#include "domain/SettingsService.h"
#include "foundation/QuenlaError.h"
#include "workspace/WorkspaceUXPolicy.h"
#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

namespace {

// An id belongs to the family exactly when it maps to a variant. The two workspace lists below
// test this in opposite ways, so each offered model lands in one of them and none in both.
bool isChatterboxModel(const QString &id)
{
    return chatterboxVariantForModelID(id).has_value();
}

} // namespace

ModelPickerState::ModelPickerState(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_selectedModelID(context.changes, kokoroID(), [this] { emit selectedModelIDChanged(); })
    , m_showModelPicker(context.changes, false, [this] { emit showModelPickerChanged(); })
{
    // Attached in the constructor's body, after the starting id is already in place. The handler
    // reads the id through selectedModelID(), so the member must be built first.
    m_selectedModelID.onChange(
        [this](const QString &, const QString &to) { handleModelChange(to); });
    connect(m_context.services.engine, &WindowSpeechEngine::changed, this,
            &ModelPickerState::catalogChanged);
}

void ModelPickerState::setSelectedModelID(const QString &modelID)
{
    WindowContext::Batch batch(m_context.changes);
    m_selectedModelID.set(modelID);
}

void ModelPickerState::setShowModelPicker(bool show)
{
    WindowContext::Batch batch(m_context.changes);
    m_showModelPicker.set(show);
}

std::vector<SpeechModelDescriptor> ModelPickerState::nonChatterboxModelsForCurrentWorkspace() const
{
    const ComposerChoices current = m_context.choices();
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : current.models(current.workspaceMode())) {
        if (!isChatterboxModel(model.id))
            result.push_back(model);
    }
    return result;
}

std::vector<SpeechModelDescriptor> ModelPickerState::chatterboxModelsForCurrentWorkspace() const
{
    const ComposerChoices current = m_context.choices();
    std::vector<SpeechModelDescriptor> result;
    for (const SpeechModelDescriptor &model : current.models(current.workspaceMode())) {
        if (isChatterboxModel(model.id))
            result.push_back(model);
    }
    return result;
}

// Turbo also stands for models outside the family: with Kokoro current the result is turbo, which
// chooseChatterboxFamily relies on as its default. Only the multilingual id gives the other
// variant.
ChatterboxVariant ModelPickerState::selectedChatterboxVariant() const
{
    return m_context.choices().currentModel().id == modelID(ChatterboxVariant::multilingual)
               ? ChatterboxVariant::multilingual
               : ChatterboxVariant::turbo;
}

// Both Chatterbox variants share the family name, so switching between them leaves the title as it
// is.
QString ModelPickerState::modelPickerTitle() const
{
    const SpeechModelDescriptor model = m_context.choices().currentModel();
    if (isChatterboxModel(model.id))
        return QStringLiteral("Chatterbox");
    if (model.id == QLatin1String(kQwen3VoiceDesignModelID))
        return QStringLiteral("Qwen3-TTS Voice Design");
    return model.displayName;
}

// Kokoro is recognised by its id, other models by their feature flags. A new model with controls
// of its own needs one of these flags to be counted.
bool ModelPickerState::hasAdvancedControls() const
{
    const SpeechModelDescriptor model = m_context.choices().currentModel();
    const SpeechModelFeatures &f = model.features;
    return model.id == kokoroID() || f.supportsStyleInstruction || f.supportsSpeedControl ||
           f.supportsChatterboxControls || f.supportsQwen3Controls || f.supportsFishControls;
}

std::vector<SpeechModelDescriptor> ModelPickerState::catalog() const
{
    return m_context.services.engine->catalog();
}

std::optional<SpeechModelDescriptor> ModelPickerState::descriptor(const QString &modelID) const
{
    return m_context.services.engine->descriptor(modelID);
}

std::map<QString, SpeechModelInstallState> ModelPickerState::installStates() const
{
    return m_context.services.engine->installStates();
}

std::optional<QString> ModelPickerState::unavailableReason(const QString &modelID) const
{
    return m_context.services.engine->unavailableReason(modelID);
}

void ModelPickerState::chooseModelFromPicker(const QString &modelID)
{
    WindowContext::Batch batch(m_context.changes);
    m_selectedModelID.set(modelID);
    m_showModelPicker.set(false);
}

void ModelPickerState::chooseChatterboxFamily()
{
    WindowContext::Batch batch(m_context.changes);
    // Read before the id is set, since afterwards the current model could already be in the
    // family. From Kokoro this is false, so turbo is chosen and the picker closes; from
    // multilingual it is true, so the same id is set again and the picker keeps its state.
    const bool familySelected = isChatterboxModel(m_context.choices().currentModel().id);
    m_selectedModelID.set(modelID(selectedChatterboxVariant()));
    if (!familySelected)
        m_showModelPicker.set(false);
}

void ModelPickerState::chooseChatterboxVariant(ChatterboxVariant variant)
{
    chooseModelFromPicker(modelID(variant));
}

// Runs for a change of the selected id: it prepares the model's preferences, remembers the choice,
// then settles which voice the model speaks with. ensurePreferences comes first because the later
// steps read and store the current preferences.
void ModelPickerState::handleModelChange(const QString &to)
{
    WindowSpeechEngine &engine = *m_context.services.engine;
    SettingsService &settings = *m_context.services.settings;
    ensurePreferences(engine, settings, to);
    const ContentViewWorkspaceMode mode = m_context.choices().workspaceMode();
    // The choice is kept per composer mode, and only write mode also moves the default model. A
    // model picked while cloning changes the "clone" entry and leaves the default alone.
    settings.update([&](AppSettings &value) { value.workspaceModelIDs[rawValue(mode)] = to; });
    if (mode == ContentViewWorkspaceMode::write)
        settings.update([&](AppSettings &value) { value.defaultModelID = to; });

    // An id the engine does not know falls back to Kokoro's descriptor, so the feature tests below
    // have something to read.
    const SpeechModelDescriptor model =
        engine.descriptor(selectedModelID()).value_or(SpeechModelDescriptor::kokoro());
    if (!model.features.supportsReferenceCloning)
        emit selectedModelCannotClone(model.id);
    if (model.id == QLatin1String(kQwen3BaseModelID)) {
        const ComposerChoices current = m_context.choices();
        const auto imported = current.importedProfiles();
        if (!current.selection().temporaryReferenceProfile && !current.storedReferenceProfile() &&
            !imported.empty()) {
            // The list is not empty here, so front() is valid, and the pointer stays good because
            // the local list outlives it. The comparison is strict: of two samples with the same
            // creation time the earlier one in the list stays.
            const ReferenceVoiceProfile *newest = &imported.front();
            for (const ReferenceVoiceProfile &profile : imported) {
                if (profile.createdAt > newest->createdAt)
                    newest = &profile;
            }
            SpeechModelPreferences preferences = m_context.currentPreferences();
            preferences.selectedReferenceProfileID = newest->id;
            m_context.storeCurrentPreferences(preferences);
        }
    }
    if (to != kokoroID())
        return;

    // From here on only for Kokoro: the chosen voice sample is dropped, then a preset voice is
    // settled for the stored language. With no language stored, the voice is left alone.
    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedReferenceProfileID.reset();
    m_context.storeCurrentPreferences(preferences);
    const std::optional<SpeechLanguage> language = m_context.currentPreferences().selectedLanguage;
    if (!language)
        return;
    // Taken before the language switch, which may change the stored voice; presetVoiceID gets this
    // earlier voice.
    const std::optional<QString> before = m_context.currentPreferences().selectedVoiceID;
    m_context.switchKokoroLanguage(*language);
    // Read again after the switch, so that storing the record does not put back values from before
    // it.
    preferences = m_context.currentPreferences();
    preferences.selectedVoiceID =
        WorkspaceUXPolicy::presetVoiceID(before, language, engine.kokoroVoices());
    m_context.storeCurrentPreferences(preferences);
}

void ModelPickerState::toggleInstallation(const SpeechModelDescriptor &model)
{
    m_tasks.spawn([&](CancellationToken token) { return runInstallToggle(model, token); });
}

// Takes the descriptor by value, so the running coroutine reads its own copy and not the caller's
// reference. A model missing from the install states has no state and goes down the install
// branch.
QCoro::Task<void> ModelPickerState::runInstallToggle(SpeechModelDescriptor model,
                                                     CancellationToken token)
{
    const auto states = m_context.services.engine->installStates();
    auto found = states.find(model.id);
    const std::optional<SpeechModelInstallState> state =
        found == states.end() ? std::nullopt : std::optional(found->second);
    // These states leave nothing to toggle, so a second click during an installation or removal
    // ends here.
    if (state == SpeechModelInstallState::bundled || state == SpeechModelInstallState::installing ||
        state == SpeechModelInstallState::removing)
        co_return;
    WindowSpeechEngine *engine = m_context.services.engine;
    // Every install control of such a model is disabled; nothing reaches the engine either way.
    if (state != SpeechModelInstallState::installed && engine->unavailableReason(model.id))
        co_return;
    try {
        if (state == SpeechModelInstallState::installed) {
            co_await engine->remove(model.id);
            // The await can outlast the owner of the task scope, so the token is checked before
            // any member is used again. The catch below checks it for the same reason.
            if (token.isCancelled())
                co_return;
            WindowContext::Batch batch(m_context.changes);
            // The selection is read after the removal: a user who moved to another model meanwhile
            // keeps that one.
            if (selectedModelID() == model.id) {
                const ComposerChoices current = m_context.choices();
                m_selectedModelID.set(
                    current.preferredModelID(current.workspaceMode(), kokoroID()));
            }
        } else {
            co_await engine->install(model.id);
        }
    } catch (const std::exception &error) {
        if (!token.isCancelled())
            m_context.toast(ToastType::error, userFacingDescription(error), 5);
    }
}

bool ModelPickerState::prefersLowMemoryVariant(const SpeechModelDescriptor &model) const
{
    return model.prefersLowMemoryVariant(m_context.services.settings->userDefaults(),
                                         m_context.systemMemoryGB());
}

} // namespace quenla
