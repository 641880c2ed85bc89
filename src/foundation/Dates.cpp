#include "foundation/Dates.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace quenla {

double toReferenceSeconds(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000) /
           1000.0;
}

std::optional<QDateTime> tryFromReferenceSeconds(double seconds)
{
    // The instant has to fit the milliseconds since 1970 that a QDateTime holds; beyond that the
    // conversion would wrap around and a stored date would come back as some other year.
    constexpr double kLimit = 9.2e15; // just under 2^63 milliseconds
    const double unixSeconds = seconds + double(kReferenceDateUnixSeconds);
    if (!std::isfinite(seconds) || !(std::fabs(unixSeconds) < kLimit))
        return std::nullopt;
    const auto msecs = static_cast<qint64>(std::llround(unixSeconds * 1000.0));
    // The zone is made once: making it looks its name up, which a long history would pay once
    // per recording.
    static const QTimeZone utc = QTimeZone::utc();
    QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, utc);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDateTime fromReferenceSeconds(double seconds)
{
    return tryFromReferenceSeconds(seconds).value_or(QDateTime());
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

std::optional<QDateTime> parseIso8601WholeSeconds(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

} // namespace quenla
