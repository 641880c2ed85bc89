#pragma once

#include "foundation/CancellationToken.h"

#include <QByteArrayView>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quenla {

// How a bounded GET ended when the transport itself did not fail.
struct BoundedTransferResult {
    enum class Outcome { finished, tooLarge, sinkFailed };
    Outcome outcome = Outcome::finished;
    // The HTTP status; nothing for a response that is not HTTP.
    std::optional<int> status;
};

// GETs `request` and hands the body to `sink` chunk by chunk as it arrives, never holding more
// than a small read buffer. A body announced (Content-Length) or counted beyond `maximumBytes` is
// aborted before more of it is read, and so is one whose `sink` returns false. The request gives
// up after `idleTimeoutMs` without data. Throws NetworkReplyError for a failed transport (code
// TimeoutError for the idle time-out) and CancellationError when `cancel` fired.
QCoro::Task<BoundedTransferResult>
boundedGet(QNetworkAccessManager &network, QNetworkRequest request, qint64 maximumBytes,
           int idleTimeoutMs, std::function<bool(QByteArrayView)> sink, CancellationToken cancel);

} // namespace quenla
