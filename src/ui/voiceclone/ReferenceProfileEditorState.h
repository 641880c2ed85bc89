#pragma once

#include "domain/ReferenceVoiceProfile.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// What the voice-sample editor sheet edits: a new sample from an audio file, or an existing one.
struct ReferenceProfileEditorState {
    enum class Mode { creating, editing };
    Mode mode = Mode::creating;
    // The sample being edited; nothing while creating.
    std::optional<QUuid> profileID;
    // The chosen audio file while creating.
    QString sourcePath;
    QString name;
    QString transcript;
    QString notes;
    std::optional<SpeechLanguage> language;
    QString profileDescription;
    SpeechVoiceGender gender = SpeechVoiceGender::unknown;
    std::optional<VoiceProfileAge> age;
    QStringList tags;
    std::optional<VoiceProfileUseCase> useCase;
    std::vector<VoiceProfileQuality> voiceQualities;

    bool operator==(const ReferenceProfileEditorState &) const = default;

    // The sample's own details; its first preferred language, or else the fallback.
    static ReferenceProfileEditorState editing(const ReferenceVoiceProfile &profile,
                                               std::optional<SpeechLanguage> fallbackLanguage);
};

} // namespace quenla
