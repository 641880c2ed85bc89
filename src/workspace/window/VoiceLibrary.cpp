/*
 * Lists the window's voice samples, opens the sample editor and brings community voices into the
 * composer. Choosing a community voice marks it as selected, downloads its audio in a task, then
 * either applies it or clears the choice. Applying sets a temporary profile, switches to a model
 * for cloning and stores that model in the settings. The selection state itself lives in
 * VoiceSelection, which this class writes inside batches.
 */
#include "workspace/window/VoiceLibrary.h"

#include "domain/SettingsService.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "voices/ReferenceProfileEditorState.h"
#include "workspace/window/ModelPickerState.h"
#include "workspace/window/VoiceSamples.h"
#include "workspace/window/VoiceSelection.h"
#include "workspace/window/WindowSpeechEngine.h"

#include <QDateTime>
#include <QFileInfo>

#include <array>
#include <utility>

namespace quenla {

VoiceLibrary::VoiceLibrary(WindowContext &context, ModelPickerState &models, VoiceSelection &voices,
                           VoiceSamples &voiceSamples, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_models(models)
    , m_voices(voices)
    , m_voiceSamples(voiceSamples)
{
    // Passed on for any engine change, so listeners may hear it when the samples are the same and
    // should read the list again.
    connect(m_context.services.engine, &WindowSpeechEngine::changed, this,
            &VoiceLibrary::referenceProfilesChanged);
}

std::vector<ReferenceVoiceProfile> VoiceLibrary::referenceProfiles() const
{
    return m_context.services.engine->referenceProfiles();
}

std::optional<QString> VoiceLibrary::audioPath(const ReferenceVoiceProfile &profile) const
{
    return m_context.services.engine->profileAudioPath(profile);
}

SettingsService *VoiceLibrary::settings() const
{
    return m_context.services.settings;
}

// A temporary sample, such as one made from a community voice, gives no id here even while the
// window speaks with it.
std::optional<QUuid> VoiceLibrary::activeReferenceProfileID() const
{
    const std::optional<ReferenceVoiceProfile> active =
        m_context.choices().activeReferenceProfile();
    if (!active || active->origin != ReferenceVoiceProfile::Origin::imported)
        return std::nullopt;
    return active->id;
}

void VoiceLibrary::editVoice(const ReferenceVoiceProfile &profile)
{
    m_voiceSamples.setProfileEditorState(
        ReferenceProfileEditorState::editing(profile, m_context.choices().selectedLanguage()));
}

void VoiceLibrary::setCommunityVoiceDownload(CommunityVoiceDownload download)
{
    m_download = std::move(download);
}

void VoiceLibrary::selectCommunityVoice(const CommunityVoice &voice)
{
    VoiceSelection &voices = m_voices;
    // One download at a time: the voice chosen first wins.
    if (voices.isDownloadingCommunityVoice())
        return;
    {
        WindowContext::Batch batch(m_context.changes);
        // Set before the task starts, so a second choice is turned away from this moment until
        // downloadCommunityVoice resets the flag.
        voices.setDownloadingCommunityVoice(true);
        voices.setSelectedCommunityVoice(voice);
    }
    m_tasks.spawn([&](CancellationToken token) { return downloadCommunityVoice(voice, token); });
}

// Takes the voice by value, so it survives the wait. Errors are only recorded in the catch; both
// outcomes then pass the same cancellation check before any window state is written.
QCoro::Task<void> VoiceLibrary::downloadCommunityVoice(CommunityVoice voice,
                                                       CancellationToken token)
{
    QString path;
    QString failure;
    bool failed = false;
    try {
        // Thrown inside the try, so a missing download function takes the same path as a failed
        // fetch and the downloading flag is reset.
        if (!m_download)
            throw QuenlaError(QStringLiteral("VoiceLibrary"), 1,
                              QStringLiteral("This window cannot fetch community voices."));
        auto download = m_download(voice);
        path = co_await download;
    } catch (const std::exception &error) {
        failed = true;
        failure = userFacingDescription(error);
    }
    if (token.isCancelled())
        co_return;
    VoiceSelection &voices = m_voices;
    WindowContext::Batch batch(m_context.changes);
    voices.setDownloadingCommunityVoice(false);
    if (!failed) {
        applyTemporaryCommunityVoice(voice, path);
        co_return;
    }
    // Any earlier community voice goes too, since the new choice had already replaced it as the
    // selected one.
    voices.setTemporaryReferenceProfile(std::nullopt);
    voices.clearSelectedCommunityVoice();
    m_context.toast(ToastType::error,
                    QStringLiteral("Couldn't download ") + voice.name +
                        QStringLiteral(". Please try again."),
                    5);
    // The toast gives only a general text; the actual reason is kept in the log.
    qCWarning(lcContentView, "Failed to select community voice: %s", qUtf8Printable(failure));
}

void VoiceLibrary::applyTemporaryCommunityVoice(const CommunityVoice &voice,
                                                const QString &audioPath)
{
    WindowContext::Batch batch(m_context.changes);
    VoiceSelection &voices = m_voices;
    // Set before the model changes: the model change handler gives the Qwen3 base model the newest
    // imported sample when it finds neither a temporary nor a stored one.
    voices.setTemporaryReferenceProfile(makeTemporaryReferenceProfile(voice, audioPath));
    voices.setSelectedCommunityVoice(voice);

    ModelPickerState &models = m_models;
    const QString target = m_context.choices().preferredModelID(ContentViewWorkspaceMode::clone,
                                                                models.selectedModelID());
    if (models.selectedModelID() != target)
        models.setSelectedModelID(target);
    // The community voice replaces a stored sample chosen for that model.
    SpeechModelPreferences preferences = m_context.currentPreferences();
    // The record was read after the switch, so the sample is cleared for the target model and not
    // for the one used before.
    preferences.selectedReferenceProfileID.reset();
    m_context.storeCurrentPreferences(preferences);
    SettingsService &settings = *m_context.services.settings;
    // Both modes are written here because the model change handler stores only the current mode
    // and has nothing to handle when the target was already selected. The default model is not
    // written here.
    settings.update([&](AppSettings &s) {
        s.workspaceModelIDs[rawValue(ContentViewWorkspaceMode::clone)] = target;
    });
    settings.update([&](AppSettings &s) {
        s.workspaceModelIDs[rawValue(ContentViewWorkspaceMode::write)] = target;
    });
}

// Each call makes a new id, so applying the same voice twice gives two distinct profiles. The
// audio filename holds an absolute path, and a missing transcript becomes an empty string.
ReferenceVoiceProfile VoiceLibrary::makeTemporaryReferenceProfile(const CommunityVoice &voice,
                                                                  const QString &audioPath)
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = voice.name;
    profile.transcript = voice.transcript.value_or(QString());
    profile.audioFilename = QFileInfo(audioPath).absoluteFilePath();
    profile.createdAt = QDateTime::currentDateTimeUtc();
    profile.origin = ReferenceVoiceProfile::Origin::temporary;
    profile.notes = voice.description;
    profile.preferredLanguages = inferredLanguages(voice);
    profile.traits.description = voice.description;
    profile.traits.tags = voice.tags;
    return profile;
}

std::vector<SpeechLanguage> VoiceLibrary::inferredLanguages(const CommunityVoice &voice)
{
    static constexpr std::array<std::pair<const char *, SpeechLanguage>, 10> kCodes = {{
        {"ar", SpeechLanguage::arabic},
        {"de", SpeechLanguage::german},
        {"en", SpeechLanguage::englishUS},
        {"es", SpeechLanguage::spanish},
        {"fr", SpeechLanguage::french},
        {"hi", SpeechLanguage::hindi},
        {"ja", SpeechLanguage::japanese},
        {"pt", SpeechLanguage::portuguese},
        {"ru", SpeechLanguage::russian},
        {"zh", SpeechLanguage::chinese},
    }};
    // Lower case makes "PT" match "pt", but the whole code must be equal. "en" gives US English,
    // and a code outside the table gives an empty list.
    const QString code = voice.language.toLower();
    for (const auto &[text, language] : kCodes) {
        if (code == QLatin1String(text))
            return {language};
    }
    return {};
}

} // namespace quenla
