/*
 * Carries voice samples and saved designed voices between the profile store, the speech engine's
 * list, the settings and the window's own selection. A change to a sample goes to the store first,
 * is then published to the engine, and only after that do the model preferences follow, so a store
 * failure leaves them as they were. Importing a file waits in a coroutine held by one task scope,
 * and the code after the wait looks at its cancellation token before it uses the object again. The
 * editor sheet's state and its saving flag are published fields written along the way, and
 * outcomes are reported as toasts.
 */
#include "workspace/window/VoiceSamples.h"

#include "domain/SettingsService.h"
#include "foundation/Text.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/WorkspaceUXPolicy.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowNavigation.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

namespace quenla {

using Batch = WindowContext::Batch;

namespace {

// Thrown inside the try blocks below, so a window without a store ends in the same catch and toast
// as a store operation that failed.
QuenlaError noStoreError()
{
    return QuenlaError(QStringLiteral("VoiceSamples"), 1,
                       QStringLiteral("Voice samples are not available in this window."));
}

// The first letter of every word in upper case and the other letters in lower case.
QString capitalized(const QString &text)
{
    // Lowering everything first means only word starts need a change: "WARM deep-voiced man"
    // becomes "Warm Deep-Voiced Man".
    QString result = text.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isLetterOrNumber()) {
            // A digit also uses up the word start, so "3d voice" becomes "3d Voice" and not "3D
            // Voice".
            if (wordStart)
                result[i] = c.toUpper();
            wordStart = false;
        } else {
            // Only spaces and punctuation start a new word. Other characters, such as the plus
            // sign, do not, so "a+b" becomes "A+b".
            wordStart = c.isSpace() || c.isPunct();
        }
    }
    return result;
}

// Day, abbreviated month, hour and minute in the order and with the separators of the locale,
// with the AM/PM marker where the locale's time uses one.
QString shortDateTime(const QDateTime &moment, const QLocale &locale)
{
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Qt writes the AM/PM marker in a time format as AP or ap, so an "a" in either case tells a
    // twelve-hour locale from a twenty-four-hour one. Five past two in the afternoon gives "2:05
    // PM" or "14:05".
    const bool twelveHour = timeFormat.contains(u'a', Qt::CaseInsensitive);
    const QString time =
        moment.toString(twelveHour ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Only the order of month and day is taken from the short format: "M/d/yy" has M at 0 and d at
    // 2 and gives "Mar 5", while "dd/MM/yyyy" gives "5 Mar". The year is left out in both cases.
    const bool monthFirst = dateFormat.indexOf(u'M') < dateFormat.indexOf(u'd');
    const QString date = locale.toString(moment.date(), monthFirst ? QStringLiteral("MMM d")
                                                                   : QStringLiteral("d MMM"));
    return date + QStringLiteral(", ") + time;
}

} // namespace

VoiceSamples::VoiceSamples(WindowContext &context, ModelPickerState &models,
                           WindowNavigation &navigation, VoiceSelection &voices, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_models(models)
    , m_navigation(navigation)
    , m_voices(voices)
    , m_profileEditorState(context.changes, std::nullopt,
                           [this] { emit profileEditorStateChanged(); })
    , m_isSavingProfileEditorState(context.changes, false,
                                   [this] { emit isSavingProfileEditorStateChanged(); })
{
}

VoiceSamples::~VoiceSamples() = default;

void VoiceSamples::setClockForTesting(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

// May be null, so callers test it: the saving and deleting paths throw noStoreError(), and
// publishProfiles() does nothing.
ReferenceVoiceProfileStore *VoiceSamples::store() const
{
    return m_context.services.engine->profileStore();
}

// Hands the engine the store's whole list in place of the old one. Call it after each successful
// store change, and do not rely on references into the earlier list afterwards.
void VoiceSamples::publishProfiles()
{
    if (ReferenceVoiceProfileStore *profiles = store())
        m_context.services.engine->setReferenceProfiles(profiles->profiles());
}

// Opens its own Batch so that the file panel's answer can call it directly. The save coroutine
// also calls it with a Batch already open, so the two must be able to nest.
void VoiceSamples::setProfileEditorState(std::optional<ReferenceProfileEditorState> state)
{
    Batch batch(m_context.changes);
    m_profileEditorState.set(std::move(state));
}

void VoiceSamples::setOpenAudioPanel(OpenAudioPanel panel)
{
    m_openAudioPanel = std::move(panel);
}

// Makes a stored sample the voice for cloning and writing: picks a model for it, writes the sample
// into that model's record, points the workspaces at the model and opens the speech page. The
// choice is stored before the sample is checked against the model, so a toast about its length or
// transcript informs the user and does not undo anything.
void VoiceSamples::useReferenceProfile(const ReferenceVoiceProfile &chosen)
{
    // A copy: the caller's sample may live in the engine's list, which this replaces.
    const ReferenceVoiceProfile profile = chosen;
    Batch batch(m_context.changes);
    // A temporary sample and a community voice are selections of their own beside the stored one,
    // so both are dropped before the new sample is set.
    m_voices.setTemporaryReferenceProfile(std::nullopt);
    m_voices.clearSelectedCommunityVoice();
    ModelPickerState &models = m_models;
    WindowSpeechEngine &engine = *m_context.services.engine;
    SettingsService &settings = *m_context.services.settings;
    const QString target = m_context.choices().preferredModelID(ContentViewWorkspaceMode::clone,
                                                                models.selectedModelID());
    // Read before the switch below, so the first fallback is still the model that was selected
    // until now. With kokoro as the last resort, the toasts have a model name to show even when
    // neither ID has a descriptor.
    const SpeechModelDescriptor model = engine.descriptor(target).value_or(
        engine.descriptor(models.selectedModelID()).value_or(SpeechModelDescriptor::kokoro()));
    if (models.selectedModelID() != target)
        models.setSelectedModelID(target);
    ensurePreferences(engine, settings, target);

    // The record is a copy that is changed here and written back whole through update(). A model
    // without an entry starts from the engine's defaults.
    const auto stored = settings.settings().modelPreferences.find(target);
    SpeechModelPreferences record = stored != settings.settings().modelPreferences.end()
                                        ? stored->second
                                        : engine.defaultPreferences(target);
    record.selectedReferenceProfileID = profile.id;
    // A language already set for the model wins. Only an empty one is filled, with the first of
    // the sample's languages: a sample listing German and English sets German.
    if (!record.selectedLanguage && !profile.preferredLanguages.empty())
        record.selectedLanguage = profile.preferredLanguages.front();
    settings.update([&](AppSettings &s) { s.modelPreferences[target] = record; });
    settings.update([&](AppSettings &s) { s.workspaceModelIDs[QStringLiteral("clone")] = target; });
    settings.update([&](AppSettings &s) { s.workspaceModelIDs[QStringLiteral("write")] = target; });
    m_navigation.setSelectedNav(NavigationItem::tts);

    const DefaultsStore &defaults = settings.userDefaults();
    const int memoryGB = m_context.systemMemoryGB();
    // The messages are tried in order and the first one ends the method: a failed policy check,
    // then a recommendation, then the plain success text. The policy is asked only of models that
    // support cloning.
    if (model.features.supportsReferenceCloning) {
        if (const auto policy = model.referenceSamplePolicy(defaults, memoryGB)) {
            if (const auto refusal = policy->validationMessage(
                    profile.durationSeconds, profile.transcript, model.displayName, profile.name)) {
                m_context.toast(ToastType::info, *refusal, 5);
                return;
            }
        }
    }
    if (const auto advice = model.referenceSampleRecommendationMessage(
            profile.durationSeconds, profile.name, defaults, memoryGB)) {
        m_context.toast(ToastType::info, *advice, 5);
        return;
    }
    m_context.toast(ToastType::success,
                    QStringLiteral("Using %1 on %2.").arg(profile.name, model.displayName), 2.5);
}

void VoiceSamples::deleteProfile(const ReferenceVoiceProfile &chosen)
{
    // A copy: the caller's sample may live in the engine's list, which the delete replaces.
    const ReferenceVoiceProfile profile = chosen;
    // Samples of another origin are left alone without a toast.
    if (profile.origin != ReferenceVoiceProfile::Origin::imported)
        return;
    Batch batch(m_context.changes);
    // On failure the method returns before any preference is touched, so models keep pointing at a
    // sample that was not deleted.
    try {
        ReferenceVoiceProfileStore *profiles = store();
        if (!profiles)
            throw noStoreError();
        profiles->deleteProfile(profile);
    } catch (const std::exception &error) {
        m_context.toast(ToastType::error, userFacingDescription(error), 5);
        return;
    }
    publishProfiles();
    SettingsService &settings = *m_context.services.settings;
    // A copy of the map, because the loop writes to the settings' own map while it walks. If two
    // models use the deleted sample and a third uses another, two records are written and the
    // third is left alone.
    const std::map<QString, SpeechModelPreferences> snapshot = settings.settings().modelPreferences;
    for (const auto &[modelID, record] : snapshot) {
        // An empty selection also compares unequal to the ID, so records without a sample are
        // skipped here too.
        if (record.selectedReferenceProfileID != profile.id)
            continue;
        SpeechModelPreferences cleared = record;
        cleared.selectedReferenceProfileID.reset();
        settings.update([&](AppSettings &s) { s.modelPreferences[modelID] = cleared; });
    }
    m_context.toast(ToastType::success, QStringLiteral("Voice sample deleted"), 3);
}

void VoiceSamples::startImportProfileFlow()
{
    if (!m_openAudioPanel)
        return;
    // The panel may answer after this object is gone; the guarded pointer then reads null and the
    // answer is dropped.
    QPointer<VoiceSamples> self(this);
    m_openAudioPanel([self](std::optional<QString> path) {
        // A cancelled panel or an empty path leaves the editor state as it was, so no sheet opens.
        if (!self || !path || path->isEmpty())
            return;
        // The language is read when the answer arrives, not when the panel was opened.
        self->setProfileEditorState(ReferenceProfileEditorState::creating(
            *path, self->m_context.choices().selectedLanguage()));
    });
}

void VoiceSamples::saveProfileEditorState(const ReferenceProfileEditorState &state)
{
    // One save at a time: a second press while one runs would import the file twice.
    if (m_isSavingProfileEditorState.get())
        return;
    {
        // This Batch has its own scope so that it closes before the task is spawned. The flag is
        // therefore already set when the save begins.
        Batch batch(m_context.changes);
        m_isSavingProfileEditorState.set(true);
    }
    // The coroutine takes the state by value, so its frame keeps a copy after the caller's
    // reference has ended.
    m_tasks.spawn([&](CancellationToken token) { return runProfileEditorSave(state, token); });
}

// Saves the sheet in one of two ways. Editing updates the store without waiting; creating waits
// for the import, then adds the notes and selects the new sample. The sheet's state is cleared
// only on success, so an error toast leaves the user's input in place for another try.
QCoro::Task<void> VoiceSamples::runProfileEditorSave(ReferenceProfileEditorState state,
                                                     CancellationToken token)
{
    const std::vector<SpeechLanguage> languages = state.language
                                                      ? std::vector<SpeechLanguage>{*state.language}
                                                      : std::vector<SpeechLanguage>{};
    try {
        ReferenceVoiceProfileStore *profiles = store();
        if (!profiles)
            throw noStoreError();
        if (state.mode == ReferenceProfileEditorState::Mode::editing) {
            // The profile carried by the state comes first, and the engine's list is asked by ID
            // only without one. If both give nothing, the save ends as an error.
            std::optional<ReferenceVoiceProfile> edited = state.editedProfile;
            if (!edited && state.profileID)
                edited = m_context.services.engine->profile(*state.profileID);
            if (!edited)
                throw QuenlaError(QStringLiteral("VoiceSamples"), 2,
                                  QStringLiteral("This voice sample no longer exists."));
            // Starts from the existing profile so that fields the sheet does not set, such as the
            // ID and the origin, survive the update.
            ReferenceVoiceProfile updated = *edited;
            updated.name = state.name;
            updated.transcript = state.transcript;
            updated.notes = state.notes;
            updated.traits = state.traits;
            updated.preferredLanguages = languages;
            profiles->updateProfile(updated);
            publishProfiles();
            setProfileEditorState(std::nullopt);
            m_context.toast(ToastType::success, QStringLiteral("Voice sample updated"), 3);
            // This branch returns before the reset at the end of the method, so it has to clear
            // the saving flag itself. Otherwise later saves would be refused.
            Batch batch(m_context.changes);
            m_isSavingProfileEditorState.set(false);
            co_return;
        }
        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = state.sourcePath;
        request.name = state.name;
        request.transcript = state.transcript;
        request.preferredLanguages = languages;
        request.traits = state.traits;
        // The store can be destroyed while the import is awaited, so the code after the wait goes
        // through this guarded pointer and not the raw one.
        QPointer<ReferenceVoiceProfileStore> guarded(profiles);
        auto importing = profiles->importProfile(std::move(request));
        ReferenceVoiceProfile created = co_await std::move(importing);
        // Cancellation also comes from the end of the task scope, when this object is going away.
        // Nothing of it is touched then, not even the saving flag.
        if (token.isCancelled())
            co_return;
        if (!guarded) {
            m_isSavingProfileEditorState.set(false);
            co_return;
        }
        // Published before the notes are written, so the new sample shows up even if that second
        // write fails.
        publishProfiles();
        {
            // From here on the sheet edits the new sample: should the notes fail to be stored,
            // saving again updates that sample instead of importing the file a second time.
            Batch switched(m_context.changes);
            ReferenceProfileEditorState editing = state;
            editing.mode = ReferenceProfileEditorState::Mode::editing;
            editing.profileID = created.id;
            editing.editedProfile = created;
            // The sheet may have been closed or replaced during the import. It is switched to
            // editing only if it still shows the state this save began with, matched by ID.
            if (m_profileEditorState.get() && m_profileEditorState.get()->id == state.id)
                setProfileEditorState(editing);
        }
        // The import request above carries no notes, so they need a store update of their own.
        // Blank notes skip it.
        if (!isBlank(state.notes)) {
            created.notes = state.notes;
            guarded->updateProfile(created);
            publishProfiles();
        }
        // Opened after the last wait, so no Batch stays open while the coroutine is suspended.
        Batch batch(m_context.changes);
        m_voices.setTemporaryReferenceProfile(std::nullopt);
        m_voices.clearSelectedCommunityVoice();
        // Read after the import, so the sample goes to the model that is current now, which may
        // differ from the one at the time of the save.
        SpeechModelPreferences preferences = m_context.currentPreferences();
        preferences.selectedReferenceProfileID = created.id;
        m_context.storeCurrentPreferences(preferences);
        setProfileEditorState(std::nullopt);
        m_context.toast(ToastType::success, QStringLiteral("Voice sample imported"), 3);
    } catch (const std::exception &error) {
        // A cancelled import is not an error for the user and ends without a toast.
        if (!token.isCancelled() && !dynamic_cast<const CancellationError *>(&error))
            m_context.toast(ToastType::error, userFacingDescription(error), 5);
    }
    // Reached after a successful import and after a caught error, so a failed save can be tried
    // again.
    if (!token.isCancelled()) {
        Batch batch(m_context.changes);
        m_isSavingProfileEditorState.set(false);
    }
}

void VoiceSamples::loadDesignedVoice(const SavedDesignedVoice &voice)
{
    applyDesignedVoice(voice, false);
}

void VoiceSamples::remixDesignedVoice(const SavedDesignedVoice &voice)
{
    applyDesignedVoice(voice, true);
}

// Shared by loading and remixing, which differ only in the workspace whose model is set, the page
// that opens and the toast. The voice is written into the model's record as a prompt with its
// settings.
void VoiceSamples::applyDesignedVoice(const SavedDesignedVoice &voice, bool remix)
{
    WindowSpeechEngine &engine = *m_context.services.engine;
    const std::optional<QString> model = WorkspaceUXPolicy::designModelID(voice, engine.catalog());
    // Checked before the first write, so a voice whose model is missing changes nothing but shows
    // a toast.
    if (!model) {
        m_context.toast(ToastType::info,
                        QStringLiteral("Model for this saved voice isn't available."), 4);
        return;
    }
    Batch batch(m_context.changes);
    ModelPickerState &models = m_models;
    if (models.selectedModelID() != *model) {
        m_voices.setTemporaryReferenceProfile(std::nullopt);
        m_voices.clearSelectedCommunityVoice();
        models.setSelectedModelID(*model);
    }
    SettingsService &settings = *m_context.services.settings;
    const auto stored = settings.settings().modelPreferences.find(*model);
    SpeechModelPreferences record = stored != settings.settings().modelPreferences.end()
                                        ? stored->second
                                        : engine.defaultPreferences(*model);
    record.voiceDesignPrompt = voice.prompt;
    // The prompt is to define the voice, so a sample or preset left in the record from earlier use
    // is removed.
    record.selectedReferenceProfileID.reset();
    record.selectedVoiceID.reset();
    // A voice saved without a language keeps the one in the record, whereas the voice settings are
    // replaced in either case.
    if (voice.language)
        record.selectedLanguage = voice.language;
    record.voiceSettings = voice.voiceSettings;
    settings.update([&](AppSettings &s) { s.modelPreferences[*model] = record; });
    const QString key = remix ? QStringLiteral("voiceDesign") : QStringLiteral("write");
    settings.update([&](AppSettings &s) { s.workspaceModelIDs[key] = *model; });
    m_navigation.setSelectedNav(remix ? NavigationItem::voiceDesign : NavigationItem::tts);
    if (remix)
        m_context.toast(
            ToastType::info,
            QStringLiteral("Remixing %1. Tweak and save as a new voice.").arg(voice.name), 3);
    else
        m_context.toast(ToastType::success,
                        QStringLiteral("Using %1. Type and hit Generate.").arg(voice.name), 3);
}

// Suggests a name in three steps: the name of a saved designed voice with the same model and
// prompt, then the first piece of the prompt, then the date and time. A record without a request
// counts as having an empty prompt.
QString VoiceSamples::defaultVoiceCloneName(const GenerationRecord &record) const
{
    const QString prompt = record.request
                               ? trimmedWhitespaceAndNewlines(record.request->voiceDesignPrompt)
                               : QString();
    for (const SavedDesignedVoice &saved :
         m_context.services.settings->settings().savedDesignedVoices) {
        // Both prompts are trimmed, so blanks or line breaks around them do not prevent a match.
        // The first match in the list wins.
        if (saved.modelID == record.modelID && trimmedWhitespaceAndNewlines(saved.prompt) == prompt)
            return saved.name;
    }
    static const QRegularExpression separators(QStringLiteral("[,.\\n\\x{FF0C}]"));
    QString piece;
    // Only the first part is used: "warm, deep narrator" gives "warm", which is returned as
    // "Warm".
    for (const QString &part : prompt.split(separators, Qt::SkipEmptyParts)) {
        piece = trimmedWhitespaceAndNewlines(part);
        break;
    }
    if (!piece.isEmpty()) {
        // Counted in graphemes so that the cut does not split a character made of several code
        // points. The cut can fall just after a space, hence the second trim.
        if (graphemeCount(piece) > 32)
            piece = trimmedWhitespace(graphemePrefix(piece, 32));
        return capitalized(piece);
    }
    // With a US English locale this gives a name such as "Voice Mar 5, 2:05 PM".
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    return QStringLiteral("Voice ") + shortDateTime(now, QLocale());
}

void VoiceSamples::commitSaveAsVoiceClone(const GenerationRecord &record, const QString &name,
                                          const QString &description)
{
    const QString trimmedName = trimmedWhitespaceAndNewlines(name);
    // A blank name ends the request without a toast, before the file is looked at.
    if (trimmedName.isEmpty())
        return;
    const QString audio = m_context.services.history->audioPath(record);
    if (audio.isEmpty() || !QFileInfo::exists(audio)) {
        m_context.toast(ToastType::info, QString::fromUtf8("Audio file is missing — can't save."),
                        4);
        return;
    }
    const std::optional<SpeechLanguage> language =
        record.request ? record.request->language : std::nullopt;
    // The coroutine's parameters are values, so it does not depend on the history record once this
    // method has returned.
    m_tasks.spawn([&](CancellationToken token) {
        return runSaveAsVoiceClone(audio, trimmedName, record.text,
                                   trimmedWhitespaceAndNewlines(description), language, token);
    });
}

// Imports the recording with its spoken text as the transcript and publishes the result. Unlike an
// import from the editor sheet, it does not select the new sample.
QCoro::Task<void> VoiceSamples::runSaveAsVoiceClone(QString audioPath, QString name,
                                                    QString transcript, QString description,
                                                    std::optional<SpeechLanguage> language,
                                                    CancellationToken token)
{
    try {
        ReferenceVoiceProfileStore *profiles = store();
        if (!profiles)
            throw noStoreError();
        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = audioPath;
        request.name = name;
        request.transcript = transcript;
        request.traits.description = description;
        request.traits.tags = {QStringLiteral("designed")};
        if (language)
            request.preferredLanguages = {*language};
        auto importing = profiles->importProfile(std::move(request));
        co_await std::move(importing);
        // As in the editor's save, a cancelled task leaves without using the object.
        if (token.isCancelled())
            co_return;
        publishProfiles();
        m_context.toast(ToastType::success, QStringLiteral("Saved %1 to My Voices.").arg(name), 3);
    } catch (const std::exception &error) {
        if (!token.isCancelled() && !dynamic_cast<const CancellationError *>(&error))
            m_context.toast(
                ToastType::info,
                QStringLiteral("Couldn't save voice clone: ") + userFacingDescription(error), 5);
    }
}

} // namespace quenla
