#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechModelDescriptor.h"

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

// What a profile makes of a request's settings: the generate body's language and options.
struct TorchBridgeGenerateOptions {
    std::optional<QString> language;
    std::map<QString, double> values;

    bool operator==(const TorchBridgeGenerateOptions &) const = default;
};

// One family of models served by a PyTorch server of its own.
struct TorchBridgeProfile {
    using OptionsFunction = TorchBridgeGenerateOptions (*)(const SpeechGenerationRequest &,
                                                           const SpeechModelDescriptor &);

    QString name;
    QString containerName;
    QString scriptName;
    QString scriptVersion;
    // Exact "name==version" pins installed without dependencies on top of the conda environment.
    QStringList pipPackages;
    // The distribution whose version /health reports and the validation reads.
    QString runtimePackage;
    // Modules the warm validation imports.
    QStringList warmupImports;
    std::map<QString, TorchBridgeModelFiles> files;
    // Reads the Python source between the server frame's header and tail: only a server being
    // written needs it, so the profiles that tell which models are installed never read it.
    QString (*modelCode)() = nullptr;
    OptionsFunction options = nullptr;

    bool operator==(const TorchBridgeProfile &) const = default;

    // The pins sorted by code point and joined by ",", then the conda versions: written to and
    // compared with the runtime marker, so that a change of pin reinstalls.
    QString runtimeIdentifier() const;

    static const TorchBridgeProfile &chatterbox();
    static const TorchBridgeProfile &qwen3();
    // [chatterbox, qwen3].
    static const std::vector<TorchBridgeProfile> &all();
    // The first profile whose file table holds the model id.
    static std::optional<TorchBridgeProfile> profile(const QString &modelID);

    static TorchBridgeGenerateOptions chatterboxOptions(const SpeechGenerationRequest &request,
                                                        const SpeechModelDescriptor &model);
    static TorchBridgeGenerateOptions qwen3Options(const SpeechGenerationRequest &request,
                                                   const SpeechModelDescriptor &model);
};

} // namespace quenla
