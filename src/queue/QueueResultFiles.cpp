#include "queue/QueueResultFiles.h"

#include "foundation/Uuid.h"

#include <QFile>
#include <QScopeGuard>

#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quenla {

namespace {

constexpr std::string_view kPrefix = "result-";
constexpr std::string_view kSuffix = ".wav";
constexpr size_t kUuidLength = 36;

// The block whose result file `name` is: "result-<ID>.wav" with the ID in its upper-case form,
// the one name a block's result is ever given.
std::optional<QUuid> blockOfName(std::string_view name)
{
    if (name.size() != kPrefix.size() + kUuidLength + kSuffix.size() ||
        !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view text = name.substr(kPrefix.size(), kUuidLength);
    if (std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    return parseUuid(text);
}

// File systems that can change without this machine's kernel hearing of it: a change made on
// another machine, or by a FUSE server itself, sends no notice here.
bool noticesMissChanges(const QByteArray &folder)
{
    struct statfs info {};
    if (::statfs(folder.constData(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

QueueResultFiles::QueueResultFiles(QString folder)
    : m_folder(std::move(folder))
    , m_encodedFolder(QFile::encodeName(m_folder))
{
}

QueueResultFiles::~QueueResultFiles()
{
    if (m_notices >= 0)
        ::close(m_notices);
}

void QueueResultFiles::refresh()
{
    m_listedLastTime = false;
    struct stat folder {};
    if (::stat(m_encodedFolder.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        stopWatching();
        m_present.clear();
        m_links.clear();
        return;
    }
    // The notices are those of the folder the watch was set on: another one at the path (the
    // folder or one above it replaced) is listed afresh.
    const bool sameFolder = m_watch >= 0 && folder.st_dev == m_device && folder.st_ino == m_inode;
    if (!sameFolder || !readNotices()) {
        stopWatching();
        // Watched before it is listed, so that a change made while it is listed is told too.
        startWatching(folder.st_dev, folder.st_ino);
        list();
        return;
    }
    recheckLinks();
}

void QueueResultFiles::stopWatching()
{
    // Closing ends the watch, and drops the notices of it still queued, of no use any more.
    if (m_notices >= 0)
        ::close(m_notices);
    m_notices = -1;
    m_watch = -1;
}

bool QueueResultFiles::startWatching(dev_t device, ino_t inode)
{
    if (noticesMissChanges(m_encodedFolder))
        return false;
    m_notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notices < 0)
        return false;
    m_watch = ::inotify_add_watch(m_notices, m_encodedFolder.constData(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (m_watch < 0) {
        stopWatching();
        return false;
    }
    m_device = device;
    m_inode = inode;
    return true;
}

bool QueueResultFiles::readNotices()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_notices, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (length == 0)
            return false;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // Notices were lost, or the folder itself went or was moved.
            if (event->mask &
                (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                return false;
            if (event->len == 0)
                continue;
            const std::string_view name(event->name, ::strnlen(event->name, event->len));
            if (const std::optional<QUuid> id = blockOfName(name)) {
                QByteArray path = m_encodedFolder;
                path.append('/').append(name.data(), qsizetype(name.size()));
                // However many notices the name had, what counts is how it is now.
                look(*id, path);
            }
        }
    }
}

void QueueResultFiles::list()
{
    m_listedLastTime = true;
    m_present.clear();
    m_links.clear();
    DIR *listing = ::opendir(m_encodedFolder.constData());
    if (!listing)
        return;
    const auto closing = qScopeGuard([listing] { ::closedir(listing); });
    while (const dirent *entry = ::readdir(listing)) {
        const std::optional<QUuid> id = blockOfName(entry->d_name);
        if (!id)
            continue;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            QByteArray path = m_encodedFolder;
            path.append('/').append(entry->d_name);
            look(*id, path);
        } else {
            m_present.insert(*id);
        }
    }
}

void QueueResultFiles::look(const QUuid &id, const QByteArray &path)
{
    struct stat entry {};
    if (::lstat(path.constData(), &entry) != 0) {
        m_present.remove(id);
        m_links.remove(id);
        return;
    }
    if (!S_ISLNK(entry.st_mode)) {
        m_links.remove(id);
        m_present.insert(id);
        return;
    }
    m_links.insert(id);
    struct stat target {};
    if (::stat(path.constData(), &target) == 0)
        m_present.insert(id);
    else
        m_present.remove(id);
}

void QueueResultFiles::recheckLinks()
{
    const QSet<QUuid> links = m_links;
    for (const QUuid &id : links) {
        QByteArray path = m_encodedFolder;
        path.append("/result-").append(uuidText(id).toLatin1()).append(".wav");
        look(id, path);
    }
}

} // namespace quenla
