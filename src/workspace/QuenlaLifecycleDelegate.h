#pragma once

#include <QObject>

#include <functional>
#include <thread>

class QGuiApplication;
class QSessionManager;
class QSocketNotifier;

namespace quenla {

class WorkspaceCloseRegistry;

// Answers every request to end the application from the close registry: the Quit command,
// SIGTERM and SIGINT, and the desktop session ending. A refusal keeps the application running
// with the refusing window in front. (Closing a window passes that window's own close guard.)
class QuenlaLifecycleDelegate : public QObject {
    Q_OBJECT

public:
    explicit QuenlaLifecycleDelegate(WorkspaceCloseRegistry &registry, QObject *parent = nullptr);
    ~QuenlaLifecycleDelegate() override;

    // True when every open workspace agreed; never defers its answer.
    bool applicationShouldTerminate();

    // Asks the registry and, when it agrees, ends the application (exit status 0).
    void requestQuit();

    // Holds SIGTERM and SIGINT back until installSignalHandlers(), so that a signal that comes
    // during start-up is answered like any other instead of killing the process.
    static void holdQuitSignals();
    // Turns SIGTERM and SIGINT into quit requests, delivered on the main thread through a
    // self-pipe, and releases the signals held back. One delegate per process may install them.
    // A signal the main thread has not answered within the grace period (1.5 s) ends the
    // process (status 128 + the signal's number).
    bool installSignalHandlers();
    static void setSignalGrace(int milliseconds);
    // Cancels a session shutdown that an open workspace refuses.
    void watchSession(QGuiApplication *application);

    // What ending the application does; by default QCoreApplication::exit(0).
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

signals:
    void terminationApproved();
    void terminationCancelled();

private:
    void onSignalReceived();
    void onCommitDataRequest(QSessionManager &manager);

    WorkspaceCloseRegistry &m_registry;
    std::function<void()> m_terminate;
    QSocketNotifier *m_signalNotifier = nullptr;
    std::thread m_watchdog;
};

} // namespace quenla
