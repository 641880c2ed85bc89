/*
 * Runs one described bridge: it prepares the Python runtime, starts or adopts the server, and
 * passes installs, removals and speech requests to helpers built on the same client and process
 * members. ensureServerRunning lets concurrent callers share one start, runStart repeats a failed
 * one once, and startServerIfNeeded does the work: probe, prepare, stop, clear the port, launch,
 * wait. The client is given its token whenever a server is adopted or launched. The application's
 * lines and the server's output go to one log, whose end is quoted in startup errors.
 */
#include "bridges/BridgeService.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/ModelHubToken.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PrivateFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <chrono>

namespace quenla {

namespace {

using namespace std::chrono_literals;

// The word that sets the application's own lines apart from the server's output in every log.
const QString kLogMarkerWord = QStringLiteral("quenla");

} // namespace

// The initialisers read m_description and not the parameter, which has been moved from by then;
// the member therefore has to be declared ahead of those built from it.
BridgeService::BridgeService(BridgeDescription description, int port, Dependencies dependencies,
                             QObject *parent)
    : BridgeServerEngine(parent)
    , m_description(std::move(description))
    , m_dependencies(dependencies)
    , m_client(port)
    , m_server(port, m_description.errorDomain)
    , m_installer({*this, m_client, m_server, m_description})
    , m_requests({*this, m_client, m_server, m_description})
    , m_runtime(m_description.runtime, {})
    , m_script(m_description)
{
    // Replaces the empty context from the initialiser list: the real one captures this object and
    // calls root(), so it is made once all members exist.
    m_runtime = BridgeRuntime(m_description.runtime, runtimeContext());

    m_installer.loadInstalledModelIDs();
    // Without an application object there is no signal to connect to, and quit() is then not
    // called this way.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BridgeService::quit);
}

// The root is fixed here, but the script text and the environment are callbacks evaluated at each
// use, so a hub token found later still reaches the runtime's programs. The callbacks capture this
// object and must not be called after its end.
BridgeRuntimeContext BridgeService::runtimeContext()
{
    BridgeRuntimeContext context;
    context.root = root();
    context.scriptFileName = m_description.scriptFileName;
    context.scriptText = [this] { return serverScript(); };
    context.ensureDirectories = m_description.ensureDirectories;
    context.log = [this](const QString &line) { appendLog(line); };
    context.environment = [this] { return bridgeEnvironment(); };
    context.errorDomain = m_description.errorDomain;
    context.category = &m_description.logCategory();
    context.settings = &m_dependencies.settings;
    context.managedPython = m_dependencies.managedPython;
    return context;
}

QCoro::Task<void> BridgeService::prepareRuntime(BridgeProgressText progress,
                                                CancellationToken token)
{
    auto prepare = m_runtime.prepare(std::move(progress), token);
    co_await std::move(prepare);
}

BridgeService::~BridgeService()
{
    // The server outlives a service destroyed before quit only as long as its stop takes: the
    // process member ends it once the replies in flight are aborted.
    m_client.abortAll(false);
}

QString BridgeService::root() const
{
    const QString container = m_description.containerDirectory();
    const QString folder = QDir(container).filePath(SpeechStorage::bridgeNamespace());
    // Done on every call and before the path is handed out, so no caller works in the new folder
    // ahead of the migration.
    SpeechStorage::migrateLegacyBridgeRootIfNeeded(container, folder);
    return folder;
}

QString BridgeService::logPath() const
{
    return QDir(root()).filePath(QStringLiteral("bridge.log"));
}

QString BridgeService::tokenPath() const
{
    return QDir(root()).filePath(QStringLiteral("server.token"));
}

QCoro::Task<std::optional<QString>> BridgeService::findModelHubToken()
{
    // Both MLX bridges read the legacy file of the MLX-audio folder.
    const QString container = SpeechStorage::bridgeContainerDirectory();
    const QString audioRoot = QDir(container).filePath(SpeechStorage::bridgeNamespace());
    SpeechStorage::migrateLegacyBridgeRootIfNeeded(container, audioRoot);
    ModelHubToken::Lookup lookup;
    lookup.legacyFile =
        QDir(audioRoot).filePath(QString::fromLatin1(ModelHubToken::kLegacyFileName));
    lookup.moveLegacyFile = m_description.hubToken == BridgeDescription::HubToken::moveLegacyFile;
    // The lookup is asynchronous, and its log callback may be called when the service is already
    // gone.
    QPointer<BridgeService> self(this);
    lookup.log = [self](const QString &line) {
        if (self)
            self->appendLog(line);
    };
    auto find = ModelHubToken::find(std::move(lookup));
    co_return co_await std::move(find);
}

// The order decides who wins, as a later insert replaces an earlier one: the shared values, then
// the profile's extras, then the description's adjustments, and last the hub token and endpoint.
QProcessEnvironment BridgeService::bridgeEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited interpreter home or search path makes the venv's interpreter load another
    // Python's modules.
    environment.remove(QStringLiteral("PYTHONHOME"));
    environment.remove(QStringLiteral("PYTHONPATH"));
    // Removes an inherited value, so that the runtime's programs get no server token from here;
    // launch() adds the current one for the server alone.
    environment.remove(QStringLiteral("QUENLA_BRIDGE_TOKEN"));
    // Output reaches the log at once instead of waiting in Python's buffer, so the last words of a
    // server that dies can still be quoted.
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    // Keeps the model cache inside the bridge's own folder instead of the user's shared one.
    environment.insert(QStringLiteral("HF_HOME"),
                       QDir(root()).filePath(QStringLiteral("huggingface")));
    environment.insert(QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    environment.insert(QStringLiteral("PYTORCH_ENABLE_MPS_FALLBACK"), QStringLiteral("1"));
    for (const auto &[name, value] : m_description.runtime.extraEnvironment)
        environment.insert(name, value);
    if (m_description.adjustEnvironment)
        m_description.adjustEnvironment(environment);
    // The secret travels only in the children's environments, never on a command line or in a log.
    if (m_modelHubToken) {
        // Set under both names, since releases of the hub library differ in which one they read.
        environment.insert(QStringLiteral("HF_TOKEN"), *m_modelHubToken);
        environment.insert(QStringLiteral("HUGGING_FACE_HUB_TOKEN"), *m_modelHubToken);
    }
    if (const std::optional<QString> hub = settings().string(QString::fromLatin1(kModelHubSetting)))
        environment.insert(QStringLiteral("HF_ENDPOINT"), *hub);
    return environment;
}

void BridgeService::appendLog(const QString &message)
{
    const QString line =
        QStringLiteral("[%1 %2] %3\n")
            .arg(kLogMarkerWord, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), message);
    qCInfo(m_description.logCategory()).noquote() << line.trimmed();
    // A log that cannot be written must not fail the work being logged: the error goes to the
    // logging category and is not passed on.
    try {
        // The first line may come before anything has created the folder.
        m_description.ensureDirectories();
        QFile log(logPath());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            throw BridgeError(m_description.errorDomain, BridgeError::serverUnavailable,
                              log.errorString());
        matchFolderPrivacy(log.handle(), logPath());
        if (log.write(line.toUtf8()) < 0)
            throw BridgeError(m_description.errorDomain, BridgeError::serverUnavailable,
                              log.errorString());
    } catch (const std::exception &error) {
        qCCritical(m_description.logCategory()).noquote()
            << m_description.logWriteFailureText.arg(userFacingDescription(error));
    }
}

QCoro::Task<std::optional<BridgeHealthResponse>> BridgeService::probeHealth(int timeoutMs)
{
    return m_requests.probeHealth(timeoutMs);
}

QCoro::Task<std::optional<BridgeHealthResponse>> BridgeService::health()
{
    auto probe = probeHealth(1000);
    co_return co_await std::move(probe);
}

QCoro::Task<void> BridgeService::install(SpeechModelDescriptor model,
                                         BridgeInstallProgressHandler progress)
{
    return m_installer.install(std::move(model), std::move(progress));
}

QCoro::Task<void> BridgeService::remove(SpeechModelDescriptor model)
{
    return m_installer.remove(std::move(model));
}

std::optional<QString> BridgeService::repositoryFor(const SpeechModelDescriptor &model) const
{
    // Worked out at each call from the settings and the memory size; nothing is remembered here,
    // so a changed setting counts at once.
    return model.effectiveRepoID(settings(), SpeechModelDescriptor::systemMemoryGB());
}

QCoro::Task<SpeechGenerationResult>
BridgeService::generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
                        std::optional<QString> referenceAudioPath,
                        std::optional<QString> referenceTranscript)
{
    return m_requests.generate(std::move(request), std::move(model), std::move(referenceAudioPath),
                               std::move(referenceTranscript));
}

// Ends the generation only; the server keeps running for the next request.
void BridgeService::cancelCurrentTask()
{
    m_generation.cancel();
}

void BridgeService::cancelCurrentGeneration()
{
    // With no generation active the server is left alone, so a late cancel does not cost a
    // restart.
    if (!m_generation.isActive())
        return;
    // Cancelled before the server is stopped, so that the aborted request meets a task that is
    // already cancelled.
    cancelCurrentTask();
    stopServer(false);
}

std::optional<qint64> BridgeService::serverProcessId() const
{
    return m_server.processId();
}

QStringList BridgeService::ownershipMarks() const
{
    // launch() puts the script's full path on the command line, which gives a server of this
    // installation both the file name and the root.
    return {m_description.scriptFileName, root(), m_description.containerMark};
}

bool BridgeService::versionMatches(const BridgeHealthResponse &health) const
{
    return health.ok && health.bridgeScriptVersion == m_description.scriptVersion;
}

// The reply only tells what the answering server says of itself, so the socket's holder is checked
// too. With ownChild the running child must hold the listening socket; without it, the socket must
// belong to none of this instance's servers, not even one that is still stopping.
bool BridgeService::isTrustedServer(const std::optional<BridgeHealthResponse> &health,
                                    bool ownChild) const
{
    if (!health || !versionMatches(*health) ||
        health->instanceID != SpeechStorage::bridgeNamespace())
        return false;
    return ownChild ? m_server.ownServerListens() : m_server.onlyStrangerListens();
}

QCoro::Task<void> BridgeService::ensureServerRunning(BridgeProgressText progress,
                                                     CancellationToken token)
{
    // A caller that comes during a start only waits for it: its progress callback is not used and
    // its token is not tied to the start.
    if (std::optional<QFuture<void>> running = m_serverStartup.running()) {
        auto wait = qCoro(*running).waitForFinished();
        co_await std::move(wait);
        co_return;
    }
    // The start has a token of its own: every caller shares it, and the first caller's
    // cancellation ends it for all of them.
    CancellationToken startToken;
    const int cancelId = token.onCancel([startToken] { startToken.cancel(); });
    QFuture<void> future = m_serverStartup.start(
        [this, progress, startToken] { return runStart(progress, startToken); });
    auto wait = qCoro(future).waitForFinished();
    try {
        co_await std::move(wait);
    } catch (...) {
        // Removed on failure as well as on success, since the caller's token may live on and a
        // later cancellation should not reach back to this start.
        token.removeCallback(cancelId);
        throw;
    }
    token.removeCallback(cancelId);
}

QCoro::Task<void> BridgeService::runStart(BridgeProgressText progress, CancellationToken token)
{
    QPointer<BridgeService> self(this);
    try {
        auto first = startServerIfNeeded(progress, token);
        co_await std::move(first);
        co_return;
    } catch (const CancellationError &) {
        // A cancelled start is passed on at once and not retried.
        throw;
    } catch (const std::exception &error) {
        if (!self)
            throw CancellationError();
        appendLog(QStringLiteral("Bridge start failed, retrying once: ") +
                  userFacingDescription(error));
    }
    // The retry stands outside the handler because C++ allows no co_await inside a catch block.
    // The pause ends early when the token is cancelled.
    auto pause = BridgeServerProcess::sleep(2s, token);
    co_await std::move(pause);
    if (!self)
        throw CancellationError();
    // An error of this second attempt goes to the caller.
    auto second = startServerIfNeeded(progress, token);
    co_await std::move(second);
}

QCoro::Task<void> BridgeService::startServerIfNeeded(BridgeProgressText progress,
                                                     CancellationToken token)
{
    QPointer<BridgeService> self(this);
    // Reading the request also clears it, so it holds for one attempt: that attempt skips the
    // probes and replaces even a healthy server, while a retry probes again.
    const bool relaunch = std::exchange(m_relaunchRequested, false);
    if (!relaunch) {
        std::optional<BridgeHealthResponse> reply;
        if (m_server.isRunning()) {
            // A busy server may miss one short probe: ask three times before giving it up.
            for (int attempt = 0; attempt < 3 && !reply; ++attempt) {
                auto probe = probeHealth(2000);
                reply = co_await std::move(probe);
                if (!self)
                    throw CancellationError();
                token.throwIfCancelled();
            }
            // An own server that stays silent or gives the wrong version or namespace falls
            // through and is replaced below.
            if (isTrustedServer(reply, true))
                co_return;
        } else {
            auto probe = probeHealth(1000);
            reply = co_await std::move(probe);
            if (!self)
                throw CancellationError();
            token.throwIfCancelled();
            if (isTrustedServer(reply, false)) {
                // Adopting a server of an earlier run also takes the token it was handed; when the
                // file holds none, the server is replaced instead.
                if (const std::optional<QString> adopted =
                        BridgeServerProcess::readToken(tokenPath())) {
                    m_client.setToken(*adopted);
                    co_return;
                }
            }
        }
        // Logged only for a server that answered well but in another version; silence or a foreign
        // namespace alone writes nothing.
        if (m_description.logVersionMismatch && reply && reply->ok && !versionMatches(*reply))
            appendLog(QStringLiteral("Restarting bridge due to version mismatch serverVersion=%1 "
                                     "expectedVersion=%2")
                          .arg(reply->bridgeScriptVersion.value_or(QStringLiteral("nil")),
                               m_description.scriptVersion));
    }

    // The token is looked up afresh for every launch: a token set or removed since the last
    // start takes effect with the next one.
    if (m_description.hubToken != BridgeDescription::HubToken::none) {
        // Comes before the runtime is prepared, because bridgeEnvironment() reads m_modelHubToken
        // for the runtime's programs as well as for the server.
        auto lookup = findModelHubToken();
        std::optional<QString> found = co_await std::move(lookup);
        if (!self)
            throw CancellationError();
        // Stored only after the check that the service still exists. An empty result overwrites
        // the old token too, which is how a removed one stops being used.
        m_modelHubToken = std::move(found);
    }
    auto prepare = prepareRuntime(progress, token);
    co_await std::move(prepare);
    if (!self)
        throw CancellationError();
    token.throwIfCancelled();
    // The old server is stopped only now, so a failed preparation leaves it running. No background
    // cleanup is asked for, since the next step waits for the port itself.
    stopServer(false);
    // Has to finish before the launch: while an old server holds the port, the new one cannot
    // listen on it.
    auto cleanup = m_server.terminateStaleListeners(staleCleanup(), token);
    co_await std::move(cleanup);
    if (!self)
        throw CancellationError();
    auto start = launch();
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    BridgeServerProcess::Readiness readiness;
    // stopOnTimeout stays false, so a server still loading at the deadline goes on running, and
    // the retry in runStart probes it before replacing it.
    readiness.deadline = m_description.readinessDeadline;
    readiness.answers = [this]() -> QCoro::Task<bool> {
        auto probe = probeHealth(1000);
        const std::optional<BridgeHealthResponse> reply = co_await std::move(probe);
        // Asks for the own child, so an answer from a leftover server on the same port does not
        // end the wait.
        co_return isTrustedServer(reply, true);
    };
    readiness.failure = [this] { return startupError(); };
    readiness.askAgainOnceListening = true;
    auto ready = m_server.waitUntilReady(std::move(readiness), token);
    co_await std::move(ready);
}

BridgeServerProcess::StaleCleanup BridgeService::staleCleanup()
{
    BridgeServerProcess::StaleCleanup cleanup;
    cleanup.marks = ownershipMarks();
    if (m_description.staleListenersLine) {
        QPointer<BridgeService> self(this);
        // The cleanup may run in the background after stopServer() has returned, hence the guarded
        // pointer. The line takes the port as its first value and the joined pids as its second.
        cleanup.announce = [self,
                            line = *m_description.staleListenersLine](const QStringList &pids) {
            if (self)
                self->appendLog(line.arg(self->port()).arg(pids.join(QStringLiteral(", "))));
        };
    }
    return cleanup;
}

QCoro::Task<void> BridgeService::launch()
{
    BridgeServerProcess::Launch launch;
    launch.logFile = BridgeDiagnostics::prepareLogFile(logPath());
    const QString token = m_server.issueToken(tokenPath());
    // Given to the client before the server starts, so the first readiness probe already goes out
    // with the token that the new server is handed.
    m_client.setToken(token);
    launch.program = QDir(root()).filePath(QStringLiteral("venv/bin/python"));
    // The interpreter's options must precede the script path, because Python hands everything
    // after it to the script.
    launch.arguments = m_description.interpreterOptions +
                       QStringList{QDir(root()).filePath(m_description.scriptFileName),
                                   QStringLiteral("--port"), QString::number(port())};
    QProcessEnvironment environment = bridgeEnvironment();
    environment.insert(QStringLiteral("QUENLA_BRIDGE_TOKEN"), token);
    launch.environment = environment;
    auto start = m_server.launch(std::move(launch), [this](const QString &reason) {
        return BridgeError(m_description.errorDomain, BridgeError::serverUnavailable,
                           m_description.startFailureText, reason);
    });
    co_await std::move(start);
}

QuenlaError BridgeService::startupError() const
{
    const QString lines = BridgeDiagnostics::lastLines(logPath(), 12);
    // With an empty log tail the plain failure text stands alone, without a trailing blank line.
    const QString description =
        lines.isEmpty() ? m_description.startFailureText
                        : m_description.startFailureText + QStringLiteral("\n\n") + lines;
    return BridgeError(m_description.errorDomain, BridgeError::serverUnavailable, description);
}

void BridgeService::stopServer(bool waitForPort)
{
    // Replies in flight are aborted first, so that no request keeps waiting for a server that is
    // about to end.
    m_client.abortAll();
    m_server.stop();
    // Despite its name, the flag does not hold up the caller: the port is cleared by a background
    // task while this call returns.
    if (waitForPort)
        m_server.terminateStaleListenersLater(staleCleanup());
}

void BridgeService::quit()
{
    m_generation.cancel();
    stopServer(false);
    // stopServer() has just moved the child to the stopping ones, where SIGKILL would follow only
    // after two seconds; endBeforeQuit() covers those as well and allows half a second.
    m_server.endBeforeQuit(0.5);
}

} // namespace quenla
