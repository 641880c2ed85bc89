#include "foundation/LoopbackHost.h"

#include <QHostAddress>

namespace quenla {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && (address == QHostAddress(QHostAddress::LocalHost) ||
                                 address == QHostAddress(QHostAddress::LocalHostIPv6));
}

} // namespace quenla
