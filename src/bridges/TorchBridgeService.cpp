#include "bridges/TorchBridgeService.h"

#include "domain/SpeechStorage.h"

namespace quenla {

TorchBridgeService::TorchBridgeService(TorchBridgeProfile profile, QObject *parent)
    : LocalSpeechServerService(
          QStringLiteral("TorchBridgeService"), QStringLiteral("The %1 engine").arg(profile.name),
          SpeechStorage::torchBridgeRoot(profile.containerName),
          SpeechStorage::port(SpeechStorage::torchBridgePortPrefix(profile.containerName)), parent)
    , m_profile(std::move(profile))
{
}

void TorchBridgeService::stopServer(bool)
{
    // No server process is started in this build, so there is nothing to end.
}

std::optional<QString> TorchBridgeService::repositoryFor(const SpeechModelDescriptor &model) const
{
    const auto entry = m_profile.files.find(model.id);
    if (entry == m_profile.files.end())
        return std::nullopt;
    return entry->second.repoID;
}

} // namespace quenla
