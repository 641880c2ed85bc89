#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

#include <exception>

namespace quenla {

// A failed request to a local speech server: says whether the server still ran and quotes the end
// of its log.
class BridgeTransportError : public QuenlaError {
public:
    BridgeTransportError(QString domain, int code, QString description, bool processRunning,
                         QString logPath);
    bool processRunning() const { return m_processRunning; }
    // The log's path with the home folder shown as "~".
    const QString &logPath() const { return m_logPath; }

private:
    bool m_processRunning = false;
    QString m_logPath;
};

// Engine logs and the texts of failed requests.
namespace BridgeDiagnostics {

// Before a server launch: moves a non-empty log aside as its previous copy (replacing an older
// one), creates an empty log when none exists and returns the path to append to. Throws a
// QuenlaError when a step fails.
QString prepareLogFile(const QString &logPath);
// "bridge.log" -> "bridge.previous.log"; "server" -> "server.previous".
QString previousLogPath(const QString &logPath);

// The last eight non-empty lines within the last `maximumBytes` of the log, with the home folder
// shown as "~". A read that starts inside a UTF-8 character skips its continuation bytes. Never
// fails: any problem gives empty text.
QString tail(const QString &logPath, qint64 maximumBytes);
// The last `lineCount` non-empty lines of the log's last MiB, joined by line feeds and not
// trimmed; empty when the log cannot be read.
QString lastLines(const QString &logPath, int lineCount);

bool isCancellation(const std::exception &error);

// "<bridge name> still running|stopped unexpectedly before generation completed. Connection
// error <n>." and the log tail. <n> is the QNetworkReply::NetworkError number of the failure.
BridgeTransportError transportError(int networkError, const QString &bridgeName,
                                    bool processIsRunning, const QString &logPath);

// `path` with a leading home folder written as "~".
QString abbreviatingHome(const QString &path);

} // namespace BridgeDiagnostics

} // namespace quenla
