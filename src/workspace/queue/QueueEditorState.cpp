/*
 * Edits one queue item through the draft that the queue view holds: readers take a fresh copy of
 * the draft's request, and setters change such a copy and write it back whole. Changes of model,
 * voice, language or preferences pass through the queue's normalisation first. Choosing a
 * community voice starts a coroutine that remembers the item and the edit serial, and once the
 * sample has arrived it touches the draft only if both still match. Until then the downloading
 * flag blocks saving and a second fetch.
 */
#include "workspace/queue/QueueEditorState.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"
#include "queue/BatchQueue.h"
#include "workspace/ToastManager.h"
#include "workspace/queue/QueueViewState.h"

#include <QDateTime>

namespace quenla {

namespace {

bool isChatterboxID(const QString &modelID)
{
    return chatterboxVariantForModelID(modelID).has_value();
}

bool isEditable(const SpeechEngineManager &manager, const QString &modelID)
{
    // The map is searched without inserting, so a model that has no entry counts as not editable,
    // like one in a state other than bundled or installed.
    const auto state = manager.installStates().constFind(modelID);
    return state != manager.installStates().constEnd() &&
           (*state == SpeechModelInstallState::bundled ||
            *state == SpeechModelInstallState::installed);
}

} // namespace

QueueEditorState::QueueEditorState(QueueViewState &view, ToastManager &toasts,
                                   CommunityVoiceDownload download, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_toasts(toasts)
    , m_download(std::move(download))
{
    // Both sources are forwarded as one signal. The setters that only write the draft emit nothing
    // themselves and leave the notice to these connections.
    connect(&m_view, &QueueViewState::editingStateChanged, this, &QueueEditorState::changed);
    connect(&m_view.queue().voiceChoices(), &QueueVoiceChoices::voiceChoicesChanged, this,
            &QueueEditorState::changed);
}

QueueEditorState::~QueueEditorState()
{
    // A fetch resumes into members of this object, so it is cancelled while they still exist.
    m_tasks.cancelAll();
}

QString QueueEditorState::draftText() const
{
    return m_view.editText();
}

void QueueEditorState::setDraftText(const QString &text)
{
    m_view.setEditText(text);
}

SpeechGenerationRequest QueueEditorState::draftRequest() const
{
    return m_view.editRequest();
}

void QueueEditorState::write(SpeechGenerationRequest request)
{
    m_view.setEditRequest(request);
}

void QueueEditorState::setVoiceDesignPrompt(const QString &prompt)
{
    SpeechGenerationRequest request = draftRequest();
    request.voiceDesignPrompt = prompt;
    write(std::move(request));
}

SpeechModelDescriptor QueueEditorState::draftModel() const
{
    // The fallback gives the feature queries a descriptor to work with. It does not touch the
    // draft, which keeps the unknown id.
    return m_view.queue()
        .voiceChoices()
        .speechEngineManager()
        .descriptor(draftRequest().modelID)
        .value_or(SpeechModelDescriptor::kokoro());
}

std::vector<SpeechVoiceOption> QueueEditorState::availableVoices() const
{
    const SpeechEngineManager &manager = m_view.queue().voiceChoices().speechEngineManager();
    // The comparison is made after the fallback of draftModel, so a draft with an id the catalogue
    // lacks gets the Kokoro voices too.
    if (draftModel().id == SpeechModelDescriptor::kokoro().id)
        return manager.kokoroVoices();
    const std::optional<SpeechModelDescriptor> entry = manager.descriptor(draftRequest().modelID);
    return entry ? entry->voiceOptions : std::vector<SpeechVoiceOption>();
}

std::vector<SpeechModelDescriptor> QueueEditorState::nonChatterboxModels() const
{
    std::vector<SpeechModelDescriptor> models;
    // Chatterbox models are left out because availableChatterboxVariants lists them as variants.
    for (SpeechModelDescriptor &model : m_view.queue().voiceChoices().editableModels()) {
        if (!isChatterboxID(model.id))
            models.push_back(std::move(model));
    }
    return models;
}

std::vector<ChatterboxVariant> QueueEditorState::availableChatterboxVariants() const
{
    const SpeechEngineManager &manager = m_view.queue().voiceChoices().speechEngineManager();
    std::vector<ChatterboxVariant> variants;
    // The order of allCases matters: the first variant that passes becomes the fallback of
    // selectedChatterboxVariant.
    for (ChatterboxVariant variant : allCases<ChatterboxVariant>()) {
        if (manager.descriptor(modelID(variant)) && isEditable(manager, modelID(variant)))
            variants.push_back(variant);
    }
    return variants;
}

ChatterboxVariant QueueEditorState::selectedChatterboxVariant() const
{
    // A draft on another model still gets an answer: the first available variant, or turbo when
    // there is none. The result therefore proves neither that the draft uses Chatterbox nor that
    // the variant is installed; isChatterboxDraft answers the first question.
    if (const auto variant = chatterboxVariantForModelID(draftRequest().modelID))
        return *variant;
    const std::vector<ChatterboxVariant> available = availableChatterboxVariants();
    return available.empty() ? ChatterboxVariant::turbo : available.front();
}

bool QueueEditorState::isChatterboxDraft() const
{
    return isChatterboxID(draftRequest().modelID);
}

bool QueueEditorState::usesTemporaryReference() const
{
    const SpeechGenerationRequest request = draftRequest();
    // A stored profile outranks a temporary reference if a request carries both;
    // activeReferenceProfile follows the same order.
    return !request.referenceProfileID && request.temporaryReferenceAudioPath.has_value();
}

bool QueueEditorState::hasVoiceControls() const
{
    // The const reference keeps the temporary descriptor alive until the function returns. Preset
    // voices count only if there is at least one to offer, while reference cloning counts even
    // without a stored profile.
    const SpeechModelFeatures &features = draftModel().features;
    return (features.supportsPresetVoices && !availableVoices().empty()) ||
           features.supportsReferenceCloning;
}

bool QueueEditorState::showsLanguage() const
{
    return draftModel().features.supportsLanguageSelection;
}

bool QueueEditorState::showsVoiceDesign() const
{
    return draftModel().features.supportsVoiceDesign;
}

SpeechModelPreferences QueueEditorState::draftPreferences() const
{
    const SpeechGenerationRequest request = draftRequest();
    // These six fields must match the ones updatePreferences copies back. A field handled only
    // here would lose its change, and one handled only there would overwrite the draft with a
    // default.
    SpeechModelPreferences preferences;
    preferences.selectedVoiceID = request.voiceID;
    preferences.selectedReferenceProfileID = request.referenceProfileID;
    preferences.selectedLanguage = request.language;
    preferences.styleInstruction = request.styleInstruction;
    preferences.voiceDesignPrompt = request.voiceDesignPrompt;
    preferences.voiceSettings = request.voiceSettings;
    return preferences;
}

std::optional<ReferenceVoiceProfile> QueueEditorState::activeReferenceProfile() const
{
    const SpeechGenerationRequest request = draftRequest();
    // Once the request names a stored profile, the manager's answer is final: the temporary
    // reference is not tried, even if the lookup finds nothing.
    if (request.referenceProfileID)
        return m_view.queue().voiceChoices().speechEngineManager().profile(
            *request.referenceProfileID);
    if (!request.temporaryReferenceAudioPath)
        return std::nullopt;
    // Shown in the picker only, never stored.
    ReferenceVoiceProfile temporary;
    // The id and the creation time are made anew on each call, so two calls for the same draft
    // give profiles that do not compare by id. The audio path is what stays the same.
    temporary.id = QUuid::createUuid();
    temporary.name = request.temporaryReferenceName.value_or(QStringLiteral("Temporary voice"));
    temporary.transcript = request.temporaryReferenceTranscript.value_or(QString());
    temporary.audioFilename = *request.temporaryReferenceAudioPath;
    temporary.createdAt = QDateTime::currentDateTimeUtc();
    temporary.origin = ReferenceVoiceProfile::Origin::temporary;
    temporary.traits.gender = SpeechVoiceGender::unknown;
    return temporary;
}

std::vector<ReferenceVoiceProfile> QueueEditorState::availableProfiles() const
{
    return m_view.queue().voiceChoices().availableReferenceProfiles();
}

QString QueueEditorState::subtitle() const
{
    const SpeechGenerationRequest request = draftRequest();
    const std::optional<SpeechModelDescriptor> entry =
        m_view.queue().voiceChoices().speechEngineManager().descriptor(request.modelID);
    return (entry ? entry->displayName : request.modelID) + QStringLiteral(" · ") +
           m_view.queue().voiceChoices().voiceLabel(request);
}

QString QueueEditorState::modelPillValue() const
{
    return isChatterboxDraft() ? QStringLiteral("Chatterbox") : draftModel().displayName;
}

QString QueueEditorState::voicePillValue() const
{
    return m_view.queue().voiceChoices().voiceLabel(draftRequest());
}

QString QueueEditorState::languagePillValue() const
{
    const std::optional<SpeechLanguage> language = draftRequest().language;
    return language ? displayName(*language) : QStringLiteral("Auto");
}

bool QueueEditorState::canSave() const
{
    return !isBlank(draftText()) && !m_isDownloadingCommunityVoice;
}

void QueueEditorState::selectModel(const QString &modelID)
{
    // The draft goes in with its old model id and the new id beside it, so the normalisation has
    // both at hand.
    write(m_view.queue().voiceChoices().normalizedRequest(draftRequest(), modelID));
}

void QueueEditorState::selectPresetVoice(const SpeechVoiceOption &voice)
{
    SpeechGenerationRequest request = draftRequest();
    request.voiceID = voice.id;
    // Picking one voice source clears the others. The path, transcript and name of a temporary
    // reference belong together and are reset together.
    request.referenceProfileID.reset();
    request.temporaryReferenceAudioPath.reset();
    request.temporaryReferenceTranscript.reset();
    request.temporaryReferenceName.reset();
    // Only a Kokoro voice brings its language along. With another model, or a voice that has no
    // language, the draft's own language goes into the normalisation.
    if (draftModel().id == SpeechModelDescriptor::kokoro().id && voice.language)
        request.language = voice.language;
    write(m_view.queue().voiceChoices().normalizedRequest(request));
}

void QueueEditorState::selectReferenceProfile(const ReferenceVoiceProfile &profile)
{
    SpeechGenerationRequest request = draftRequest();
    request.voiceID.reset();
    request.referenceProfileID = profile.id;
    request.temporaryReferenceAudioPath.reset();
    request.temporaryReferenceTranscript.reset();
    request.temporaryReferenceName.reset();
    write(m_view.queue().voiceChoices().normalizedRequest(request));
}

void QueueEditorState::updatePreferences(
    const std::function<void(SpeechModelPreferences &)> &change)
{
    // The callback works on a copy and the draft is written once after it returns, so several
    // changes made in it arrive as one. A temporary reference is not among the preferences: the
    // callback cannot see it, and it goes on to the normalisation unchanged.
    SpeechModelPreferences preferences = draftPreferences();
    change(preferences);
    SpeechGenerationRequest request = draftRequest();
    request.voiceID = preferences.selectedVoiceID;
    request.referenceProfileID = preferences.selectedReferenceProfileID;
    request.language = preferences.selectedLanguage;
    request.styleInstruction = preferences.styleInstruction;
    request.voiceDesignPrompt = preferences.voiceDesignPrompt;
    request.voiceSettings = preferences.voiceSettings;
    write(m_view.queue().voiceChoices().normalizedRequest(request));
}

void QueueEditorState::selectLanguage(SpeechLanguage language)
{
    SpeechGenerationRequest request = draftRequest();
    request.language = language;
    write(m_view.queue().voiceChoices().normalizedRequest(request));
}

void QueueEditorState::setShowVoicePicker(bool show)
{
    if (show == m_showVoicePicker)
        return;
    m_showVoicePicker = show;
    emit showVoicePickerChanged();
}

void QueueEditorState::setDownloading(bool downloading)
{
    if (downloading == m_isDownloadingCommunityVoice)
        return;
    // Set before the signal, so that a slot asking canSave gets the new answer.
    m_isDownloadingCommunityVoice = downloading;
    emit changed();
    // A fetch that ended with its voice still chosen succeeded: the picker has done its work.
    if (!downloading && m_showVoicePicker && m_selectedCommunityVoice)
        setShowVoicePicker(false);
}

void QueueEditorState::selectCommunityVoice(const CommunityVoice &voice)
{
    // Without an open edit there would be no item to tie the fetch to.
    if (m_isDownloadingCommunityVoice || !m_view.editingState())
        return;
    // The choice is stored before the flag is raised, because raising it emits a signal whose
    // slots may read both.
    m_selectedCommunityVoice = voice;
    setDownloading(true);
    const QUuid item = m_view.editingState()->id;
    // The id alone would still match if the same item were closed and opened again during the
    // fetch, so the serial is remembered with it.
    const quint64 edit = m_view.editSerial();
    m_tasks.start(Slot::download, [this, voice, item, edit](CancellationToken token) {
        return download(voice, item, edit, token);
    });
}

// The parameters are taken by value so that they live in the coroutine's own frame; references
// could dangle once the caller has returned at the first suspension.
QCoro::Task<void> QueueEditorState::download(CommunityVoice voice, QUuid item, quint64 edit,
                                             CancellationToken token)
{
    QString path;
    // The failure is carried out of the handler so that the cancellation check comes first: a
    // fetch that fails after the editor has closed shows no toast.
    std::optional<QString> failure;
    try {
        // An empty function is turned into an ordinary failure here, so it ends in the same log
        // entry and toast as a fetch that went wrong.
        if (!m_download)
            throw QuenlaError(QStringLiteral("QueueEditorState"), 1,
                              QStringLiteral("This window cannot fetch community voices."));
        path = co_await m_download(voice, token);
    } catch (const CancellationError &) {
        co_return;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    // The editor has closed: its fetch no longer belongs to any draft.
    if (token.isCancelled())
        co_return;
    const auto &editing = m_view.editingState();
    // Say the fetch began on item A at serial 7. If the view now edits item B, or A at serial 8,
    // the path is dropped and the draft stays as it is, but the downloading flag is still lowered
    // at the end.
    const bool sameEdit = editing && editing->id == item && m_view.editSerial() == edit;
    if (failure) {
        qCWarning(lcApp, "A community voice for a queue item could not be fetched: %s",
                  qUtf8Printable(*failure));
        // Cleared before the flag falls, because setDownloading takes a choice that is still set
        // as success and would close the picker.
        m_selectedCommunityVoice.reset();
        setDownloading(false);
        m_toasts.show(ToastType::error,
                      QStringLiteral("Couldn't download ") + voice.name +
                          QStringLiteral(". Please try again."),
                      5);
        co_return;
    }
    if (sameEdit) {
        SpeechGenerationRequest request = draftRequest();
        request.voiceID.reset();
        // A profile left in place would outrank the new path in activeReferenceProfile.
        request.referenceProfileID.reset();
        request.temporaryReferenceAudioPath = path;
        request.temporaryReferenceTranscript = nilIfBlank(voice.transcript);
        request.temporaryReferenceName = voice.name;
        write(m_view.queue().voiceChoices().normalizedRequest(request));
    }
    // Lowered only after the draft is written, so that saving is not allowed again before the new
    // voice is in it.
    setDownloading(false);
}

void QueueEditorState::setCommunityVoiceSearch(const QString &text)
{
    // Stored without a signal, as are the sort and the language below; a view showing them has to
    // refresh itself.
    m_communityVoiceSearch = text;
}

void QueueEditorState::setCommunityVoiceSort(const QString &sort)
{
    m_communityVoiceSort = sort;
}

void QueueEditorState::setCommunityVoiceLang(const QString &language)
{
    m_communityVoiceLang = language;
}

void QueueEditorState::close()
{
    m_tasks.cancelAll();
}

QString QueueEditorState::title(ChatterboxVariant variant)
{
    // Every variant but turbo is named multilingual, here and in the two functions below, so a new
    // variant needs its own case in all three.
    return variant == ChatterboxVariant::turbo ? QStringLiteral("Turbo")
                                               : QStringLiteral("Multilingual");
}

QString QueueEditorState::subtitle(ChatterboxVariant variant)
{
    return variant == ChatterboxVariant::turbo ? QStringLiteral("English + tags")
                                               : QStringLiteral("23 languages");
}

QString QueueEditorState::menuSubtitle(ChatterboxVariant variant)
{
    return variant == ChatterboxVariant::turbo ? QStringLiteral("Turbo (English)")
                                               : QStringLiteral("Multilingual (23 langs)");
}

} // namespace quenla
