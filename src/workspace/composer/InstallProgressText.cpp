#include "workspace/composer/InstallProgressText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quenla::ComposerRules {

namespace {

int wholePercent(double percent)
{
    if (!std::isfinite(percent))
        return 0;
    return static_cast<int>(std::clamp(std::floor(percent), 0.0, 100.0));
}

std::optional<QString> formattedDownloaded(const BridgeInstallProgress &progress)
{
    const qint64 downloaded = progress.downloadedBytes.value_or(0);
    if (!progress.totalBytes || *progress.totalBytes < 1) {
        if (downloaded < 1)
            return std::nullopt;
        return formatTransferred(downloaded) + QStringLiteral(" downloaded");
    }
    return formatTransferred(std::max<qint64>(downloaded, 0)) + QStringLiteral(" / ") +
           formatTransferred(*progress.totalBytes);
}

std::optional<QString> formattedSpeed(const BridgeInstallProgress &progress)
{
    if (!progress.speedMBps || !std::isfinite(*progress.speedMBps) || *progress.speedMBps <= 0)
        return std::nullopt;
    if (*progress.speedMBps >= 1)
        return QString::asprintf("%.1f MB/s", *progress.speedMBps);
    return QString::asprintf("%.0f KB/s", *progress.speedMBps * 1024);
}

} // namespace

QString formatTransferred(qint64 bytes)
{
    const double gigabytes = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
    if (gigabytes >= 0.1)
        return QString::asprintf("%.1f GB", gigabytes);
    const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
    if (megabytes >= 1)
        return QString::asprintf("%.0f MB", megabytes);
    return QString::asprintf("%.0f KB", static_cast<double>(bytes) / 1024.0);
}

InstallProgressText installProgressText(const BridgeInstallProgress &progress)
{
    InstallProgressText text;
    text.percent = wholePercent(progress.percent);
    if (progress.status == QLatin1String("downloading")) {
        text.phaseDescription = QStringLiteral("Downloading model");
    } else if (progress.status == QLatin1String("complete")) {
        text.phaseDescription = QStringLiteral("Download complete");
    } else {
        const QString message = progress.message.trimmed();
        text.phaseDescription = message.isEmpty() ? QStringLiteral("Preparing install…") : message;
    }
    const bool knowsTotal = progress.totalBytes && *progress.totalBytes >= 1;
    if (knowsTotal || text.percent >= 1 || progress.status == QLatin1String("complete"))
        text.formattedPercent = QString::number(text.percent) + u'%';
    QStringList details;
    for (const std::optional<QString> &part :
         {formattedDownloaded(progress), formattedSpeed(progress)}) {
        if (part)
            details.append(*part);
    }
    if (!details.isEmpty())
        text.detailLine = details.join(QStringLiteral(" · "));
    return text;
}

} // namespace quenla::ComposerRules
