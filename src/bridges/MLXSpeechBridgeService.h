#pragma once

#include "bridges/LocalSpeechServerService.h"

namespace quenla {

// The MLX-speech bridge: the local server of the two 8-bit Fish Audio S2 Pro repositories.
class MLXSpeechBridgeService : public LocalSpeechServerService {
    Q_OBJECT
public:
    explicit MLXSpeechBridgeService(int port, QObject *parent = nullptr);
};

} // namespace quenla
