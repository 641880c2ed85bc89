/*
 * Turns install progress records into JSON and back, and reads a server's health reply. Reading
 * demands only the status of a record; percent falls back to 0 and the message to empty text.
 */
#include "bridges/BridgeInstallProgress.h"

namespace quenla {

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

template <> BridgeInstallProgress fromJson<BridgeInstallProgress>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    BridgeInstallProgress progress;
    progress.status = reader.require<QString>(u"status");
    progress.percent = reader.value<double>(u"percent", 0);
    progress.message = reader.value<QString>(u"message", {});
    // These three stay unset when the server leaves them out, which keeps an unreported count
    // apart from a real zero.
    progress.speedMBps = reader.optional<double>(u"speedMBps");
    progress.downloadedBytes = reader.optional<qint64>(u"downloadedBytes");
    progress.totalBytes = reader.optional<qint64>(u"totalBytes");
    return progress;
}

template <> BridgeHealthResponse fromJson<BridgeHealthResponse>(const QJsonValue &json)
{
    return {JsonObjectReader(json).require<bool>(u"ok")};
}

} // namespace quenla
