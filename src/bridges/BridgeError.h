#pragma once

#include "foundation/QuenlaError.h"

namespace quenla {

// An error of a speech server engine, in the domain of the engine that raises it ("BridgeService",
// "OmniVoiceBridgeService", "FishS2Service", …). The kinds are the codes callers and stored
// reports read.
class BridgeError : public QuenlaError {
public:
    enum Kind {
        // The server program is missing, damaged or did not start or stopped; a file of its own
        // (its log, its token, its folder) could not be written.
        serverUnavailable = 1,
        // The model has no repository or download description, or its files could not be kept or
        // removed.
        modelUnavailable = 2,
        // Audio or a file could not be read, or a download did not arrive.
        unreadableData = 3,
        // The server's reply, or what a request would send it, cannot be used.
        invalidMessage = 4,
        // A download stopped before it finished, failed its checksum or was refused.
        installFailed = 5,
        // The prepared runtime did not pass its check.
        runtimeInvalid = 6,
        // Something the work needs first is not there: a suitable interpreter, the voice sample.
        missingPrerequisite = 7,
        // This copy lacks the description of its PyTorch runtime.
        runtimeDescriptionMissing = 8,
        // The engine already runs the one operation it can run at a time.
        busy = 9,
    };

    BridgeError(QString domain, Kind kind, QString description, QString detail = {});

    Kind kind() const { return Kind(code()); }
};

} // namespace quenla
