#pragma once

#include "domain/EnumCases.h"
#include "domain/SpeechLanguage.h"
#include "domain/SpeechVoiceGender.h"
#include "foundation/Json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

enum class VoiceProfileAge { young, middleAged, old };

enum class VoiceProfileUseCase {
    conversational,
    narration,
    characterVoice,
    socialMedia,
    educational,
    advertisement,
    audiobook,
};

enum class VoiceProfileQuality {
    deep,
    low,
    medium,
    high,
    soft,
    bright,
    warm,
    raspy,
    smooth,
    clear,
    rich,
    crisp,
};

// How the user describes what a voice sounds like and what it is for; every part may be left
// out. Saved with the sample it describes, each part under a key of its own. Every field has a
// default, so that a designated initializer names only what it sets.
struct VoiceProfileTraits {
    QString description{};
    SpeechVoiceGender gender = SpeechVoiceGender::unknown;
    std::optional<VoiceProfileAge> age{};
    QStringList tags{};
    std::optional<VoiceProfileUseCase> useCase{};
    std::vector<VoiceProfileQuality> qualities{};

    bool operator==(const VoiceProfileTraits &) const = default;
};

// One voice sample that cloning models can imitate. Identified by `id` in lists; equality and
// hashing cover every field, so an edited profile differs from its earlier version.
struct ReferenceVoiceProfile {
    enum class Origin {
        // Shipped with the application: `audioFilename` is relative to the resource folder.
        bundledDemo,
        // Added by the user: `audioFilename` is a file name in the reference-voices folder.
        imported,
        // Used without being saved: `audioFilename` is the recording's full path.
        temporary,
    };

    QUuid id;
    QString name;
    QString transcript;
    QString audioFilename;
    QDateTime createdAt;
    Origin origin = Origin::imported;
    QString notes;
    std::vector<SpeechLanguage> preferredLanguages;
    VoiceProfileTraits traits;
    // Absent in profiles saved before the length was kept.
    std::optional<double> durationSeconds;

    bool operator==(const ReferenceVoiceProfile &) const = default;
};

QString rawValue(ReferenceVoiceProfile::Origin origin);
template <>
std::optional<ReferenceVoiceProfile::Origin>
fromRawValue<ReferenceVoiceProfile::Origin>(const QString &raw);

QString rawValue(VoiceProfileAge age);
template <> std::optional<VoiceProfileAge> fromRawValue<VoiceProfileAge>(const QString &raw);
template <> std::vector<VoiceProfileAge> allCases<VoiceProfileAge>();

QString rawValue(VoiceProfileUseCase useCase);
template <>
std::optional<VoiceProfileUseCase> fromRawValue<VoiceProfileUseCase>(const QString &raw);
template <> std::vector<VoiceProfileUseCase> allCases<VoiceProfileUseCase>();

QString rawValue(VoiceProfileQuality quality);
template <>
std::optional<VoiceProfileQuality> fromRawValue<VoiceProfileQuality>(const QString &raw);
template <> std::vector<VoiceProfileQuality> allCases<VoiceProfileQuality>();

// `createdAt` as seconds since 2001-01-01 00:00:00 UTC. Reading requires id, name, audioFilename,
// createdAt and origin and fills everything else with its default.
QJsonValue toJson(const ReferenceVoiceProfile &profile);
template <> ReferenceVoiceProfile fromJson<ReferenceVoiceProfile>(const QJsonValue &json);

size_t qHash(const ReferenceVoiceProfile &profile, size_t seed = 0);

} // namespace quenla
