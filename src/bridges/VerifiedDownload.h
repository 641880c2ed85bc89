#pragma once

#include "foundation/CancellationToken.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryFile>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quenla {

// The sentences of one runtime's download errors: code 3 (transport), 4 (not a 2xx reply) and 5
// (the digest differs).
struct VerifiedDownloadTexts {
    QString errorDomain;
    QString transportFailure;
    QString invalidResponse;
    QString checksumMismatch;
};

// Downloads `url` into a temporary file in `folder` while hashing it, and hands the file over only
// when its SHA-256 equals `expectedDigest` (64 lower-case hex digits). An empty expected digest
// rejects every download: nothing unverified is unpacked.
QCoro::Task<std::unique_ptr<QTemporaryFile>>
downloadVerified(QNetworkAccessManager &network, QUrl url, QString folder, QString expectedDigest,
                 VerifiedDownloadTexts texts, CancellationToken token);

// Whether `executable` is an executable file and the marker beside it reads, trimmed, exactly
// `expectedMarker` (an empty digest in the marker never matches).
bool hasMarkedExecutable(const QString &executable, const QString &markerPath,
                         const QString &expectedMarker, bool digestKnown);

} // namespace quenla
