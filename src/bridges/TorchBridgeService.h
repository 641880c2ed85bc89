#pragma once

#include "bridges/BridgeService.h"
#include "bridges/TorchBridgeProfile.h"

#include <memory>

namespace quenla {

class ManagedCondaRuntime;
class TorchBridgeRuntime;

// What a Torch bridge is handed besides its profile.
struct TorchBridgeDependencies {
    const DefaultsStore &settings;
    ManagedCondaRuntime &conda;
    // The folder with the lockfile and the Breeze and Spark sources; empty: the application's
    // "TorchRuntime" resources.
    QString resourceFolder = {};
};

// The service of one Torch profile: its PyTorch server on the bridge core, its engine root and its
// installed models. The runtime is a conda environment from the shipped lockfile plus the
// profile's exact pins.
class TorchBridgeService : public BridgeService {
    Q_OBJECT
public:
    using TorchDependencies = TorchBridgeDependencies;

    TorchBridgeService(TorchBridgeProfile profile, TorchDependencies dependencies,
                       QObject *parent = nullptr);
    ~TorchBridgeService() override;

    const TorchBridgeProfile &profile() const { return m_profile; }

    // Everything that sets this profile's bridge apart from the others.
    static BridgeDescription makeDescription(const TorchBridgeProfile &profile,
                                             const QString &resourceFolder);
    // The frame's header, the profile's model code and the frame's tail, with the runtime package,
    // the namespace, the script version and the profile's name put in for their placeholders.
    static QByteArray serverScript(const TorchBridgeProfile &profile,
                                   const QString &bridgeNamespace);
    // The generate body: the model's pinned files, the text, the profile's language and options,
    // the reference, and the prompt and instruction where the model takes them.
    static QJsonValue generatePayload(const TorchBridgeProfile &profile,
                                      const BridgeGenerateInputs &inputs);
    static QString defaultResourceFolder();

protected:
    std::optional<QString> repositoryFor(const SpeechModelDescriptor &model) const override;
    QCoro::Task<void> prepareRuntime(BridgeProgressText progress, CancellationToken token) override;

private:
    const TorchBridgeModelFiles &modelFiles(const SpeechModelDescriptor &model) const;

    TorchBridgeProfile m_profile;
    std::unique_ptr<TorchBridgeRuntime> m_torchRuntime;
};

} // namespace quenla
