#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quenla {

// One entry of the community voice catalogue, as far as the composer reads it. Compared as a
// whole value.
struct CommunityVoice {
    QString id;
    QString name;
    QString modelId;
    std::optional<QString> avatarFile;

    bool operator==(const CommunityVoice &) const = default;
};

namespace VoiceExplorerService {

// The catalogue's address of one resource of a voice ("avatar", "sample"): the base address, the
// model identifier as one escaped path segment, then the resource. Nothing for an empty, "." or
// ".." identifier, which could otherwise leave the voice's folder.
std::optional<QUrl> resourceURL(const QUrl &baseURL, const QString &modelID,
                                const QString &resource);

} // namespace VoiceExplorerService

} // namespace quenla
