#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechVoiceOption.h"
#include "domain/Voice.h"
#include "voices/community/CommunityVoice.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quenla {

class ReferenceVoiceProfileStore;
class VoiceExplorerService;
class VoicePreviewService;

// The previews of one speaker voice picker: where a preset's or a cloned voice's sample is, the
// one preview this picker started (its owner id) and what the status strip says of it. The player
// is shared: another window's preview may sound meanwhile, and only this picker's own shows here.
// The preview it started does not outlive it.
class SpeakerPickerPreviews : public QObject {
    Q_OBJECT

public:
    static constexpr double kPreviewSeconds = 15;

    // `explorer` fetches the community voices' samples.
    SpeakerPickerPreviews(VoicePreviewService &preview, ReferenceVoiceProfileStore &store,
                          VoiceExplorerService &explorer, QObject *parent = nullptr);
    ~SpeakerPickerPreviews() override;

    const std::optional<QString> &ownerID() const { return m_ownerID; }

    // The sample of a preset voice: the built-in voice of that id decides when there is one,
    // else the option's own file in "VoiceSamples/" of the resources, when it exists.
    std::optional<QString> previewURL(const SpeechVoiceOption &option) const;
    // The recording of a cloned voice; none when it is missing or unusable.
    std::optional<QString> sampleFile(const ReferenceVoiceProfile &profile) const;
    // True while the player loads or plays `id`, whoever started it.
    bool isActive(const QString &id) const;
    void toggle(const QString &id, const QString &path);
    void stopOwned();
    // A community voice's preview, fetched through the picker's catalogue client; the picker
    // owns it under the voice's modelId.
    void toggleCommunity(const CommunityVoice &voice);

    // "Loading preview… Press Stop to cancel." or the player's failure, for this picker's own
    // preview only.
    std::optional<QString> status() const;
    bool statusIsError() const;

signals:
    // The shared player or this picker's own preview changed.
    void changed();

private:
    void setOwnerID(std::optional<QString> id);

    VoicePreviewService &m_preview;
    ReferenceVoiceProfileStore &m_store;
    VoiceExplorerService &m_explorer;
    // The built-in voices of the store's resources, read once per picker.
    std::vector<Voice> m_builtInVoices;
    QString m_resourceFolder;
    std::optional<QString> m_ownerID;
};

} // namespace quenla
