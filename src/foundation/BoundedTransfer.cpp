#include "foundation/BoundedTransfer.h"

#include "foundation/NetworkReplyError.h"
#include "foundation/NamedSignals.h"
#include "foundation/QuenlaError.h"

#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace quenla {

namespace {

// Small enough that a fast sender cannot pile a body up in memory, large enough for few wake-ups.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Aborting inside one of the reply's handlers would finish the reply (and resume the waiting
// coroutine) in the middle of the reply's own signal; the abort is queued instead.
void queueAbort(const QPointer<QNetworkReply> &reply)
{
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply && !reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}

} // namespace

QCoro::Task<BoundedTransferResult>
boundedGet(QNetworkAccessManager &network, QNetworkRequest request, qint64 maximumBytes,
           int idleTimeoutMs, std::function<bool(QByteArrayView)> sink, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    request.setTransferTimeout(idleTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    reply->setReadBufferSize(kReadBufferBytes);

    // State shared with the reply's handlers, which may outlive nothing but run while we wait.
    struct State {
        qint64 received = 0;
        bool abortedByUs = false;
        BoundedTransferResult::Outcome outcome = BoundedTransferResult::Outcome::finished;
    };
    auto state = std::make_shared<State>();
    // Data that comes between the decision to stop and the abort is dropped.
    auto stop = [state,
                 guard = QPointer<QNetworkReply>(reply)](BoundedTransferResult::Outcome why) {
        if (state->abortedByUs)
            return;
        state->abortedByUs = true;
        state->outcome = why;
        queueAbort(guard);
    };
    connectByName(reply, SIGNAL(metaDataChanged()), reply, [reply, maximumBytes, stop] {
        bool known = false;
        const qint64 announced =
            reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool redirect = status >= 300 && status < 400;
        if (known && !redirect && announced > maximumBytes)
            stop(BoundedTransferResult::Outcome::tooLarge);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, maximumBytes, state, stop, sink] {
        const QByteArray chunk = reply->readAll();
        if (state->abortedByUs)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return;
        state->received += chunk.size();
        if (state->received > maximumBytes) {
            stop(BoundedTransferResult::Outcome::tooLarge);
            return;
        }
        if (!sink(chunk))
            stop(BoundedTransferResult::Outcome::sinkFailed);
    });
    const int cancelId =
        cancel.onCancel([guard = QPointer<QNetworkReply>(reply)] { queueAbort(guard); });

    co_await replyFinished(reply);
    cancel.removeCallback(cancelId);
    if (!state->abortedByUs && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        state->received += rest.size();
        if (state->received > maximumBytes)
            state->outcome = BoundedTransferResult::Outcome::tooLarge;
        else if (!sink(rest))
            state->outcome = BoundedTransferResult::Outcome::sinkFailed;
    }
    cancel.throwIfCancelled();
    if (state->abortedByUs || state->outcome != BoundedTransferResult::Outcome::finished)
        co_return BoundedTransferResult{state->outcome, std::nullopt};

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError)
            // Nobody here aborted it: the transfer time-out did.
            throw NetworkReplyError(QNetworkReply::TimeoutError,
                                    QStringLiteral("The request timed out."));
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkReplyError(*reply);
        co_return BoundedTransferResult{BoundedTransferResult::Outcome::finished, std::nullopt};
    }
    // A reply that stalls after its headers also ends this way, with its status already known.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw NetworkReplyError(QNetworkReply::TimeoutError,
                                QStringLiteral("The request timed out."));
    if (reply->error() != QNetworkReply::NoError &&
        reply->error() < QNetworkReply::ContentAccessDenied)
        throw NetworkReplyError(*reply);
    co_return BoundedTransferResult{BoundedTransferResult::Outcome::finished, status.toInt()};
}

} // namespace quenla
