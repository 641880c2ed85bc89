#pragma once

#include <QPointer>
#include <QUuid>

class QWidget;

namespace quenla {

class ContentViewModel;
class ReferenceProfileEditorSheet;
class SaveDesignedVoiceSheet;

// The voice-sample editor and the save-as-voice sheet of the main window: each shows while the
// window model holds its state, and goes when that state goes. The sheets send what the user
// does back to the model, never to the window.
class VoiceSheetPresenter {
public:
    // Opens, updates or closes the two sheets over `window` as the model's state now says.
    void present(ContentViewModel &model, QWidget *window);

    ReferenceProfileEditorSheet *profileEditorSheet() const;
    SaveDesignedVoiceSheet *saveVoiceSheet() const;

private:
    void presentProfileEditor(ContentViewModel &model, QWidget *window);
    void presentSaveVoice(ContentViewModel &model, QWidget *window);

    QPointer<ReferenceProfileEditorSheet> m_profileEditorSheet;
    QPointer<SaveDesignedVoiceSheet> m_saveVoiceSheet;
    // The recording the save-as-voice sheet was opened for.
    QUuid m_saveVoiceSheetRecord;
};

} // namespace quenla
