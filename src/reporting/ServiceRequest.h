#pragma once

#include "foundation/CancellationToken.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace quenla::ServiceRequest {

inline constexpr int kTransferTimeoutMs = 15000;

// A request to one of the reporting services: a 15 s transfer time-out, no cookies, nothing from
// or into a cache, and never a redirect to a less safe address (https to http).
QNetworkRequest request(const QUrl &url);

// The session the reporting services share: it asks no proxy for a loopback address. Made on
// its first use, which loads QtNetwork: a service is handed this function rather than the
// session, so that making the service at launch makes no session.
QNetworkAccessManager &sharedSession();

// How a service reaches its session: asked at each request.
using SessionSource = std::function<QNetworkAccessManager &()>;

// How one request ended: the HTTP status when an HTTP answer came, otherwise the transport's
// error (TimeoutError for the transfer time-out).
struct Outcome {
    std::optional<int> status;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// POSTs `body` as JSON ("Content-Type: application/json") and waits for the answer, whose body
// is not read. Throws CancellationError when `cancel` fired.
QCoro::Task<Outcome> postJson(QNetworkAccessManager &session, QUrl url, QByteArray body,
                              CancellationToken cancel);

} // namespace quenla::ServiceRequest
