#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace quenla::SpeechStorage {

// Where the speech side keeps its files (all under $XDG_DATA_HOME/Quenla) and on which loopback
// ports its servers listen. Every location is computed afresh on each call.

QString supportRoot();
QString bridgeContainerDirectory();    // MLXAudioBridge
QString mlxSpeechContainerDirectory(); // MLXSpeechBridge
QString omniVoiceContainerDirectory(); // OmniVoiceBridge
QString referenceProfilesDirectory();  // ReferenceVoices
QString communityVoicesDirectory();    // CommunityVoices

// The per-install folder inside every engine container: the bundle identifier, trimmed.
QString bridgeNamespace();
QString bridgeNamespace(const std::optional<QString> &bundleIdentifier);

// support root/<containerName>/<namespace>, after the container's legacy migration. Creates
// nothing; never fails. Also the engine root of the MLX and OmniVoice containers.
QString torchBridgeRoot(const QString &containerName);
QString engineRoot(const QString &containerDirectory);

// Create the folders in order; throw a QuenlaError for the first that cannot be made.
void ensureDirectories();
void ensureMLXSpeechDirectories();
void ensureOmniVoiceDirectories();

// A folder written by an older version in a container: "<namespace>-<install tag>".
struct LegacyBridgeRoot {
    QString path;
    QDateTime modifiedAt;
    bool hasInstalledMetadata = false;
};

// The legacy roots of a container, best first: those with "installed_models.json", then the later
// modified. The install tag of an older version is made of hexadecimal digits and hyphens; a
// folder such as "<namespace>-beta" belongs to another copy of the application and is left alone.
std::vector<LegacyBridgeRoot> legacyBridgeRoots(const QString &containerDirectory);
std::vector<LegacyBridgeRoot> legacyBridgeRoots(const QString &containerDirectory,
                                                const QString &bridgeNamespace);

// Once per container and run: brings the best legacy root into the engine root. The data are
// copied into a hidden sibling and renamed into place (or the folder is renamed directly); a
// legacy root is deleted only after its data are in place, and roots that were not migrated are
// never deleted. Never fails.
void migrateLegacyBridgeRootIfNeeded(const QString &containerDirectory, const QString &engineRoot);

// The model-hub cache folder of a repository: home/hub/models--org--name.
QString huggingFaceRepositoryDirectory(const QString &repoID, const QString &homeDirectory);
// Whether the model-hub home holds a complete download: no "*.incomplete" file anywhere and at
// least one snapshot whose files all exist (a dangling link rejects its snapshot).
bool hasCompleteHuggingFaceSnapshot(const QString &repoID, const QString &homeDirectory);
// Deletes the repository's cache folder and its lock folder; throws the first failure.
void removeHuggingFaceSnapshot(const QString &repoID, const QString &homeDirectory);

// 32-bit FNV-1a of the text's UTF-8 bytes.
quint32 stableHash(const QString &text);
// 41000 + stableHash(prefix + namespace) % 20000.
int port(const QString &prefix);
int port(const QString &prefix, const QString &bridgeNamespace);
int mlxSpeechPort();
int omniVoicePort();

inline constexpr const char *kBridgePortPrefix = "bridge-port|";
inline constexpr const char *kMLXSpeechPortPrefix = "mlx-speech-port|";
inline constexpr const char *kOmniVoicePortPrefix = "omnivoice-port|";
inline constexpr const char *kFishS2PortPrefix = "fish-s2-port|";
// The prefix of a Torch profile's server: its container name followed by "-port|".
QString torchBridgePortPrefix(const QString &containerName);

inline constexpr const char *kInstalledModelsFileName = "installed_models.json";

// For tests: forgets which containers were migrated in this run.
void resetMigrationStateForTesting();

} // namespace quenla::SpeechStorage
