/*
 * Finds voice samples and drives the shared player for one picker, remembering in m_ownerID which
 * preview the picker asked for last. toggle() and toggleCommunity() claim the id before they call
 * the player, and stopOwned() gives it up after stopping. status() and the destructor compare that
 * id with the player's current voice, so a preview of another voice is neither reported nor
 * stopped by them.
 */
#include "workspace/speakers/SpeakerPickerPreviews.h"

#include "foundation/AppPaths.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quenla {

SpeakerPickerPreviews::SpeakerPickerPreviews(VoicePreviewService &preview,
                                             ReferenceVoiceProfileStore &store,
                                             VoiceExplorerService &explorer, QObject *parent)
    : QObject(parent)
    , m_preview(preview)
    , m_store(store)
    , m_explorer(explorer)
    , m_resourceFolder(store.resourceFolder())
{
    // Filled in the body because m_builtInVoices is declared before m_resourceFolder: in the
    // initializer list it would be built first and read a folder not yet set.
    m_builtInVoices = m_resourceFolder == AppPaths::resourceDirectory()
                          ? Voice::builtInVoices()
                          : Voice::readBuiltInVoices(m_resourceFolder);
    connect(&m_preview, &VoicePreviewService::stateChanged, this, &SpeakerPickerPreviews::changed);
}

SpeakerPickerPreviews::~SpeakerPickerPreviews()
{
    // The picker that shows the previews is going too: it hears nothing more.
    disconnect(&m_preview, nullptr, this, nullptr);
    if (m_ownerID && m_preview.currentlyPlayingVoiceId() == m_ownerID)
        m_preview.stop();
}

std::optional<QString> SpeakerPickerPreviews::previewURL(const SpeechVoiceOption &option) const
{
    auto builtIn = std::find_if(m_builtInVoices.begin(), m_builtInVoices.end(),
                                [&](const Voice &voice) { return voice.id == option.id; });
    // A built-in voice's answer is final: the option's own file name is not tried after it.
    if (builtIn != m_builtInVoices.end())
        return builtIn->sampleURL(m_resourceFolder);
    if (!option.previewSampleFilename || m_resourceFolder.isEmpty())
        return std::nullopt;
    // A name from a catalogue stays inside the samples folder.
    const QString name = *option.previewSampleFilename;
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." ||
        name == u"..")
        return std::nullopt;
    // "anna.wav" becomes "VoiceSamples/anna.wav" under the resource folder. The isFile() test then
    // turns away a missing file and also a directory of that name.
    const QString path = QDir(m_resourceFolder).filePath(QStringLiteral("VoiceSamples/") + name);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString> SpeakerPickerPreviews::sampleFile(const ReferenceVoiceProfile &profile) const
{
    return m_store.audioURL(profile);
}

bool SpeakerPickerPreviews::isActive(const QString &id) const
{
    return m_preview.currentlyPlayingVoiceId() == id &&
           (m_preview.isPlaying() || m_preview.isLoading());
}

void SpeakerPickerPreviews::setOwnerID(std::optional<QString> id)
{
    if (id == m_ownerID)
        return;
    m_ownerID = std::move(id);
    emit changed();
}

void SpeakerPickerPreviews::toggle(const QString &id, const QString &path)
{
    // Claimed before the player is called, so that status() already answers for this id when the
    // player's state changes. The claim stays after a stop. As isActive() ignores who started a
    // preview, pressing a voice that another window is playing stops it.
    setOwnerID(id);
    if (isActive(id)) {
        m_preview.stop();
        return;
    }
    m_preview.play(path, id, kPreviewSeconds);
}

void SpeakerPickerPreviews::stopOwned()
{
    // The player is stopped while the owner id is still known; clearing it first would leave
    // nothing to compare. An unset owner stops nothing.
    if (m_ownerID && m_ownerID == m_preview.currentlyPlayingVoiceId())
        m_preview.stop();
    setOwnerID(std::nullopt);
}

void SpeakerPickerPreviews::toggleCommunity(const CommunityVoice &voice)
{
    setOwnerID(voice.modelId);
    m_preview.toggleCommunityVoice(voice, m_explorer);
}

std::optional<QString> SpeakerPickerPreviews::status() const
{
    if (!m_ownerID)
        return std::nullopt;
    // Loading is asked first, so a new attempt at a voice hides the failure of an earlier one.
    if (m_preview.currentlyPlayingVoiceId() == m_ownerID && m_preview.isLoading())
        return QStringLiteral("Loading preview") + QChar(0x2026) +
               QStringLiteral(" Press Stop to cancel.");
    if (m_preview.failedVoiceID() == m_ownerID && m_preview.errorMessage())
        return m_preview.errorMessage();
    return std::nullopt;
}

bool SpeakerPickerPreviews::statusIsError() const
{
    // status() has just two sources, so a status that is not the loading text must be the player's
    // failure. A third kind of status would have to be told apart here.
    return status() && !(m_preview.currentlyPlayingVoiceId() == m_ownerID && m_preview.isLoading());
}

} // namespace quenla
