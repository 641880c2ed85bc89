/*
 * Has a bridge's server download a model and keeps the list of installed model ids. An install
 * first gets the server running, then posts the request and feeds the reply to a
 * BridgeInstallStream while it arrives. The outcome is judged only after the reply has finished,
 * in a fixed order: error record, cancellation, transport failure, HTTP status, missing
 * "complete". The id enters the set and the list file only when all of these are passed. A removal
 * stops the server before it deletes the snapshot.
 */
#include "bridges/BridgeInstaller.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeError.h"
#include "bridges/BridgeInstallStream.h"
#include "bridges/BridgeService.h"
#include "domain/SpeechStorage.h"
#include "foundation/AtomicFile.h"
#include "foundation/NamedSignals.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace quenla {

// Only references are kept, so the service, client, server and description must outlive this
// object.
BridgeInstaller::BridgeInstaller(BridgeServiceParts parts)
    : m_service(parts.service)
    , m_client(parts.client)
    , m_server(parts.server)
    , m_description(parts.description)
{
}

void BridgeInstaller::loadInstalledModelIDs()
{
    QFile installed(QDir(m_service.root())
                        .filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)));
    if (installed.open(QIODevice::ReadOnly)) {
        try {
            const QStringList ids = decodeJsonData<QStringList>(installed.readAll());
            // The set is replaced only after the whole list has decoded, so a missing or damaged
            // file leaves it as it was.
            m_installedModelIDs = QSet<QString>(ids.begin(), ids.end());
        } catch (const std::exception &) {
            qCWarning(m_description.logCategory()) << "Ignoring an unreadable installed model list";
        }
    }
}

// The install stream: the server downloads the model and reports its progress one JSON line at a
// time; only a stream that ends with "complete" records the model as installed.
QCoro::Task<void> BridgeInstaller::install(SpeechModelDescriptor model,
                                           BridgeInstallProgressHandler progress)
{
    // A model without a repository ends the call here, before anything is logged or started.
    const std::optional<QString> repository = m_service.repositoryFor(model);
    if (!repository)
        co_return;
    const QString repoID = *repository;
    const bool detailed = m_description.installLog == BridgeDescription::InstallLog::detailed;
    const std::optional<qint64> estimate =
        model.estimatedDownloadBytes(m_service.settings(), SpeechModelDescriptor::systemMemoryGB());
    QString requested =
        m_description.installRequestedLine
            ? m_description.installRequestedLine(model, repoID)
            : QStringLiteral("Install requested modelID=%1 repoID=%2").arg(model.id, repoID);
    if (detailed)
        requested += QStringLiteral(" fallbackTotalBytes=%1 logPath=%2")
                         .arg(estimate ? QString::number(*estimate) : QStringLiteral("nil"),
                              m_service.logPath());
    const bool silent = m_description.installLog == BridgeDescription::InstallLog::none;
    if (!silent)
        m_service.appendLog(requested);

    // The coroutine and the preparation callback can outlive the service, so both ask this guarded
    // pointer, which turns null when the service is destroyed.
    QPointer<BridgeService> self(&m_service);
    BridgeProgressText preparation = [self, progress, estimate, repoID,
                                      detailed](const QString &text) {
        // Preparation texts travel through the same handler as the server's own records, as
        // "starting" at 0 percent with 0 bytes of the estimate, so the caller sees progress before
        // the server can report any.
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
    auto start = m_service.ensureServerRunning(preparation, {});
    co_await std::move(start);
    if (!self)
        throw CancellationError();

    // The payload is built once and sent again unchanged on a retry, while the request is built
    // anew in each round.
    const QByteArray payload = serializeJson(m_description.installPayload
                                                 ? m_description.installPayload(model, repoID)
                                                 : toJson(BridgeInstallPayload{model.id, repoID}));
    // Allows one relaunch per install: a first 401 restarts the server and repeats the request, a
    // second one is reported as an error.
    bool retriedToken = false;
    for (;;) {
        const QNetworkRequest request =
            m_client.request(QStringLiteral("/install"), 1800 * 1000, "application/json", true);
        if (detailed)
            m_service.appendLog(QStringLiteral("Opening install stream repoID=%1 url=%2")
                                    .arg(repoID, request.url().toString()));
        QNetworkReply *reply = m_client.track(m_client.network().post(request, payload));
        // Deletion is left to the event loop because the reply may still be delivering signals
        // when this scope ends, whether by return, retry or exception.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
            reply, [](QNetworkReply *r) { r->deleteLater(); });

        BridgeInstallStream::Setup setup;
        setup.errorDomain = m_description.errorDomain;
        setup.errorPrefix = m_description.installErrorPrefix;
        setup.repoID = repoID;
        setup.estimatedBytes = estimate;
        setup.detailed = detailed;
        setup.log = [this](const QString &line) { m_service.appendLog(line); };
        setup.progress = progress;
        setup.onError = [reply] {
            // The abort makes the reply look cancelled, which is why the stream's error is tested
            // before the cancellation below.
            BridgeClient::markCancelled(reply, false);
            // This runs inside the reply's readyRead handler. A direct abort would emit finished
            // from within it, so the abort is queued until the handler has returned.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        BridgeInstallStream stream(std::move(setup));
        bool statusChecked = false;
        bool acceptBody = false;
        // Settles once, as soon as the headers are in, whether the body is an install stream.
        // Until then acceptBody stays false.
        const auto checkStatus = [&] {
            if (statusChecked)
                return;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                return;
            statusChecked = true;
            acceptBody = status.toInt() >= 200 && status.toInt() <= 299;
        };
        QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
            checkStatus();
            // The bytes are taken out even when the status is not 2xx, so the body of an error
            // reply is never parsed as progress records.
            const QByteArray chunk = reply->readAll();
            if (acceptBody)
                stream.feed(chunk);
        });
        co_await replyFinished(reply);
        if (!self)
            throw CancellationError();
        m_client.release(reply);
        // A reply with an empty body may never signal readyRead, so its status is looked at here
        // for the first time.
        checkStatus();
        // An aborted reply is closed and must not be read any more.
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        if (acceptBody && !stream.error()) {
            // What arrived after the last readyRead goes in before finish(), which may complete a
            // final line. A "complete" record without a line break would otherwise be missed.
            stream.feed(rest);
            stream.finish();
        }
        try {
            // The server's own message comes first: an error record also marks the reply as
            // cancelled, and testing that first would hide the reason.
            if (stream.error())
                throw *stream.error();
            if (BridgeClient::wasCancelled(reply))
                throw CancellationError();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Without a status and without a record the server gave no answer at all. Whether its
            // process still runs decides the wording of the error, and a server that is just
            // exiting gets a moment to do so.
            if (!status.isValid() && !stream.sawRecord() &&
                reply->error() != QNetworkReply::NoError) {
                auto settling = m_server.isRunningAfterExitGrace();
                const bool running = co_await std::move(settling);
                if (!self)
                    throw CancellationError();
                throw BridgeDiagnostics::transportError(
                    int(reply->error()), m_description.bridgeName, running, m_service.logPath());
            }
            const int code = status.isValid() ? status.toInt() : 0;
            if (status.isValid() && (code < 200 || code > 299)) {
                if (code == 401 && !retriedToken) {
                    retriedToken = true;
                    // Makes ensureServerRunning replace the server that refused the request
                    // instead of keeping it.
                    m_service.m_relaunchRequested = true;
                    auto restart = m_service.ensureServerRunning(preparation, {});
                    co_await std::move(restart);
                    if (!self)
                        throw CancellationError();
                    continue;
                }
                if (detailed)
                    m_service.appendLog(
                        QStringLiteral("Install stream failed to open repoID=%1 statusCode=%2")
                            .arg(repoID)
                            .arg(code));
                throw QuenlaError(
                    m_description.errorDomain, code,
                    QStringLiteral("Install request failed with status %1").arg(code));
            }
            // A reply that ended without any HTTP status is no success either; it is reported as
            // status 0.
            if (!status.isValid())
                throw QuenlaError(m_description.errorDomain, 0,
                                  QStringLiteral("Install request failed with status 0"));
            if (detailed)
                m_service.appendLog(
                    QStringLiteral("Install stream connected repoID=%1 statusCode=%2")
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
                m_service.appendLog(QStringLiteral("Install stream threw error repoID=%1 error=%2")
                                        .arg(repoID, userFacingDescription(error)));
            throw;
        }
        break;
    }
    if (detailed)
        m_service.appendLog(QStringLiteral("Install stream completed repoID=%1").arg(repoID));
    // Reached only through the break above, after a stream with a "complete" record. Installing a
    // model again leaves a single entry, because this is a set.
    m_installedModelIDs.insert(model.id);
    saveInstalledModelIDs();
    if (!silent)
        m_service.appendLog(
            m_description.installFinishedLine
                ? m_description.installFinishedLine(model, repoID)
                : QStringLiteral("Install finished modelID=%1 repoID=%2").arg(model.id, repoID));
}

void BridgeInstaller::saveInstalledModelIDs()
{
    QStringList sorted(m_installedModelIDs.begin(), m_installedModelIDs.end());
    // A QSet has no stable order; sorting gives the same file for the same set of models.
    std::sort(sorted.begin(), sorted.end());
    writeFileAtomically(QDir(m_service.root())
                            .filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName)),
                        encodeJsonData(sorted));
}

QCoro::Task<void> BridgeInstaller::remove(SpeechModelDescriptor model)
{
    const std::optional<QString> repository = m_service.repositoryFor(model);
    if (!repository)
        co_return;
    // The server must not keep running on files that are about to be deleted.
    m_service.stopServer(false);
    SpeechStorage::removeHuggingFaceSnapshot(
        *repository, QDir(m_service.root()).filePath(QStringLiteral("huggingface")));
    // Comes after the deletion, so an exception from it leaves the model in the list.
    m_installedModelIDs.remove(model.id);
    saveInstalledModelIDs();
}

} // namespace quenla
