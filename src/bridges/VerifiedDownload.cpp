#include "bridges/VerifiedDownload.h"

#include "bridges/BridgeError.h"
#include "foundation/NamedSignals.h"
#include "foundation/QuenlaError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace quenla {

QCoro::Task<std::unique_ptr<QTemporaryFile>>
downloadVerified(QNetworkAccessManager &network, QUrl url, QString folder, QString expectedDigest,
                 VerifiedDownloadTexts texts, CancellationToken token)
{
    auto archive =
        std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".download-XXXXXX")));
    if (!archive->open())
        throw BridgeError(texts.errorDomain, BridgeError::unreadableData, texts.transportFailure,
                          archive->errorString());
    QNetworkRequest request{url};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool writeFailed = false;
    QTemporaryFile *file = archive.get();
    QObject::connect(reply, &QIODevice::readyRead, reply, [&hash, &writeFailed, file, reply] {
        const QByteArray chunk = reply->readAll();
        hash.addData(chunk);
        if (file->write(chunk) != chunk.size())
            writeFailed = true;
    });
    const int cancelId = token.onCancel([guard = QPointer<QNetworkReply>(reply)] {
        QMetaObject::invokeMethod(guard, [guard] {
            if (guard)
                guard->abort();
        });
    });
    co_await replyFinished(reply);
    token.removeCallback(cancelId);
    const QByteArray rest = reply->readAll();
    hash.addData(rest);
    if (file->write(rest) != rest.size())
        writeFailed = true;
    token.throwIfCancelled();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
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
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(marker.readAll());
    return !utf8.hasError() && text.trimmed() == expectedMarker;
}

} // namespace quenla
