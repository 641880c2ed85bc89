/*
 * Turns a failed reply into an error carrying its code and text, and recognises cancellations
 * whether they come as CancellationError or as an aborted request.
 */
#include "foundation/NetworkReplyError.h"

namespace quenla {

NetworkReplyError::NetworkReplyError(const QNetworkReply &reply)
    : NetworkReplyError(reply.error(), reply.errorString())
{
}

NetworkReplyError::NetworkReplyError(QNetworkReply::NetworkError error, QString description)
    : QuenlaError(kDomain, static_cast<int>(error), std::move(description))
{
}

bool isCancellation(const std::exception &error)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return true;
    const auto *quenla = dynamic_cast<const QuenlaError *>(&error);
    // The domain is compared first because a code has meaning only within its own domain.
    return quenla && quenla->domain() == NetworkReplyError::kDomain &&
           quenla->code() == static_cast<int>(QNetworkReply::OperationCanceledError);
}

bool isCancellation(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown here and caught by
        // type.
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return isCancellation(caught);
    } catch (...) {
        return false;
    }
}

} // namespace quenla
