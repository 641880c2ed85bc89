/*
 * Sends requests to a bridge's local server and turns a generate reply into samples. send performs
 * one request and maps its failure to an error, sendAuthenticated adds a server restart and a
 * second try when the token is refused, and probeHealth reports a failed request as no answer.
 * generate claims the generation slot, starts the server, posts the payload and, where the
 * description allows it and the error fits, restarts or rebuilds before trying again. The service
 * can vanish while generate is suspended, so it rechecks a QPointer after its waits.
 */
#include "bridges/BridgeRequests.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeRuntimePolicy.h"
#include "bridges/BridgeService.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace quenla {

namespace {

// A server of the right version refused the token it was given: it has to be replaced.
class TokenRefused : public QuenlaError {
public:
    // Copies all four fields, so where nobody catches this type by name it reads like the plain
    // status error.
    explicit TokenRefused(const QuenlaError &error)
        : QuenlaError(error.domain(), error.code(), error.description(), error.detail())
    {
    }
};

} // namespace

BridgeRequests::BridgeRequests(BridgeServiceParts parts)
    : m_service(parts.service)
    , m_client(parts.client)
    , m_server(parts.server)
    , m_description(parts.description)
{
}

bool BridgeRequests::isMetalCompilerFailure(const QString &description)
{
    // The text is lowered first, so the search strings must be written in lowercase too.
    const QString lowered = description.toLower();
    return lowered.contains(QLatin1String("mtlcompilerservice")) ||
           lowered.contains(QLatin1String("[metal::device] unable to load function"));
}

QCoro::Task<QByteArray> BridgeRequests::send(QByteArray method, QString path,
                                             std::optional<QByteArray> body, int timeoutMs,
                                             bool authenticated, CancellationToken token)
{
    token.throwIfCancelled();
    QPointer<BridgeService> self(&m_service);
    const QNetworkRequest request = m_client.request(
        path, timeoutMs, body ? QByteArray("application/json") : QByteArray(), authenticated);
    QNetworkAccessManager &network = m_client.network();
    // Whether a body is given decides both the content type and the overload: without one the
    // request goes out with no body at all.
    auto finished = m_client.finish(body ? network.sendCustomRequest(request, method, *body)
                                         : network.sendCustomRequest(request, method),
                                    token);
    const BridgeClient::Reply reply = co_await std::move(finished);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means no HTTP reply arrived. A network error then becomes a transport error;
    // without one the reply counts as invalid.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            // The error takes into account whether the server still runs. Finding out is another
            // wait, so the service is checked again before its log path is read.
            auto settling = m_server.isRunningAfterExitGrace();
            const bool running = co_await std::move(settling);
            if (!self)
                throw CancellationError();
            throw BridgeDiagnostics::transportError(int(reply->error()), m_description.bridgeName,
                                                    running, m_service.logPath());
        }
        throw BridgeReply::invalidResponse(m_description.replyErrors);
    }
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        const QuenlaError error = BridgeReply::statusError(m_description.replyErrors, code, data);
        // Only a request that carried the token can have it refused; a 401 to an unauthenticated
        // one stays an ordinary error.
        if (code == 401 && authenticated)
            throw TokenRefused(error);
        throw error;
    }
    co_return data;
}

QCoro::Task<QByteArray> BridgeRequests::sendAuthenticated(QByteArray method, QString path,
                                                          QByteArray body, int timeoutMs,
                                                          CancellationToken token)
{
    // C++ does not allow co_await inside a catch handler, so the handler is empty and the restart
    // follows after it. Errors other than a refused token pass straight through.
    try {
        auto first = send(method, path, body, timeoutMs, true, token);
        co_return co_await std::move(first);
    } catch (const TokenRefused &) {
    }
    // The server that answered is not the one this token belongs to: replace it once.
    m_service.m_relaunchRequested = true;
    auto restart = m_service.ensureServerRunning({}, token);
    co_await std::move(restart);
    // A second refusal is not caught here: it reaches the caller as an error with code 401.
    auto second = send(method, path, body, timeoutMs, true, token);
    co_return co_await std::move(second);
}

QCoro::Task<std::optional<BridgeHealthResponse>> BridgeRequests::probeHealth(int timeoutMs)
{
    // With nobody listening the answer is already known. This spares the failed connection and the
    // wait for the server's exit state that send would add.
    if (m_description.listeningTestBeforeHealth &&
        BridgeListeners::listeners(m_service.port()).empty())
        co_return std::nullopt;
    try {
        auto request = send("GET", QStringLiteral("/health"), std::nullopt, timeoutMs, false, {});
        const QByteArray body = co_await std::move(request);
        // A status outside 2xx, a transport error and a body that does not decode all end in the
        // handler below, so the caller sees just an answer or none.
        co_return decodeJsonData<BridgeHealthResponse>(body);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<SpeechGenerationResult>
BridgeRequests::generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
                         std::optional<QString> referenceAudioPath,
                         std::optional<QString> referenceTranscript)
{
    const std::optional<QString> repository = m_service.repositoryFor(model);
    if (!repository)
        throw BridgeError(m_description.errorDomain, BridgeError::modelUnavailable,
                          QStringLiteral("Missing model repository information."));
    // The claim lives in the coroutine's frame and so lasts through the start, the request, a
    // repair and the retry. Its token is the one passed to each of these steps.
    const BridgeGenerationSlot::Claim generation = m_service.m_generation.claim(
        BridgeError(m_description.errorDomain, BridgeError::busy, m_description.busyText));
    const CancellationToken token = generation.token();
    QPointer<BridgeService> self(&m_service);

    const QString repoID = *repository;
    const BridgeGenerateInputs inputs{request, model, repoID, referenceAudioPath,
                                      referenceTranscript};
    // Runs before the server is started, so inputs it rejects do not cost a launch.
    if (m_description.validateBeforeStart)
        m_description.validateBeforeStart(inputs);
    auto start = m_service.ensureServerRunning({}, token);
    co_await std::move(start);
    if (!self)
        throw CancellationError();
    // Serialized once; the retries below send the same bytes again.
    const QByteArray payload = serializeJson(m_description.generatePayload(inputs));
    QByteArray body;
    // The handler only records which repair is needed, because co_await cannot stand inside it. At
    // most one of the two is set, so a single call does not go through both repairs.
    std::optional<QString> mismatch;
    bool metalFailure = false;
    try {
        // The time limit is 3600 * 1000 ms, one hour, since the reply comes only after the whole
        // text has been spoken.
        auto send =
            sendAuthenticated("POST", QStringLiteral("/generate"), payload, 3600 * 1000, token);
        body = co_await std::move(send);
    } catch (const QuenlaError &error) {
        // statusError may have replaced the description with the bridge's own wording and moved
        // the server's message to the detail, so the detail is preferred for recognising a
        // mismatch.
        const QString raw = error.detail().isEmpty() ? error.description() : error.detail();
        // Each repair mode reacts only to its own kind of failure. Cancellations and other errors
        // are rethrown unchanged.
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
        m_service.appendLog(
            QStringLiteral("Metal compiler unavailable, restarting the bridge and retrying once"));
        m_service.stopServer(false);
        auto pause = BridgeServerProcess::sleep(std::chrono::seconds(1), token);
        co_await std::move(pause);
        if (!self)
            throw CancellationError();
        auto restart = m_service.ensureServerRunning({}, token);
        co_await std::move(restart);
        if (!self)
            throw CancellationError();
        // Outside the try block above, so a second shader compiler failure goes to the caller
        // instead of starting another round.
        auto retry =
            sendAuthenticated("POST", QStringLiteral("/generate"), payload, 3600 * 1000, token);
        body = co_await std::move(retry);
        if (!self)
            throw CancellationError();
    }
    if (mismatch) {
        m_service.appendLog(
            QStringLiteral("Generation hit Qwen dependency mismatch; rebuilding bridge runtime "
                           "once modelID=%1 repoID=%2 error=%3")
                .arg(model.id, repoID, *mismatch));
        auto repair = repairRuntimeAfterGenerationMismatch(model.id, repoID, token);
        co_await std::move(repair);
        if (!self)
            throw CancellationError();
        try {
            // Uses send, not sendAuthenticated: the server has just been started afresh, and a
            // refused token here ends the call rather than causing one more restart.
            auto retry =
                send("POST", QStringLiteral("/generate"), payload, 3600 * 1000, true, token);
            body = co_await std::move(retry);
        } catch (const QuenlaError &error) {
            // The failure is logged only while the service still exists, and a cancellation is not
            // logged as a failed retry.
            if (self && !BridgeDiagnostics::isCancellation(error))
                m_service.appendLog(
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
    // Drops the base64 text, a third larger than the WAV it encodes, before the samples are
    // allocated.
    body = QByteArray();
    // Only invalid base64 gives none. An empty audio string decodes to zero bytes, passes here and
    // is refused by extractSamplesFromWAV as too short.
    if (!response.wav)
        throw BridgeError(m_description.errorDomain, BridgeError::unreadableData,
                          m_description.invalidAudioText);
    SpeechGenerationResult result;
    result.samples = BridgeReply::extractSamplesFromWAV(*response.wav);
    result.sampleRate = int(response.sampleRate);
    // The id and name come from the chosen model, not the reply, which may carry no name for some
    // bridges. The voice label does come from the reply.
    result.modelID = model.id;
    result.modelName = model.displayName;
    result.voiceLabel = response.voiceLabel;
    result.referenceProfileID = request.referenceProfileID;
    co_return result;
}

QCoro::Task<void> BridgeRequests::repairRuntimeAfterGenerationMismatch(QString modelID,
                                                                       QString repoID,
                                                                       CancellationToken token)
{
    // A start under way may be using the environment: let it finish before the rebuild.
    if (std::optional<QFuture<void>> running = m_service.m_serverStartup.running()) {
        // How that start ended does not matter, because the environment is rebuilt either way; its
        // error is dropped.
        try {
            auto wait = qCoro(*running).waitForFinished();
            co_await std::move(wait);
        } catch (const std::exception &) {
        }
    }
    // The server is stopped before the files under the root are removed. The marker goes together
    // with the venv, so it does not outlive the runtime it was written for.
    m_service.stopServer(m_description.cleanup == BridgeDescription::Cleanup::onStartAndRepair);
    QDir(QDir(m_service.root()).filePath(QStringLiteral("venv"))).removeRecursively();
    QFile::remove(QDir(m_service.root()).filePath(QStringLiteral("runtime.marker")));
    QPointer<BridgeService> self(&m_service);
    // The callback holds a QPointer and its own copies of the ids, so a progress report that
    // arrives after the service is gone does nothing.
    BridgeProgressText progress = [self, modelID, repoID](const QString &text) {
        if (self)
            self->appendLog(QStringLiteral("Repairing bridge runtime after dependency mismatch "
                                           "modelID=%1 repoID=%2 progress=%3")
                                .arg(modelID, repoID, text));
    };
    auto start = m_service.ensureServerRunning(progress, token);
    co_await std::move(start);
}

} // namespace quenla
