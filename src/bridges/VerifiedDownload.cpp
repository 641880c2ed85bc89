/*
 * Fetches an archive, checks it against a known digest and installs one executable from it, with a
 * marker file that records what was installed. A caller would ask hasMarkedExecutable() first, and
 * on a no run downloadVerified() and pass the file's path to installMarkedExecutable(). Each step
 * throws on failure, and its temporary files are removed by the destructors of the objects that
 * hold them.
 */
#include "bridges/VerifiedDownload.h"

#include "bridges/BridgeError.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/ManagedRuntimeError.h"
#include "foundation/AtomicFile.h"
#include "foundation/NamedSignals.h"
#include "foundation/PrivateFolder.h"
#include "foundation/QuenlaError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

namespace quenla {

QCoro::Task<std::unique_ptr<QTemporaryFile>>
downloadVerified(QNetworkAccessManager &network, QUrl url, QString folder, QString expectedDigest,
                 VerifiedDownloadTexts texts, CancellationToken token)
{
    // QTemporaryFile deletes its file when destroyed, so each throw below also removes the partial
    // download. On success that duty passes to the caller, who has to keep the object for as long
    // as the file is needed.
    auto archive =
        std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".download-XXXXXX")));
    if (!archive->open())
        throw BridgeError(texts.errorDomain, BridgeError::unreadableData, texts.transportFailure,
                          archive->errorString());
    QNetworkRequest request{url};
    // Redirects are followed, but not from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    // deleteLater() is used because this coroutine may be resumed from a signal of the reply
    // itself, where deleting it directly would pull the object away under its own code.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool writeFailed = false;
    QTemporaryFile *file = archive.get();
    QObject::connect(reply, &QIODevice::readyRead, reply, [&hash, &writeFailed, file, reply] {
        const QByteArray chunk = reply->readAll();
        hash.addData(chunk);
        // The hash covers the bytes received, not those on disk, so a short write would go
        // unnoticed by the digest; the flag carries it to the check after the transfer.
        if (file->write(chunk) != chunk.size())
            writeFailed = true;
    });
    // invokeMethod() makes abort() run in the reply's thread, whichever thread cancels. The guard
    // is tested again inside, as the reply may be gone by the time a queued call runs.
    const int cancelId = token.onCancel([guard = QPointer<QNetworkReply>(reply)] {
        QMetaObject::invokeMethod(guard, [guard] {
            if (guard)
                guard->abort();
        });
    });
    co_await replyFinished(reply);
    token.removeCallback(cancelId);
    // Takes whatever arrived without being read by the handler above; without it the end of the
    // file could be missing.
    const QByteArray rest = reply->readAll();
    hash.addData(rest);
    if (file->write(rest) != rest.size())
        writeFailed = true;
    // Comes before the error checks, because an aborted reply also carries an error and would be
    // reported as a transport failure.
    token.throwIfCancelled();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status the server was never heard, which is a transport failure. A 404 also
    // sets an error on the reply but has a status, so it falls to the next check. A body cut short
    // after a 200 passes both and is stopped by the digest.
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
        throw BridgeError(texts.errorDomain, BridgeError::unreadableData, texts.transportFailure,
                          reply->errorString());
    if (!status.isValid() || status.toInt() < 200 || status.toInt() > 299)
        throw BridgeError(texts.errorDomain, BridgeError::invalidMessage, texts.invalidResponse);
    if (writeFailed || !file->flush())
        throw BridgeError(texts.errorDomain, BridgeError::unreadableData, texts.transportFailure,
                          file->errorString());
    if (expectedDigest.isEmpty() || QString::fromLatin1(hash.result().toHex()) != expectedDigest)
        throw BridgeError(texts.errorDomain, BridgeError::installFailed, texts.checksumMismatch);
    co_return archive;
}

bool hasMarkedExecutable(const QString &executable, const QString &markerPath,
                         const QString &expectedMarker, bool digestKnown)
{
    const QFileInfo info(executable);
    if (!digestKnown || !info.isFile() || !info.isExecutable())
        return false;
    QFile marker(markerPath);
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    // Only the marker's text is trimmed, so a final newline in the file does no harm, while an
    // expected marker with outer spaces would never match.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(marker.readAll());
    return !utf8.hasError() && text.trimmed() == expectedMarker;
}

QCoro::Task<void> installMarkedExecutable(MarkedExecutableArchive from, QString executable,
                                          QString markerPath, QString marker,
                                          MarkedExecutableTexts texts, CancellationToken token)
{
    const QString staging = QDir(from.root).filePath(
        from.stagingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!makePrivateFolder(staging))
        throw ManagedRuntimeError(texts.errorDomain, ManagedRuntimeError::notWritable,
                                  texts.folderFailure, staging);
    // Declared once the folder exists, so its destructor clears the folder on success and on every
    // throw below.
    struct RemoveStaging {
        QString path;
        ~RemoveStaging() { QDir(path).removeRecursively(); }
    } removeStaging{staging};

    // The archive path directly follows the flag, so the flag has to end in "f". The members come
    // after "-C", which makes tar unpack them into the staging folder.
    auto unpack = BridgeProcessRunner::run(
        QStringLiteral("/usr/bin/tar"),
        QStringList{from.unpackFlag, from.archive, QStringLiteral("-C"), staging} + from.members,
        std::nullopt, token);
    const BridgeProcessResult unpacked = co_await std::move(unpack);
    const QString staged = QDir(staging).filePath(from.stagedPath);
    // A zero exit status is not enough: the executable must also have landed at the expected path.
    // describeFailure is called without a null check, so the caller has to set it.
    if (unpacked.terminationStatus != 0 || !QFileInfo::exists(staged))
        throw ManagedRuntimeError(texts.errorDomain, ManagedRuntimeError::toolFailed,
                                  texts.describeFailure(texts.unpackFailure, unpacked.output));
    // Set while the file is still in staging, so the tool never appears at its final path without
    // its execute permission.
    if (!QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther))
        throw ManagedRuntimeError(texts.errorDomain, ManagedRuntimeError::notWritable,
                                  texts.installFailure, staged);
    replaceFileAtomically(staged, executable);
    writeFileAtomically(markerPath, marker.toUtf8());
}

} // namespace quenla
