#include "foundation/Dates.h"

#include <QTimeZone>

#include <cmath>

namespace quenla {

double toReferenceSeconds(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateUnixSeconds * 1000 + msecs, QTimeZone::utc());
}

QString toIso8601(const QDateTime &date, bool fractionalSeconds)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(fractionalSeconds ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")
                                          : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

std::optional<QDateTime> parseIso8601(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // A text without a zone is read as UTC, as the writers of these files mean it.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed.setTimeZone(QTimeZone::utc());
    return parsed.toUTC();
}

} // namespace quenla
