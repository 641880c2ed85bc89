#pragma once

#include <QDateTime>
#include <QString>

namespace quenla {

// `date` in the user's time zone with the fields that `skeleton` names, in the order, words and
// punctuation of the language of `localeName` (the default QLocale's when empty). The skeleton
// uses ICU's letters: "MMMdjmm" is the abbreviated month, the day, the hour as the locale counts
// it (with its day-period marker where it uses one) and the minutes, so English reads
// "Mar 1, 9:30 AM" and German "1. März, 09:30". An invalid date gives an empty text.
QString localizedDate(const QDateTime &date, const QString &skeleton,
                      const QString &localeName = {});

} // namespace quenla
