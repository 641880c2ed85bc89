#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "foundation/QuenlaError.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

inline size_t qHash(VoiceProfileQuality quality, size_t seed = 0)
{
    return ::qHash(static_cast<int>(quality), seed);
}

// Refusals of a recording for the clone editor, with the sentences the user reads.
class VoiceCloneValidationError : public QuenlaError {
public:
    enum class Case { notAFile, fileTooLarge, tooShort, tooLong };
    explicit VoiceCloneValidationError(Case errorCase, QString detail = {});
    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

// The model behind the two-step clone editor: the source recording (a private staged copy of the
// user's file), its measured length, the voice details, the transcript and the import and save
// status. The clone editor's controller owns one for the window's whole life, so a draft, and an
// import or save still running, survives leaving the Clone workspace. Never written to disk. GUI
// thread only, except the static file operations.
class VoiceCloneDraft : public QObject {
    Q_OBJECT

public:
    enum class Step { sourceAudio = 1, voiceDetails = 2 };

    // The validated snapshot a save works from.
    struct SaveRequest {
        QString sourceURL;
        QString name;
        QString transcript;
        VoiceProfileTraits traits;
        double duration = 0;
    };

    static constexpr double kMinimumDuration = 3.0;
    static constexpr double kMaximumDuration = 210.0;
    static constexpr qint64 kMaximumStagedFileSize = 33'554'432;

    explicit VoiceCloneDraft(QObject *parent = nullptr);

    Step currentStep() const { return m_currentStep; }
    const std::optional<QString> &sourceAudioURL() const { return m_sourceAudioURL; }
    double audioDuration() const { return m_audioDuration; }
    const QString &voiceName() const { return m_voiceName; }
    const QString &voiceDescription() const { return m_voiceDescription; }
    const QStringList &voiceTags() const { return m_voiceTags; }
    const QString &currentTag() const { return m_currentTag; }
    SpeechVoiceGender selectedGender() const { return m_selectedGender; }
    std::optional<VoiceProfileAge> selectedAge() const { return m_selectedAge; }
    std::optional<VoiceProfileUseCase> selectedUseCase() const { return m_selectedUseCase; }
    const QSet<VoiceProfileQuality> &selectedQualities() const { return m_selectedQualities; }
    const QString &transcript() const { return m_transcript; }
    bool isSaving() const { return m_isSaving; }
    bool isImporting() const { return m_isImporting; }
    const QUuid &importToken() const { return m_importToken; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    const std::optional<QString> &savedVoiceName() const { return m_savedVoiceName; }

    // Whether the user entered anything worth keeping.
    bool hasDraft() const;
    // An accepted recording of 3 to 210 seconds is present.
    bool isSourceAudioValid() const;
    // Why the draft cannot be saved yet, or nothing.
    std::optional<QString> validationMessage() const;

    // The private folder staged copies live in: "$XDG_RUNTIME_DIR/Quenla/QuenlaDroppedAudio", or
    // "$XDG_CACHE_HOME/Quenla/QuenlaDroppedAudio" without a runtime folder.
    static QString stagingDirectory();
    // Copies the user's file into "<staging folder>/<new UUID>/<file name>" and returns the
    // copy. The staging folder must be a real folder of this user with mode 0700; otherwise, and
    // for anything but a local regular file, notAFile. More than 32 MiB, also a file that grows
    // during the copy, is fileTooLarge. A failed copy leaves no folder behind. Any thread.
    static QString stageAudio(const QString &url);
    // Deletes a staged copy's UUID folder; a file that is not a staged copy is never touched.
    // Never fails. Any thread.
    static void removeStagedAudio(const std::optional<QString> &url);
    // Removes the UUID folders an earlier run left in the staging folder (once at start-up).
    static void removeLeftoverStagedAudio();

protected:
    // Every write belongs to the clone editor's controller; a test of the draft alone reaches
    // them through a subclass.
    friend class VoiceCloneController;

    void setCurrentStep(Step step);
    void setVoiceName(const QString &name);
    void setVoiceDescription(const QString &description);
    void setVoiceTags(const QStringList &tags);
    void setCurrentTag(const QString &tag);
    void setSelectedGender(SpeechVoiceGender gender);
    void setSelectedAge(std::optional<VoiceProfileAge> age);
    void setSelectedUseCase(std::optional<VoiceProfileUseCase> useCase);
    void setSelectedQualities(const QSet<VoiceProfileQuality> &qualities);
    void setTranscript(const QString &transcript);
    void setSaving(bool saving);
    void setImporting(bool importing);
    void setImportToken(const QUuid &token);
    void setSaveError(const std::optional<QString> &error);
    void setSavedVoiceName(const std::optional<QString> &name);

    // Commits the trimmed `currentTag` unless it is empty or already a tag (ignoring case); the
    // entry is emptied in every case.
    void addTag();
    // Nothing while the draft is not ready; commits a pending tag first.
    std::optional<SaveRequest> makeSaveRequest();
    // Starts an import: a new token, the import flag set, the error line cleared.
    QUuid beginImport();
    // Drops a source file that has disappeared, keeping every typed detail.
    void checkSourceAvailability();
    // Makes `url` the source; throws tooShort or tooLong and then changes nothing.
    void acceptAudio(const QString &url, double duration);
    // Drops the recording and its transcript (not while saving).
    void removeAudio();
    // Empties the draft and abandons a running import (not while saving).
    void reset();

signals:
    // Any stored property changed value.
    void changed();

private:
    template <class T> void assign(T &field, const T &value);
    void clearSource();

    Step m_currentStep = Step::sourceAudio;
    std::optional<QString> m_sourceAudioURL;
    double m_audioDuration = 0;
    QString m_voiceName;
    QString m_voiceDescription;
    QStringList m_voiceTags;
    QString m_currentTag;
    SpeechVoiceGender m_selectedGender = SpeechVoiceGender::unknown;
    std::optional<VoiceProfileAge> m_selectedAge;
    std::optional<VoiceProfileUseCase> m_selectedUseCase;
    QSet<VoiceProfileQuality> m_selectedQualities;
    QString m_transcript;
    bool m_isSaving = false;
    bool m_isImporting = false;
    QUuid m_importToken = QUuid::createUuid();
    std::optional<QString> m_saveError;
    std::optional<QString> m_savedVoiceName;
};

} // namespace quenla
