#pragma once

#include "bridges/LocalSpeechServerService.h"
#include "bridges/TorchBridgeProfile.h"

namespace quenla {

// The service of one Torch profile: its PyTorch server, its engine root and its installed models.
class TorchBridgeService : public LocalSpeechServerService {
    Q_OBJECT
public:
    explicit TorchBridgeService(TorchBridgeProfile profile, QObject *parent = nullptr);

    const TorchBridgeProfile &profile() const { return m_profile; }
    // Present while one of the service's generations runs.
    virtual std::optional<QUuid> activeGenerationID() const { return std::nullopt; }
    // Aborts the request in flight, if any.
    virtual void cancelCurrentTask() {}
    // Ends the server process when it runs; declared as throwing.
    virtual void stopServer(bool waitForPort);

protected:
    std::optional<QString> repositoryFor(const SpeechModelDescriptor &model) const override;

private:
    TorchBridgeProfile m_profile;
};

} // namespace quenla
