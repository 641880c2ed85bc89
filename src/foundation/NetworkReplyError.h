#pragma once

#include "foundation/QuenlaError.h"

#include <QNetworkReply>

#include <exception>

namespace quenla {

// A failed network request: the reply's error code and its text. Code OperationCanceledError is a
// request that was aborted on purpose.
class NetworkReplyError : public QuenlaError {
public:
    static inline const QString kDomain = QStringLiteral("QNetworkReply");

    explicit NetworkReplyError(const QNetworkReply &reply);
    NetworkReplyError(QNetworkReply::NetworkError error, QString description);

    QNetworkReply::NetworkError error() const
    {
        return static_cast<QNetworkReply::NetworkError>(code());
    }
};

// A cancellation (CancellationError) or an aborted request: nothing to show to the user.
bool isCancellation(const std::exception &error);
bool isCancellation(std::exception_ptr error);

} // namespace quenla
