#pragma once

#include "bridges/SpeechServerEngine.h"
#include "domain/SpeechModelDescriptor.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quenla {

class SpeechEngineManager;
class SpeechEngineRoutes;

// The install states of the speech engine manager's models: installs and removals, one operation
// per model at a time (a second call for the same model shares the first one's outcome, a call
// of the other kind is refused with code 8), the states read from disk, and why a model cannot be
// installed here. It publishes through its manager.
class SpeechModelInstalls {
public:
    SpeechModelInstalls(SpeechEngineManager &manager, SpeechEngineRoutes &routes);
    ~SpeechModelInstalls();

    SpeechModelInstalls(const SpeechModelInstalls &) = delete;
    SpeechModelInstalls &operator=(const SpeechModelInstalls &) = delete;

    QCoro::Task<void> install(QString modelID, BridgeInstallProgressHandler progress);
    QCoro::Task<void> remove(QString modelID);
    void refreshInstallStates();
    std::optional<QString> unavailableReason(const QString &modelID) const;
    std::optional<qint64> estimatedDownloadBytes(const SpeechModelDescriptor &descriptor) const;

private:
    struct ModelOperation;

    // The catalogue entry of an install or removal; none for the shipped model and entries
    // without a repository; throws code 1 for an unknown id.
    std::optional<SpeechModelDescriptor> downloadableModel(const QString &modelID) const;
    QCoro::Task<void> runInstall(SpeechModelDescriptor descriptor,
                                 BridgeInstallProgressHandler progress);
    QCoro::Task<void> runRemove(SpeechModelDescriptor descriptor);
    QCoro::Task<void> joinOrStart(const SpeechModelDescriptor &descriptor, bool installing,
                                  std::function<QCoro::Task<void>()> start);

    SpeechEngineManager &m_manager;
    SpeechEngineRoutes &m_routes;
    std::map<QString, std::shared_ptr<ModelOperation>> m_modelOperations;
};

} // namespace quenla
