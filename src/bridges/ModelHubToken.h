#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quenla {

// The user's optional model-hub access token for gated repositories. It is a secret: it lives in
// the desktop's secret service (through QtKeychain, never with an insecure fallback), is handed
// only to the speech servers' environments, and never reaches a log or a file of ours.
namespace ModelHubToken {

inline constexpr const char *kService = "com.quenla.app.huggingface";
inline constexpr const char *kKey = "hf_token";
// The file an earlier version kept the token in, inside the MLX-audio bridge's folder.
inline constexpr const char *kLegacyFileName = "huggingface_token";

struct Lookup {
    // The legacy plain-text file to read when the environment and the secret store have none.
    QString legacyFile;
    // Whether a token found in the legacy file moves into the secret store (the file is deleted
    // once the store holds it). A bridge that only reads the file leaves it where it is.
    bool moveLegacyFile = false;
    // Where the lookup tells what it did (never the token itself).
    std::function<void(const QString &line)> log;
};

// HF_TOKEN, then HUGGING_FACE_HUB_TOKEN of the application's environment, then the secret
// store's item, then the legacy file; each trimmed, the first non-empty one wins. Never fails: a
// store that is missing, locked or slow counts as holding nothing.
QCoro::Task<std::optional<QString>> find(Lookup lookup);

// The item of the secret store, untrimmed; none when the store has none or cannot be reached.
QCoro::Task<std::optional<QString>> readStore();
// Replaces the item; true when the store took it.
QCoro::Task<bool> writeStore(QString token);

} // namespace ModelHubToken

} // namespace quenla
