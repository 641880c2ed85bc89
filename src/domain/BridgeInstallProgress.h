#pragma once

#include "foundation/Json.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// One progress record of a model install: one line of a speech server's install stream, and the
// record every install callback receives. All operations are pure.
// Every field has a default, so that a designated initializer names only what it sets.
struct BridgeInstallProgress {
    // "starting", "downloading", "complete" or "error" on the wire; other values pass through.
    QString status{};
    // 0 to 99 while not complete, 100 only with "complete".
    int percent = 0;
    QString message{};
    // MB/s (2^20 bytes per second) with one decimal; absent while unknown.
    std::optional<double> speedMBps{};
    std::optional<qint64> downloadedBytes{};
    std::optional<qint64> totalBytes{};

    bool operator==(const BridgeInstallProgress &) const = default;

    // "1.5 GB", "300 MB" or "12 KB" for a byte count.
    static QString formatTransferred(qint64 bytes);

    // "1.0 GB / 4.0 GB", "50 MB downloaded", or none.
    std::optional<QString> formattedDownloaded() const;
    // "12.5 MB/s", "512 KB/s", or none while no speed is known.
    std::optional<QString> formattedSpeed() const;
    // The known parts of the amount and the speed, joined by " · ".
    std::optional<QString> detailLine() const;
    // "42%" once a total, a percentage or completion is known.
    std::optional<QString> formattedPercent() const;
    // "Downloading model", "Download complete", or the installer's own message.
    QString phaseDescription() const;
    // One log line's worth: status, percent, message and the byte counts.
    QString debugSummary() const;
    // Fills missing byte counts from the fallbacks and recomputes the percentage and the
    // downloading message from them.
    BridgeInstallProgress applyingFallback(std::optional<qint64> downloadedBytes,
                                           std::optional<qint64> totalBytes) const;
};

using BridgeInstallProgressHandler = std::function<void(const BridgeInstallProgress &)>;

QJsonValue toJson(const BridgeInstallProgress &progress);
template <> BridgeInstallProgress fromJson<BridgeInstallProgress>(const QJsonValue &json);

} // namespace quenla
