/*
 * Posts JSON to a service and reduces the reply to an HTTP status and a transport error.
 * `postJson` builds on `request`, then suspends until the reply finishes. A cancellation aborts
 * the reply, which wakes the coroutine, and the coroutine then throws.
 */
#include "reporting/ServiceRequest.h"

#include "foundation/NamedSignals.h"
#include "reporting/LoopbackProxyFactory.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

namespace quenla::ServiceRequest {

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

QNetworkAccessManager &sharedSession()
{
    static QPointer<QNetworkAccessManager> session;
    // The application object owns the session; once it has deleted it, the QPointer reads null and
    // a new one is made.
    if (!session) {
        session = new QNetworkAccessManager(QCoreApplication::instance());
        session->setProxyFactory(makeLoopbackDirectProxyFactory());
    }
    return *session;
}

QCoro::Task<Outcome> postJson(QNetworkAccessManager &session, QUrl url, QByteArray body,
                              CancellationToken cancel)
{
    cancel.throwIfCancelled();
    QNetworkRequest post = request(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = session.post(post, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) {
        // The coroutine may be resumed from one of the reply's own signals, where deleting it
        // outright is not allowed, so deletion waits for the event loop.
        r->disconnect();
        r->deleteLater();
    });
    // The abort is queued to the reply's thread, and the guard is tested again there, since the
    // reply may have finished or gone by then.
    const int cancelId = cancel.onCancel([guard = QPointer<QNetworkReply>(reply)] {
        QMetaObject::invokeMethod(
            guard,
            [guard] {
                if (guard && !guard->isFinished())
                    guard->abort();
            },
            Qt::QueuedConnection);
    });
    co_await replyFinished(reply);
    cancel.removeCallback(cancelId);
    cancel.throwIfCancelled();
    Outcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 sets both a status and an error, so a missing status is what tells that no HTTP answer
    // came.
    if (status.isValid())
        outcome.status = status.toInt();
    outcome.error = reply->error();
    // Nobody here aborted it: the transfer time-out did.
    if (outcome.error == QNetworkReply::OperationCanceledError)
        outcome.error = QNetworkReply::TimeoutError;
    co_return outcome;
}

} // namespace quenla::ServiceRequest
