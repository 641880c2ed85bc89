#pragma once

#include "bridges/BridgeProtocol.h"
#include "bridges/BridgeRuntimeProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechModelDescriptor.h"

#include <QJsonValue>
#include <QProcessEnvironment>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quenla {

// What one generate call hands to a bridge's payload builder.
struct BridgeGenerateInputs {
    const SpeechGenerationRequest &request;
    const SpeechModelDescriptor &model;
    const QString &repoID;
    const std::optional<QString> &referenceAudioPath;
    const std::optional<QString> &referenceTranscript;
};

// Every way in which one Python bridge differs from the others. The bridge core reads nothing
// bridge-specific from anywhere else.
struct BridgeDescription {
    // Error domain of the bridge's own errors, e.g. "OmniVoiceBridgeService".
    QString errorDomain;
    // The name in transport errors, e.g. "OmniVoice Bridge".
    QString bridgeName;
    // The container folder in the support root and the folders made before each log write.
    std::function<QString()> containerDirectory;
    std::function<void()> ensureDirectories;
    // The mark in a server's command line that names the container, e.g. "OmniVoiceBridge".
    QString containerMark;

    QString scriptFileName;
    // The program text as carried in the application's resources, before the namespace and the
    // version are inserted.
    QString scriptResource;
    QString scriptVersion;
    // Builds the program text for a namespace instead of the resource; unset for most bridges.
    std::function<QByteArray(const QString &bridgeNamespace)> assembleScript;
    // Interpreter options put before the program's path when the server is launched.
    QStringList interpreterOptions;

    const QLoggingCategory &(*logCategory)() = nullptr;
    // "%1" is the reason.
    QString logWriteFailureText;

    QString startFailureText;
    QString busyText;
    BridgeReplyErrorStyle replyErrors;
    QString invalidAudioText;
    std::chrono::seconds readinessDeadline{30};
    // Whether health() first looks for a listener on the port and stays silent without one.
    bool listeningTestBeforeHealth = false;

    // Whether the stops of this bridge also clear the port of stale listeners in the background.
    enum class Cleanup { onStart, onStartAndRepair };
    Cleanup cleanup = Cleanup::onStart;
    // Whether a running server of another version is named in the log before it is replaced.
    bool logVersionMismatch = true;
    // When set, the line logged before stale listeners are signalled; %1 the port, %2 the pids.
    std::optional<QString> staleListenersLine;
    // What a generation that reports a broken dependency (or, on the MLX-speech bridge, a Metal
    // shader compiler out of reach) does.
    enum class Repair { none, rebuildRuntimeAndRetryOnce, restartOnMetalFailureOnce };
    Repair repair = Repair::none;

    std::function<QJsonValue(const BridgeGenerateInputs &)> generatePayload;
    // Refuses a generation before any server is started (throws); none: every one goes on.
    std::function<void(const BridgeGenerateInputs &)> validateBeforeStart;
    // Whether the generate reply must name its model ("modelName").
    bool generateReplyNamesModel = true;
    // The body of POST /install; unset: {modelID, repoID}.
    std::function<QJsonValue(const SpeechModelDescriptor &, const QString &repoID)> installPayload;
    // The first and the last install log line; unset: "Install requested modelID=<id>
    // repoID=<repo>" and "Install finished modelID=<id> repoID=<repo>".
    std::function<QString(const SpeechModelDescriptor &, const QString &repoID)>
        installRequestedLine;
    std::function<QString(const SpeechModelDescriptor &, const QString &repoID)>
        installFinishedLine;

    // Which install log lines exist: the three lines of a quiet install (requested, stream
    // failure, finished) or also every stream and progress line.
    enum class InstallLog { none, quiet, detailed };
    InstallLog installLog = InstallLog::quiet;
    // Put before the message of a progress record with status "error"; empty: the message alone.
    QString installErrorPrefix;

    // Where the model-hub token comes from: nowhere of ours (an inherited one stays), or the
    // environment, the secret service and the MLX-audio folder's legacy file, which is moved
    // into the secret service or only read.
    enum class HubToken { none, moveLegacyFile, readLegacyFile };
    HubToken hubToken = HubToken::none;
    // Variables of this bridge's children besides the shared ones, computed at each start.
    std::function<void(QProcessEnvironment &)> adjustEnvironment;

    BridgeRuntimeProfile runtime;
};

// Makes the bridges' server programs, carried in this library's resources, readable: a static
// library's resources are linked in only where something asks for them.
void loadBridgeScripts();

// What a bridge whose server is one of the application's own programs sets alike: its names, its
// log, and the program by its file name (":/bridges/<scriptFileName>"). The resources are loaded.
// The caller fills in what else sets the bridge apart.
BridgeDescription embeddedScriptBridge(const QString &errorDomain, const QString &bridgeName,
                                       const QString &containerMark, const QString &scriptFileName,
                                       const char *scriptVersion,
                                       const QLoggingCategory &(*logCategory)());

} // namespace quenla
