#pragma once

#include "foundation/CancellationToken.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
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

// One runtime's tool, taken out of its verified archive: tar unpacks `members` of `archive` with
// `unpackFlag` ("-xzf", "-xjf") into a fresh "<stagingPrefix><uuid>" folder of `root`, where the
// executable lands at `stagedPath`.
struct MarkedExecutableArchive {
    QString archive;
    QString unpackFlag;
    QStringList members;
    QString root;
    QString stagingPrefix;
    QString stagedPath;
};

// The sentences of one runtime's installation errors, in its domain: the staging folder cannot be
// made, tar fails (followed by what `describeFailure` makes of tar's output), the executable
// cannot be given its permissions.
struct MarkedExecutableTexts {
    QString errorDomain;
    QString folderFailure;
    QString unpackFailure;
    QString installFailure;
    QString (*describeFailure)(const QString &prefix, const QString &output) = nullptr;
};

// Unpacks the tool, makes it executable by all, moves it to `executable` and then writes `marker`
// to `markerPath`: the executable is in place before its marker, so an interrupted installation
// never matches. The staging folder goes in every case.
QCoro::Task<void> installMarkedExecutable(MarkedExecutableArchive from, QString executable,
                                          QString markerPath, QString marker,
                                          MarkedExecutableTexts texts, CancellationToken token);

} // namespace quenla
