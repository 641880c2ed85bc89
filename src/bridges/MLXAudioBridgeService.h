#pragma once

#include "bridges/BridgeService.h"

namespace quenla {

inline constexpr const char *kMLXAudioArchiveBaseSetting =
    "com.quenla.engines.mlxAudio.archiveBaseURL";
inline constexpr const char *kMLXAudioArchiveDigestSetting =
    "com.quenla.engines.mlxAudio.archiveSHA256";

// The MLX-audio bridge: the local server that runs most downloadable models on Apple silicon's
// MLX framework. Only such a host routes models to it.
class MLXAudioBridgeService : public BridgeService {
    Q_OBJECT
public:
    static constexpr const char *kScriptVersion =
        "2026-10-31-qwen-base-language-spark-reference-browser-check";
    static constexpr const char *kCommit = "df761b32278aa21da3a950fb025efe804eef7ec2";

    explicit MLXAudioBridgeService(int port, Dependencies dependencies, QObject *parent = nullptr);

    static BridgeDescription makeDescription(const DefaultsStore &settings);
    // Every engine parameter group whose feature flag the model has, the language as the model
    // family wants it, and the reference as the caller chose it.
    static QJsonValue generatePayload(const BridgeGenerateInputs &inputs);
    // The one line that names every pinned version of the runtime (198 characters).
    static QString runtimeIdentifier();
    // The nine requirements in install order; the first is the pinned source archive with its
    // digest, so that pip refuses any other bytes.
    static QStringList pinnedPackages(const DefaultsStore &settings);
};

} // namespace quenla
