#pragma once

#include "foundation/CancellationToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quenla::spool {

// What the spool's folders hold is outside input: anyone who can write there could leave a link,
// a folder or a file of another account under a request's name. Only regular files of this user
// count; links are never followed.

inline constexpr qint64 kMaximumFileSize = 16 * 1024 * 1024;

struct Entry {
    QString path;
    QString name;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    // The birth time where the file system keeps one, else the modification time; none when
    // neither can be read.
    std::optional<qint64> createdNs;
};

// The regular files of this user in `folder` whose name does not begin with "." and ends in
// ".json" exactly, oldest first (an entry without a date first, ties by name). An unreadable
// folder gives nothing.
std::vector<Entry> listRequestFiles(const QString &folder);

// The whole file, when it is a regular file of this user of at most kMaximumFileSize bytes;
// a link is not followed.
std::optional<QByteArray> readOwnFile(const QString &path);

// The whole of a regular file (links followed) of at most kMaximumFileSize bytes.
std::optional<QByteArray> readRegularFile(const QString &path);

// Moves `from` to `to` without replacing anything already at `to`.
bool moveWithoutReplacing(const QString &from, const QString &to);

// Removes a file (never a folder); a link goes, not what it points at.
bool removeFile(const QString &path);

// Whether anything, a dangling link included, is at `path`.
bool exists(const QString &path);

// The spool's lock: an open-file-description write lock on the whole file, so that one
// service per spool serves it, also between two services in one process. -1 when another holds
// it or it cannot be had. The descriptor is not inherited by children.
int takeLock(const QString &path);
void releaseLock(int fd);

// The lock of `path` as takeLock() takes it, the file then holding `sentence` alone: a running
// program's word that it cannot serve the spool, which clients read while the lock is held. -1
// when it cannot be had; releaseLock() lets it go.
int holdRefusal(const QString &path, const QString &sentence);

// A signal to await: fired by a timer, a cancellation or the end of some work.
class Wakeup : public QObject {
    Q_OBJECT
public:
    // Fires on this object's thread once `token` is cancelled; the hook is for removeCallback().
    int fireWhenCancelled(const CancellationToken &token);

signals:
    void fired();
};

} // namespace quenla::spool
