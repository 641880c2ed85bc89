/*
 * Formats the progress of a model install for display and logging, completes it with byte counts
 * from elsewhere, and converts it to and from JSON. The display methods build on one another: the
 * detail line joins the downloaded amount and the speed, and both amounts go through one size
 * formatter. Throughout, a total below 1 byte counts as unknown, and applyingFallback works on a
 * copy, leaving the original report unchanged.
 */
#include "domain/BridgeInstallProgress.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quenla {

// Units are powers of 1024, and gigabytes start at 0.1, which is 102.4 MB: 50 MB prints as "50
// MB", but 512 MB as "0.5 GB".
QString BridgeInstallProgress::formatTransferred(qint64 bytes)
{
    const double gigabytes = double(bytes) / (1024.0 * 1024.0 * 1024.0);
    if (gigabytes >= 0.1)
        return QString::asprintf("%.1f GB", gigabytes);
    const double megabytes = double(bytes) / (1024.0 * 1024.0);
    if (megabytes >= 1)
        return QString::asprintf("%.0f MB", megabytes);
    return QString::asprintf("%.0f KB", double(bytes) / 1024.0);
}

std::optional<QString> BridgeInstallProgress::formattedDownloaded() const
{
    if (!totalBytes || *totalBytes < 1) {
        if (!downloadedBytes || *downloadedBytes < 1)
            return std::nullopt;
        return formatTransferred(*downloadedBytes) + QStringLiteral(" downloaded");
    }
    // With a known total, a missing count shows as zero, for example "0 KB / 2.0 GB".
    return formatTransferred(downloadedBytes.value_or(0)) + QStringLiteral(" / ") +
           formatTransferred(*totalBytes);
}

std::optional<QString> BridgeInstallProgress::formattedSpeed() const
{
    // A speed that is not a number is as good as none.
    if (!speedMBps || !std::isfinite(*speedMBps) || *speedMBps <= 0)
        return std::nullopt;
    if (*speedMBps >= 1)
        return QString::asprintf("%.1f MB/s", *speedMBps);
    // Below 1 MB/s the value is scaled by 1024, so 0.5 prints as "512 KB/s".
    return QString::asprintf("%.0f KB/s", *speedMBps * 1024);
}

std::optional<QString> BridgeInstallProgress::detailLine() const
{
    QStringList parts;
    for (const std::optional<QString> &part : {formattedDownloaded(), formattedSpeed()}) {
        if (part)
            parts.append(*part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QString> BridgeInstallProgress::formattedPercent() const
{
    // Zero percent without a total says nothing about progress, so it is hidden unless the status
    // is "complete"; with a total, "0%" is shown.
    const bool knowsTotal = totalBytes && *totalBytes >= 1;
    if (!knowsTotal && percent < 1 && status != QLatin1String("complete"))
        return std::nullopt;
    return QString::number(std::clamp(percent, 0, 100)) + u'%';
}

QString BridgeInstallProgress::phaseDescription() const
{
    if (status == QLatin1String("downloading"))
        return QStringLiteral("Downloading model");
    if (status == QLatin1String("complete"))
        return QStringLiteral("Download complete");
    // Any other status shows the reported message, and one made only of white space counts as
    // empty.
    const QString trimmed = message.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Preparing install\u2026") : trimmed;
}

QString BridgeInstallProgress::debugSummary() const
{
    const auto count = [](const std::optional<qint64> &value) {
        return value ? QString::number(*value) : QStringLiteral("nil");
    };
    QString speed = QStringLiteral("nil");
    if (speedMBps)
        speed = QString::number(*speedMBps, 'g', QLocale::FloatingPointShortest);
    QString oneLine = message;
    oneLine.replace(u'\n', u' ');
    // One arg call with all the values fills the placeholders in a single pass, so a "%1" inside
    // the message is not itself replaced.
    return QStringLiteral("status=%1 percent=%2 message=\"%3\" speedMBps=%4 downloadedBytes=%5 "
                          "totalBytes=%6")
        .arg(status, QString::number(percent), oneLine, speed, count(downloadedBytes),
             count(totalBytes));
}

BridgeInstallProgress
BridgeInstallProgress::applyingFallback(std::optional<qint64> fallbackDownloaded,
                                        std::optional<qint64> fallbackTotal) const
{
    // The two fallbacks differ: a reported download count wins even when it is 0, while a reported
    // total below 1 gives way to the fallback.
    const std::optional<qint64> downloaded = downloadedBytes ? downloadedBytes : fallbackDownloaded;
    const std::optional<qint64> total = totalBytes && *totalBytes >= 1 ? totalBytes : fallbackTotal;
    const bool knowsTotal = total && *total >= 1;

    BridgeInstallProgress result = *this;
    result.downloadedBytes = downloaded;
    result.totalBytes = total;
    if (knowsTotal && downloaded) {
        // Rounded to the nearest whole percent, halves away from zero; only "complete" may say 100.
        const double exact = double(*downloaded) * 100.0 / double(*total);
        const double rounded = std::round(exact);
        const int cap = status == QLatin1String("complete") ? 100 : 99;
        // The cap is applied while the value is still a double, so a huge ratio cannot overflow
        // the int. For example, 995 of 1000 bytes rounds to 100 but gives 99 while downloading.
        result.percent = rounded < 1 ? 0 : int(std::min<double>(rounded, cap));
    }
    if (status == QLatin1String("downloading") && downloaded) {
        // Without a total, and with nothing downloaded yet, the reported message is kept.
        if (!knowsTotal) {
            if (*downloaded >= 1)
                result.message = formatTransferred(*downloaded) + QStringLiteral(" downloaded");
        } else {
            // Uses the percent computed above, so text and number agree: 1 GB of 4 GB gives "1.0
            // GB / 4.0 GB (25%)".
            result.message = QStringLiteral("%1 / %2 (%3%)")
                                 .arg(formatTransferred(*downloaded), formatTransferred(*total),
                                      QString::number(result.percent));
        }
    }
    return result;
}

QJsonValue toJson(const BridgeInstallProgress &progress)
{
    return JsonObjectWriter()
        .set(u"status", progress.status)
        .set(u"percent", progress.percent)
        .set(u"message", progress.message)
        .set(u"speedMBps", progress.speedMBps)
        .set(u"downloadedBytes", progress.downloadedBytes)
        .set(u"totalBytes", progress.totalBytes);
}

// Status, percent and message are required. Speed and byte counts may be absent, and
// applyingFallback can later supply the counts.
template <> BridgeInstallProgress fromJson<BridgeInstallProgress>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    BridgeInstallProgress progress;
    progress.status = reader.require<QString>(u"status");
    progress.percent = reader.require<int>(u"percent");
    progress.message = reader.require<QString>(u"message");
    progress.speedMBps = reader.optional<double>(u"speedMBps");
    progress.downloadedBytes = reader.optional<qint64>(u"downloadedBytes");
    progress.totalBytes = reader.optional<qint64>(u"totalBytes");
    return progress;
}

} // namespace quenla
