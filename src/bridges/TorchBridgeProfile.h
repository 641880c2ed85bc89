#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace quenla {

// One pinned model-hub download of a Torch profile.
struct TorchBridgeModelFiles {
    QString repoID;
    QString revision;
    QStringList allowPatterns;

    bool operator==(const TorchBridgeModelFiles &) const = default;
};

// One family of models served by a PyTorch server of its own.
struct TorchBridgeProfile {
    QString name;
    QString containerName;
    std::map<QString, TorchBridgeModelFiles> files;

    bool operator==(const TorchBridgeProfile &) const = default;

    static const TorchBridgeProfile &chatterbox();
    static const TorchBridgeProfile &qwen3();
    // [chatterbox, qwen3].
    static const std::vector<TorchBridgeProfile> &all();
    // The first profile whose file table holds the model id.
    static std::optional<TorchBridgeProfile> profile(const QString &modelID);
};

} // namespace quenla
