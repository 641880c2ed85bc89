#pragma once

#include "bridges/BridgeClient.h"
#include "bridges/BridgeDescription.h"
#include "bridges/BridgeRuntime.h"
#include "bridges/BridgeServerProcess.h"
#include "bridges/SharedTask.h"
#include "bridges/SpeechServerEngine.h"
#include "foundation/CancellationToken.h"

#include <QFuture>
#include <QProcessEnvironment>
#include <QSet>

#include <optional>

namespace quenla {

class DefaultsStore;
class ManagedPythonRuntime;

// One local Python speech server and everything around it: the shared start with one retry, the
// health and version check, the runtime preparation, install, remove, generate, cancel and quit.
// The process itself (launch, token, stale listeners, readiness, stop) is a BridgeServerProcess
// and the requests go through a BridgeClient. Every difference between the bridges comes from its
// BridgeDescription.
class BridgeService : public BridgeServerEngine {
    Q_OBJECT
public:
    struct Dependencies {
        const DefaultsStore &settings;
        // The interpreter installer a bridge falls back on when the computer has no suitable
        // Python; none for a bridge whose runtime is no virtual environment (the Torch bridges).
        ManagedPythonRuntime *managedPython = nullptr;
    };

    BridgeService(BridgeDescription description, int port, Dependencies dependencies,
                  QObject *parent = nullptr);
    ~BridgeService() override;

    QCoro::Task<SpeechGenerationResult>
    generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
             std::optional<QString> referenceAudioPath,
             std::optional<QString> referenceTranscript) override;
    QCoro::Task<void> install(SpeechModelDescriptor model,
                              BridgeInstallProgressHandler progress) override;
    QCoro::Task<void> remove(SpeechModelDescriptor model) override;
    void cancelCurrentGeneration() override;
    QSet<QString> installedModelIDs() const override { return m_installedModelIDs; }
    QCoro::Task<std::optional<BridgeHealthResponse>> health() override;

    // The one start shared by every caller; a failed start is retried once after 2 s.
    QCoro::Task<void> ensureServerRunning(BridgeProgressText progress,
                                          CancellationToken token = {});
    // Aborts the requests in flight and ends the server this instance launched (SIGTERM, then
    // SIGKILL 2 s later while it still runs). With `waitForPort` the port is also cleared of stale
    // listeners in the background.
    void stopServer(bool waitForPort);
    // The application is quitting: ends the own server within half a second.
    void quit();

    const BridgeDescription &description() const { return m_description; }
    int port() const { return m_server.port(); }
    QString root() const;
    QString logPath() const;
    QString tokenPath() const;
    // The program text with the namespace and the version inserted.
    QByteArray serverScript() const;
    // The environment of every child process of the bridge (the server also gets its token).
    QProcessEnvironment bridgeEnvironment() const;
    // "[quenla <time>] <message>" into the bridge log and the system log.
    void appendLog(const QString &message);
    // The server process this instance launched, while it runs.
    std::optional<qint64> serverProcessId() const;
    bool isGenerating() const { return m_generation.isActive(); }
    // Present while one of the service's generations runs.
    std::optional<QUuid> activeGenerationID() const { return m_generation.activeID(); }
    // Aborts the running generation's own request, if any, and leaves the server alone.
    void cancelCurrentTask();
    // What the runtime preparation needs of this bridge.
    BridgeRuntimeContext runtimeContext();

    // A refused generation whose text says the Metal shader compiler could not be reached.
    static bool isMetalCompilerFailure(const QString &description);

    // Inserts the namespace and the version into a program text; throws when the text lacks
    // the health reply's instanceID/bridgeScriptVersion pair.
    static QByteArray insertIdentity(const QByteArray &programText, const QString &bridgeNamespace,
                                     const QString &scriptVersion);
    // Puts the part every server program shares (the request guards, the app and the download
    // monitor) in where the program names it; throws when it names it not exactly once.
    static QByteArray insertSharedServerPart(const QByteArray &programText);

protected:
    const DefaultsStore &settings() const { return m_dependencies.settings; }
    // The repository whose snapshot belongs to `model`; none when the model has no download.
    virtual std::optional<QString> repositoryFor(const SpeechModelDescriptor &model) const;
    // Makes the runtime ready before a launch.
    virtual QCoro::Task<void> prepareRuntime(BridgeProgressText progress, CancellationToken token);

private:
    QCoro::Task<QByteArray> send(QByteArray method, QString path, std::optional<QByteArray> body,
                                 int timeoutMs, bool authenticated, CancellationToken token);
    QCoro::Task<std::optional<BridgeHealthResponse>> probeHealth(int timeoutMs);
    QCoro::Task<void> runStart(BridgeProgressText progress, CancellationToken token);
    QCoro::Task<void> startServerIfNeeded(BridgeProgressText progress, CancellationToken token);
    QCoro::Task<void> launch();
    BridgeServerProcess::StaleCleanup staleCleanup();
    // Whether a health reply comes from a server of this installation that can be used: the
    // expected version and namespace, and a listening socket of this user (held by the own child
    // when `ownChild` is set).
    bool isTrustedServer(const std::optional<BridgeHealthResponse> &health, bool ownChild) const;
    bool versionMatches(const BridgeHealthResponse &health) const;
    QuenlaError startupError() const;
    QStringList ownershipMarks() const;
    // Rebuilds the runtime from scratch and starts the server on it, once, after a generation
    // reported a broken dependency.
    QCoro::Task<void> repairRuntimeAfterGenerationMismatch(QString modelID, QString repoID,
                                                           CancellationToken token);
    void saveInstalledModelIDs();
    // The model-hub token by this bridge's rule, looked up off the secret service's answer.
    QCoro::Task<std::optional<QString>> findModelHubToken();
    QCoro::Task<QByteArray> sendAuthenticated(QByteArray method, QString path, QByteArray body,
                                              int timeoutMs, CancellationToken token);

    BridgeDescription m_description;
    Dependencies m_dependencies;
    BridgeClient m_client;
    BridgeServerProcess m_server;
    BridgeGenerationSlot m_generation;
    SharedTask<void> m_serverStartup;
    // The model-hub token found before the latest launch; only ever in children's environments.
    std::optional<QString> m_modelHubToken;
    bool m_relaunchRequested = false;
    QSet<QString> m_installedModelIDs;
    BridgeRuntime m_runtime;
    mutable QByteArray m_scriptCache;
};

} // namespace quenla
