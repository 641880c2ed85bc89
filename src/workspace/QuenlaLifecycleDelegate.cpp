#include "workspace/QuenlaLifecycleDelegate.h"

#include "foundation/Logging.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenla {
namespace {

// The write end is used from the signal handler, so it is a plain global.
int g_signalPipe[2] = {-1, -1};

extern "C" void forwardQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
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
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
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

namespace {

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void QuenlaLifecycleDelegate::holdQuitSignals()
{
    const sigset_t set = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool QuenlaLifecycleDelegate::installSignalHandlers()
{
    if (m_signalNotifier || g_signalPipe[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        qCWarning(lcApp) << "Cannot watch for termination signals:" << strerror(errno);
        return false;
    }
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
    qCInfo(lcApp) << "Termination signal received; asking the open workspaces";
    requestQuit();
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
