#include "workspace/SidebarText.h"

#include "foundation/RelativeTime.h"
#include "foundation/Text.h"

#include <QRegularExpression>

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
    return relativeTimePhrase(date, now, RelativeTimeStyle::abbreviated, localeName);
}

} // namespace quenla::SidebarText
