#pragma once

#include "bridges/BridgeClient.h"
#include "bridges/BridgeDescription.h"
#include "bridges/BridgeServerProcess.h"
#include "bridges/BridgeServiceParts.h"
#include "bridges/SpeechServerEngine.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quenla {

// The models of one bridge's server: the install stream (the server downloads the model and
// reports its progress one JSON line at a time; only a stream that ends with "complete" records
// the model), the removal of a model's snapshot, and the list of installed models kept beside
// the bridge's runtime. Part of its BridgeService, which starts the server it talks to.
class BridgeInstaller {
public:
    explicit BridgeInstaller(BridgeServiceParts parts);

    // The list the bridge's folder holds; an unreadable one is passed over with a warning.
    void loadInstalledModelIDs();
    const QSet<QString> &installedModelIDs() const { return m_installedModelIDs; }

    QCoro::Task<void> install(SpeechModelDescriptor model, BridgeInstallProgressHandler progress);
    QCoro::Task<void> remove(SpeechModelDescriptor model);

private:
    void saveInstalledModelIDs();

    BridgeService &m_service;
    BridgeClient &m_client;
    BridgeServerProcess &m_server;
    const BridgeDescription &m_description;
    QSet<QString> m_installedModelIDs;
};

} // namespace quenla
