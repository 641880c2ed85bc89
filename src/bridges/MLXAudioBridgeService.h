#pragma once

#include "bridges/LocalSpeechServerService.h"

namespace quenla {

// The MLX-audio bridge: the local server that runs most downloadable models on MLX.
class MLXAudioBridgeService : public LocalSpeechServerService {
    Q_OBJECT
public:
    explicit MLXAudioBridgeService(int port, QObject *parent = nullptr);
};

} // namespace quenla
