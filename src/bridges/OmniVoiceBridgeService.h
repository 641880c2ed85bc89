#pragma once

#include "bridges/BridgeService.h"

namespace quenla {

// The OmniVoice bridge: the OmniVoice model in a local PyTorch server.
class OmniVoiceBridgeService : public BridgeService {
    Q_OBJECT
public:
    static constexpr const char *kScriptVersion = "2026-10-31-omnivoice-v2-browser-check";

    explicit OmniVoiceBridgeService(int port, Dependencies dependencies, QObject *parent = nullptr);

    // Everything that sets this bridge apart from the others.
    static BridgeDescription makeDescription();
    // The seven-key generate body: the language's English name (or the code the table does not
    // know), a speed only when it differs from normal, and the reference as the caller chose it.
    static QJsonValue generatePayload(const BridgeGenerateInputs &inputs);
};

} // namespace quenla
