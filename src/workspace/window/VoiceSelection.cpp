/*
 * Keeps the composer's voice choice in two places: a temporary sample and a community voice live
 * in published fields of this object, while a preset voice or stored sample is an ID in the
 * current model's preferences. The select methods clear the fields first and then write the ID.
 * Preferences are read as a copy, changed and stored back whole, so a method that also changes the
 * model must do that before it reads them. The remaining setters publish the voice browser's
 * state.
 */
#include "workspace/window/VoiceSelection.h"

#include "domain/SettingsService.h"
#include "workspace/window/ComposerChoices.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>

namespace quenla {

using Batch = WindowContext::Batch;

VoiceSelection::VoiceSelection(WindowContext &context, ModelPickerState &models, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_models(models)
    , m_temporaryReferenceProfile(context.changes, std::nullopt,
                                  [this] { emit temporaryReferenceProfileChanged(); })
    , m_showVoiceBrowser(context.changes, false, [this] { emit showVoiceBrowserChanged(); })
    , m_communityVoiceSearch(context.changes, QString(),
                             [this] { emit communityVoiceSearchChanged(); })
    , m_communityVoiceSort(context.changes, QStringLiteral("popular"),
                           [this] { emit communityVoiceSortChanged(); })
    , m_communityVoiceLang(context.changes, QString(), [this] { emit communityVoiceLangChanged(); })
    , m_isDownloadingCommunityVoice(context.changes, false,
                                    [this] { emit isDownloadingCommunityVoiceChanged(); })
    , m_selectedCommunityVoice(context.changes, std::nullopt,
                               [this] { emit selectedCommunityVoiceChanged(); })
{
    // A temporary sample and a community voice both need a model that can clone, so they are
    // dropped when the picker reports one that cannot. With this object as the context, Qt removes
    // the connection when it is destroyed.
    connect(&models, &ModelPickerState::selectedModelCannotClone, this, [this] {
        setTemporaryReferenceProfile(std::nullopt);
        clearSelectedCommunityVoice();
    });
}

void VoiceSelection::setTemporaryReferenceProfile(std::optional<ReferenceVoiceProfile> profile)
{
    Batch batch(m_context.changes);
    m_temporaryReferenceProfile.set(std::move(profile));
}

void VoiceSelection::setShowVoiceBrowser(bool show)
{
    Batch batch(m_context.changes);
    m_showVoiceBrowser.set(show);
}

void VoiceSelection::setCommunityVoiceSearch(const QString &text)
{
    Batch batch(m_context.changes);
    m_communityVoiceSearch.set(text);
}

void VoiceSelection::setCommunityVoiceSort(const QString &sort)
{
    Batch batch(m_context.changes);
    m_communityVoiceSort.set(sort);
}

void VoiceSelection::setCommunityVoiceLang(const QString &language)
{
    Batch batch(m_context.changes);
    m_communityVoiceLang.set(language);
}

void VoiceSelection::setDownloadingCommunityVoice(bool downloading)
{
    Batch batch(m_context.changes);
    m_isDownloadingCommunityVoice.set(downloading);
}

void VoiceSelection::setSelectedCommunityVoice(std::optional<CommunityVoice> voice)
{
    Batch batch(m_context.changes);
    m_selectedCommunityVoice.set(std::move(voice));
}

// Opens no Batch of its own. The select methods call it inside theirs, and
// restoreTemporaryReferenceProfile() reports the write itself afterwards.
void VoiceSelection::clearSelectedCommunityVoice()
{
    m_selectedCommunityVoice.set(std::nullopt);
}

// Stays on the current model and replaces whatever voice it used: the two in-memory choices are
// cleared, and in the record the preset's ID takes the place of a stored sample.
void VoiceSelection::selectPresetVoice(const SpeechVoiceOption &voice)
{
    Batch batch(m_context.changes);
    m_temporaryReferenceProfile.set(std::nullopt);
    clearSelectedCommunityVoice();
    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedVoiceID = voice.id;
    preferences.selectedReferenceProfileID.reset();
    m_context.storeCurrentPreferences(preferences);
}

// Sets up the model and voice for new queue items without changing the page or showing a toast
// itself. Only the writing workspace is pointed at the model here, whereas
// VoiceSamples::useReferenceProfile() sets the cloning workspace as well.
void VoiceSelection::selectProfileForQueue(const ReferenceVoiceProfile &chosen)
{
    // A copy: the caller's sample may live in the engine's list.
    const ReferenceVoiceProfile profile = chosen;
    Batch batch(m_context.changes);
    m_temporaryReferenceProfile.set(std::nullopt);
    clearSelectedCommunityVoice();
    ModelPickerState &models = m_models;
    SettingsService &settings = *m_context.services.settings;
    const QString target = m_context.choices().preferredModelID(ContentViewWorkspaceMode::clone,
                                                                models.selectedModelID());
    // The switch has to come before currentPreferences() below. Otherwise the sample would be
    // written into the record of the model used until now.
    models.setSelectedModelID(target);
    ensurePreferences(*m_context.services.engine, settings, target);
    settings.update([&](AppSettings &value) {
        value.workspaceModelIDs[rawValue(ContentViewWorkspaceMode::write)] = target;
    });
    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedReferenceProfileID = profile.id;
    // The preset is removed so that the record names the sample as its only voice.
    preferences.selectedVoiceID.reset();
    m_context.storeCurrentPreferences(preferences);
}

// Selects a sample for the composer, moving to the preferred cloning model if another is selected.
// It writes neither the workspace models nor the page itself. The choice is stored before the
// sample is checked, so the closing toast is advice and leaves the selection in force.
void VoiceSelection::selectProfile(const ReferenceVoiceProfile &profile)
{
    Batch batch(m_context.changes);
    m_temporaryReferenceProfile.set(std::nullopt);
    clearSelectedCommunityVoice();
    ModelPickerState &models = m_models;
    const QString target = m_context.choices().preferredModelID(ContentViewWorkspaceMode::clone,
                                                                models.selectedModelID());
    WindowSpeechEngine &engine = *m_context.services.engine;
    // Looked up before the switch, so the second choice is the model selected until now and kokoro
    // is the last one.
    const SpeechModelDescriptor model = engine.descriptor(target).value_or(
        engine.descriptor(models.selectedModelID()).value_or(SpeechModelDescriptor::kokoro()));
    if (models.selectedModelID() != target)
        models.setSelectedModelID(target);
    SpeechModelPreferences preferences = m_context.currentPreferences();
    preferences.selectedReferenceProfileID = profile.id;
    m_context.storeCurrentPreferences(preferences);

    const DefaultsStore &defaults = m_context.services.settings->userDefaults();
    const int memoryGB = m_context.systemMemoryGB();
    std::optional<QString> advice;
    if (model.features.supportsReferenceCloning) {
        // A model that supports cloning may still have no policy; the advice then stays empty and
        // the general recommendation is tried.
        if (auto policy = model.referenceSamplePolicy(defaults, memoryGB))
            advice = policy->validationMessage(profile.durationSeconds, profile.transcript,
                                               model.displayName, profile.name);
    }
    // The recommendation is asked for only when the policy had nothing to say, so at most one
    // message is shown.
    if (!advice)
        advice = model.referenceSampleRecommendationMessage(profile.durationSeconds, profile.name,
                                                            defaults, memoryGB);
    if (advice)
        m_context.toast(ToastType::info, *advice, 5);
}

std::optional<QString> VoiceSelection::profileAudioPath(const ReferenceVoiceProfile &profile) const
{
    return m_context.services.engine->profileAudioPath(profile);
}

// The callback works on a local copy that is valid only during the call. If it throws, nothing is
// stored and the model's record stays as it was.
void VoiceSelection::updateCurrentPreferences(
    const std::function<void(SpeechModelPreferences &)> &change)
{
    Batch batch(m_context.changes);
    SpeechModelPreferences preferences = m_context.currentPreferences();
    change(preferences);
    m_context.storeCurrentPreferences(preferences);
}

void VoiceSelection::setStyleInstruction(const QString &style)
{
    updateCurrentPreferences([&](SpeechModelPreferences &p) { p.styleInstruction = style; });
}

void VoiceSelection::setVoiceSettings(const VoiceSettings &settings)
{
    updateCurrentPreferences([&](SpeechModelPreferences &p) { p.voiceSettings = settings; });
}

// Brings back the sample a past request spoke with, as a profile that lives only in this object
// and is not added to the store.
void VoiceSelection::restoreTemporaryReferenceProfile(const SpeechGenerationRequest &request,
                                                      const QString &fallbackVoiceName)
{
    clearSelectedCommunityVoice();
    // A path that is absent, no longer exists or names a directory takes the other branch.
    if (request.temporaryReferenceAudioPath &&
        QFileInfo(*request.temporaryReferenceAudioPath).isFile()) {
        ReferenceVoiceProfile profile;
        // A new ID on every restore, so the profile is not mistaken for a stored sample.
        profile.id = QUuid::createUuid();
        profile.name = request.temporaryReferenceName.value_or(fallbackVoiceName);
        profile.transcript = request.temporaryReferenceTranscript.value_or(QString());
        // Holds the request's path as it stands, since the audio is not copied.
        profile.audioFilename = *request.temporaryReferenceAudioPath;
        profile.createdAt = QDateTime::currentDateTimeUtc();
        profile.origin = ReferenceVoiceProfile::Origin::temporary;
        m_temporaryReferenceProfile.set(profile);
    } else {
        // Without the file, an earlier temporary sample must go too, or the composer would keep a
        // voice that does not belong to the restored request.
        m_temporaryReferenceProfile.set(std::nullopt);
    }
    // No Batch is opened in this method, so the writes are reported here, once both fields have
    // their new values.
    m_context.changes.noteWrite();
}

} // namespace quenla
