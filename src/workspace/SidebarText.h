#pragma once

#include <QDateTime>
#include <QString>

namespace quenla::SidebarText {

// The one-glance preview of a recording's text: bracketed word tags such as "[laugh]" removed,
// double blanks halved, blanks and tabs trimmed, and anything past 80 characters cut off with
// "...".
QString historyPreview(const QString &text);
// The same through the general reading of any text, which `historyPreview` spares a text that
// starts in plain ASCII without a tag; what the two agree on is tested.
QString historyPreviewOfAnyText(const QString &text);

// "1 recent recording", "0 recent recordings", "12 recent recordings".
QString recentRecordingsCount(qsizetype count);

// A short phrase for `date` relative to `now`, such as "5 min. ago", "2 hr. ago" or "3 days ago",
// in the language of `localeName` (the system's when empty).
QString relativeTime(const QDateTime &date, const QDateTime &now, const QString &localeName = {});

} // namespace quenla::SidebarText
