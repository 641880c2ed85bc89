#pragma once

#include <QString>

#include <optional>

namespace quenla {

struct BridgePythonVersion {
    int major = 0;
    int minor = 0;

    bool operator==(const BridgePythonVersion &) const = default;
    // 3.11 and 3.12: the versions the bridges' pinned packages are built for.
    bool isSupported() const { return major == 3 && (minor == 11 || minor == 12); }
    // "3.12" as the interpreter prints it; none for anything else.
    static std::optional<BridgePythonVersion> parse(const QString &output);
};

struct BridgePipVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    bool operator==(const BridgePipVersion &) const = default;
    bool isCurrent() const { return major >= 23; }
    // The output of `pip --version` ("pip 24.0 from …"); none without two numbers.
    static std::optional<BridgePipVersion> parse(const QString &output);
};

// The repair rules shared by the bridges' runtimes.
namespace BridgeRuntimePolicy {

// A server message that says the installed packages do not fit together.
bool isDependencyMismatch(const QString &errorMessage);
// Whether a failed package install calls for rebuilding the environment once.
bool shouldForceRepair(const QString &errorMessage,
                       const std::optional<BridgePythonVersion> &pythonVersion,
                       const std::optional<BridgePipVersion> &pipVersion);

} // namespace BridgeRuntimePolicy

} // namespace quenla
