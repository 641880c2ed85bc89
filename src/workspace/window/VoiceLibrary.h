#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class SettingsService;

// The window's side of the My Voices workspace: what the page lists (the engine's voice samples
// and the settings' saved prompts), which sample is in use, and editing a sample's details in
// the voice-sample editor sheet.
class VoiceLibrary : public QObject {
    Q_OBJECT

public:
    explicit VoiceLibrary(WindowContext &context, QObject *parent = nullptr);

    std::vector<ReferenceVoiceProfile> referenceProfiles() const;
    // The sample's playable file, when it exists and holds audio.
    std::optional<QString> audioPath(const ReferenceVoiceProfile &profile) const;
    SettingsService *settings() const;
    // The sample the window speaks with, when it is one of the user's imported samples.
    std::optional<QUuid> activeReferenceProfileID() const;

    // Opens the editor sheet on the sample, in the composer's language when the sample has none.
    void editVoice(const ReferenceVoiceProfile &profile);

signals:
    void referenceProfilesChanged();

private:
    WindowContext &m_context;
};

} // namespace quenla
