#pragma once

#include "bridges/BridgeClient.h"
#include "bridges/BridgeDescription.h"
#include "bridges/BridgeProtocol.h"
#include "bridges/BridgeServerProcess.h"
#include "bridges/BridgeServiceParts.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechModelDescriptor.h"
#include "foundation/CancellationToken.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla {

// The requests to one bridge's server: the request and its reply's checks (a refused token
// replaces the server once), the health probe, and the generation with its repairs (a restart
// when the Metal shader compiler could not be reached, a rebuilt runtime after a broken
// dependency, each once). Part of its BridgeService, which starts the server they go to.
class BridgeRequests {
public:
    explicit BridgeRequests(BridgeServiceParts parts);

    QCoro::Task<SpeechGenerationResult> generate(SpeechGenerationRequest request,
                                                 SpeechModelDescriptor model,
                                                 std::optional<QString> referenceAudioPath,
                                                 std::optional<QString> referenceTranscript);
    // None when the server does not answer, or answers with something else.
    QCoro::Task<std::optional<BridgeHealthResponse>> probeHealth(int timeoutMs);

    // A refused generation whose text says the Metal shader compiler could not be reached.
    static bool isMetalCompilerFailure(const QString &description);

private:
    QCoro::Task<QByteArray> send(QByteArray method, QString path, std::optional<QByteArray> body,
                                 int timeoutMs, bool authenticated, CancellationToken token);
    QCoro::Task<QByteArray> sendAuthenticated(QByteArray method, QString path, QByteArray body,
                                              int timeoutMs, CancellationToken token);
    // Rebuilds the runtime from scratch and starts the server on it, once, after a generation
    // reported a broken dependency.
    QCoro::Task<void> repairRuntimeAfterGenerationMismatch(QString modelID, QString repoID,
                                                           CancellationToken token);

    BridgeService &m_service;
    BridgeClient &m_client;
    BridgeServerProcess &m_server;
    const BridgeDescription &m_description;
};

} // namespace quenla
