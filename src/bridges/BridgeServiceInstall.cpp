/*
 * Asks the bridge's server to download one model and turns the newline-delimited JSON it streams
 * back into progress callbacks. Control runs from the shared server start to a POST, then through
 * readyRead into a line reader whose handler only sets flags; the verdict is reached after the
 * reply has finished. A rejected token leads to one relaunch and a second POST. The model ID is
 * recorded after the retry loop, which is left normally only once a "complete" record has been
 * seen. The service may be destroyed at a suspension, so a guarded pointer is checked before
 * members are used again.
 */
#include "bridges/BridgeService.h"

#include "bridges/BridgeDiagnostics.h"
#include "bridges/NdjsonLineReader.h"

#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

// The install stream: the server downloads the model and reports its progress one JSON line at a
// time; only a stream that ends with "complete" records the model as installed.

namespace quenla {

// A model without a repository returns at once, with no log line, progress call or error.
// Otherwise the coroutine ends normally only after the model is recorded; other outcomes reach the
// caller as an exception.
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

    // Outlives the service if it is destroyed while this coroutine is suspended or while the
    // preparation callback is still held elsewhere.
    QPointer<BridgeService> self(this);
    // Wraps plain preparation text in a zero-percent "starting" record, so the caller gets one
    // kind of progress from the runtime preparation through to the download.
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
    // This start lies outside the try block below, so its failure goes to the caller without the
    // "Install stream threw error" line.
    auto start = ensureServerRunning(preparation, {});
    co_await std::move(start);
    if (!self)
        throw CancellationError();

    const QByteArray payload = serializeJson(m_description.installPayload
                                                 ? m_description.installPayload(model, repoID)
                                                 : toJson(BridgeInstallPayload{model.id, repoID}));
    // Lives outside the loop so that the token retry happens at most once: a second 401 falls
    // through to the status error.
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

        // These flags belong to a single attempt. They and the lambdas that capture them by
        // reference stay in the coroutine frame while the reply is awaited, which is what lets the
        // readyRead handler use them.
        std::optional<QuenlaError> recordError;
        bool sawRecord = false;
        bool sawComplete = false;
        bool statusChecked = false;
        bool acceptBody = false;
        const auto handleLine = [&](QByteArrayView line) {
            // One chunk can hold several lines; those after an "error" record are dropped, so the
            // first error stands and no further progress is reported.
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
                // An unreadable line does not end the install. It does not count as a record
                // either, so a garbled "complete" still leaves the download unfinished.
                return;
            }
            // Only a "downloading" record is given 0 as its fallback for the downloaded bytes; for
            // other statuses that number stays unknown. The estimate is the fallback for the total
            // in both cases.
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
                BridgeClient::markCancelled(reply, false);
                // abort() emits finished() synchronously, and this code runs inside the reader's
                // feed, itself called from readyRead. Queuing the abort lets both return first.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        };
        NdjsonLineReader reader(handleLine);
        const auto checkStatus = [&] {
            if (statusChecked)
                return;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // No status means the headers have not arrived. statusChecked stays false, so the next
            // call looks again.
            if (!status.isValid())
                return;
            statusChecked = true;
            acceptBody = status.toInt() >= 200 && status.toInt() <= 299;
        };
        connect(reply, &QIODevice::readyRead, reply, [&] {
            checkStatus();
            // The body is read even when it is not accepted, but the text of an error reply such
            // as a 401 never reaches the JSON reader.
            const QByteArray chunk = reply->readAll();
            if (acceptBody)
                reader.feed(chunk);
        });
        auto finished = qCoro(reply).waitForFinished();
        co_await std::move(finished);
        if (!self)
            throw CancellationError();
        m_client.release(reply);
        checkStatus();
        // An aborted reply is already closed and cannot be read. On a normal end this collects
        // bytes that no readyRead has handed over.
        const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
        if (acceptBody && !recordError) {
            reader.feed(rest);
            reader.finish();
        }
        // The order of the checks decides which error the caller sees: the server's own error
        // record first, then a cancellation, a transport failure, a bad status, and last a stream
        // without "complete".
        try {
            if (recordError)
                throw *recordError;
            if (BridgeClient::wasCancelled(reply))
                throw CancellationError();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Applies only when nothing came back at all. A connection that breaks after the
            // headers is judged by sawComplete instead, so a break after "complete" still counts
            // as installed.
            if (!status.isValid() && !sawRecord && reply->error() != QNetworkReply::NoError) {
                // A crash can close the connection before the process is seen to have exited, so
                // the state is read after a short grace period and the error can tell a dead
                // server from a live one.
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
                    // Makes the next start skip its health probes and launch a server with a new
                    // token; without it a healthy server would be kept and would answer 401 again.
                    m_relaunchRequested = true;
                    auto restart = ensureServerRunning(preparation, {});
                    co_await std::move(restart);
                    if (!self)
                        throw CancellationError();
                    // Ends this attempt: its reply is scheduled for deletion and the next pass
                    // posts the same payload with fresh flags.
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
            if (!sawComplete)
                throw QuenlaError(m_description.errorDomain, 5,
                                  QStringLiteral("The %1 download stopped before it finished. Try "
                                                 "again.")
                                      .arg(model.displayName));
        } catch (const std::exception &error) {
            if (!silent)
                appendLog(QStringLiteral("Install stream threw error repoID=%1 error=%2")
                              .arg(repoID, userFacingDescription(error)));
            // Rethrows the original exception, so a caller can still tell a cancellation from a
            // failure.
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

} // namespace quenla
