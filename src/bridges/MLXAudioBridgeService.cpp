#include "bridges/MLXAudioBridgeService.h"

#include "domain/SpeechStorage.h"

namespace quenla {

MLXAudioBridgeService::MLXAudioBridgeService(int port, QObject *parent)
    : LocalSpeechServerService(
          QStringLiteral("MLXAudioBridgeService"), QStringLiteral("The MLX-audio engine"),
          SpeechStorage::engineRoot(SpeechStorage::bridgeContainerDirectory()), port, parent)
{
}

} // namespace quenla
