#include "workspace/window/VoiceLibrary.h"

#include "voices/ReferenceProfileEditorState.h"
#include "workspace/window/VoiceSamples.h"
#include "workspace/window/WindowSpeechEngine.h"

namespace quenla {

VoiceLibrary::VoiceLibrary(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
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
    m_context.voiceSamples->setProfileEditorState(
        ReferenceProfileEditorState::editing(profile, m_context.choices().selectedLanguage()));
}

} // namespace quenla
