/*
 * Rotates a bridge's log, reads its end and turns a lost connection into an error that quotes it.
 * prepareLogFile() moves a non-empty log aside before a new one is opened, and throws when a step
 * fails. The reading side never throws for an unreadable log: readEnd() yields nothing, tail() and
 * lastLines() turn that into an empty string, and transportError() then says that no log was
 * available.
 */
#include "bridges/BridgeDiagnostics.h"
#include "foundation/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace quenla {

BridgeTransportError::BridgeTransportError(QString domain, int code, QString description,
                                           bool processRunning, QString logPath)
    : QuenlaError(std::move(domain), code, std::move(description))
    , m_processRunning(processRunning)
    , m_logPath(std::move(logPath))
{
}

namespace BridgeDiagnostics {

namespace {

// Upper bound for a single read, whatever the caller asks for, so that a huge log is not loaded
// whole.
constexpr qint64 kLargestRead = 1024 * 1024;

QuenlaError logError(const QString &what, const QString &path, const QString &reason)
{
    return QuenlaError(QStringLiteral("BridgeDiagnostics"), 1, what,
                       path + QStringLiteral(": ") + reason);
}

// The last `maximumBytes` of the file, without the continuation bytes of a character cut at the
// start. Empty on any failure.
std::optional<QString> readEnd(const QString &path, qint64 maximumBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const qint64 budget = std::min(maximumBytes, kLargestRead);
    // Only the end is read: with a budget of 32768, a file of 40000 bytes is read from offset
    // 7232. The first line may then be a fragment.
    if (size > budget && !file.seek(size - budget))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (size > budget) {
        qsizetype skip = 0;
        // A UTF-8 character has at most three continuation bytes (10xxxxxx), so a cut inside one
        // leaves no more than three to drop.
        while (skip < 3 && skip < bytes.size() && (uchar(bytes[skip]) & 0xC0) == 0x80)
            ++skip;
        bytes.remove(0, skip);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Invalid UTF-8 rejects the whole text, so such a log reads as unavailable.
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QStringList lastNonEmptyLines(const QString &text, int count)
{
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // With 10 lines and a count of 8, the first two are dropped.
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines;
}

} // namespace

// Puts the mark before the last suffix: "engine.log" becomes "engine.previous.log", and "engine"
// without a suffix becomes "engine.previous".
QString previousLogPath(const QString &logPath)
{
    const QFileInfo info(logPath);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    QString name = base + QStringLiteral(".previous");
    if (!suffix.isEmpty())
        name += u'.' + suffix;
    return QDir(info.path()).filePath(name);
}

QString prepareLogFile(const QString &logPath)
{
    const QFileInfo info(logPath);
    // An empty log is reused as it is, so that it does not replace a previous log that has
    // content.
    if (info.exists() && info.size() > 0) {
        const QString previous = previousLogPath(logPath);
        // QFile::rename() does not overwrite, so the older copy has to go first. Only one previous
        // log is kept.
        if (QFileInfo::exists(previous) && !QFile::remove(previous))
            throw logError(QStringLiteral("The previous engine log could not be removed."),
                           previous, QStringLiteral("remove failed"));
        QFile log(logPath);
        if (!log.rename(previous))
            throw logError(QStringLiteral("The engine log could not be rotated."), logPath,
                           log.errorString());
    }
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        throw logError(QStringLiteral("The engine log could not be opened."), logPath,
                       log.errorString());
    // Needs the open handle, so it runs before `log` closes the file on return.
    matchFolderPrivacy(log.handle(), logPath);
    return logPath;
}

QString abbreviatingHome(const QString &path)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps sibling folders apart: with the home "/home/user", "/home/user/a.log"
    // becomes "~/a.log" while "/home/user2/a.log" stays whole.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString tail(const QString &logPath, qint64 maximumBytes)
{
    const std::optional<QString> text = readEnd(logPath, maximumBytes);
    if (!text)
        return {};
    QString joined = lastNonEmptyLines(*text, 8).join(u'\n');
    const QString home = QDir::homePath();
    // With "/" as the home, every path separator in the text would turn into a tilde.
    if (!home.isEmpty() && home != QStringLiteral("/"))
        joined.replace(home, QStringLiteral("~"));
    return joined;
}

// Unlike tail(), this leaves the home folder spelled out and lets the caller choose the number of
// lines.
QString lastLines(const QString &logPath, int lineCount)
{
    const std::optional<QString> text = readEnd(logPath, kLargestRead);
    if (!text)
        return {};
    return lastNonEmptyLines(*text, lineCount).join(u'\n');
}

bool isCancellation(const std::exception &error)
{
    // The pointer form of the cast gives null on a mismatch instead of throwing, and it also
    // accepts types derived from CancellationError.
    return dynamic_cast<const CancellationError *>(&error) != nullptr;
}

BridgeTransportError transportError(int networkError, const QString &bridgeName,
                                    bool processIsRunning, const QString &logPath)
{
    QString message = bridgeName + u' ' +
                      (processIsRunning ? QStringLiteral("still running")
                                        : QStringLiteral("stopped unexpectedly")) +
                      QStringLiteral(" before generation completed. Connection error ") +
                      QString::number(networkError) + u'.';
    // At most 32768 bytes are read, of which tail() keeps the last eight non-empty lines.
    const QString logTail = tail(logPath, 32768);
    if (logTail.isEmpty())
        message += QStringLiteral("\n\nNo backend log was available.");
    else
        message += QStringLiteral("\n\nBackend log:\n") + logTail;
    // The error domain is the name without spaces: "OmniVoice Bridge" gives "OmniVoiceBridge". The
    // network error number serves as the code.
    QString domain = bridgeName;
    domain.remove(u' ');
    return BridgeTransportError(domain, networkError, message, processIsRunning,
                                abbreviatingHome(logPath));
}

} // namespace BridgeDiagnostics

} // namespace quenla
