#pragma once

#include "bridges/BridgeRuntime.h"
#include "bridges/TorchBridgeProfile.h"
#include "foundation/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quenla {

class ManagedCondaRuntime;

// Makes a Torch profile's private runtime ready: the server program is written, the conda
// environment is built from the shipped lockfile when it is missing or incomplete, the profile's
// exact pins are added with pip, a probe proves them importable, and the marker is written last.
// A ready runtime whose probe fails is reinstalled without a rebuild; only when that fails is the
// environment rebuilt, once.
class TorchBridgeRuntime {
public:
    static constexpr const char *kLockfileName = "torch-linux-64.conda";
    static constexpr const char *kProbeWord = "torch-bridge-runtime-ok";

    TorchBridgeRuntime(TorchBridgeProfile profile, BridgeRuntimeContext context,
                       ManagedCondaRuntime &conda, QString resourceFolder);

    bool isPreparing() const { return m_isPreparing; }
    QCoro::Task<void> prepare(BridgeProgressText progress, CancellationToken token);

    // The probe program: the frame's imports and the runtime package's version, and with
    // `warmUp` also the profile's model modules.
    QString validationProgram(bool warmUp) const;
    // "-I -m pip install --no-deps --no-input --index-url <index> <pins…>".
    QStringList pipArguments() const;
    QString venvPython() const;
    QString markerPath() const;

private:
    QCoro::Task<void> recreateRuntime(BridgeProgressText progress, CancellationToken token);
    QCoro::Task<bool> runtimeIsCompatible(CancellationToken token);
    QCoro::Task<void> installAndValidateRuntime(BridgeProgressText progress,
                                                CancellationToken token);
    QCoro::Task<void> validateRuntime(bool warmUp, CancellationToken token);
    void writeMarker();

    TorchBridgeProfile m_profile;
    BridgeRuntimeContext m_context;
    ManagedCondaRuntime &m_conda;
    QString m_resourceFolder;
    // Runs pip and the probe with the bridge's environment; its own preparation is never used.
    BridgeRuntime m_commands;
    bool m_isPreparing = false;
};

} // namespace quenla
