#pragma once

#include "bridges/LocalSpeechServerService.h"

namespace quenla {

// The OmniVoice bridge: the local server of the OmniVoice model.
class OmniVoiceBridgeService : public LocalSpeechServerService {
    Q_OBJECT
public:
    explicit OmniVoiceBridgeService(int port, QObject *parent = nullptr);
};

} // namespace quenla
