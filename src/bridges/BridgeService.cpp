#include "bridges/BridgeService.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeInstallStream.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/BridgeRuntimePolicy.h"
#include "bridges/ModelHubToken.h"
#include "domain/SpeechStorage.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/NamedSignals.h"
#include "foundation/PrivateFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace quenla {

namespace {

using namespace std::chrono_literals;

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

} // namespace

BridgeService::BridgeService(BridgeDescription description, int port, Dependencies dependencies,
                             QObject *parent)
    : BridgeServerEngine(parent)
    , m_description(std::move(description))
    , m_dependencies(dependencies)
    , m_client(port)
    , m_server(port, m_description.errorDomain)
    , m_runtime(m_description.runtime, {})
{
    m_runtime = BridgeRuntime(m_description.runtime, runtimeContext());

    QFile installed(
        QDir(root()).filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)));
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
        throw BridgeError(QStringLiteral("BridgeService"), BridgeError::serverUnavailable,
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

QByteArray BridgeService::insertSharedServerPart(const QByteArray &programText)
{
    static const QByteArray mark = "# __BRIDGE_SERVER_COMMON__\n";
    const qsizetype at = programText.indexOf(mark);
    if (at < 0 || programText.indexOf(mark, at + 1) >= 0)
        throw BridgeError(QStringLiteral("BridgeService"), BridgeError::serverUnavailable,
                          QStringLiteral("The speech server program is missing from this build."),
                          QStringLiteral("the shared server part is not named once"));
    QFile shared(QStringLiteral(":/bridges/bridge_server_common.py"));
    if (!shared.open(QIODevice::ReadOnly))
        throw BridgeError(QStringLiteral("BridgeService"), BridgeError::serverUnavailable,
                          QStringLiteral("The speech server program is missing from this build."),
                          shared.fileName());
    QByteArray result = programText;
    return result.replace(at, mark.size(), shared.readAll().trimmed() + '\n');
}

QByteArray BridgeService::serverScript() const
{
    if (m_scriptCache.isEmpty() && m_description.assembleScript)
        m_scriptCache = m_description.assembleScript(SpeechStorage::bridgeNamespace());
    if (m_scriptCache.isEmpty()) {
        QFile resource(m_description.scriptResource);
        if (!resource.open(QIODevice::ReadOnly))
            throw BridgeError(
                m_description.errorDomain, BridgeError::serverUnavailable,
                QStringLiteral("The speech server program is missing from this build."),
                m_description.scriptResource);
        m_scriptCache =
            insertIdentity(insertSharedServerPart(resource.readAll()),
                           SpeechStorage::bridgeNamespace(), m_description.scriptVersion);
    }
    return m_scriptCache;
}

bool BridgeService::isMetalCompilerFailure(const QString &description)
{
    const QString lowered = description.toLower();
    return lowered.contains(QLatin1String("mtlcompilerservice")) ||
           lowered.contains(QLatin1String("[metal::device] unable to load function"));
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
    QPointer<BridgeService> self(this);
    lookup.log = [self](const QString &line) {
        if (self)
            self->appendLog(line);
    };
    auto find = ModelHubToken::find(std::move(lookup));
    co_return co_await std::move(find);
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
    try {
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

QCoro::Task<QByteArray> BridgeService::send(QByteArray method, QString path,
                                            std::optional<QByteArray> body, int timeoutMs,
                                            bool authenticated, CancellationToken token)
{
    token.throwIfCancelled();
    QPointer<BridgeService> self(this);
    const QNetworkRequest request = m_client.request(
        path, timeoutMs, body ? QByteArray("application/json") : QByteArray(), authenticated);
    QNetworkAccessManager &network = m_client.network();
    auto finished = m_client.finish(body ? network.sendCustomRequest(request, method, *body)
                                         : network.sendCustomRequest(request, method),
                                    token);
    const BridgeClient::Reply reply = co_await std::move(finished);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            auto settling = m_server.isRunningAfterExitGrace();
            const bool running = co_await std::move(settling);
            if (!self)
                throw CancellationError();
            throw BridgeDiagnostics::transportError(int(reply->error()), m_description.bridgeName,
                                                    running, logPath());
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
    if (m_description.listeningTestBeforeHealth && BridgeListeners::listeners(port()).empty())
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

// The install stream: the server downloads the model and reports its progress one JSON line at a
// time; only a stream that ends with "complete" records the model as installed.
QCoro::Task<void> BridgeService::install(SpeechModelDescriptor model,
                                         BridgeInstallProgressHandler progress)
{
    const std::optional<QString> repository = repositoryFor(model);
    if (!repository)
        co_return;
    const QString repoID = *repository;
    const bool detailed = m_description.installLog == BridgeDescription::InstallLog::detailed;
    const std::optional<qint64> estimate =
        model.estimatedDownloadBytes(settings(), SpeechModelDescriptor::systemMemoryGB());
    QString requested =
        m_description.installRequestedLine
            ? m_description.installRequestedLine(model, repoID)
            : QStringLiteral("Install requested modelID=%1 repoID=%2").arg(model.id, repoID);
    if (detailed)
        requested +=
            QStringLiteral(" fallbackTotalBytes=%1 logPath=%2")
                .arg(estimate ? QString::number(*estimate) : QStringLiteral("nil"), logPath());
    const bool silent = m_description.installLog == BridgeDescription::InstallLog::none;
    if (!silent)
        appendLog(requested);

    QPointer<BridgeService> self(this);
    BridgeProgressText preparation = [self, progress, estimate, repoID,
                                      detailed](const QString &text) {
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

    const QByteArray payload = serializeJson(m_description.installPayload
                                                 ? m_description.installPayload(model, repoID)
                                                 : toJson(BridgeInstallPayload{model.id, repoID}));
    bool retriedToken = false;
    for (;;) {
        const QNetworkRequest request =
            m_client.request(QStringLiteral("/install"), 1800 * 1000, "application/json", true);
        if (detailed)
            appendLog(QStringLiteral("Opening install stream repoID=%1 url=%2")
                          .arg(repoID, request.url().toString()));
        QNetworkReply *reply = m_client.track(m_client.network().post(request, payload));
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
            reply, [](QNetworkReply *r) { r->deleteLater(); });

        BridgeInstallStream::Setup setup;
        setup.errorDomain = m_description.errorDomain;
        setup.errorPrefix = m_description.installErrorPrefix;
        setup.repoID = repoID;
        setup.estimatedBytes = estimate;
        setup.detailed = detailed;
        setup.log = [this](const QString &line) { appendLog(line); };
        setup.progress = progress;
        setup.onError = [reply] {
            BridgeClient::markCancelled(reply, false);
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        BridgeInstallStream stream(std::move(setup));
        bool statusChecked = false;
        bool acceptBody = false;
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
                stream.feed(chunk);
        });
        co_await replyFinished(reply);
        if (!self)
            throw CancellationError();
        m_client.release(reply);
        checkStatus();
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        if (acceptBody && !stream.error()) {
            stream.feed(rest);
            stream.finish();
        }
        try {
            if (stream.error())
                throw *stream.error();
            if (BridgeClient::wasCancelled(reply))
                throw CancellationError();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid() && !stream.sawRecord() &&
                reply->error() != QNetworkReply::NoError) {
                auto settling = m_server.isRunningAfterExitGrace();
                const bool running = co_await std::move(settling);
                if (!self)
                    throw CancellationError();
                throw BridgeDiagnostics::transportError(
                    int(reply->error()), m_description.bridgeName, running, logPath());
            }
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
                    appendLog(
                        QStringLiteral("Install stream failed to open repoID=%1 statusCode=%2")
                            .arg(repoID)
                            .arg(code));
                throw QuenlaError(
                    m_description.errorDomain, code,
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
            if (!stream.sawComplete())
                throw BridgeError(m_description.errorDomain, BridgeError::installFailed,
                                  QStringLiteral("The %1 download stopped before it finished. Try "
                                                 "again.")
                                      .arg(model.displayName));
        } catch (const std::exception &error) {
            if (!silent)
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
    if (!silent)
        appendLog(
            m_description.installFinishedLine
                ? m_description.installFinishedLine(model, repoID)
                : QStringLiteral("Install finished modelID=%1 repoID=%2").arg(model.id, repoID));
}

std::optional<QString> BridgeService::repositoryFor(const SpeechModelDescriptor &model) const
{
    return model.effectiveRepoID(settings(), SpeechModelDescriptor::systemMemoryGB());
}

void BridgeService::saveInstalledModelIDs()
{
    QStringList sorted(m_installedModelIDs.begin(), m_installedModelIDs.end());
    std::sort(sorted.begin(), sorted.end());
    writeFileAtomically(
        QDir(root()).filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)),
        encodeJsonData(sorted));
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
        throw BridgeError(m_description.errorDomain, BridgeError::modelUnavailable,
                          QStringLiteral("Missing model repository information."));
    const BridgeGenerationSlot::Claim generation = m_generation.claim(
        BridgeError(m_description.errorDomain, BridgeError::busy, m_description.busyText));
    const CancellationToken token = generation.token();
    QPointer<BridgeService> self(this);

    const QString repoID = *repository;
    const BridgeGenerateInputs inputs{request, model, repoID, referenceAudioPath,
                                      referenceTranscript};
    if (m_description.validateBeforeStart)
        m_description.validateBeforeStart(inputs);
    auto start = ensureServerRunning({}, token);
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    const QByteArray payload = serializeJson(m_description.generatePayload(inputs));
    QByteArray body;
    std::optional<QString> mismatch;
    bool metalFailure = false;
    try {
        auto send =
            sendAuthenticated("POST", QStringLiteral("/generate"), payload, 3600 * 1000, token);
        body = co_await std::move(send);
    } catch (const QuenlaError &error) {
        const QString raw = error.detail().isEmpty() ? error.description() : error.detail();
        if (m_description.repair == BridgeDescription::Repair::restartOnMetalFailureOnce) {
            if (BridgeDiagnostics::isCancellation(error) ||
                !isMetalCompilerFailure(error.description()))
                throw;
            metalFailure = true;
        } else if (m_description.repair == BridgeDescription::Repair::none ||
                   BridgeDiagnostics::isCancellation(error) ||
                   !BridgeRuntimePolicy::isDependencyMismatch(raw))
            throw;
        else
            mismatch = raw;
    }
    if (!self)
        throw CancellationError();
    if (metalFailure) {
        // A new server process usually reaches the shader compiler again; once, then the error
        // stands.
        appendLog(
            QStringLiteral("Metal compiler unavailable, restarting the bridge and retrying once"));
        stopServer(false);
        auto pause = BridgeServerProcess::sleep(std::chrono::seconds(1), token);
        co_await std::move(pause);
        if (!self)
            throw CancellationError();
        auto restart = ensureServerRunning({}, token);
        co_await std::move(restart);
        if (!self)
            throw CancellationError();
        auto retry =
            sendAuthenticated("POST", QStringLiteral("/generate"), payload, 3600 * 1000, token);
        body = co_await std::move(retry);
        if (!self)
            throw CancellationError();
    }
    if (mismatch) {
        appendLog(
            QStringLiteral("Generation hit Qwen dependency mismatch; rebuilding bridge runtime "
                           "once modelID=%1 repoID=%2 error=%3")
                .arg(model.id, repoID, *mismatch));
        auto repair = repairRuntimeAfterGenerationMismatch(model.id, repoID, token);
        co_await std::move(repair);
        if (!self)
            throw CancellationError();
        try {
            auto retry =
                send("POST", QStringLiteral("/generate"), payload, 3600 * 1000, true, token);
            body = co_await std::move(retry);
        } catch (const QuenlaError &error) {
            if (self && !BridgeDiagnostics::isCancellation(error))
                appendLog(
                    QStringLiteral("Generation retry failed after runtime repair modelID=%1 "
                                   "repoID=%2 error=%3")
                        .arg(model.id, repoID,
                             error.detail().isEmpty() ? error.description() : error.detail()));
            throw;
        }
        if (!self)
            throw CancellationError();
    }
    const BridgeReply::DecodedGenerateReply response =
        BridgeReply::decodeGenerateReply(body, m_description.generateReplyNamesModel);
    body = QByteArray();
    if (!response.wav)
        throw BridgeError(m_description.errorDomain, BridgeError::unreadableData,
                          m_description.invalidAudioText);
    SpeechGenerationResult result;
    result.samples = BridgeReply::extractSamplesFromWAV(*response.wav);
    result.sampleRate = int(response.sampleRate);
    result.modelID = model.id;
    result.modelName = model.displayName;
    result.voiceLabel = response.voiceLabel;
    result.referenceProfileID = request.referenceProfileID;
    co_return result;
}

QCoro::Task<void> BridgeService::repairRuntimeAfterGenerationMismatch(QString modelID,
                                                                      QString repoID,
                                                                      CancellationToken token)
{
    // A start under way may be using the environment: let it finish before the rebuild.
    if (std::optional<QFuture<void>> running = m_serverStartup.running()) {
        try {
            auto wait = qCoro(*running).waitForFinished();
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

void BridgeService::cancelCurrentTask()
{
    m_generation.cancel();
}

void BridgeService::cancelCurrentGeneration()
{
    if (!m_generation.isActive())
        return;
    cancelCurrentTask();
    stopServer(false);
}

std::optional<qint64> BridgeService::serverProcessId() const
{
    return m_server.processId();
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
    return ownChild ? m_server.ownServerListens() : m_server.onlyStrangerListens();
}

QCoro::Task<void> BridgeService::ensureServerRunning(BridgeProgressText progress,
                                                     CancellationToken token)
{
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
        appendLog(QStringLiteral("Bridge start failed, retrying once: ") +
                  userFacingDescription(error));
    }
    auto pause = BridgeServerProcess::sleep(2s, token);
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
        if (m_server.isRunning()) {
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
                if (const std::optional<QString> adopted =
                        BridgeServerProcess::readToken(tokenPath())) {
                    m_client.setToken(*adopted);
                    co_return;
                }
            }
        }
        if (m_description.logVersionMismatch && reply && reply->ok && !versionMatches(*reply))
            appendLog(QStringLiteral("Restarting bridge due to version mismatch serverVersion=%1 "
                                     "expectedVersion=%2")
                          .arg(reply->bridgeScriptVersion.value_or(QStringLiteral("nil")),
                               m_description.scriptVersion));
    }

    // The token is looked up afresh for every launch: a token set or removed since the last
    // start takes effect with the next one.
    if (m_description.hubToken != BridgeDescription::HubToken::none) {
        auto lookup = findModelHubToken();
        std::optional<QString> found = co_await std::move(lookup);
        if (!self)
            throw CancellationError();
        m_modelHubToken = std::move(found);
    }
    auto prepare = prepareRuntime(progress, token);
    co_await std::move(prepare);
    if (!self)
        throw CancellationError();
    token.throwIfCancelled();
    stopServer(false);
    auto cleanup = m_server.terminateStaleListeners(staleCleanup(), token);
    co_await std::move(cleanup);
    if (!self)
        throw CancellationError();
    auto start = launch();
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    BridgeServerProcess::Readiness readiness;
    readiness.deadline = m_description.readinessDeadline;
    readiness.answers = [this]() -> QCoro::Task<bool> {
        auto probe = probeHealth(1000);
        const std::optional<BridgeHealthResponse> reply = co_await std::move(probe);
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
    m_client.setToken(token);
    launch.program = QDir(root()).filePath(QStringLiteral("venv/bin/python"));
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
    const QString description =
        lines.isEmpty() ? m_description.startFailureText
                        : m_description.startFailureText + QStringLiteral("\n\n") + lines;
    return BridgeError(m_description.errorDomain, BridgeError::serverUnavailable, description);
}

void BridgeService::stopServer(bool waitForPort)
{
    m_client.abortAll();
    m_server.stop();
    if (waitForPort)
        m_server.terminateStaleListenersLater(staleCleanup());
}

void BridgeService::quit()
{
    m_generation.cancel();
    stopServer(false);
    m_server.endBeforeQuit(0.5);
}

} // namespace quenla
