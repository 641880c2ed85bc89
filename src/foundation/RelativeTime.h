#pragma once

#include <QDateTime>
#include <QString>

namespace quenla {

enum class RelativeTimeStyle {
    // "5 min. ago", "2 hr. ago": where room is short, as in the sidebar.
    abbreviated,
    // "5 minutes ago", "2 hours ago".
    full,
};

// A phrase for `date` relative to `now` in the largest unit of which at least one whole has
// passed, in the language of `localeName` (the system's when empty); the ISO 8601 text of the
// date when the language has no such phrases.
QString relativeTimePhrase(const QDateTime &date, const QDateTime &now, RelativeTimeStyle style,
                           const QString &localeName = {});

} // namespace quenla
