#pragma once

#include "foundation/Json.h"

#include <QString>

#include <functional>
#include <optional>

namespace quenla {

// One progress record of a model install, as the engines report it.
struct BridgeInstallProgress {
    // "starting", "downloading", "complete" or "error".
    QString status;
    // 0 to 100.
    double percent = 0;
    QString message;
    std::optional<double> speedMBps;
    std::optional<qint64> downloadedBytes;
    std::optional<qint64> totalBytes;

    bool operator==(const BridgeInstallProgress &) const = default;
};

using BridgeInstallProgressHandler = std::function<void(const BridgeInstallProgress &)>;

// The reply of a speech server's health endpoint; only `ok` is read here.
struct BridgeHealthResponse {
    bool ok = false;

    bool operator==(const BridgeHealthResponse &) const = default;
};

QJsonValue toJson(const BridgeInstallProgress &progress);
template <> BridgeInstallProgress fromJson<BridgeInstallProgress>(const QJsonValue &json);
template <> BridgeHealthResponse fromJson<BridgeHealthResponse>(const QJsonValue &json);

} // namespace quenla
