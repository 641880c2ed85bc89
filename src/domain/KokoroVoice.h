#pragma once

#include "foundation/Json.h"

#include <QString>

namespace quenla {

// One voice of the in-process Kokoro model. Identified by `id` ("af_heart").
struct KokoroVoice {
    QString id;
    QString name;
    // "female" or "male".
    QString gender;
    // "American", "British", "Japanese", ...; see speechLanguageFromAccent.
    QString accent;
    QString description;

    bool operator==(const KokoroVoice &) const = default;
};

// All five keys are required strings.
QJsonValue toJson(const KokoroVoice &voice);
template <> KokoroVoice fromJson<KokoroVoice>(const QJsonValue &json);

} // namespace quenla
