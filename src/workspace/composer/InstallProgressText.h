#pragma once

#include "domain/BridgeInstallProgress.h"

#include <QString>

#include <optional>

namespace quenla::ComposerRules {

// The texts the install banner shows for one progress record of a running install.
struct InstallProgressText {
    // 0 to 100: the record's percentage in whole steps ("99%" until the install really is done).
    int percent = 0;
    // "Downloading model", "Download complete", or the installer's own message.
    QString phaseDescription;
    // "42%", once a total, a percentage or completion is known.
    std::optional<QString> formattedPercent;
    // "1.0 GB / 4.0 GB · 12.5 MB/s", the parts that are known.
    std::optional<QString> detailLine;

    bool operator==(const InstallProgressText &) const = default;
};

InstallProgressText installProgressText(const BridgeInstallProgress &progress);
// "1.5 GB", "300 MB" or "12 KB" for a byte count.
QString formatTransferred(qint64 bytes);

} // namespace quenla::ComposerRules
