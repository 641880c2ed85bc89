#include "bridges/BridgeService.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/BridgeRuntimePolicy.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/NdjsonLineReader.h"
#include "bridges/SharedTask.h"
#include "domain/SpeechStorage.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace quenla {

namespace {

using namespace std::chrono_literals;

const char *const kCancelledProperty = "quenlaCancelled";
const QByteArray kTokenHeader = QByteArrayLiteral("X-Quenla-Bridge-Token");
// The word that sets the application's own lines apart from the server's output in every log.
const QString kLogMarkerWord = QStringLiteral("quenla");
const QString kInstanceKey = QStringLiteral("\"instanceID\": \"");
const QString kVersionPiece = QStringLiteral("\",\n        \"bridgeScriptVersion\": \"");

// A server of the right version refused the token it was given: it has to be replaced.
class TokenRefused : public QuenlaError {
public:
    explicit TokenRefused(const QuenlaError &error)
        : QuenlaError(error.domain(), error.code(), error.description(), error.detail())
    {
    }
};

QCoro::Task<void> sleepCancellable(std::chrono::milliseconds duration, CancellationToken token)
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        token.throwIfCancelled();
        const auto step = std::min<std::chrono::milliseconds>(
            50ms, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        auto sleep = QCoro::sleepFor(step);
        co_await std::move(sleep);
    }
    token.throwIfCancelled();
}

QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

BridgeService::BridgeService(BridgeDescription description, int port, Dependencies dependencies,
                             QObject *parent)
    : BridgeServerEngine(parent)
    , m_description(std::move(description))
    , m_port(port)
    , m_dependencies(dependencies)
    , m_runtime(m_description.runtime, {})
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    BridgeRuntimeContext context;
    context.root = root();
    context.scriptFileName = m_description.scriptFileName;
    context.scriptText = [this] { return serverScript(); };
    context.ensureDirectories = m_description.ensureDirectories;
    context.log = [this](const QString &line) { appendLog(line); };
    context.environment = [this] { return bridgeEnvironment(); };
    context.errorDomain = m_description.errorDomain;
    context.category = &m_description.logCategory();
    context.settings = m_dependencies.settings ? m_dependencies.settings : &DefaultsStore::standard();
    context.managedPython = m_dependencies.managedPython;
    m_runtime = BridgeRuntime(m_description.runtime, std::move(context));

    QFile installed(QDir(root()).filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)));
    if (installed.open(QIODevice::ReadOnly)) {
        try {
            const QStringList ids = decodeJsonData<QStringList>(installed.readAll());
            m_installedModelIDs = QSet<QString>(ids.begin(), ids.end());
        } catch (const std::exception &) {
            qCWarning(m_description.logCategory()) << "Ignoring an unreadable installed model list";
        }
    }
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BridgeService::quit);
}

BridgeService::~BridgeService()
{
    // The server outlives a service destroyed before quit only as long as its stop takes.
    for (QNetworkReply *reply : std::as_const(m_inFlight))
        reply->abort();
    if (m_process)
        BridgeProcessRunner::terminateBeforeQuit(m_process, 0.5);
}

QString BridgeService::root() const
{
    const QString container = m_description.containerDirectory();
    const QString folder = QDir(container).filePath(SpeechStorage::bridgeNamespace());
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

QByteArray BridgeService::insertIdentity(const QByteArray &programText,
                                         const QString &bridgeNamespace,
                                         const QString &scriptVersion)
{
    const QString text = QString::fromUtf8(programText);
    const qsizetype key = text.indexOf(kInstanceKey);
    const qsizetype valueStart = key < 0 ? -1 : key + kInstanceKey.size();
    const qsizetype piece = valueStart < 0 ? -1 : text.indexOf(kVersionPiece, valueStart);
    const qsizetype versionStart = piece < 0 ? -1 : piece + kVersionPiece.size();
    const qsizetype versionEnd = versionStart < 0 ? -1 : text.indexOf(u'"', versionStart);
    if (versionEnd < 0 || text.mid(valueStart, piece - valueStart).contains(u'"') ||
        text.indexOf(kInstanceKey, versionEnd) >= 0)
        throw QuenlaError(QStringLiteral("BridgeService"), 1,
                          QStringLiteral("The speech server program of this build is damaged."));
    // The namespace becomes a string literal of the program: escape it as JSON, whose string
    // syntax Python shares for these characters.
    QByteArray literal = QJsonDocument(QJsonArray{bridgeNamespace}).toJson(QJsonDocument::Compact);
    literal = literal.mid(2, literal.size() - 4);
    QByteArray result = text.left(valueStart).toUtf8();
    result += literal;
    result += kVersionPiece.toUtf8();
    result += scriptVersion.toUtf8();
    result += text.mid(versionEnd).toUtf8();
    return result;
}

QByteArray BridgeService::serverScript() const
{
    if (m_scriptCache.isEmpty()) {
        QFile resource(m_description.scriptResource);
        if (!resource.open(QIODevice::ReadOnly))
            throw QuenlaError(m_description.errorDomain, 1,
                              QStringLiteral("The speech server program is missing from this build."),
                              m_description.scriptResource);
        m_scriptCache = insertIdentity(resource.readAll(), SpeechStorage::bridgeNamespace(),
                                       m_description.scriptVersion);
    }
    return m_scriptCache;
}

QProcessEnvironment BridgeService::bridgeEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited interpreter home or search path makes the venv's interpreter load another
    // Python's modules.
    environment.remove(QStringLiteral("PYTHONHOME"));
    environment.remove(QStringLiteral("PYTHONPATH"));
    environment.remove(QStringLiteral("QUENLA_BRIDGE_TOKEN"));
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HF_HOME"), QDir(root()).filePath(QStringLiteral("huggingface")));
    environment.insert(QStringLiteral("HF_HUB_DISABLE_XET"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    environment.insert(QStringLiteral("PYTORCH_ENABLE_MPS_FALLBACK"), QStringLiteral("1"));
    for (const auto &[name, value] : m_description.runtime.extraEnvironment)
        environment.insert(name, value);
    const DefaultsStore &settings =
        m_dependencies.settings ? *m_dependencies.settings : DefaultsStore::standard();
    if (const std::optional<QString> hub = settings.string(QString::fromLatin1(kModelHubSetting)))
        environment.insert(QStringLiteral("HF_ENDPOINT"), *hub);
    return environment;
}

void BridgeService::appendLog(const QString &message)
{
    const QString line = QStringLiteral("[%1 %2] %3\n")
                             .arg(kLogMarkerWord,
                                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate), message);
    qCInfo(m_description.logCategory()).noquote() << line.trimmed();
    try {
        m_description.ensureDirectories();
        QFile log(logPath());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            throw QuenlaError(m_description.errorDomain, 1, log.errorString());
        if (log.write(line.toUtf8()) < 0)
            throw QuenlaError(m_description.errorDomain, 1, log.errorString());
    } catch (const std::exception &error) {
        qCCritical(m_description.logCategory()).noquote()
            << m_description.logWriteFailureText.arg(userFacingDescription(error));
    }
}

std::optional<qint64> BridgeService::serverProcessId() const
{
    if (!isOwnProcessRunning())
        return std::nullopt;
    return m_process->processId();
}

bool BridgeService::isOwnProcessRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

std::vector<pid_t> BridgeService::ownChildPids() const
{
    std::vector<pid_t> pids;
    if (isOwnProcessRunning())
        pids.push_back(pid_t(m_process->processId()));
    for (const QPointer<QProcess> &stopping : m_stoppingProcesses) {
        if (stopping && stopping->state() != QProcess::NotRunning)
            pids.push_back(pid_t(stopping->processId()));
    }
    return pids;
}

QStringList BridgeService::ownershipMarks() const
{
    return {m_description.scriptFileName, root(), m_description.containerMark};
}

bool BridgeService::versionMatches(const BridgeHealthResponse &health) const
{
    return health.ok && health.bridgeScriptVersion == m_description.scriptVersion;
}

bool BridgeService::isTrustedServer(const std::optional<BridgeHealthResponse> &health,
                                    bool ownChild) const
{
    if (!health || !versionMatches(*health) ||
        health->instanceID != SpeechStorage::bridgeNamespace())
        return false;
    const uid_t me = ::getuid();
    std::vector<quint64> ownInodes;
    for (const auto &[uid, inode] : BridgeListeners::listeningSockets(m_port)) {
        if (uid == me)
            ownInodes.push_back(inode);
    }
    if (ownInodes.empty())
        return false;
    if (ownChild)
        return isOwnProcessRunning() &&
               BridgeListeners::holdsAnyOf(pid_t(m_process->processId()), ownInodes);
    // A server of ours that is being stopped answers until it is gone: never adopt it.
    const std::vector<pid_t> children = ownChildPids();
    return std::none_of(children.begin(), children.end(),
                        [&](pid_t child) { return BridgeListeners::holdsAnyOf(child, ownInodes); });
}

QCoro::Task<QByteArray> BridgeService::send(QByteArray method, QString path,
                                            std::optional<QByteArray> body, int timeoutMs,
                                            bool authenticated, CancellationToken token)
{
    token.throwIfCancelled();
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (authenticated)
        request.setRawHeader(kTokenHeader, m_serverToken.toLatin1());
    QNetworkReply *reply = body ? m_network.sendCustomRequest(request, method, *body)
                                : m_network.sendCustomRequest(request, method);
    m_inFlight.insert(reply);
    QPointer<QNetworkReply> guard(reply);
    const int cancelId = token.onCancel([guard] {
        QMetaObject::invokeMethod(guard, [guard] {
            if (!guard)
                return;
            guard->setProperty(kCancelledProperty, true);
            guard->abort();
        });
    });
    QPointer<BridgeService> self(this);
    auto finished = qCoro(reply).waitForFinished();
    co_await std::move(finished);
    token.removeCallback(cancelId);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (self)
        m_inFlight.remove(reply);
    if (reply->property(kCancelledProperty).toBool() || token.isCancelled())
        throw CancellationError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            if (!self)
                throw CancellationError();
            throw BridgeDiagnostics::transportError(int(reply->error()), m_description.bridgeName,
                                                    isOwnProcessRunning(), logPath());
        }
        throw BridgeReply::invalidResponse(m_description.replyErrors);
    }
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        const QuenlaError error = BridgeReply::statusError(m_description.replyErrors, code, data);
        if (code == 401 && authenticated)
            throw TokenRefused(error);
        throw error;
    }
    co_return data;
}

QCoro::Task<QByteArray> BridgeService::sendAuthenticated(QByteArray method, QString path,
                                                         QByteArray body, int timeoutMs,
                                                         CancellationToken token)
{
    try {
        auto first = send(method, path, body, timeoutMs, true, token);
        co_return co_await std::move(first);
    } catch (const TokenRefused &) {
    }
    // The server that answered is not the one this token belongs to: replace it once.
    m_relaunchRequested = true;
    auto restart = ensureServerRunning({}, token);
    co_await std::move(restart);
    auto second = send(method, path, body, timeoutMs, true, token);
    co_return co_await std::move(second);
}

QCoro::Task<std::optional<BridgeHealthResponse>> BridgeService::probeHealth(int timeoutMs)
{
    if (m_description.listeningTestBeforeHealth && BridgeListeners::listeners(m_port).empty())
        co_return std::nullopt;
    try {
        auto request = send("GET", QStringLiteral("/health"), std::nullopt, timeoutMs, false, {});
        const QByteArray body = co_await std::move(request);
        co_return decodeJsonData<BridgeHealthResponse>(body);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<BridgeHealthResponse>> BridgeService::health()
{
    auto probe = probeHealth(1000);
    co_return co_await std::move(probe);
}

QCoro::Task<void> BridgeService::ensureServerRunning(BridgeProgressText progress,
                                                     CancellationToken token)
{
    if (m_serverStartup) {
        QFuture<void> running = *m_serverStartup;
        auto wait = qCoro(running).waitForFinished();
        co_await std::move(wait);
        co_return;
    }
    // The start has a token of its own: every caller shares it, and the first caller's
    // cancellation ends it for all of them.
    CancellationToken startToken;
    const int cancelId = token.onCancel([startToken] { startToken.cancel(); });
    QPointer<BridgeService> self(this);
    std::function<QCoro::Task<void>()> work = [this, progress, startToken] {
        return runStart(progress, startToken);
    };
    std::function<void()> done = [self] {
        if (self)
            self->m_serverStartup.reset();
    };
    QFuture<void> future = startSharedTask<void>(std::move(work), std::move(done));
    if (!future.isFinished())
        m_serverStartup = future;
    auto wait = qCoro(future).waitForFinished();
    try {
        co_await std::move(wait);
    } catch (...) {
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
        throw;
    } catch (const std::exception &error) {
        if (!self)
            throw CancellationError();
        appendLog(QStringLiteral("Bridge start failed, retrying once: ") + userFacingDescription(error));
    }
    auto pause = sleepCancellable(2s, token);
    co_await std::move(pause);
    if (!self)
        throw CancellationError();
    auto second = startServerIfNeeded(progress, token);
    co_await std::move(second);
}

QCoro::Task<void> BridgeService::startServerIfNeeded(BridgeProgressText progress,
                                                     CancellationToken token)
{
    QPointer<BridgeService> self(this);
    const bool relaunch = std::exchange(m_relaunchRequested, false);
    if (!relaunch) {
        std::optional<BridgeHealthResponse> reply;
        if (isOwnProcessRunning()) {
            // A busy server may miss one short probe: ask three times before giving it up.
            for (int attempt = 0; attempt < 3 && !reply; ++attempt) {
                auto probe = probeHealth(2000);
                reply = co_await std::move(probe);
                if (!self)
                    throw CancellationError();
                token.throwIfCancelled();
            }
            if (isTrustedServer(reply, true))
                co_return;
        } else {
            auto probe = probeHealth(1000);
            reply = co_await std::move(probe);
            if (!self)
                throw CancellationError();
            token.throwIfCancelled();
            if (isTrustedServer(reply, false)) {
                if (const std::optional<QString> adopted = readServerToken()) {
                    m_serverToken = *adopted;
                    co_return;
                }
            }
        }
        if (reply && reply->ok && !versionMatches(*reply))
            appendLog(QStringLiteral("Restarting bridge due to version mismatch serverVersion=%1 "
                                     "expectedVersion=%2")
                          .arg(reply->bridgeScriptVersion.value_or(QStringLiteral("nil")),
                               m_description.scriptVersion));
    }

    auto prepare = m_runtime.prepare(progress, token);
    co_await std::move(prepare);
    if (!self)
        throw CancellationError();
    token.throwIfCancelled();
    stopServer(false);
    auto cleanup = terminateStaleListeners(token);
    co_await std::move(cleanup);
    if (!self)
        throw CancellationError();
    auto start = launch();
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    auto ready = waitUntilReady(token);
    co_await std::move(ready);
}

QCoro::Task<void> BridgeService::terminateStaleListeners(CancellationToken token)
{
    QPointer<BridgeService> self(this);
    const QStringList marks = ownershipMarks();
    const auto strangers = [&] {
        std::vector<pid_t> pids = BridgeListeners::ownBridgePids(m_port, marks);
        const std::vector<pid_t> children = self ? ownChildPids() : std::vector<pid_t>();
        std::erase_if(pids, [&](pid_t pid) {
            return std::find(children.begin(), children.end(), pid) != children.end();
        });
        return pids;
    };
    const auto portClear = [&] {
        return BridgeListeners::ownBridgePids(m_port, marks).empty();
    };
    const auto waitForClear = [&]() -> QCoro::Task<bool> {
        const QDeadlineTimer deadline(2s);
        while (!deadline.hasExpired()) {
            if (portClear())
                co_return true;
            auto pause = sleepCancellable(200ms, token);
            co_await std::move(pause);
        }
        co_return portClear();
    };

    if (portClear())
        co_return;
    // Our own stopping children end through their QProcess; only strangers of this
    // installation are signalled, and only by the pids of a fresh lookup.
    BridgeListeners::signal(strangers(), SIGTERM);
    auto first = waitForClear();
    if (co_await std::move(first))
        co_return;
    BridgeListeners::signal(strangers(), SIGKILL);
    auto second = waitForClear();
    co_await std::move(second);
}

void BridgeService::writeServerToken(const QString &token) const
{
    const QString path = tokenPath();
    const QString staging = hiddenTemporarySibling(path);
    const QByteArray stagingName = QFile::encodeName(staging);
    const int fd = ::open(stagingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw QuenlaError(m_description.errorDomain, 1,
                          QStringLiteral("The server token could not be written."), path);
    const QByteArray bytes = token.toLatin1();
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(stagingName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(stagingName.constData());
        throw QuenlaError(m_description.errorDomain, 1,
                          QStringLiteral("The server token could not be written."), path);
    }
}

std::optional<QString> BridgeService::readServerToken() const
{
    QFile file(tokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString token = QString::fromLatin1(file.read(256)).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(token).hasMatch())
        return std::nullopt;
    return token;
}

QCoro::Task<void> BridgeService::launch()
{
    const QString log = BridgeDiagnostics::prepareLogFile(logPath());
    const QString token = randomToken();
    writeServerToken(token);
    m_serverToken = token;

    auto *process = new QProcess(this);
    process->setProgram(QDir(root()).filePath(QStringLiteral("venv/bin/python")));
    process->setArguments({QDir(root()).filePath(m_description.scriptFileName),
                           QStringLiteral("--port"), QString::number(m_port)});
    QProcessEnvironment environment = bridgeEnvironment();
    environment.insert(QStringLiteral("QUENLA_BRIDGE_TOKEN"), token);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(log, QIODevice::Append);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = qCoro(process).start(QIODevice::ReadOnly);
    if (!co_await std::move(started)) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw QuenlaError(m_description.errorDomain, 1, m_description.startFailureText, reason);
    }
    m_process = process;
}

QCoro::Task<void> BridgeService::waitUntilReady(CancellationToken token)
{
    QPointer<BridgeService> self(this);
    const QDeadlineTimer deadline(m_description.readinessDeadline);
    for (;;) {
        if (deadline.hasExpired() || !isOwnProcessRunning())
            throw startupError();
        auto probe = probeHealth(1000);
        const std::optional<BridgeHealthResponse> reply = co_await std::move(probe);
        if (!self)
            throw CancellationError();
        if (isTrustedServer(reply, true))
            co_return;
        auto pause = sleepCancellable(500ms, token);
        co_await std::move(pause);
        if (!self)
            throw CancellationError();
    }
}

QuenlaError BridgeService::startupError() const
{
    const QString lines = BridgeDiagnostics::lastLines(logPath(), 12);
    const QString description = lines.isEmpty()
                                    ? m_description.startFailureText
                                    : m_description.startFailureText + QStringLiteral("\n\n") + lines;
    return QuenlaError(m_description.errorDomain, 1, description);
}

void BridgeService::stopServer(bool waitForPort)
{
    const QSet<QNetworkReply *> inFlight = m_inFlight;
    for (QNetworkReply *reply : inFlight) {
        reply->setProperty(kCancelledProperty, true);
        reply->abort();
    }
    if (m_process) {
        QProcess *process = m_process;
        m_process = nullptr;
        if (process->state() != QProcess::NotRunning)
            m_stoppingProcesses.append(process);
        BridgeProcessRunner::stopOwned(process, 2000);
    }
    m_stoppingProcesses.removeAll(nullptr);
    if (waitForPort) {
        auto cleanup = [](QPointer<BridgeService> self) -> QCoro::Task<void> {
            try {
                if (self) {
                    auto run = self->terminateStaleListeners({});
                    co_await std::move(run);
                }
            } catch (const std::exception &) {
            }
        };
        cleanup(QPointer<BridgeService>(this));
    }
}

void BridgeService::quit()
{
    QPointer<QProcess> process = m_process;
    const QList<QPointer<QProcess>> stopping = m_stoppingProcesses;
    if (m_activeGenerationID)
        m_generationToken.cancel();
    stopServer(false);
    if (process)
        BridgeProcessRunner::terminateBeforeQuit(process, 0.5);
    for (const QPointer<QProcess> &earlier : stopping) {
        if (earlier)
            BridgeProcessRunner::terminateBeforeQuit(earlier, 0.5);
    }
}

std::optional<QString> BridgeService::repositoryFor(const SpeechModelDescriptor &model) const
{
    return model.effectiveRepoID();
}

void BridgeService::saveInstalledModelIDs()
{
    QStringList sorted(m_installedModelIDs.begin(), m_installedModelIDs.end());
    std::sort(sorted.begin(), sorted.end());
    writeFileAtomically(
        QDir(root()).filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)),
        encodeJsonData(sorted));
}

QCoro::Task<void> BridgeService::install(SpeechModelDescriptor model,
                                         BridgeInstallProgressHandler progress)
{
    const std::optional<QString> repository = repositoryFor(model);
    if (!repository)
        co_return;
    const QString repoID = *repository;
    const bool detailed = m_description.installLog == BridgeDescription::InstallLog::detailed;
    const std::optional<qint64> estimate = model.estimatedDownloadBytes();
    QString requested = QStringLiteral("Install requested modelID=%1 repoID=%2").arg(model.id, repoID);
    if (detailed)
        requested += QStringLiteral(" fallbackTotalBytes=%1 logPath=%2")
                         .arg(estimate ? QString::number(*estimate) : QStringLiteral("nil"), logPath());
    appendLog(requested);

    QPointer<BridgeService> self(this);
    BridgeProgressText preparation = [self, progress, estimate, repoID, detailed](const QString &text) {
        BridgeInstallProgress record;
        record.status = QStringLiteral("starting");
        record.percent = 0;
        record.message = text;
        record.downloadedBytes = 0;
        record.totalBytes = estimate;
        if (self && detailed)
            self->appendLog(QStringLiteral("Runtime preparation progress repoID=%1 %2")
                                .arg(repoID, record.debugSummary()));
        if (progress)
            progress(record);
    };
    auto start = ensureServerRunning(preparation, {});
    co_await std::move(start);
    if (!self)
        throw CancellationError();

    const QByteArray payload = serializeJson(toJson(BridgeInstallPayload{model.id, repoID}));
    bool retriedToken = false;
    for (;;) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/install").arg(m_port)));
        request.setTransferTimeout(1800 * 1000);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader(kTokenHeader, m_serverToken.toLatin1());
        if (detailed)
            appendLog(QStringLiteral("Opening install stream repoID=%1 url=%2")
                          .arg(repoID, request.url().toString()));
        QNetworkReply *reply = m_network.post(request, payload);
        m_inFlight.insert(reply);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
            reply, [](QNetworkReply *r) { r->deleteLater(); });

        std::optional<QuenlaError> recordError;
        bool sawRecord = false;
        bool sawComplete = false;
        bool statusChecked = false;
        bool acceptBody = false;
        const auto handleLine = [&](QByteArrayView line) {
            if (recordError)
                return;
            const QByteArray trimmed = line.toByteArray().trimmed();
            if (trimmed.isEmpty())
                return;
            BridgeInstallProgress record;
            try {
                record = decodeJsonData<BridgeInstallProgress>(trimmed);
            } catch (const std::exception &) {
                if (detailed)
                    appendLog(QStringLiteral("Install progress decode failed repoID=%1 line=%2")
                                  .arg(repoID, QString::fromUtf8(trimmed)));
                return;
            }
            const BridgeInstallProgress normalized = record.applyingFallback(
                record.status == QLatin1String("downloading") ? std::optional<qint64>(0)
                                                              : std::nullopt,
                estimate);
            if (detailed)
                appendLog(QStringLiteral("Install progress repoID=%1 raw=%2 normalized=%3")
                              .arg(repoID, record.debugSummary(), normalized.debugSummary()));
            sawRecord = true;
            if (normalized.status == QLatin1String("complete"))
                sawComplete = true;
            if (progress)
                progress(normalized);
            if (normalized.status == QLatin1String("error")) {
                recordError = QuenlaError(m_description.errorDomain, 5,
                                          m_description.installErrorPrefix + normalized.message);
                reply->setProperty(kCancelledProperty, false);
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        };
        NdjsonLineReader reader(handleLine);
        const auto checkStatus = [&] {
            if (statusChecked)
                return;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                return;
            statusChecked = true;
            acceptBody = status.toInt() >= 200 && status.toInt() <= 299;
        };
        connect(reply, &QIODevice::readyRead, reply, [&] {
            checkStatus();
            const QByteArray chunk = reply->readAll();
            if (acceptBody)
                reader.feed(chunk);
        });
        auto finished = qCoro(reply).waitForFinished();
        co_await std::move(finished);
        if (!self)
            throw CancellationError();
        m_inFlight.remove(reply);
        checkStatus();
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        if (acceptBody && !recordError) {
            reader.feed(rest);
            reader.finish();
        }
        try {
            if (recordError)
                throw *recordError;
            if (reply->property(kCancelledProperty).toBool())
                throw CancellationError();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid() && !sawRecord && reply->error() != QNetworkReply::NoError)
                throw BridgeDiagnostics::transportError(int(reply->error()), m_description.bridgeName,
                                                        isOwnProcessRunning(), logPath());
            const int code = status.isValid() ? status.toInt() : 0;
            if (status.isValid() && (code < 200 || code > 299)) {
                if (code == 401 && !retriedToken) {
                    retriedToken = true;
                    m_relaunchRequested = true;
                    auto restart = ensureServerRunning(preparation, {});
                    co_await std::move(restart);
                    if (!self)
                        throw CancellationError();
                    continue;
                }
                if (detailed)
                    appendLog(QStringLiteral("Install stream failed to open repoID=%1 statusCode=%2")
                                  .arg(repoID)
                                  .arg(code));
                throw QuenlaError(m_description.errorDomain, code,
                                  QStringLiteral("Install request failed with status %1").arg(code));
            }
            if (!status.isValid())
                throw QuenlaError(m_description.errorDomain, 0,
                                  QStringLiteral("Install request failed with status 0"));
            if (detailed)
                appendLog(QStringLiteral("Install stream connected repoID=%1 statusCode=%2")
                              .arg(repoID)
                              .arg(code));
            // A stream that ends, or breaks, before its "complete" record has not installed
            // anything: recording the model now would show a download that is not there.
            if (!sawComplete)
                throw QuenlaError(m_description.errorDomain, 5,
                                  QStringLiteral("The %1 download stopped before it finished. Try "
                                                 "again.")
                                      .arg(model.displayName));
        } catch (const std::exception &error) {
            appendLog(QStringLiteral("Install stream threw error repoID=%1 error=%2")
                          .arg(repoID, userFacingDescription(error)));
            throw;
        }
        break;
    }
    if (detailed)
        appendLog(QStringLiteral("Install stream completed repoID=%1").arg(repoID));
    m_installedModelIDs.insert(model.id);
    saveInstalledModelIDs();
    appendLog(QStringLiteral("Install finished modelID=%1 repoID=%2").arg(model.id, repoID));
}

QCoro::Task<void> BridgeService::remove(SpeechModelDescriptor model)
{
    const std::optional<QString> repository = repositoryFor(model);
    if (!repository)
        co_return;
    stopServer(false);
    SpeechStorage::removeHuggingFaceSnapshot(*repository,
                                             QDir(root()).filePath(QStringLiteral("huggingface")));
    m_installedModelIDs.remove(model.id);
    saveInstalledModelIDs();
}

QCoro::Task<SpeechGenerationResult>
BridgeService::generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
                        std::optional<QString> referenceAudioPath,
                        std::optional<QString> referenceTranscript)
{
    const std::optional<QString> repository = repositoryFor(model);
    if (!repository)
        throw QuenlaError(m_description.errorDomain, 2,
                          QStringLiteral("Missing model repository information."));
    if (m_activeGenerationID)
        throw QuenlaError(m_description.errorDomain, 9, m_description.busyText);
    const QUuid generationID = QUuid::createUuid();
    m_activeGenerationID = generationID;
    const CancellationToken token;
    m_generationToken = token;
    QPointer<BridgeService> self(this);
    struct ClearToken {
        QPointer<BridgeService> self;
        QUuid id;
        ~ClearToken()
        {
            if (self && self->m_activeGenerationID == id)
                self->m_activeGenerationID.reset();
        }
    } clear{self, generationID};

    auto start = ensureServerRunning({}, token);
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    const QString repoID = *repository;
    const BridgeGenerateInputs inputs{request, model, repoID, referenceAudioPath,
                                      referenceTranscript};
    const QByteArray payload = serializeJson(m_description.generatePayload(inputs));
    QByteArray body;
    std::optional<QString> mismatch;
    try {
        auto send = sendAuthenticated("POST", QStringLiteral("/generate"), payload, 3600 * 1000, token);
        body = co_await std::move(send);
    } catch (const QuenlaError &error) {
        const QString raw = error.detail().isEmpty() ? error.description() : error.detail();
        if (m_description.repair == BridgeDescription::Repair::none ||
            BridgeDiagnostics::isCancellation(error) || !BridgeRuntimePolicy::isDependencyMismatch(raw))
            throw;
        mismatch = raw;
    }
    if (!self)
        throw CancellationError();
    if (mismatch) {
        appendLog(QStringLiteral("Generation hit Qwen dependency mismatch; rebuilding bridge runtime "
                                 "once modelID=%1 repoID=%2 error=%3")
                      .arg(model.id, repoID, *mismatch));
        auto repair = repairRuntimeAfterGenerationMismatch(model.id, repoID, token);
        co_await std::move(repair);
        if (!self)
            throw CancellationError();
        try {
            auto retry = send("POST", QStringLiteral("/generate"), payload, 3600 * 1000, true, token);
            body = co_await std::move(retry);
        } catch (const QuenlaError &error) {
            if (self && !BridgeDiagnostics::isCancellation(error))
                appendLog(QStringLiteral("Generation retry failed after runtime repair modelID=%1 "
                                         "repoID=%2 error=%3")
                              .arg(model.id, repoID,
                                   error.detail().isEmpty() ? error.description() : error.detail()));
            throw;
        }
        if (!self)
            throw CancellationError();
    }
    const BridgeReply::DecodedGenerateReply response = BridgeReply::decodeGenerateReply(body);
    body = QByteArray();
    if (!response.wav)
        throw QuenlaError(m_description.errorDomain, 3, m_description.invalidAudioText);
    SpeechGenerationResult result;
    result.samples = BridgeReply::extractSamplesFromWAV(*response.wav);
    result.sampleRate = int(response.sampleRate);
    result.modelID = model.id;
    result.modelName = model.displayName;
    result.voiceLabel = response.voiceLabel;
    result.referenceProfileID = request.referenceProfileID;
    co_return result;
}

QCoro::Task<void> BridgeService::repairRuntimeAfterGenerationMismatch(QString modelID, QString repoID,
                                                                      CancellationToken token)
{
    // A start under way may be using the environment: let it finish before the rebuild.
    if (m_serverStartup) {
        QFuture<void> running = *m_serverStartup;
        try {
            auto wait = qCoro(running).waitForFinished();
            co_await std::move(wait);
        } catch (const std::exception &) {
        }
    }
    stopServer(m_description.cleanup == BridgeDescription::Cleanup::onStartAndRepair);
    QDir(QDir(root()).filePath(QStringLiteral("venv"))).removeRecursively();
    QFile::remove(QDir(root()).filePath(QStringLiteral("runtime.marker")));
    QPointer<BridgeService> self(this);
    BridgeProgressText progress = [self, modelID, repoID](const QString &text) {
        if (self)
            self->appendLog(QStringLiteral("Repairing bridge runtime after dependency mismatch "
                                           "modelID=%1 repoID=%2 progress=%3")
                                .arg(modelID, repoID, text));
    };
    auto start = ensureServerRunning(progress, token);
    co_await std::move(start);
}

void BridgeService::cancelCurrentGeneration()
{
    if (!m_activeGenerationID)
        return;
    m_generationToken.cancel();
    stopServer(false);
}

} // namespace quenla
