#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <sys/types.h>

namespace quenla {

// Which blocks have their "result-<ID>.wav" in the queue folder at this moment, as
// QFileInfo::exists would say of it (any entry, a link only while its target is there), at a
// cost that follows what changed in the folder rather than how much it holds. The folder is
// listed once and then followed through the kernel's notices of its changes, read without
// waiting each time the answer is brought up to date: a notice is queued by the very call that
// adds or removes a name, so none that happened before can be missed. The folder is listed again
// whenever that cannot be relied on: no notices to be had, a file system whose changes made
// elsewhere go unnoticed (network and FUSE file systems), a queue of notices that overflowed, or
// another folder now at the path. Lives on one thread.
class QueueResultFiles {
public:
    explicit QueueResultFiles(QString folder);
    ~QueueResultFiles();
    QueueResultFiles(const QueueResultFiles &) = delete;
    QueueResultFiles &operator=(const QueueResultFiles &) = delete;

    // Brings the answer up to this moment.
    void refresh();
    // As of the last refresh.
    bool contains(const QUuid &blockID) const { return m_present.contains(blockID); }

    // Whether the last refresh had to list the folder (for the tests).
    bool listedLastTime() const { return m_listedLastTime; }

private:
    void stopWatching();
    bool startWatching(dev_t device, ino_t inode);
    // False when the notices no longer tell every change: the folder is then listed.
    bool readNotices();
    void list();
    // Looks at one entry as it is now.
    void look(const QUuid &id, const QByteArray &path);
    void recheckLinks();

    QString m_folder;
    QByteArray m_encodedFolder;
    int m_notices = -1;
    int m_watch = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    // Entries that count: every one but a link whose target is gone.
    QSet<QUuid> m_present;
    // Entries that are links: their targets may go without a notice in this folder, so they are
    // looked at again at every refresh.
    QSet<QUuid> m_links;
    bool m_listedLastTime = false;
};

} // namespace quenla
