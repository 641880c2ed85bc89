#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "voices/ReferenceProfileEditorState.h"
#include "foundation/TaskScope.h"
#include "workspace/window/WindowContext.h"
#include "workspace/window/WindowHistory.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quenla {

class ModelPickerState;
class WindowNavigation;
class VoiceSelection;

class ReferenceVoiceProfileStore;

// The window's side of voice samples and designed voices: using a sample from My Voices,
// deleting one, importing a file through the voice-sample editor and saving that editor,
// bringing a saved designed voice back (to speak with it or to remix it), and keeping a history
// recording as a voice sample. Every change of the store is copied into the engine's list at
// once, so all views see it.
class VoiceSamples : public QObject {
    Q_OBJECT

public:
    // Asks for one audio file and answers once with its path, or nothing when cancelled.
    using OpenAudioPanel = std::function<void(std::function<void(std::optional<QString>)>)>;

    VoiceSamples(WindowContext &context, ModelPickerState &models, WindowNavigation &navigation,
                 VoiceSelection &voices, QObject *parent = nullptr);
    ~VoiceSamples() override;

    // The voice-sample editor sheet shows while this holds a state.
    const std::optional<ReferenceProfileEditorState> &profileEditorState() const
    {
        return m_profileEditorState.get();
    }
    void setProfileEditorState(std::optional<ReferenceProfileEditorState> state);
    // True while a save of the editor sheet runs; further saves are refused until it ends.
    bool isSavingProfileEditorState() const { return m_isSavingProfileEditorState.get(); }
    void setOpenAudioPanel(OpenAudioPanel panel);

    void useReferenceProfile(const ReferenceVoiceProfile &profile);
    void deleteProfile(const ReferenceVoiceProfile &profile);
    void startImportProfileFlow();
    // Returns at once; the save runs on and reports through a toast.
    void saveProfileEditorState(const ReferenceProfileEditorState &state);

    void loadDesignedVoice(const SavedDesignedVoice &voice);
    void remixDesignedVoice(const SavedDesignedVoice &voice);
    QString defaultVoiceCloneName(const GenerationRecord &record) const;
    // Returns at once; the import runs on and reports through a toast.
    void commitSaveAsVoiceClone(const GenerationRecord &record, const QString &name,
                                const QString &description);

    // The clock of the default name's date; the current time when empty.
    void setClockForTesting(std::function<QDateTime()> clock);

signals:
    void profileEditorStateChanged();
    void isSavingProfileEditorStateChanged();

private:
    ReferenceVoiceProfileStore *store() const;
    void publishProfiles();
    void applyDesignedVoice(const SavedDesignedVoice &voice, bool remix);
    QCoro::Task<void> runProfileEditorSave(ReferenceProfileEditorState state,
                                           CancellationToken token);
    QCoro::Task<void> runSaveAsVoiceClone(QString audioPath, QString name, QString transcript,
                                          QString description,
                                          std::optional<SpeechLanguage> language,
                                          CancellationToken token);

    WindowContext &m_context;
    ModelPickerState &m_models;
    WindowNavigation &m_navigation;
    VoiceSelection &m_voices;
    Published<std::optional<ReferenceProfileEditorState>> m_profileEditorState;
    Published<bool> m_isSavingProfileEditorState;
    OpenAudioPanel m_openAudioPanel;
    std::function<QDateTime()> m_clock;
    // Last: its end cancels the running tasks before the members they use go.
    TaskScope m_tasks;
};

} // namespace quenla
