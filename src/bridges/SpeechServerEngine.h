#pragma once

#include "bridges/BridgeProtocol.h"
#include "domain/BridgeInstallProgress.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "domain/SpeechModelDescriptor.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quenla {

// What the engine manager needs of an engine that runs outside the application: a local speech
// server with its own folder of installed models.
class SpeechServerEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // One generation; the request text has already been prepared. Throws an error with a
    // user-facing description.
    virtual QCoro::Task<SpeechGenerationResult>
    generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
             std::optional<QString> referenceAudioPath,
             std::optional<QString> referenceTranscript) = 0;
    // Downloads the model's effective repository, reporting every progress record to `progress`.
    virtual QCoro::Task<void> install(SpeechModelDescriptor model,
                                      BridgeInstallProgressHandler progress) = 0;
    virtual QCoro::Task<void> remove(SpeechModelDescriptor model) = 0;
    // Stops the running generation, if any; does nothing otherwise.
    virtual void cancelCurrentGeneration() = 0;
    // The ids of the models this engine has installed.
    virtual QSet<QString> installedModelIDs() const = 0;
};

// An engine whose server answers a health endpoint (the MLX bridges).
class BridgeServerEngine : public SpeechServerEngine {
    Q_OBJECT
public:
    using SpeechServerEngine::SpeechServerEngine;

    // None when the server does not listen or gives no valid reply; never throws.
    virtual QCoro::Task<std::optional<BridgeHealthResponse>> health() = 0;
};

} // namespace quenla
