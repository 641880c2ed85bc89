#pragma once

#include "foundation/Json.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class JsonBytesWriter;

struct SpeechModelDescriptor;
struct SpeechVoiceOption;
struct ReferenceVoiceProfile;

// One member of a project's cast. Pills in script bodies name it by `id`.
struct Speaker {
    QUuid id;
    QString name;
    // Six hexadecimal digits without a leading mark, as the palette hands them out.
    QString colorHex;
    // A preset voice of the model (SpeechVoiceOption::id).
    std::optional<QString> voiceID;
    // A cloned voice sample (ReferenceVoiceProfile::id).
    std::optional<QUuid> referenceProfileID;
    std::optional<QString> modelID;

    bool operator==(const Speaker &) const = default;

    // A preset (even an empty id) or a voice sample is assigned.
    bool hasVoice() const;
    // The name of the assigned voice for `model`: the voice sample when the model clones (or no
    // model is given) and the sample is known, else the preset when the model has presets (or no
    // model is given) and the preset is known.
    std::optional<QString>
    voiceAssignmentLabel(const SpeechModelDescriptor *model,
                         const std::vector<SpeechVoiceOption> &presetVoices,
                         const std::vector<ReferenceVoiceProfile> &referenceProfiles) const;
};

// "id", "name" and "colorHex" always; the optional keys only when present.
QJsonValue toJson(const Speaker &speaker);
template <> Speaker fromJson<Speaker>(const QJsonValue &json);
void writeJson(JsonBytesWriter &writer, const Speaker &speaker);

size_t qHash(const Speaker &speaker, size_t seed = 0);

} // namespace quenla
