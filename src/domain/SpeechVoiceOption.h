#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/SpeechVoiceGender.h"
#include "foundation/Json.h"

#include <QString>

#include <optional>

namespace quenla {

// A preset voice offered by a model itself. Identified by `id`.
struct SpeechVoiceOption {
    QString id;
    QString name;
    QString description;
    SpeechVoiceGender gender = SpeechVoiceGender::unknown;
    std::optional<SpeechLanguage> language;
    // The file name of a voice sample that previews the voice.
    std::optional<QString> previewSampleFilename;

    bool operator==(const SpeechVoiceOption &) const = default;
};

QJsonValue toJson(const SpeechVoiceOption &option);
template <> SpeechVoiceOption fromJson<SpeechVoiceOption>(const QJsonValue &json);

} // namespace quenla
