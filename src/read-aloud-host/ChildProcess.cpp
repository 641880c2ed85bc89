/*
 * Runs a program to its end within a time limit, collecting its output and error text, and can
 * stop all running children at once. After the spawn, one poll loop follows both pipes and the
 * child's exit until all three are done or the limit takes over. g_children and g_stopping are
 * shared under g_childrenLock: a pid enters the set under the same hold that spawns it and leaves
 * before it is reaped, so terminateChildProcesses never signals a number that has passed to
 * another process.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quenla {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kGraceAfterTerminate = std::chrono::seconds(2);

std::mutex g_childrenLock;
std::set<pid_t> g_children;
// Not reset once set: every later run then fails with ECANCELED before it spawns anything.
bool g_stopping = false;

// Owns one file descriptor and closes it on reset or destruction. A value of -1 means none, which
// the poll loop takes as a finished stream.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

[[noreturn]] void throwSystemError(int error)
{
    throw std::system_error(error, std::generic_category());
}

class SpawnSetup {
public:
    // The child carries out the file actions in the order they are added. The pipe ends have to be
    // copied onto 1 and 2 before everything from 3 up is closed; the copies do not inherit
    // O_CLOEXEC and so survive the exec.
    SpawnSetup(int output, int error)
    {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
        ::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&m_actions, output, 1);
        ::posix_spawn_file_actions_adddup2(&m_actions, error, 2);
        // Nothing of the browser's pipes or of other requests reaches the client.
        ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
        sigset_t none;
        ::sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&m_attributes, &none);
        // This process ignores SIGPIPE and blocks SIGTERM and SIGHUP; the client gets them back.
        sigset_t defaults;
        ::sigemptyset(&defaults);
        for (int number : {SIGPIPE, SIGTERM, SIGHUP, SIGINT})
            ::sigaddset(&defaults, number);
        ::posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    const posix_spawn_file_actions_t *actions() const { return &m_actions; }
    const posix_spawnattr_t *attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Rounds up so that poll does not wake just short of the deadline and spin: 0.4 ms left becomes 1.
// A time already past gives 0, and a wait over a minute is cut to 60000, after which the loop
// simply polls again.
int milliseconds(Clock::duration duration)
{
    const auto count = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    return count < 0 ? 0 : int(std::min<long long>(count, 60'000));
}

} // namespace

ChildProcessRun runChildProcess(const std::string &program,
                                const std::vector<std::string> &arguments,
                                std::chrono::milliseconds timeout)
{
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        throwSystemError(errno);
    Descriptor outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        throwSystemError(errno);
    Descriptor errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    const SpawnSetup setup(outputWrite.get(), errorWrite.get());
    pid_t pid = -1;
    {
        // Held from the check to the insert, so that a stop cannot fall between them and miss the
        // new child.
        const std::lock_guard<std::mutex> children(g_childrenLock);
        if (g_stopping)
            throwSystemError(ECANCELED);
        const int failure = ::posix_spawn(&pid, program.c_str(), setup.actions(),
                                          setup.attributes(), argv.data(), environ);
        if (failure != 0)
            throwSystemError(failure);
        g_children.insert(pid);
    }
    // While this process holds the write ends, the reads below would not see the end of the
    // streams even after the child is gone.
    outputWrite.reset();
    errorWrite.reset();
    // Its exit shows on this descriptor; the pid stays the child's until it is reaped below.
    Descriptor exitWatch(int(::syscall(SYS_pidfd_open, pid, 0)));

    ChildProcessRun run;
    bool exited = false;
    const Clock::time_point deadline = Clock::now() + timeout;
    Clock::time_point killAt = Clock::time_point::max();
    char buffer[65536];
    // An exit alone does not end the loop, as the pipes may still hold unread output.
    while (!(exited && outputRead.get() < 0 && errorRead.get() < 0)) {
        const Clock::time_point now = Clock::now();
        // With a timeout of 10 s, SIGTERM goes out at 10 s and SIGKILL at about 12 s if the child
        // is still running.
        if (!run.timedOut && now >= deadline) {
            run.timedOut = true;
            ::kill(pid, SIGTERM);
            killAt = now + kGraceAfterTerminate;
        }
        if (run.timedOut && !exited && now >= killAt) {
            ::kill(pid, SIGKILL);
            killAt = Clock::time_point::max();
        }
        // After a time-out the exit is enough: a process the child started may have inherited the
        // pipes and could hold them open indefinitely.
        if (run.timedOut && exited)
            break;

        pollfd watched[3];
        nfds_t count = 0;
        // The array is packed anew each round, so a slot gives a descriptor's place in it, and -1
        // means it is not watched this time.
        int outputSlot = -1, errorSlot = -1, exitSlot = -1;
        if (outputRead.get() >= 0) {
            outputSlot = int(count);
            watched[count++] = {outputRead.get(), POLLIN, 0};
        }
        if (errorRead.get() >= 0) {
            errorSlot = int(count);
            watched[count++] = {errorRead.get(), POLLIN, 0};
        }
        if (!exited && exitWatch.get() >= 0) {
            exitSlot = int(count);
            watched[count++] = {exitWatch.get(), POLLIN, 0};
        }
        Clock::time_point wakeAt = run.timedOut ? killAt : deadline;
        // Without an exit descriptor the exit is looked for now and then.
        if (!exited && exitWatch.get() < 0)
            wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(20));
        const int waitFor = wakeAt == Clock::time_point::max() ? -1 : milliseconds(wakeAt - now);
        if (::poll(watched, count, waitFor) < 0 && errno != EINTR)
            break;

        for (const auto &[slot, stream, text] : {std::tuple{outputSlot, &outputRead, &run.output},
                                                 std::tuple{errorSlot, &errorRead, &run.error}}) {
            // Any event leads to a read, not just POLLIN: a pipe whose writers are gone may report
            // only POLLHUP, and it is the read returning 0 that closes the stream.
            if (slot < 0 || watched[slot].revents == 0)
                continue;
            const ssize_t got = ::read(stream->get(), buffer, sizeof buffer);
            if (got > 0) {
                // After a time-out the output no longer matters; it is only drained.
                if (!run.timedOut)
                    text->append(buffer, std::size_t(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                stream->reset();
            }
        }
        if (exitSlot >= 0 && watched[exitSlot].revents != 0)
            exited = true;
        if (!exited && exitWatch.get() < 0) {
            siginfo_t info{};
            // WNOWAIT leaves the child unreaped, so its pid stays reserved while it is in
            // g_children. With WNOHANG a running child also returns 0, and si_pid tells the two
            // apart.
            exited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     info.si_pid == pid;
        }
    }

    if (!exited && !run.timedOut) {
        // Polling failed: do not leave the client behind.
        ::kill(pid, SIGKILL);
    }
    {
        // Taken out before waitpid, which frees the number for reuse by another process.
        const std::lock_guard<std::mutex> children(g_childrenLock);
        g_children.erase(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is reported the way shells do it: SIGTERM (15) gives 143 and
    // SIGKILL (9) gives 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void terminateChildProcesses()
{
    // Flag and signals share one hold of the lock, so a run either has its pid in the set already
    // or finds the flag set before it spawns.
    const std::lock_guard<std::mutex> children(g_childrenLock);
    g_stopping = true;
    for (const pid_t pid : g_children)
        ::kill(pid, SIGTERM);
}

} // namespace quenla
