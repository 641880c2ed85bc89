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
    // The sheet shows one state at a time, known by this.
    QUuid id = QUuid::createUuid();
    Mode mode = Mode::creating;
    // The sample being edited, as it was when editing began; nothing while creating.
    std::optional<QUuid> profileID;
    std::optional<ReferenceVoiceProfile> editedProfile;
    // The chosen audio file while creating.
    QString sourcePath;
    QString name;
    QString transcript;
    QString notes;
    std::optional<SpeechLanguage> language;
    VoiceProfileTraits traits;

    bool operator==(const ReferenceProfileEditorState &) const = default;

    // A new sample from the file at `sourcePath`: named after the file without its extension,
    // in the fallback language, nothing else filled in.
    static ReferenceProfileEditorState creating(const QString &sourcePath,
                                                std::optional<SpeechLanguage> fallbackLanguage);
    // The sample's own details; its first preferred language, or else the fallback.
    static ReferenceProfileEditorState editing(const ReferenceVoiceProfile &profile,
                                               std::optional<SpeechLanguage> fallbackLanguage);
};

} // namespace quenla
