#include "workspace/SidebarText.h"

#include "foundation/Text.h"

#include <QLocale>
#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace quenla::SidebarText {
namespace {

constexpr qsizetype kPreviewLength = 80;

} // namespace

namespace {

QString previewOf(QString preview)
{
    // Word characters as a regular expression engine with Unicode semantics knows them: letters,
    // marks, digits and connector punctuation.
    static const QRegularExpression tag(QStringLiteral(R"(\[[\p{L}\p{M}\p{Nd}\p{Pc}]+\])"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    preview.remove(tag);
    // A row of the list is a title, not a page: every run of white space, line breaks included
    // (a recording made from a book starts with its chapter's breaks), reads as one blank, and
    // none is left at the ends.
    static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    preview.replace(spaces, QStringLiteral(" "));
    return trimmedWhitespaceAndNewlines(preview);
}

} // namespace

QString historyPreview(const QString &text)
{
    // A recording's text can run to megabytes; only a prefix of it is worked on, long enough to
    // give the 80 characters shown. The prefix ends before a "[" that it does not close, so that
    // no tag is cut in two, and it grows until it gives more than 80 characters or is the whole
    // text: what lies beyond it can then not change the characters shown.
    for (qsizetype length = 1024;; length *= 2) {
        if (length >= text.size())
            break;
        qsizetype cut = length;
        const qsizetype open = text.lastIndexOf(QLatin1Char('['), cut - 1);
        const qsizetype close = open >= 0 ? text.indexOf(QLatin1Char(']'), open) : -1;
        if (open >= 0 && (close < 0 || close >= cut))
            cut = open;
        const QString preview = previewOf(text.left(cut));
        if (graphemeCount(preview) > kPreviewLength)
            return graphemePrefix(preview, kPreviewLength) + QStringLiteral("...");
    }
    QString preview = previewOf(text);
    if (graphemeCount(preview) > kPreviewLength)
        preview = graphemePrefix(preview, kPreviewLength) + QStringLiteral("...");
    return preview;
}

QString recentRecordingsCount(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" recent recording") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

QString relativeTime(const QDateTime &date, const QDateTime &now, const QString &localeName)
{
    const double seconds = double(now.msecsTo(date)) / 1000.0;
    const double magnitude = std::abs(seconds);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr double kDay = 86400;
    // The largest unit of which at least one whole has passed.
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
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    icu::UnicodeString result;
    formatter.formatNumeric(seconds < 0 ? -amount : amount, unit, result, status);
    if (U_FAILURE(status))
        return date.toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

} // namespace quenla::SidebarText
