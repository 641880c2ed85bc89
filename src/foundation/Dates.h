#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quenla {

// Seconds between 1970-01-01 and 2001-01-01, both 00:00:00 UTC.
inline constexpr qint64 kReferenceDateUnixSeconds = 978307200;

// Stored dates are seconds since 2001-01-01 00:00:00 UTC (86400 is 2001-01-02), as a JSON number.
double toReferenceSeconds(const QDateTime &date);
// An invalid QDateTime when no date can hold the value (see tryFromReferenceSeconds).
QDateTime fromReferenceSeconds(double seconds);
// Nothing for a number that is not finite or lies beyond the dates a QDateTime can hold.
std::optional<QDateTime> tryFromReferenceSeconds(double seconds);

// ISO 8601 in UTC: "2026-12-16T21:19:03Z", or with milliseconds "2026-12-16T21:19:03.250Z".
QString toIso8601(const QDateTime &date, bool fractionalSeconds = false);
// Accepts "Z" or an offset, with or without fractional seconds.
std::optional<QDateTime> parseIso8601(const QString &text);
// The strict form that files exchanged with other programs carry: "2025-03-01T09:30:00Z" or an
// offset such as "+01:00"; a fraction of a second or a missing zone is refused.
std::optional<QDateTime> parseIso8601WholeSeconds(const QString &text);

} // namespace quenla
