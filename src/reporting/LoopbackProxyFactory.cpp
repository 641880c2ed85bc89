#include "reporting/LoopbackProxyFactory.h"

#include "foundation/LoopbackHost.h"

#include <QNetworkProxyFactory>

// Built without run-time type information (CMakeLists.txt): the type information of a subclass
// names its base's, data of QtNetwork's, and the program loads QtNetwork on its first request,
// which it can only do for functions. Nothing asks a proxy factory for its type.

namespace quenla::ServiceRequest {

namespace {

class LoopbackDirectProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (isLoopbackHost(query.peerHostName()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

} // namespace

QNetworkProxyFactory *makeLoopbackDirectProxyFactory()
{
    return new LoopbackDirectProxyFactory;
}

} // namespace quenla::ServiceRequest
