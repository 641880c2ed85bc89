#pragma once

#include "foundation/Json.h"
#include "projects/Script.h"
#include "projects/Speaker.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <type_traits>
#include <vector>

namespace quenla {

class JsonBytesWriter;

enum class ProjectKind { podcast, audiobook, videoScript, training, advertising, gameDialogue };

QString rawValue(ProjectKind kind);
template <> std::optional<ProjectKind> fromRawValue<ProjectKind>(const QString &raw);
std::vector<ProjectKind> allProjectKinds();

struct Project;

// A kind guessed from the names of the project, its scripts and its cast.
std::optional<ProjectKind> inferredProjectKind(const Project &project);

// A named set of scripts that share one cast and one speech model. After every load and save the
// cast holds every speaker any script lists, and every script's speakers and model are the
// project's.
struct Project {
    QUuid id;
    QString name;
    std::optional<ProjectKind> kind;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> archivedAt;
    QString modelID;
    std::vector<Speaker> speakers;
    std::vector<Script> scripts;

    bool operator==(const Project &) const = default;

    bool isArchived() const { return archivedAt.has_value(); }
    // The file names every take of every script's timeline uses; empty names left out.
    QSet<QString> referencedAudioFilenames() const;

    // Merges every script speaker into the cast, by id or else by name key. A script speaker that
    // joins an entry of another id has its pills and clips in that script renamed to the entry's
    // id, so that its lines keep their speaker.
    void mergeCastFromScripts();
    // Every script takes a copy of the cast and the project's model.
    void syncCastToScripts();
};

// Writes every key of the record ("kind" and "archivedAt" only when present). Reading is
// tolerant: a missing model falls back to the first script model, then "kokoro"; a missing or
// empty cast is rebuilt from the scripts; then the cast is merged and synced.
QJsonValue toJson(const Project &project);
template <> Project fromJson<Project>(const QJsonValue &json);
// The bytes of the tree coder, written straight: the editor saves after every edit.
void writeJson(JsonBytesWriter &writer, const Project &project);
// Reads a project file without building a tree; nothing for whatever the tree decoder must judge.
std::optional<Project> readJsonFast(const QByteArray &data, std::type_identity<Project>);
// As for a timeline: the fast writer and reader, with the tree decoder for what the reader leaves.
template <> QByteArray encodeJsonData<Project>(const Project &project, JsonFormat format);
template <> Project decodeJsonData<Project>(const QByteArray &data);
// What both readers do once the fields are read: the project's model and cast where the file
// leaves them out, then the cast merged from and synced to the scripts.
void completeDecodedProject(Project &project);

} // namespace quenla
