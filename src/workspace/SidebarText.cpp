#include "workspace/SidebarText.h"

#include "foundation/RelativeTime.h"
#include "foundation/Text.h"

#include <QRegularExpression>

#include <optional>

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

namespace {
// The preview of a text whose first preview characters are printable Latin-1 (ASCII and the
// accented letters of Western languages), blanks, no-break spaces, tabs and line breaks, without a
// "[": nothing to remove, each run of white space one blank, each code unit a character of its
// own. Only as much of the text is read as the preview shows; nothing for any other text.
std::optional<QString> plainAsciiPreview(const QString &text)
{
    QString preview;
    preview.reserve(kPreviewLength + 3);
    bool blankPending = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == 0xA0) {
            blankPending = !preview.isEmpty();
            continue;
        }
        if (unit < 0x20 || (unit > 0x7E && unit < 0xA0) || unit > 0xFF || unit == u'[')
            return std::nullopt;
        const qsizetype added = blankPending ? 2 : 1;
        if (preview.size() + added > kPreviewLength) {
            // More follows than the preview shows: a blank ahead of it stays, as the cut of the
            // whole preview would keep it.
            if (blankPending && preview.size() < kPreviewLength)
                preview += u' ';
            return preview + QStringLiteral("...");
        }
        if (blankPending)
            preview += u' ';
        preview += c;
        blankPending = false;
    }
    return preview;
}
} // namespace

QString historyPreview(const QString &text)
{
    if (std::optional<QString> preview = plainAsciiPreview(text))
        return std::move(*preview);
    return historyPreviewOfAnyText(text);
}

QString historyPreviewOfAnyText(const QString &text)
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
