#pragma once

#include "foundation/Json.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace quenla {

// One voice of the community catalogue, as the catalogue describes it. Its identity (the key of
// lists, favourites and the cached sample's name) is `modelId`; equality covers every field, so a
// newer like count makes a different value of the same voice.
struct CommunityVoice {
    QString modelId; // "id" in the catalogue's JSON
    QString name;
    QString author;
    QString description;
    QStringList tags;
    QString language;
    // Counts as the catalogue abbreviates them ("1.2K"); see formattedUsage().
    QString usage;
    QString likes;
    QString fishUrl;
    // Only presence matters: absent or blank means the voice has no sample (no avatar).
    std::optional<QString> audioFile;
    std::optional<QString> avatarFile;
    std::optional<QString> transcript;

    bool operator==(const CommunityVoice &) const = default;

    // The counts for display: below 1,000 plain, then "%.1fK", then "%.1fM", always with ".".
    QString formattedUsage() const;
    QString formattedLikes() const;

    // Abbreviated count text to a number: "1.2k" 1200, "1.5 M" 1500000, otherwise the text's
    // digits ("1,234" 1234), otherwise 0. A value beyond the 64-bit range is clamped to it.
    static qint64 parseCount(const QString &text);
    static QString formatCount(qint64 count);

    // Whether the catalogue offers a sample (an avatar) for the voice.
    bool hasAudio() const;
    bool hasAvatar() const;
};

size_t qHash(const CommunityVoice &voice, size_t seed = 0) noexcept;

// One page of the voice list.
struct CommunityVoiceResponse {
    std::vector<CommunityVoice> voices;
    qint64 total = 0;
    qint64 page = 0;
    qint64 pageSize = 0;
    qint64 totalPages = 0;

    bool operator==(const CommunityVoiceResponse &) const = default;
};

// One tag of the catalogue; its identity is `name`.
struct VoiceTag {
    QString name;
    qint64 count = 0;

    bool operator==(const VoiceTag &) const = default;
};

struct VoiceTagsResponse {
    std::vector<VoiceTag> tags;

    bool operator==(const VoiceTagsResponse &) const = default;
};

// Strict decoding: a missing required key or a value of another type (a number under "usage")
// fails the record and the whole page or tag list that holds it.
QJsonValue toJson(const CommunityVoice &voice);
template <> CommunityVoice fromJson<CommunityVoice>(const QJsonValue &json);
QJsonValue toJson(const CommunityVoiceResponse &response);
template <> CommunityVoiceResponse fromJson<CommunityVoiceResponse>(const QJsonValue &json);
QJsonValue toJson(const VoiceTag &tag);
template <> VoiceTag fromJson<VoiceTag>(const QJsonValue &json);
QJsonValue toJson(const VoiceTagsResponse &response);
template <> VoiceTagsResponse fromJson<VoiceTagsResponse>(const QJsonValue &json);

} // namespace quenla
