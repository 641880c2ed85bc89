#pragma once

#include "bridges/BridgeClient.h"
#include "bridges/BridgeDescription.h"
#include "bridges/BridgeInstaller.h"
#include "bridges/BridgeRequests.h"
#include "bridges/BridgeRuntime.h"
#include "bridges/BridgeServerProcess.h"
#include "bridges/BridgeServerScript.h"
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
// and the requests go through a BridgeClient; the install and remove are its BridgeInstaller's,
// the generation and the health probe its BridgeRequests', and the program text its
// BridgeServerScript's. Every difference between the bridges comes from its BridgeDescription.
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
    QSet<QString> installedModelIDs() const override { return m_installer.installedModelIDs(); }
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
    QByteArray serverScript() const { return m_script.text(); }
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

    // See BridgeServerScript.
    static QByteArray insertIdentity(const QByteArray &programText, const QString &bridgeNamespace,
                                     const QString &scriptVersion)
    {
        return BridgeServerScript::insertIdentity(programText, bridgeNamespace, scriptVersion);
    }
    static QByteArray insertSharedServerPart(const QByteArray &programText)
    {
        return BridgeServerScript::insertSharedServerPart(programText);
    }

protected:
    const DefaultsStore &settings() const { return m_dependencies.settings; }
    // The repository whose snapshot belongs to `model`; none when the model has no download.
    virtual std::optional<QString> repositoryFor(const SpeechModelDescriptor &model) const;
    // Makes the runtime ready before a launch.
    virtual QCoro::Task<void> prepareRuntime(BridgeProgressText progress, CancellationToken token);

private:
    // The parts reach the start, the log and the bridge's own rules through their service.
    friend class BridgeInstaller;
    friend class BridgeRequests;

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
    // The model-hub token by this bridge's rule, looked up off the secret service's answer.
    QCoro::Task<std::optional<QString>> findModelHubToken();

    BridgeDescription m_description;
    Dependencies m_dependencies;
    BridgeClient m_client;
    BridgeServerProcess m_server;
    BridgeInstaller m_installer;
    BridgeRequests m_requests;
    BridgeGenerationSlot m_generation;
    SharedTask<void> m_serverStartup;
    // The model-hub token found before the latest launch; only ever in children's environments.
    std::optional<QString> m_modelHubToken;
    bool m_relaunchRequested = false;
    BridgeRuntime m_runtime;
    BridgeServerScript m_script;
};

} // namespace quenla
