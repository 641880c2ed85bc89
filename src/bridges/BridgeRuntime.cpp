/*
 * Prepares a Python virtual environment under the bridge's root folder and leaves a marker file
 * there once it is installed and validated. prepare() drives the work: it writes the server
 * script, rebuilds an unsuitable environment, returns early when the result already passes the
 * checks, and otherwise installs, validates and marks it. Its steps reach Python through two
 * runners, runCommand for long work logged to bridge.log and commandOutput for short probes whose
 * text is parsed. Both throw on a non-zero exit and poll the cancellation token while the child
 * runs. The coroutines use members after they resume, so the object must outlive a running task.
 */
#include "bridges/BridgeRuntime.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/ManagedPythonRuntime.h"
#include "foundation/AtomicFile.h"
#include "foundation/BackgroundPool.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PrivateFolder.h"
#include "foundation/SignalRace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <memory>

namespace quenla {

namespace {

using namespace std::chrono_literals;

// Stands in when a failed command left no text, so that the thrown error still has a description.
const QString kUnknownProcessError = QStringLiteral("Unknown process error");
// Prints just the two numbers that supports() compares, such as "3.11", for
// BridgePythonVersion::parse to read.
const QString kPythonVersionProgram =
    QStringLiteral("import sys; print(f\"{sys.version_info.major}.{sys.version_info.minor}\")");

// A link to a folder is unlinked and not followed, so the folder it points to keeps its contents.
// Results are ignored: a path that does not exist is no error here.
void removeQuietly(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// QFileInfo follows links, so a linked interpreter is judged by its target. The isFile test
// matters because folders usually carry the execute bit too.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isExecutable();
}

// The exit code means nothing after a crash, so a crash becomes -1. Callers that test for 0 then
// treat it as a failure.
int exitStatusOf(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
}

} // namespace

BridgeRuntime::BridgeRuntime(BridgeRuntimeProfile profile, BridgeRuntimeContext context)
    : m_profile(std::move(profile))
    , m_context(std::move(context))
{
    // The lambda captures a copy of the supplied function. Reading m_context.environment inside it
    // would make it call itself, since that member is what is being replaced. Either way the
    // environment is fetched again for each command.
    if (const auto environment = m_context.environment)
        m_context.environment = [environment] { return commandEnvironment(environment()); };
    else
        m_context.environment = [] {
            return commandEnvironment(QProcessEnvironment::systemEnvironment());
        };
}

QProcessEnvironment BridgeRuntime::commandEnvironment(QProcessEnvironment environment)
{
    const QString prefix = QStringLiteral("PIP_");
    // keys() returns a separate list, so removing entries inside the loop does not disturb the
    // iteration. A variable such as PIP_EXTRA_INDEX_URL is dropped here.
    for (const QString &name : environment.keys()) {
        if (name.startsWith(prefix))
            environment.remove(name);
    }
    // Has to come after the loop, which would remove it by its prefix. pip takes the null device
    // as an instruction to load no configuration file.
    environment.insert(QStringLiteral("PIP_CONFIG_FILE"), QStringLiteral("/dev/null"));
    // The -I flag binds only the interpreter it is given to; this variable is inherited by Python
    // processes that a command starts in turn.
    environment.insert(QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1"));
    return environment;
}

QStringList BridgeRuntime::isolated(QStringList arguments)
{
    const QString flag = QStringLiteral("-I");
    // value(0) yields an empty string for an empty list, so no index check is needed. The flag
    // must come first, because whatever follows -m or -c belongs to the program: "-m pip" becomes
    // "-I -m pip", and a list that already starts with -I stays as it is.
    if (arguments.value(0) != flag)
        arguments.prepend(flag);
    return arguments;
}

QString BridgeRuntime::venvPython() const
{
    return QDir(m_context.root).filePath(QStringLiteral("venv/bin/python"));
}

QString BridgeRuntime::markerPath() const
{
    return QDir(m_context.root).filePath(QStringLiteral("runtime.marker"));
}

QString BridgeRuntime::scriptPath() const
{
    return QDir(m_context.root).filePath(m_context.scriptFileName);
}

QStringList BridgeRuntime::pythonCandidates() const
{
    if (m_context.settings &&
        m_context.settings->contains(QString::fromLatin1(kPythonCandidatesSetting))) {
        const QStringList configured =
            m_context.settings->stringList(QString::fromLatin1(kPythonCandidatesSetting));
        // An empty configured list counts as no setting and falls through to the profile.
        if (!configured.isEmpty())
            return configured;
    }
    // Keeps the first of any duplicates, so the order of preference holds and no interpreter from
    // the profile is probed twice. A QSet would lose that order.
    QStringList unique;
    for (const QString &candidate : m_profile.pythonCandidates) {
        if (!unique.contains(candidate))
            unique.append(candidate);
    }
    return unique;
}

// The setting wins over the install's default. One that holds only spaces counts as unset, so pip
// is not handed a blank URL from it.
QString BridgeRuntime::indexURL(const BridgePipInstall &install) const
{
    if (m_context.settings) {
        const std::optional<QString> configured =
            m_context.settings->string(install.indexSettingKey);
        if (configured && !configured->trimmed().isEmpty())
            return configured->trimmed();
    }
    return install.defaultIndexURL;
}

QString BridgeRuntime::packageIndexURL() const
{
    // This record is never installed; it carries only the setting key and the default, so that the
    // lookup rules of indexURL apply here too.
    return indexURL(
        {{}, QString::fromLatin1(kPackageIndexSetting), QStringLiteral("https://pypi.org/simple")});
}

// Both bounds are inclusive. With bounds of 10 and 12, versions 3.10 and 3.12 pass while 3.13 and
// 4.0 do not.
bool BridgeRuntime::supports(const BridgePythonVersion &version) const
{
    return version.major == 3 && version.minor >= m_profile.minimumPythonMinor &&
           version.minor <= m_profile.maximumPythonMinor;
}

void BridgeRuntime::writeBridgeScript()
{
    m_context.ensureDirectories();
    writeFileAtomically(scriptPath(), m_context.scriptText());
}

QCoro::Task<void> BridgeRuntime::prepare(BridgeProgressText progress, CancellationToken token)
{
    // A call made while another is suspended returns at once, without waiting or throwing. Its
    // return therefore does not mean the runtime is ready; isPreparing() tells whether work is
    // still under way.
    if (m_isPreparing)
        co_return;
    m_isPreparing = true;
    // Clears the flag on every way out, exceptions and cancellation included. Otherwise one
    // failure would turn all later calls into no-ops.
    const auto reset = qScopeGuard([this] { m_isPreparing = false; });

    m_context.ensureDirectories();
    // Written on every call, even when the environment turns out to be ready, so the script
    // follows the current scriptText().
    writeBridgeScript();
    auto recreateCheck = shouldRecreateRuntime(token);
    if (co_await std::move(recreateCheck)) {
        auto recreate = recreateRuntime(progress, token);
        co_await std::move(recreate);
    }
    // A rebuild has just removed the marker, so this check fails after one and control goes on to
    // the install.
    auto compatible = runtimeIsCompatible(token);
    if (co_await std::move(compatible))
        co_return;

    reportProgress(progress, m_profile.installingText);
    // co_await is not allowed inside a catch handler. The failure is kept in these two variables
    // and the repair runs after the try block.
    std::optional<QString> installFailure;
    std::exception_ptr installError;
    try {
        auto install = installBridgeRuntime(token);
        co_await std::move(install);
    } catch (const CancellationError &) {
        // Cancellation must leave here directly; handled as an install failure, it could start a
        // repair that nobody wants any more.
        throw;
    } catch (const std::exception &error) {
        installFailure = userFacingDescription(error);
        installError = std::current_exception();
    }
    if (installFailure) {
        // Rethrowing the stored pointer keeps the original exception type and code for the caller.
        if (!m_profile.forcedRepair)
            std::rethrow_exception(installError);
        auto decide = shouldForceRuntimeRepair(*installFailure, token);
        if (!co_await std::move(decide))
            std::rethrow_exception(installError);
        m_context.log(QStringLiteral("Runtime install failed, forcing venv repair: ") +
                      *installFailure);
        reportProgress(progress, m_profile.repairingText);
        auto recreate = recreateRuntime(progress, token);
        co_await std::move(recreate);
        reportProgress(progress, m_profile.installingAfterRepairText);
        // The second attempt stands outside any try block, so its failure reaches the caller and
        // there is no third.
        auto install = installBridgeRuntime(token);
        co_await std::move(install);
    }
    auto validate = validateRuntime(token);
    co_await std::move(validate);
    // Last chance to stop before the marker is written. Cancelled here, the new install stays
    // unmarked and the next prepare() installs again.
    token.throwIfCancelled();
    // venv copies its scripts with modes of its own and pip sets those of the scripts it makes:
    // the umask of the commands leaves them readable by others, so the new environment is swept.
    const QString venv = QDir(m_context.root).filePath(QStringLiteral("venv"));
    // Walking the whole tree takes time, so it runs on the background pool. The path is captured
    // by value because the work happens on another thread.
    QFuture<void> sweep = QtConcurrent::run(&backgroundPool(), [venv] { makeTreePrivate(venv); });
    co_await sweep;
    // Comes last because runtimeIsCompatible() takes the marker as proof that every earlier step
    // finished. A changed runtimeIdentifier no longer matches the stored text, which leads to a
    // new install without a rebuild.
    writeFileAtomically(markerPath(), m_profile.runtimeIdentifier.toUtf8());
}

QCoro::Task<bool> BridgeRuntime::shouldRecreateRuntime(CancellationToken token)
{
    // exists() follows links, so an environment whose python link points to a removed interpreter
    // also counts as absent.
    if (!QFileInfo::exists(venvPython()))
        co_return true;
    auto probePython = pythonVersion(venvPython(), token);
    const std::optional<BridgePythonVersion> python = co_await std::move(probePython);
    // The command ran but its output was not a version that could be parsed. A command that fails
    // throws instead.
    if (!python)
        co_return true;
    if (!supports(*python)) {
        if (!m_profile.unsupportedPythonLine.isEmpty())
            m_context.log(m_profile.unsupportedPythonLine.arg(python->major).arg(python->minor));
        co_return true;
    }
    auto probePip = pipVersion(venvPython(), token);
    const std::optional<BridgePipVersion> pip = co_await std::move(probePip);
    if (!pip || !pip->isCurrent()) {
        if (!m_profile.stalePipLine.isEmpty())
            m_context.log(m_profile.stalePipLine);
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> BridgeRuntime::recreateRuntime(BridgeProgressText progress,
                                                 CancellationToken token)
{
    auto resolve = resolvePreferredPythonExecutable(progress, token);
    // Resolved before anything is deleted, so when no interpreter can be found the existing
    // environment is still in place.
    const QString interpreter = co_await std::move(resolve);
    reportProgress(progress, m_profile.creatingEnvironmentText);
    const QString venv = QDir(m_context.root).filePath(QStringLiteral("venv"));
    removeQuietly(venv);
    // The marker goes together with the environment it describes. If a later step fails, no old
    // marker is left beside a half-built environment.
    removeQuietly(markerPath());
    if (!m_profile.creatingVenvLine.isEmpty())
        m_context.log(m_profile.creatingVenvLine.arg(interpreter));
    auto create = runCommand(interpreter, {QStringLiteral("-m"), QStringLiteral("venv"), venv},
                             m_profile.createStepText, token);
    co_await std::move(create);
    reportProgress(progress, m_profile.updatingToolsText);
    if (m_profile.upgradingToolsLine)
        m_context.log(*m_profile.upgradingToolsLine);
    // ensurepip installs the copy of pip bundled with the interpreter, which gives the next
    // command a pip to run.
    auto ensurePip =
        runCommand(venvPython(),
                   {QStringLiteral("-m"), QStringLiteral("ensurepip"), QStringLiteral("--upgrade")},
                   m_profile.updateStepText, token);
    co_await std::move(ensurePip);
    // Run through "python -m pip", so pip replaces itself inside the venv. The --index-url option
    // takes the place of pip's default index.
    auto upgrade =
        runCommand(venvPython(),
                   {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
                    QStringLiteral("--upgrade"), QStringLiteral("--disable-pip-version-check"),
                    QStringLiteral("--no-input"), QStringLiteral("--index-url"), packageIndexURL(),
                    QStringLiteral("pip"), QStringLiteral("setuptools"), QStringLiteral("wheel")},
                   m_profile.updateStepText, token);
    co_await std::move(upgrade);
}

// Runs the cheap file checks first, then two short probes, the marker, and finally the validation
// program. The first check that fails sends prepare() to the install step.
QCoro::Task<bool> BridgeRuntime::runtimeIsCompatible(CancellationToken token)
{
    if (!QFileInfo::exists(venvPython()))
        co_return false;
    if (!QFileInfo::exists(QDir(m_context.root).filePath(QStringLiteral("venv/bin/pip"))))
        co_return false;
    auto probePython = pythonVersion(venvPython(), token);
    const std::optional<BridgePythonVersion> python = co_await std::move(probePython);
    if (!python || !supports(*python))
        co_return false;
    auto probePip = pipVersion(venvPython(), token);
    const std::optional<BridgePipVersion> pip = co_await std::move(probePip);
    if (!pip || !pip->isCurrent())
        co_return false;
    QFile marker(markerPath());
    // No readable marker means that an earlier install did not reach its end.
    if (!marker.open(QIODevice::ReadOnly))
        co_return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(marker.readAll());
    // hasError() is meaningful only after decode() has run. Invalid UTF-8 counts as a mismatch,
    // while surrounding whitespace such as a final newline is tolerated.
    if (utf8.hasError() || text.trimmed() != m_profile.runtimeIdentifier)
        co_return false;
    try {
        auto validate = validateRuntime(token);
        co_await std::move(validate);
    } catch (const CancellationError &) {
        throw;
    } catch (const std::exception &) {
        // Packages that no longer validate are a reason to install again, not an error for the
        // caller.
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> BridgeRuntime::installBridgeRuntime(CancellationToken token)
{
    m_context.log(m_profile.installingLine.arg(m_profile.runtimeIdentifier));
    // Each entry gets a pip run of its own because each may use a different index. They run in the
    // profile's order, and the first failure throws and skips the rest.
    for (const BridgePipInstall &install : m_profile.installs) {
        QStringList arguments{QStringLiteral("-m"),
                              QStringLiteral("pip"),
                              QStringLiteral("install"),
                              QStringLiteral("--upgrade"),
                              QStringLiteral("--disable-pip-version-check"),
                              QStringLiteral("--no-input"),
                              QStringLiteral("--index-url"),
                              indexURL(install)};
        arguments += install.requirements;
        auto run = runCommand(venvPython(), arguments, m_profile.installStepText, token);
        co_await std::move(run);
    }
}

QCoro::Task<void> BridgeRuntime::validateRuntime(CancellationToken token)
{
    auto run =
        commandOutput(venvPython(), {QStringLiteral("-c"), m_profile.validationProgram}, token);
    const QString output = co_await std::move(run);
    // A non-zero exit has already thrown in commandOutput. Searching for the word, rather than
    // comparing the whole text, lets warnings on either channel pass.
    if (!output.contains(m_profile.validationSuccessWord))
        throw BridgeError(m_context.errorDomain, BridgeError::runtimeInvalid,
                          m_profile.validationFailedText);
}

QCoro::Task<bool> BridgeRuntime::shouldForceRuntimeRepair(QString message, CancellationToken token)
{
    // Probes the venv as the failed install left it, then hands both versions and the failure text
    // to the policy, which decides.
    auto probePython = pythonVersion(venvPython(), token);
    const std::optional<BridgePythonVersion> python = co_await std::move(probePython);
    auto probePip = pipVersion(venvPython(), token);
    const std::optional<BridgePipVersion> pip = co_await std::move(probePip);
    co_return BridgeRuntimePolicy::shouldForceRepair(message, python, pip);
}

QCoro::Task<QString> BridgeRuntime::resolvePreferredPythonExecutable(BridgeProgressText progress,
                                                                     CancellationToken token)
{
    auto search = firstSupportedPython(pythonCandidates(), token);
    if (const std::optional<QString> found = co_await std::move(search))
        co_return *found;
    // Without a managed runtime there is no fallback, so the search ends with a missing
    // prerequisite.
    if (!m_context.managedPython)
        throw BridgeError(m_context.errorDomain, BridgeError::missingPrerequisite,
                          m_profile.noInterpreterText);
    auto install = m_context.managedPython->pythonExecutable(m_profile.managedPythonMinorVersion,
                                                             progress, token);
    const QString interpreter = co_await std::move(install);
    // The managed interpreter has to pass the same executable and version tests as any candidate.
    auto check = firstSupportedPython({interpreter}, token);
    if (const std::optional<QString> found = co_await std::move(check))
        co_return *found;
    throw BridgeError(m_context.errorDomain, BridgeError::missingPrerequisite,
                      m_profile.noInterpreterText);
}

QCoro::Task<std::optional<QString>> BridgeRuntime::firstSupportedPython(QStringList candidates,
                                                                        CancellationToken token)
{
    // The first supported candidate wins, not the newest: if the list yields 3.9, 3.11 and 3.12
    // and the minimum is 3.10, the result is 3.11 and 3.12 is never started.
    for (const QString &candidate : candidates) {
        if (!isExecutableFile(candidate))
            continue;
        std::optional<BridgePythonVersion> version;
        try {
            auto probe = pythonVersion(candidate, token);
            version = co_await std::move(probe);
        } catch (const CancellationError &) {
            throw;
        } catch (const std::exception &error) {
            // One broken interpreter is logged and passed over, so the search goes on. Giving both
            // texts to a single arg() call keeps a "%1" inside the path or the error from being
            // replaced in turn.
            m_context.log(
                m_profile.skippingPythonLine.arg(candidate, userFacingDescription(error)));
            continue;
        }
        if (!version || !supports(*version))
            continue;
        m_context.log(
            m_profile.selectedPythonLine.arg(candidate).arg(version->major).arg(version->minor));
        co_return candidate;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<BridgePythonVersion>>
BridgeRuntime::pythonVersion(QString interpreter, CancellationToken token)
{
    // The version comes from running the interpreter, not from its file name, so a path that names
    // another version does not mislead the check.
    auto run = commandOutput(interpreter, {QStringLiteral("-c"), kPythonVersionProgram}, token);
    const QString output = co_await std::move(run);
    co_return BridgePythonVersion::parse(output);
}

QCoro::Task<std::optional<BridgePipVersion>> BridgeRuntime::pipVersion(QString interpreter,
                                                                       CancellationToken token)
{
    auto run = commandOutput(
        interpreter, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("--version")},
        token);
    const QString output = co_await std::move(run);
    co_return BridgePipVersion::parse(output);
}

QCoro::Task<void> BridgeRuntime::runCommand(QString executable, QStringList arguments,
                                            std::optional<QString> stepText,
                                            CancellationToken token)
{
    const QProcessEnvironment environment = m_context.environment();
    m_context.ensureDirectories();
    const QString logPath = QDir(m_context.root).filePath(QStringLiteral("bridge.log"));
    {
        // Opened and closed before the child starts, so the file exists with its permissions
        // settled when QProcess appends to it. Append mode keeps the output of earlier commands.
        QFile log(logPath);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            throw BridgeError(m_context.errorDomain, BridgeError::serverUnavailable,
                              QStringLiteral("The engine log could not be opened."),
                              logPath + QStringLiteral(": ") + log.errorString());
        matchFolderPrivacy(log.handle(), logPath);
    }
    // Owned here until the child ends; the cancellation path hands it over with release().
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(isolated(std::move(arguments)));
    keepChildFilesPrivate(*process);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // With merged channels, standard error lands in the same file. Nothing is left to read from
    // the process, so failure text is later taken from the log.
    process->setStandardOutputFile(logPath, QIODevice::Append);
    // A command that tries to read input meets the end of the file instead of waiting for an
    // answer.
    process->setStandardInputFile(QProcess::nullDevice());
    QProcess *child = process.get();
    auto started = startProcess(*child, QIODevice::ReadOnly);
    if (!co_await std::move(started))
        throw BridgeError(m_context.errorDomain, BridgeError::serverUnavailable,
                          QStringLiteral("%1 could not be started.").arg(executable),
                          child->errorString());
    // There is no deadline here, unlike in commandOutput, since installs can run long.
    // Cancellation is noticed after at most about one 100 ms wait.
    while (child->state() != QProcess::NotRunning) {
        if (token.isCancelled()) {
            // stopOwned takes over the process object. Destroying a QProcess whose child still
            // runs would kill it and block until it is gone. After release(), child must not be
            // used.
            BridgeProcessRunner::stopOwned(process.release());
            throw CancellationError();
        }
        auto wait = waitForProcessEnd(*child, 100ms);
        co_await std::move(wait);
    }
    const int status = exitStatusOf(*child);
    if (status == 0)
        co_return;
    QString logTail = BridgeDiagnostics::lastLines(logPath, 20).trimmed();
    if (logTail.isEmpty())
        logTail = kUnknownProcessError;
    qCCritical(*m_context.category).noquote() << "Command failed:" << logTail;
    const QString description = stepText ? *stepText + QStringLiteral("\n\n") + logTail : logTail;
    // The exit status becomes the error code, so an exit with 2 gives code 2 and a crash gives -1.
    // With a step text, the description is that text, an empty line and the log tail.
    throw QuenlaError(m_context.errorDomain, status, description);
}

QCoro::Task<QString> BridgeRuntime::commandOutput(QString executable, QStringList arguments,
                                                  CancellationToken token)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(executable);
    process->setArguments(isolated(std::move(arguments)));
    keepChildFilesPrivate(*process);
    process->setProcessEnvironment(m_context.environment());
    // The channels stay apart so that they can be joined in a fixed order below, whatever order
    // the child wrote them in.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QProcess *child = process.get();
    auto started = startProcess(*child, QIODevice::ReadOnly);
    if (!co_await std::move(started))
        throw BridgeError(m_context.errorDomain, BridgeError::serverUnavailable,
                          QStringLiteral("%1 could not be started.").arg(executable),
                          child->errorString());
    // Started only once the child runs, so a slow start does not use up the limit.
    const QDeadlineTimer deadline(m_commandOutputLimit);
    while (child->state() != QProcess::NotRunning) {
        if (token.isCancelled()) {
            BridgeProcessRunner::stopOwned(process.release());
            throw CancellationError();
        }
        // Checked after cancellation, so when both apply the caller sees the cancellation.
        if (deadline.hasExpired()) {
            BridgeProcessRunner::stopOwned(process.release());
            throw BridgeError(m_context.errorDomain, BridgeError::serverUnavailable,
                              QStringLiteral("%1 did not finish within %2 seconds.")
                                  .arg(QFileInfo(executable).fileName())
                                  .arg(m_commandOutputLimit.count()));
        }
        auto wait = waitForProcessEnd(*child, 100ms);
        co_await std::move(wait);
    }
    QStringList parts;
    // Standard output comes first, and empty parts are left out. Output "A" with error text "B"
    // gives two lines, while "A" alone gives no trailing line break.
    for (const QString &part : {BridgeProcessRunner::decodeOutput(child->readAllStandardOutput()),
                                BridgeProcessRunner::decodeOutput(child->readAllStandardError())}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    const QString output = parts.join(u'\n');
    const int status = exitStatusOf(*child);
    if (status == 0)
        co_return output;
    qCCritical(*m_context.category).noquote() << "Command failed:" << output;
    // The whole output serves as the error description, so callers such as firstSupportedPython
    // can log what the command itself said.
    throw QuenlaError(m_context.errorDomain, status,
                      output.isEmpty() ? kUnknownProcessError : output);
}

} // namespace quenla
