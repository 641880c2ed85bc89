#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechLanguage.h"
#include "voices/community/CommunityVoice.h"
#include "foundation/TaskScope.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

#include <optional>
#include <vector>

namespace quenla {

class ModelPickerState;
class VoiceSelection;
class VoiceSamples;

class SettingsService;

// The window's side of the My Voices workspace: what the page lists (the engine's voice samples
// and the settings' saved prompts), which sample is in use, and editing a sample's details in
// the voice-sample editor sheet. Also the road of a community voice into the composer: its sample
// is fetched and spoken with as a temporary voice sample that never enters the store.
class VoiceLibrary : public QObject {
    Q_OBJECT

public:
    VoiceLibrary(WindowContext &context, ModelPickerState &models, VoiceSelection &voices,
                 VoiceSamples &voiceSamples, QObject *parent = nullptr);

    std::vector<ReferenceVoiceProfile> referenceProfiles() const;
    // The sample's playable file, when it exists and holds audio.
    std::optional<QString> audioPath(const ReferenceVoiceProfile &profile) const;
    SettingsService *settings() const;
    // The sample the window speaks with, when it is one of the user's imported samples.
    std::optional<QUuid> activeReferenceProfileID() const;

    // Opens the editor sheet on the sample, in the composer's language when the sample has none.
    void editVoice(const ReferenceVoiceProfile &profile);

    // Fetches a community voice's sample into the shared sample cache and gives its local path;
    // throws with a user-facing text. Without one the window cannot fetch community voices.
    using CommunityVoiceDownload = std::function<QCoro::Task<QString>(CommunityVoice voice)>;
    void setCommunityVoiceDownload(CommunityVoiceDownload download);

    // A community voice chosen in the composer's picker: ignored while another one downloads;
    // otherwise it shows as chosen at once, its sample is fetched, then applied. A failed fetch
    // drops this and any earlier community voice and says so in a toast.
    void selectCommunityVoice(const CommunityVoice &voice);
    // Speaks with the downloaded sample at `audioPath` from now on: a temporary voice sample made
    // from the voice, a cloning model selected and remembered for writing and cloning.
    void applyTemporaryCommunityVoice(const CommunityVoice &voice, const QString &audioPath);
    static ReferenceVoiceProfile makeTemporaryReferenceProfile(const CommunityVoice &voice,
                                                               const QString &audioPath);
    // The voice's language code as one of ours; codes with a region ("pt-BR") give none.
    static std::vector<SpeechLanguage> inferredLanguages(const CommunityVoice &voice);

signals:
    void referenceProfilesChanged();

private:
    QCoro::Task<void> downloadCommunityVoice(CommunityVoice voice, CancellationToken token);

    WindowContext &m_context;
    ModelPickerState &m_models;
    VoiceSelection &m_voices;
    VoiceSamples &m_voiceSamples;
    CommunityVoiceDownload m_download;
    // Last: its end cancels the running tasks before the members they use go.
    TaskScope m_tasks;
};

} // namespace quenla
