#include "workspace/QuenlaLifecycleDelegate.h"

#include "foundation/Logging.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenla {
namespace {

// The write ends are used from the signal handler, so they are plain globals.
int g_signalPipe[2] = {-1, -1};
// The handler wakes the watchdog through the first; the main thread tells it through the second
// that it has answered the signals so far.
int g_watchdogPipe[2] = {-1, -1};
int g_answeredPipe[2] = {-1, -1};
std::atomic<int> g_unanswered{0};
std::atomic<int> g_graceMilliseconds{1500};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void forwardQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    g_unanswered.fetch_add(1);
    [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    written = ::write(g_watchdogPipe[1], &byte, 1);
    errno = savedErrno;
}

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void drain(int fd)
{
    char bytes[16];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

// A main thread busy with one long step (a huge project being laid out, a stuck call) cannot
// read the signal pipe, and a termination signal would go unanswered until the system kills the
// program without its clean-up. The watchdog gives the main thread a grace period to answer and
// then ends the process itself, with the status a shell reports for that signal (128 + its number).
void watchQuitSignals()
{
    // The handler must never run on this thread: it would interrupt the wait it is meant to end.
    const sigset_t quit = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    for (;;) {
        char signalNumber = 0;
        const ssize_t got = ::read(g_watchdogPipe[0], &signalNumber, 1);
        if (got == 0)
            return; // the delegate is gone
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd wait = {g_watchdogPipe[0], POLLIN, 0};
                ::poll(&wait, 1, -1);
                continue;
            }
            return;
        }
        drain(g_watchdogPipe[0]);
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(g_graceMilliseconds.load());
        while (g_unanswered.load() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd answer = {g_answeredPipe[0], POLLIN, 0};
            if (left <= 0 || ::poll(&answer, 1, int(left)) == 0) {
                static const char message[] =
                    "Quenla: the main thread did not answer a termination signal; exiting\n";
                [[maybe_unused]] const ssize_t written =
                    ::write(STDERR_FILENO, message, sizeof message - 1);
                ::_exit(128 + signalNumber);
            }
            if (answer.revents & (POLLHUP | POLLERR))
                return;
            drain(g_answeredPipe[0]);
        }
    }
}

} // namespace

QuenlaLifecycleDelegate::QuenlaLifecycleDelegate(WorkspaceCloseRegistry &registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_terminate([] { QCoreApplication::exit(0); })
{
}

QuenlaLifecycleDelegate::~QuenlaLifecycleDelegate()
{
    if (m_signalNotifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        // Closing the write ends wakes the watchdog, which then returns.
        ::close(g_watchdogPipe[1]);
        ::close(g_answeredPipe[1]);
        if (m_watchdog.joinable())
            m_watchdog.join();
        ::close(g_signalPipe[1]);
        for (int *pipe : {g_signalPipe, g_watchdogPipe, g_answeredPipe}) {
            ::close(pipe[0]);
            pipe[0] = pipe[1] = -1;
        }
        g_unanswered.store(0);
    }
}

bool QuenlaLifecycleDelegate::applicationShouldTerminate()
{
    return m_registry.prepareToCloseAll();
}

void QuenlaLifecycleDelegate::requestQuit()
{
    if (!applicationShouldTerminate()) {
        qCInfo(lcApp) << "Quit cancelled by an open workspace";
        emit terminationCancelled();
        return;
    }
    emit terminationApproved();
    if (m_terminate)
        m_terminate();
}

void QuenlaLifecycleDelegate::holdQuitSignals()
{
    const sigset_t set = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool QuenlaLifecycleDelegate::installSignalHandlers()
{
    if (m_signalNotifier || g_signalPipe[0] >= 0)
        return false;
    for (int *pipe : {g_signalPipe, g_watchdogPipe, g_answeredPipe}) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipe) != 0) {
            qCWarning(lcApp) << "Cannot watch for termination signals:" << strerror(errno);
            for (int *opened : {g_signalPipe, g_watchdogPipe, g_answeredPipe})
                if (opened[0] >= 0) {
                    ::close(opened[0]);
                    ::close(opened[1]);
                    opened[0] = opened[1] = -1;
                }
            return false;
        }
    }
    m_watchdog = std::thread(watchQuitSignals);
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this,
            &QuenlaLifecycleDelegate::onSignalReceived);

    struct sigaction action = {};
    action.sa_handler = forwardQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    const sigset_t set = quitSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

void QuenlaLifecycleDelegate::onSignalReceived()
{
    char bytes[16];
    bool received = false;
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0)
        received = true;
    if (!received)
        return;
    // Answered as soon as the main thread has the signal: the close check that follows saves the
    // open projects, and a save that outlasts the grace period must not be cut off by the
    // watchdog. The application then ends, or a workspace refuses and keeps it running in front.
    g_unanswered.store(0);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_answeredPipe[1], &byte, 1);
    qCInfo(lcApp) << "Termination signal received; asking the open workspaces";
    requestQuit();
}

void QuenlaLifecycleDelegate::setSignalGrace(int milliseconds)
{
    g_graceMilliseconds.store(milliseconds);
}

void QuenlaLifecycleDelegate::watchSession(QGuiApplication *application)
{
#ifndef QT_NO_SESSIONMANAGER
    connect(application, &QGuiApplication::commitDataRequest, this,
            &QuenlaLifecycleDelegate::onCommitDataRequest, Qt::DirectConnection);
#else
    Q_UNUSED(application);
#endif
}

void QuenlaLifecycleDelegate::onCommitDataRequest(QSessionManager &manager)
{
#ifndef QT_NO_SESSIONMANAGER
    // Asking for interaction first lets a workspace show its save prompt during the logout.
    manager.allowsInteraction();
    if (!applicationShouldTerminate()) {
        qCInfo(lcApp) << "Session end cancelled by an open workspace";
        manager.cancel();
    }
    manager.release();
#else
    Q_UNUSED(manager);
#endif
}

} // namespace quenla
