#include "bridges/OmniVoiceBridgeService.h"

#include "domain/SpeechStorage.h"

namespace quenla {

OmniVoiceBridgeService::OmniVoiceBridgeService(int port, QObject *parent)
    : LocalSpeechServerService(
          QStringLiteral("OmniVoiceBridgeService"), QStringLiteral("The OmniVoice engine"),
          SpeechStorage::engineRoot(SpeechStorage::omniVoiceContainerDirectory()), port, parent)
{
}

} // namespace quenla
