#pragma once

#include "foundation/QuenlaError.h"

namespace quenla {

// An error of one of the application's private runtimes, in the domain of the runtime that raises
// it ("ManagedPythonRuntime", "ManagedCondaRuntime"). A failed download of the runtime's tool is a
// BridgeError of the same domain (3 transport, 4 an unusable reply, 5 the checksum differs), so
// that one code means one thing within the domain.
class ManagedRuntimeError : public QuenlaError {
public:
    enum Kind {
        // There is no private runtime of the version asked for.
        unsupportedVersion = 1,
        // A folder or file of the runtime could not be made or given its permissions.
        notWritable = 2,
        // No address the tool is downloaded from answered.
        downloadFailed = 3,
        // A tool of the runtime (the unpacker, uv, micromamba) failed at its work.
        toolFailed = 6,
    };

    ManagedRuntimeError(QString domain, Kind kind, QString description, QString detail = {});

    Kind kind() const { return Kind(code()); }
};

} // namespace quenla
