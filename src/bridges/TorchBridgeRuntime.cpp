/*
 * Brings a Torch profile's environment, pins and server program on disk to the state its server
 * needs, doing only the work that the state found there calls for. prepare() drives the rest: it
 * writes the program, rebuilds an incomplete environment, asks whether marker and probe both
 * agree, and otherwise installs, validates and writes the marker. The marker text comes from the
 * profile's runtimeIdentifier(), which ties an environment to one set of pins. Failures travel as
 * exceptions, and a cancellation passes through without starting a repair.
 */
#include "bridges/TorchBridgeRuntime.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeRuntimeProfile.h"
#include "bridges/ManagedCondaRuntime.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>

namespace quenla {

// The conda manager is kept by reference and has to outlive this object. m_commands is built from
// m_context, not from the moved-from parameter, which works because the class declares m_context
// before m_commands.
TorchBridgeRuntime::TorchBridgeRuntime(TorchBridgeProfile profile, BridgeRuntimeContext context,
                                       ManagedCondaRuntime &conda, QString resourceFolder)
    : m_profile(std::move(profile))
    , m_context(std::move(context))
    , m_conda(conda)
    , m_resourceFolder(std::move(resourceFolder))
    // Its commands run in the one runtime command environment of every bridge.
    , m_commands(BridgeRuntimeProfile{}, m_context)
{
}

// The folder name has to match the one prepare() and recreateRuntime() spell out themselves, or
// the environment would be built in one place and run from another.
QString TorchBridgeRuntime::venvPython() const
{
    return QDir(m_context.root).filePath(QStringLiteral("venv/bin/python"));
}

// The marker lies beside the venv folder, not in it, so recreateRuntime() has to remove it
// separately.
QString TorchBridgeRuntime::markerPath() const
{
    return QDir(m_context.root).filePath(QStringLiteral("runtime.marker"));
}

// An import or version lookup that fails ends the program before the probe word is printed, so the
// print has to stay last. With runtime package "p" and the single warm-up module "m" the program
// has five lines: the metadata import, the frame's imports, the version of "p", "import m" and the
// print.
QString TorchBridgeRuntime::validationProgram(bool warmUp) const
{
    QStringList lines{
        QStringLiteral("import importlib.metadata"),
        QStringLiteral("import fastapi, soundfile, uvicorn, torch"),
        QStringLiteral("importlib.metadata.version(\"%1\")").arg(m_profile.runtimePackage)};
    if (warmUp) {
        for (const QString &module : m_profile.warmupImports)
            lines.append(QStringLiteral("import ") + module);
    }
    lines.append(QStringLiteral("print(\"%1\")").arg(QString::fromLatin1(kProbeWord)));
    return lines.join(u'\n');
}

// A package index setting that is absent, empty or only spaces leaves the default in force. The
// pins follow eight fixed places, so "a==1" and "b==2" give ten arguments.
QStringList TorchBridgeRuntime::pipArguments() const
{
    QString index = QStringLiteral("https://pypi.org/simple");
    if (m_context.settings) {
        const QString configured =
            m_context.settings->string(QString::fromLatin1(kPackageIndexSetting))
                .value_or(QString())
                .trimmed();
        if (!configured.isEmpty())
            index = configured;
    }
    // -I: the conda prefix is no venv, so without isolation the user's site folder would satisfy
    // pip while the isolated server cannot see it.
    return QStringList{QStringLiteral("-I"),          QStringLiteral("-m"),
                       QStringLiteral("pip"),         QStringLiteral("install"),
                       QStringLiteral("--no-deps"),   QStringLiteral("--no-input"),
                       QStringLiteral("--index-url"), index} +
           m_profile.pipPackages;
}

// Call this only after validateRuntime(true) has succeeded: with a matching marker, later runs
// skip pip as long as the short probe passes.
void TorchBridgeRuntime::writeMarker()
{
    writeFileAtomically(markerPath(), m_profile.runtimeIdentifier().toUtf8());
}

QCoro::Task<void> TorchBridgeRuntime::prepare(BridgeProgressText progress, CancellationToken token)
{
    // A call made during a run returns at once without waiting for it, which keeps two runs from
    // changing the same environment.
    if (m_isPreparing)
        co_return;
    m_isPreparing = true;
    // The guard clears the flag on return and on exception alike; otherwise one failed run would
    // turn all later calls into no-ops.
    const auto reset = qScopeGuard([this] { m_isPreparing = false; });

    m_context.ensureDirectories();
    // Written before the compatibility check, so that an environment needing no installation still
    // gets the current program.
    writeFileAtomically(QDir(m_context.root).filePath(m_context.scriptFileName),
                        m_context.scriptText());
    const QString venv = QDir(m_context.root).filePath(QStringLiteral("venv"));
    // The interpreter alone proves little, as a build that stopped halfway may have left it
    // behind; the completion marker is required too.
    const bool complete = QFileInfo::exists(QDir(venv).filePath(
                              QString::fromLatin1(ManagedCondaRuntime::kCompletionMarker))) &&
                          QFileInfo::exists(venvPython());
    if (!complete) {
        auto recreate = recreateRuntime(progress, token);
        co_await std::move(recreate);
    }
    // After a rebuild the marker is gone, so this answers false without running the probe and the
    // installation below follows.
    auto compatible = runtimeIsCompatible(token);
    if (co_await std::move(compatible))
        co_return;

    // C++ allows no co_await inside a catch handler, so the handler only keeps the error's text
    // and the repair runs after it.
    std::optional<QString> failure;
    try {
        auto install = installAndValidateRuntime(progress, token);
        co_await std::move(install);
        writeMarker();
        co_return;
    } catch (const std::exception &error) {
        // An environment built just now gets no second build, and a cancellation no repair.
        if (!complete || BridgeDiagnostics::isCancellation(error))
            throw;
        failure = userFacingDescription(error);
    }
    m_context.log(QStringLiteral("Runtime setup failed, recreating the environment: ") + *failure);
    reportProgress(progress,
                   QStringLiteral("Repairing the %1 environment\u2026").arg(m_profile.name));
    // This second attempt has no handler around it: its failure goes to the caller, which limits
    // the repair to one.
    auto recreate = recreateRuntime(progress, token);
    co_await std::move(recreate);
    auto install = installAndValidateRuntime(progress, token);
    co_await std::move(install);
    writeMarker();
}

QCoro::Task<void> TorchBridgeRuntime::recreateRuntime(BridgeProgressText progress,
                                                      CancellationToken token)
{
    // Looked up first, so that a missing lockfile throws while the old marker and environment are
    // still untouched.
    const std::optional<QString> lockfile =
        ManagedCondaRuntime::lockfilePath(QString::fromLatin1(kLockfileName), m_resourceFolder);
    if (!lockfile)
        throw BridgeError(m_context.errorDomain, BridgeError::runtimeDescriptionMissing,
                          QStringLiteral("This copy of Quenla is missing its PyTorch runtime "
                                         "description. Reinstall Quenla."));
    // From here until writeMarker() no marker vouches for the environment, so a run that stops in
    // between installs again next time.
    QFile::remove(markerPath());
    m_context.log(QStringLiteral("Creating %1 conda environment from %2")
                      .arg(m_profile.name, QFileInfo(*lockfile).fileName()));
    auto create = m_conda.createEnvironment(QDir(m_context.root).filePath(QStringLiteral("venv")),
                                            *lockfile, progress, token);
    co_await std::move(create);
}

QCoro::Task<bool> TorchBridgeRuntime::runtimeIsCompatible(CancellationToken token)
{
    // The cheap test comes first: a marker that is missing, is not valid UTF-8 or names other
    // pins, say "a==1" where the profile now has "a==2", answers false without starting Python.
    QFile marker(markerPath());
    if (!marker.open(QIODevice::ReadOnly))
        co_return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(marker.readAll());
    if (utf8.hasError() || text.trimmed() != m_profile.runtimeIdentifier())
        co_return false;
    try {
        auto validate = validateRuntime(false, token);
        co_await std::move(validate);
    } catch (const std::exception &error) {
        // Answering false to a cancellation would send prepare() on to a pip installation that the
        // caller has just stopped.
        if (BridgeDiagnostics::isCancellation(error))
            throw;
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> TorchBridgeRuntime::installAndValidateRuntime(BridgeProgressText progress,
                                                                CancellationToken token)
{
    reportProgress(progress,
                   QStringLiteral("Installing %1 backend (one-time)\u2026").arg(m_profile.name));
    m_context.log(QStringLiteral("Installing %1 runtime %2")
                      .arg(m_profile.name, m_profile.runtimeIdentifier()));
    // The pins bring no dependencies along, so the conda environment has to supply them; the warm
    // validation below is what notices a gap.
    auto pip = m_commands.runCommand(venvPython(), pipArguments(), std::nullopt, token);
    co_await std::move(pip);
    reportProgress(progress, QStringLiteral("Preparing %1 (one-time)\u2026").arg(m_profile.name));
    auto validate = validateRuntime(true, token);
    co_await std::move(validate);
}

QCoro::Task<void> TorchBridgeRuntime::validateRuntime(bool warmUp, CancellationToken token)
{
    QString output;
    try {
        auto probe = m_commands.commandOutput(
            venvPython(), {QStringLiteral("-I"), QStringLiteral("-c"), validationProgram(warmUp)},
            token);
        output = co_await std::move(probe);
    } catch (const QuenlaError &error) {
        if (!BridgeDiagnostics::isCancellation(error))
            m_context.log(QStringLiteral("Command failed: ") + error.description());
        throw;
    }
    // A command that ended without an error but did not print the probe word counts as a failure
    // too.
    if (!output.contains(QString::fromLatin1(kProbeWord)))
        throw BridgeError(
            m_context.errorDomain, BridgeError::runtimeInvalid,
            QStringLiteral("The %1 runtime could not be validated.").arg(m_profile.name));
}

} // namespace quenla
