#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/VoiceSettings.h"
#include "foundation/Json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quenla {

// A voice-design result the user saved to the voice library. Identified by `id`.
struct SavedDesignedVoice {
    QUuid id;
    QString name;
    QString modelID;
    QString prompt;
    std::optional<SpeechLanguage> language;
    VoiceSettings voiceSettings;
    QDateTime createdAt;

    bool operator==(const SavedDesignedVoice &) const = default;
};

// `createdAt` as seconds since 2001-01-01 00:00:00 UTC.
QJsonValue toJson(const SavedDesignedVoice &voice);
template <> SavedDesignedVoice fromJson<SavedDesignedVoice>(const QJsonValue &json);

} // namespace quenla
