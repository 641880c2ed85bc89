#pragma once

#include "domain/SpeechLanguage.h"
#include "domain/VoiceSettings.h"
#include "foundation/Json.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quenla {

class JsonBytesWriter;

// The one description of a generation job. Stored inside history records and queue snapshots, so
// its JSON form binds files of earlier runs: every non-optional key is required.
struct SpeechGenerationRequest {
    QString text;
    QString modelID;
    std::optional<QString> voiceID;
    std::optional<QUuid> referenceProfileID;
    // A file-system path, not a URL.
    std::optional<QString> temporaryReferenceAudioPath;
    std::optional<QString> temporaryReferenceTranscript;
    std::optional<QString> temporaryReferenceName;
    std::optional<SpeechLanguage> language;
    QString styleInstruction;
    QString voiceDesignPrompt;
    VoiceSettings voiceSettings;
    std::optional<QString> omniVoiceLanguageCode;

    bool operator==(const SpeechGenerationRequest &) const = default;
};

QJsonValue toJson(const SpeechGenerationRequest &request);
// The same bytes, written straight (JsonBytesWriter.h).
void writeJson(JsonBytesWriter &writer, const SpeechGenerationRequest &request);
template <> SpeechGenerationRequest fromJson<SpeechGenerationRequest>(const QJsonValue &json);

} // namespace quenla
