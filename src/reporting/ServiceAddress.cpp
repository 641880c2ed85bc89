/*
 * Turns a defaults key into an address that passes one acceptance test, or into nothing.
 * `endpoint` builds on `resolve`, which trims and strictly parses the setting before
 * `isAcceptable` judges it.
 */
#include "reporting/ServiceAddress.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/LoopbackHost.h"

#include <QMutex>
#include <QSet>

namespace quenla::ServiceAddress {

namespace {

void warnOnce(const QString &key)
{
    static QMutex lock;
    static QSet<QString> warned;
    // The test and the insert share one lock, so two threads cannot both log the same key.
    QMutexLocker guard(&lock);
    if (warned.contains(key))
        return;
    warned.insert(key);
    qCWarning(lcReporting).noquote()
        << "The address under" << key
        << "is not used: only https, or http to this computer, is accepted";
}

} // namespace

bool isAcceptable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && quenla::isLoopbackHost(url.host()));
}

std::optional<QUrl> resolve(const DefaultsStore &defaults, const QString &key,
                            const QString &fallback)
{
    // The fallback stands in for an unset key only; a value of blanks trims to empty and yields
    // nothing, without a warning.
    const QString configured = defaults.string(key).value_or(fallback).trimmed();
    if (configured.isEmpty())
        return std::nullopt;
    const QUrl url(configured, QUrl::StrictMode);
    if (!isAcceptable(url)) {
        warnOnce(key);
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> endpoint(const DefaultsStore &defaults, const QString &key, const QString &path)
{
    std::optional<QUrl> url = resolve(defaults, key);
    if (!url)
        return std::nullopt;
    // Trailing slashes go first: "/api/" with "/events" gives "/api/events", not "/api//events".
    QString base = url->path(QUrl::FullyEncoded);
    while (base.endsWith(u'/'))
        base.chop(1);
    url->setPath(base + path, QUrl::StrictMode);
    url->setQuery(QString());
    url->setFragment(QString());
    if (!url->isValid())
        return std::nullopt;
    return url;
}

} // namespace quenla::ServiceAddress
