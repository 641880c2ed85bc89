#include "foundation/LocalizedDate.h"

#include <QHash>
#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace quenla {

namespace {

icu::UnicodeString toUnicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

// Finding a locale's pattern loads its calendar data, which takes far longer than writing a date:
// each thread keeps the formatters it made, one per language and skeleton.
icu::SimpleDateFormat *formatterFor(const QString &localeName, const QString &skeleton)
{
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formatters;
    const QString key = localeName + u'\n' + skeleton;
    if (const auto found = formatters.constFind(key); found != formatters.constEnd())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toLatin1().constData());
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    std::shared_ptr<icu::SimpleDateFormat> formatter;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(toUnicode(skeleton), status);
        if (U_SUCCESS(status)) {
            formatter = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_FAILURE(status))
                formatter.reset();
        }
    }
    formatters.insert(key, formatter);
    return formatter.get();
}

} // namespace

QString localizedDate(const QDateTime &date, const QString &skeleton, const QString &localeName)
{
    if (!date.isValid())
        return {};
    QString name = localeName.isEmpty() ? QLocale().name() : localeName;
    // The C locale has no words of its own for months; it reads as English.
    if (name == QLatin1String("C") || name.startsWith(QLatin1String("POSIX")))
        name = QStringLiteral("en_US");
    icu::SimpleDateFormat *formatter = formatterFor(name, skeleton);
    if (!formatter)
        return date.toString(Qt::ISODate);
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace quenla
