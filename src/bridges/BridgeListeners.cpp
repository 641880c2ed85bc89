/*
 * Finds the processes that listen on a local TCP port and picks out those that belong to the
 * current user and carry a given mark in their command line. The kernel's socket tables give the
 * owner and inode of each listening socket; the inode then leads to a process through the links in
 * /proc/<pid>/fd. listeners() describes every socket found, while ownBridgePids() returns only
 * marked processes and remembers its last full scan under scanMutex. The pids can then go to
 * signal().
 */
#include "bridges/BridgeListeners.h"

#include <QFile>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace quenla::BridgeListeners {

namespace {

struct Socket {
    uid_t uid = 0;
    quint64 inode = 0;
};

QByteArray readSmallFile(const char *path)
{
    // A file that cannot be opened gives the same empty result as an empty file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
        // /proc files hand out at most a page per read; a short read of a small file is its end.
        if (n < 4096)
            break;
    }
    ::close(fd);
    return data;
}

bool isWantedAddress(QByteArrayView address)
{
    // /proc prints each 32-bit word of an address as a host integer, so on a little-endian machine
    // the bytes 7F 00 00 01 appear as "0100007F".
    static const char *const wanted[] = {
        "0100007F",                         // 127.0.0.1
        "00000000",                         // 0.0.0.0
        "00000000000000000000000000000000", // ::
    };
    for (const char *w : wanted) {
        if (address == QByteArrayView(w))
            return true;
    }
    return false;
}

bool isWantedAddress(int family, const __be32 *address)
{
    // The kernel reports addresses in network byte order, hence the htonl on the constants. For
    // IPv6 only the wildcard address, four zero words, is accepted.
    if (family == AF_INET)
        return address[0] == htonl(INADDR_LOOPBACK) || address[0] == htonl(INADDR_ANY);
    return address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
}

// Asks the kernel for the listening TCP sockets of one family over sock_diag, which walks only
// the listening table (reading /proc/net/tcp walks every connection). False when the kernel
// cannot answer, so that the caller falls back to /proc.
bool collectListeningSockets(int family, int port, std::vector<Socket> &out)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // A dump request is answered by a series of messages that ends with NLMSG_DONE, so one recv is
    // not enough.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << 10; // TCP_LISTEN
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) < 0) {
        ::close(fd);
        return false;
    }
    // The buffer is read in place as netlink headers and needs their alignment.
    alignas(nlmsghdr) char buffer[16384];
    bool done = false;
    bool ok = true;
    while (!done) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        // Ending before NLMSG_DONE means the list may be incomplete, so it counts as a failure and
        // not as "no sockets".
        if (received <= 0) {
            ok = false;
            break;
        }
        int remaining = int(received);
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            // Entries added before the error stay in the output; the caller has to discard them.
            if (header->nlmsg_type == NLMSG_ERROR) {
                ok = false;
                done = true;
                break;
            }
            const auto *diag = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            // The port arrives in network byte order. A socket with inode 0 is skipped because no
            // descriptor link could be matched to it.
            if (ntohs(diag->id.idiag_sport) != port ||
                !isWantedAddress(family, diag->id.idiag_src) || diag->idiag_inode == 0)
                continue;
            out.push_back({uid_t(diag->idiag_uid), quint64(diag->idiag_inode)});
        }
    }
    ::close(fd);
    return ok;
}

// Lines of /proc/net/tcp[6]: "sl local rem st tx:rx tr:tm retrnsmt uid timeout inode ...".
void collectSockets(const char *table, int port, std::vector<Socket> &out)
{
    const QByteArray data = readSmallFile(table);
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // The inode is field 9, so a usable line has at least ten fields. This also drops the
        // empty piece after the last line feed.
        if (fields.size() < 10)
            continue;
        const QByteArray &local = fields[1];
        const qsizetype colon = local.indexOf(':');
        // State 0A is 10, TCP_LISTEN, the same state the netlink request asks for.
        if (colon < 0 || fields[3] != "0A")
            continue;
        bool ok = false;
        // The port is hexadecimal: for "0100007F:1F90" the colon is at 8, the address is the first
        // eight characters and 1F90 is port 8080.
        if (local.mid(colon + 1).toInt(&ok, 16) != port || !ok)
            continue;
        if (!isWantedAddress(QByteArrayView(local).first(colon)))
            continue;
        Socket socket;
        socket.uid = uid_t(fields[7].toUInt(&ok));
        if (!ok)
            continue;
        socket.inode = fields[9].toULongLong(&ok);
        if (!ok || socket.inode == 0)
            continue;
        out.push_back(socket);
    }
}

QString commandLineOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
    QByteArray bytes = readSmallFile(path);
    // Arguments are separated and ended by NUL bytes. The trailing ones go first, so
    // "python\0server.py\0" becomes "python server.py" without a space at the end.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    bytes.replace('\0', ' ');
    return QString::fromUtf8(bytes);
}

// The processes of `uid` holding one of the inodes: the /proc/<pid>/fd links "socket:[inode]".
std::vector<std::pair<pid_t, quint64>> holders(uid_t uid, const std::set<quint64> &inodes)
{
    std::vector<std::pair<pid_t, quint64>> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    const int procFd = ::dirfd(proc);
    while (dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        // Only the numeric entries of /proc are processes.
        if (name[0] < '0' || name[0] > '9')
            continue;
        struct stat info;
        // The owner of the /proc/<pid> folder is the owner of the process. A process that has
        // ended since the listing fails here and is skipped.
        if (::fstatat(procFd, name, &info, 0) != 0 || info.st_uid != uid)
            continue;
        char fdPath[300];
        std::snprintf(fdPath, sizeof fdPath, "/proc/%s/fd", name);
        DIR *fds = ::opendir(fdPath);
        if (!fds)
            continue;
        const int fdsFd = ::dirfd(fds);
        while (dirent *fdEntry = ::readdir(fds)) {
            if (fdEntry->d_name[0] == '.')
                continue;
            char link[64];
            // readlinkat writes no terminating NUL, so one byte is kept free for it.
            const ssize_t n = ::readlinkat(fdsFd, fdEntry->d_name, link, sizeof link - 1);
            // The prefix "socket:[" has eight characters; a ninth is needed for an inode to
            // follow.
            if (n < 9 || std::memcmp(link, "socket:[", 8) != 0)
                continue;
            link[n] = '\0';
            // Parsing stops at the closing bracket: "socket:[48213]" gives 48213.
            const quint64 inode = std::strtoull(link + 8, nullptr, 10);
            if (inodes.count(inode))
                found.emplace_back(pid_t(std::atoi(name)), inode);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

std::vector<Socket> sockets(int port)
{
    std::vector<Socket> found;
    // Both families must answer, since a server may listen on either one.
    if (collectListeningSockets(AF_INET, port, found) &&
        collectListeningSockets(AF_INET6, port, found))
        return found;
    // If IPv4 succeeded and IPv6 failed, the IPv4 sockets are already in the list and would be
    // added a second time.
    found.clear();
    collectSockets("/proc/net/tcp", port, found);
    collectSockets("/proc/net/tcp6", port, found);
    return found;
}

} // namespace

// Gives at least one entry per socket. A socket shared by several processes gets one entry for
// each, and a socket whose holder is not found gets one without a pid and with an empty command
// line.
std::vector<BridgeListener> listeners(int port)
{
    const std::vector<Socket> sockets = BridgeListeners::sockets(port);
    std::vector<BridgeListener> result;
    if (sockets.empty())
        return result;
    const uid_t me = ::getuid();
    std::set<quint64> ownInodes;
    for (const Socket &socket : sockets) {
        // Holders are searched only for the current user's sockets, because the descriptor folders
        // of other users' processes are normally closed to it. Without such a socket the walk
        // through /proc is skipped.
        if (socket.uid == me)
            ownInodes.insert(socket.inode);
    }
    const auto held =
        ownInodes.empty() ? std::vector<std::pair<pid_t, quint64>>() : holders(me, ownInodes);
    for (const Socket &socket : sockets) {
        bool anyHolder = false;
        for (const auto &[pid, inode] : held) {
            if (inode != socket.inode)
                continue;
            anyHolder = true;
            result.push_back({pid, socket.uid, socket.inode, commandLineOf(pid)});
        }
        if (!anyHolder)
            result.push_back({std::nullopt, socket.uid, socket.inode, QString()});
    }
    return result;
}

// False for a listener without a known pid, for another user's and for this very process. An empty
// list of marks matches nothing.
bool isOwnBridge(const BridgeListener &listener, const QStringList &marks)
{
    if (!listener.pid || listener.uid != ::getuid() || *listener.pid == ::getpid())
        return false;
    return std::any_of(marks.begin(), marks.end(), [&](const QString &mark) {
        // Every text contains the empty string, so an empty mark would claim every process.
        return !mark.isEmpty() && listener.commandLine.contains(mark);
    });
}

std::vector<std::pair<uid_t, quint64>> listeningSockets(int port)
{
    std::vector<std::pair<uid_t, quint64>> result;
    for (const Socket &socket : sockets(port))
        result.emplace_back(socket.uid, socket.inode);
    return result;
}

// Also false when the descriptor folder cannot be opened, as for a process that has ended.
bool holdsAnyOf(pid_t pid, const std::vector<quint64> &inodes)
{
    char fdPath[64];
    std::snprintf(fdPath, sizeof fdPath, "/proc/%d/fd", int(pid));
    DIR *fds = ::opendir(fdPath);
    if (!fds)
        return false;
    const int fdsFd = ::dirfd(fds);
    bool found = false;
    while (dirent *entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char link[64];
        const ssize_t n = ::readlinkat(fdsFd, entry->d_name, link, sizeof link - 1);
        if (n < 9 || std::memcmp(link, "socket:[", 8) != 0)
            continue;
        link[n] = '\0';
        const quint64 inode = std::strtoull(link + 8, nullptr, 10);
        if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

namespace {

// The marked holders of each listening socket found by the last full scan. A socket's inode
// names it for as long as it exists, so a later lookup of the same sockets only has to confirm
// that each remembered holder still holds its socket and still carries a mark, instead of reading
// the command line of every process on the computer.
struct ScannedSocket {
    quint64 inode = 0;
    // The holders were chosen by these marks, so they answer only a lookup with the same ones.
    QStringList marks;
    std::vector<pid_t> holders;
};
std::mutex scanMutex;
// Read and replaced only while scanMutex is held.
std::vector<ScannedSocket> lastScan;

bool carriesMark(const QByteArray &commandLine, const std::vector<QByteArray> &marks)
{
    return std::any_of(marks.begin(), marks.end(),
                       [&](const QByteArray &mark) { return commandLine.contains(mark); });
}

QByteArray commandLineBytes(int procFd, const char *pidName)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/cmdline", pidName);
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[8192];
    // One read has to do: a mark beyond the first 8192 bytes of the command line is not seen.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A failed read returns -1 and is turned into an empty command line, which carries no mark.
    QByteArray bytes(buffer, n > 0 ? n : 0);
    bytes.replace('\0', ' ');
    return bytes;
}

// Checks a remembered pid from scratch, because the number may meanwhile belong to another
// process. The walk through its descriptors comes last and only runs when owner and mark fit.
bool isOwnMarkedHolder(pid_t pid, quint64 inode, const std::vector<QByteArray> &marks)
{
    char name[32];
    std::snprintf(name, sizeof name, "%d", int(pid));
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    struct stat info;
    const bool own = ::fstatat(procFd, name, &info, 0) == 0 && info.st_uid == ::getuid() &&
                     carriesMark(commandLineBytes(procFd, name), marks);
    ::close(procFd);
    return own && holdsAnyOf(pid, {inode});
}

// The remembered holders of exactly these sockets, when every one of them still checks out.
std::optional<std::vector<pid_t>> rememberedHolders(const std::vector<quint64> &inodes,
                                                    const QStringList &marks,
                                                    const std::vector<QByteArray> &encodedMarks)
{
    std::lock_guard lock(scanMutex);
    std::vector<pid_t> pids;
    for (quint64 inode : inodes) {
        const auto found =
            std::find_if(lastScan.begin(), lastScan.end(), [&](const ScannedSocket &s) {
                return s.inode == inode && s.marks == marks;
            });
        // A socket without remembered holders forces a new scan; a marked process may have come to
        // hold it since.
        if (found == lastScan.end() || found->holders.empty())
            return std::nullopt;
        for (pid_t pid : found->holders) {
            // One holder that fails its check discards the whole answer, so the caller scans again
            // and never gets a partly outdated list.
            if (!isOwnMarkedHolder(pid, inode, encodedMarks))
                return std::nullopt;
            // A process that listens on both IPv4 and IPv6 holds two sockets but is returned once.
            if (std::find(pids.begin(), pids.end(), pid) == pids.end())
                pids.push_back(pid);
        }
    }
    return pids;
}

} // namespace

// Works from cheap to costly: the port's sockets, then the remembered holders, and only then a
// walk through all processes. The result has each pid once.
std::vector<pid_t> ownBridgePids(int port, const QStringList &marks)
{
    std::vector<pid_t> pids;
    const uid_t me = ::getuid();
    std::vector<quint64> ownInodes;
    for (const auto &[uid, inode] : listeningSockets(port)) {
        if (uid == me)
            ownInodes.push_back(inode);
    }
    // Nothing of this user's listens on the port, so neither the memory nor /proc is consulted.
    if (ownInodes.empty())
        return pids;
    std::vector<QByteArray> encodedMarks;
    for (const QString &mark : marks) {
        // Empty marks are dropped because they would match every command line. If none is left, no
        // process matches.
        if (!mark.isEmpty())
            encodedMarks.push_back(mark.toUtf8());
    }
    if (std::optional<std::vector<pid_t>> remembered =
            rememberedHolders(ownInodes, marks, encodedMarks))
        return *remembered;

    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    const int procFd = ::dirfd(proc);
    const pid_t self = ::getpid();
    std::vector<ScannedSocket> scanned;
    // Each socket gets its entry before the walk, so one without a marked holder is remembered
    // with an empty list.
    for (quint64 inode : ownInodes)
        scanned.push_back({inode, marks, {}});
    while (dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        if (name[0] < '0' || name[0] > '9')
            continue;
        const pid_t pid = pid_t(std::atoi(name));
        // The caller's own process is left out, so passing the result to signal() does not hit it.
        if (pid == self)
            continue;
        // Another user's process cannot be signalled anyway; stat is cheaper than the command line.
        struct stat info;
        if (::fstatat(procFd, name, &info, 0) != 0 || info.st_uid != me)
            continue;
        // Reading one command line costs less than following every descriptor link, so unmarked
        // processes are dropped first.
        if (!carriesMark(commandLineBytes(procFd, name), encodedMarks))
            continue;
        bool holds = false;
        // The loop goes on after a match, since each socket needs its complete list of holders for
        // later lookups.
        for (ScannedSocket &socket : scanned) {
            if (holdsAnyOf(pid, {socket.inode})) {
                socket.holders.push_back(pid);
                holds = true;
            }
        }
        if (holds)
            pids.push_back(pid);
    }
    ::closedir(proc);
    // The lock is taken only for the exchange, so the walk does not hold up other threads. When
    // two scans overlap, the one that finishes last is remembered.
    std::lock_guard lock(scanMutex);
    lastScan = std::move(scanned);
    return pids;
}

void signal(const std::vector<pid_t> &pids, int signalNumber)
{
    for (pid_t pid : pids) {
        // For kill, 0 means the caller's own process group and negative numbers mean other groups
        // or all processes, so only positive pids are passed on. A process that has already ended
        // is passed over, as the result is not read.
        if (pid > 0)
            ::kill(pid, signalNumber);
    }
}

} // namespace quenla::BridgeListeners
