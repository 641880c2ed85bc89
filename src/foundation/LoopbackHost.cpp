#include "foundation/LoopbackHost.h"

#include <QHostAddress>

namespace quenla {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // The two plain forms of a loopback address are answered without QtNetwork's parser, which
    // would load QtNetwork: a launch checks the addresses of the services it reports to, and a
    // local one is written this way.
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && (address == QHostAddress(QHostAddress::LocalHost) ||
                                 address == QHostAddress(QHostAddress::LocalHostIPv6));
}

} // namespace quenla
