/*
 * Picks the largest unit that fits the distance between two times and lets ICU word it for the
 * locale. The sign of the distance decides between past and future, while the unit and the amount
 * come from its magnitude. Either ICU failure falls back to the ISO date.
 */
#include "foundation/RelativeTime.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>

namespace quenla {

QString relativeTimePhrase(const QDateTime &date, const QDateTime &now, RelativeTimeStyle style,
                           const QString &localeName)
{
    // Negative when the date lies before now.
    const double seconds = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::abs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr double kDay = 86400;
    // Ordered from largest to smallest, since the loop stops at the first match. Months and years
    // are fixed at 30 and 365 days, so 364 days reads as 12 months.
    static constexpr Unit kUnits[] = {
        {365 * kDay, UDAT_REL_UNIT_YEAR}, {30 * kDay, UDAT_REL_UNIT_MONTH},
        {7 * kDay, UDAT_REL_UNIT_WEEK},   {kDay, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},       {60, UDAT_REL_UNIT_MINUTE},
    };
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = std::floor(magnitude);
    for (const Unit &candidate : kUnits) {
        if (magnitude >= candidate.seconds) {
            unit = candidate.unit;
            // 90 minutes is 5400 seconds: 5400 / 3600 is 1.5, rounded down to 1 hour.
            amount = std::floor(magnitude / candidate.seconds);
            break;
        }
    }
    QString name = localeName.isEmpty() ? QLocale::system().name() : localeName;
    // The C locale has no plural rules of its own ("1 days ago"); it reads as English.
    if (name == QLatin1String("C") || name.startsWith(QLatin1String("POSIX")))
        name = QStringLiteral("en_US");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(name.toLatin1().constData());
    icu::RelativeDateTimeFormatter formatter(
        locale, nullptr, style == RelativeTimeStyle::full ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
        UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    icu::UnicodeString result;
    formatter.formatNumeric(seconds < 0 ? -amount : amount, unit, result, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

} // namespace quenla
