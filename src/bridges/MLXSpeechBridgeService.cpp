#include "bridges/MLXSpeechBridgeService.h"

#include "domain/SpeechStorage.h"

namespace quenla {

MLXSpeechBridgeService::MLXSpeechBridgeService(int port, QObject *parent)
    : LocalSpeechServerService(
          QStringLiteral("MLXSpeechBridgeService"), QStringLiteral("The MLX-speech engine"),
          SpeechStorage::engineRoot(SpeechStorage::mlxSpeechContainerDirectory()), port, parent)
{
}

} // namespace quenla
