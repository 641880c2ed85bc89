#pragma once

#include "foundation/TaskScope.h"
#include "workspace/voiceclone/VoiceCloneDraft.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace quenla {

class PlaybackEngine;
class PlaybackEngineFactory;
class ReferenceVoiceProfileStore;
class ToastManager;
class WindowAnalytics;

// The clone editor's workflows: every write to its draft, the import of a recording (staging a
// private copy, then measuring it), the save into the voice-sample store, the preview of the
// recording, and what the editor reports through toasts and usage events. The window owns one
// for its whole life, so a draft, and an import or save still running, outlives the editor's
// widgets, which only draw the draft and forward what the user does.
class VoiceCloneController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlayingPreview READ isPlayingPreview NOTIFY isPlayingPreviewChanged)

public:
    struct Collaborators {
        // The engine manager's store of voice samples.
        ReferenceVoiceProfileStore &store;
        ToastManager &toasts;
        WindowAnalytics &analytics;
        // Opens the recording for the preview.
        PlaybackEngineFactory &players;
        // Copies the store's list into the engine manager's list at once.
        std::function<void(const std::vector<ReferenceVoiceProfile> &)> publishProfiles;
        // The machine's physical memory, reported with a failed save.
        quint64 physicalMemoryBytes = 0;
    };

    explicit VoiceCloneController(Collaborators collaborators, QObject *parent = nullptr);
    ~VoiceCloneController() override;

    const VoiceCloneDraft &draft() const { return m_draft; }
    bool isPlayingPreview() const { return m_isPlayingPreview; }

    // What the user typed or chose in the details step.
    void setVoiceName(const QString &name);
    void setVoiceDescription(const QString &description);
    void setTranscript(const QString &transcript);
    void setCurrentTag(const QString &tag);
    void addTag();
    void removeTag(const QString &tag);
    void toggleGender(SpeechVoiceGender gender);
    void toggleAge(VoiceProfileAge age);
    void toggleUseCase(VoiceProfileUseCase useCase);
    void toggleQuality(VoiceProfileQuality quality);
    // The details step only opens with a usable recording.
    void goToStep(VoiceCloneDraft::Step step);

    // Imports a chosen file; ignored while an import or a save runs.
    void importChosenFile(const QString &path);
    // Takes a drop of exactly one file and answers whether an import started; a web address goes
    // on to staging, which refuses it.
    bool importDrop(const QList<QUrl> &urls);
    void cancelImport();
    void removeAudio();
    // Empties the draft and abandons a running import (not while saving).
    void discard();
    // Saves the draft as a new voice sample; ignored while the draft is not ready or saving.
    void save();

    void togglePreview();
    void stopPreview();

    // The editor tells when it shows: on showing, a recording that has disappeared is dropped; a
    // save that fails while the editor is away is told through a toast.
    void setEditorVisible(bool visible);

signals:
    void isPlayingPreviewChanged();
    // An import's task has ended (accepted, refused, or abandoned by a discard or a cancel),
    // with its staged copy kept or deleted.
    void importEnded();

private:
    enum class Slot { import, save };

    void startImport(QString path, QString failurePrefix);
    QCoro::Task<void> runImport(CancellationToken token, QUuid importToken, QString path,
                                QString failurePrefix);
    QCoro::Task<void> runImportSteps(CancellationToken token, QUuid importToken, QString path,
                                     QString failurePrefix);
    QCoro::Task<void> runSave(CancellationToken token, VoiceCloneDraft::SaveRequest request);
    void failImport(const QUuid &importToken, const QString &message);
    void reportSaveFailure(const std::exception &error,
                           const VoiceCloneDraft::SaveRequest &request);
    void onPreviewEnded(QUuid token);
    void setPlayingPreview(bool playing);

    Collaborators m_collaborators;
    VoiceCloneDraft m_draft;
    bool m_isPlayingPreview = false;
    bool m_editorVisible = false;
    std::unique_ptr<PlaybackEngine> m_previewPlayer;
    QUuid m_previewToken = QUuid::createUuid();
    TaskScope m_tasks;
};

} // namespace quenla
