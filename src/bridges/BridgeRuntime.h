#pragma once

#include "bridges/BridgeRuntimePolicy.h"
#include "bridges/BridgeRuntimeProfile.h"
#include "foundation/CancellationToken.h"

#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quenla {

class DefaultsStore;
class ManagedPythonRuntime;

using BridgeProgressText = std::function<void(const QString &text)>;

// Tells `progress` of the step that begins, when someone listens.
inline void reportProgress(const BridgeProgressText &progress, const QString &text)
{
    if (progress)
        progress(text);
}

// What the runtime preparation needs of its bridge.
struct BridgeRuntimeContext {
    QString root;
    QString scriptFileName;
    std::function<QByteArray()> scriptText;
    std::function<void()> ensureDirectories;
    std::function<void(const QString &line)> log;
    std::function<QProcessEnvironment()> environment;
    QString errorDomain;
    const QLoggingCategory *category = nullptr;
    const DefaultsStore *settings = nullptr;
    ManagedPythonRuntime *managedPython = nullptr;
};

// Makes a bridge's private Python environment ready: writes the server program, finds an
// interpreter (or the managed one), builds the venv, installs the pinned packages, validates them
// and writes the marker. An environment is absent, unsuitable (rebuild), unfinished (install) or
// ready (nothing but the program file).
class BridgeRuntime {
public:
    BridgeRuntime(BridgeRuntimeProfile profile, BridgeRuntimeContext context);

    const BridgeRuntimeProfile &profile() const { return m_profile; }
    bool isPreparing() const { return m_isPreparing; }

    QCoro::Task<void> prepare(BridgeProgressText progress, CancellationToken token);

    // The environment of every command that prepares a runtime, for every bridge: pip reads
    // neither the user's nor the system's settings (an extra index or a link folder there would
    // serve packages beside the pins), and the user's own site folder stays out of sight.
    static QProcessEnvironment commandEnvironment(QProcessEnvironment environment);
    // The interpreter's arguments in isolated mode: no PYTHON* variable, no user site folder and
    // no script folder on the module path.
    static QStringList isolated(QStringList arguments);

    QString venvPython() const;
    QString markerPath() const;
    QString scriptPath() const;
    // The candidates in order: the setting when it holds a list, else the profile's.
    QStringList pythonCandidates() const;

    // Runs a command with the bridge's environment, its output appended to the bridge log; checks
    // for cancellation every 100 ms. Throws with the exit status and the log tail on failure.
    QCoro::Task<void> runCommand(QString executable, QStringList arguments,
                                 std::optional<QString> stepText, CancellationToken token);
    // Runs a command with separate output pipes and gives its output; ends the child on
    // cancellation and fails after 300 s.
    QCoro::Task<QString> commandOutput(QString executable, QStringList arguments,
                                       CancellationToken token);
    // How long commandOutput waits: 300 s; a test sets less.
    void setCommandOutputLimit(std::chrono::seconds limit) { m_commandOutputLimit = limit; }

    QCoro::Task<std::optional<BridgePythonVersion>> pythonVersion(QString interpreter,
                                                                  CancellationToken token);
    QCoro::Task<std::optional<BridgePipVersion>> pipVersion(QString interpreter,
                                                            CancellationToken token);

private:
    void writeBridgeScript();
    QCoro::Task<bool> shouldRecreateRuntime(CancellationToken token);
    QCoro::Task<void> recreateRuntime(BridgeProgressText progress, CancellationToken token);
    QCoro::Task<bool> runtimeIsCompatible(CancellationToken token);
    QCoro::Task<void> installBridgeRuntime(CancellationToken token);
    QCoro::Task<void> validateRuntime(CancellationToken token);
    QCoro::Task<bool> shouldForceRuntimeRepair(QString message, CancellationToken token);
    QCoro::Task<QString> resolvePreferredPythonExecutable(BridgeProgressText progress,
                                                          CancellationToken token);
    QCoro::Task<std::optional<QString>> firstSupportedPython(QStringList candidates,
                                                             CancellationToken token);
    QString indexURL(const BridgePipInstall &install) const;
    QString packageIndexURL() const;
    bool supports(const BridgePythonVersion &version) const;

    BridgeRuntimeProfile m_profile;
    BridgeRuntimeContext m_context;
    bool m_isPreparing = false;
    std::chrono::seconds m_commandOutputLimit{300};
};

} // namespace quenla
