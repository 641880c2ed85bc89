#pragma once

#include "bridges/BridgeService.h"

namespace quenla {

// The MLX-speech bridge: the local server of the two 8-bit Fish Audio S2 Pro conversions, on
// Apple silicon only. It ends its server when the application quits, as the other bridges do:
// a server left running would hold gigabytes of memory for nobody.
class MLXSpeechBridgeService : public BridgeService {
    Q_OBJECT
public:
    static constexpr const char *kScriptVersion =
        "2026-10-31-fish-s2-pro-complete-text-v9-browser-check";

    explicit MLXSpeechBridgeService(int port, Dependencies dependencies, QObject *parent = nullptr);

    static BridgeDescription makeDescription(const DefaultsStore &settings);
    // The ten keys of the Fish server: the four Fish values always, the speed with speed control.
    static QJsonValue generatePayload(const BridgeGenerateInputs &inputs);
    // A reference recording needs its exact transcript before any server is started.
    static void checkReferenceTranscript(const BridgeGenerateInputs &inputs,
                                         const DefaultsStore &settings);
    // Every pin is part of the identifier: a new pin reinstalls.
    static QString runtimeIdentifier();
    static QStringList pinnedPackages();
};

} // namespace quenla
