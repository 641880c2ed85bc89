#pragma once

#include "ui/queue/QueueTopBar.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/queue/QueueEditorState.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace quenla {

class ControlPill;
class DefaultsStore;
class QueueViewState;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The sheet that edits one queued item before it is generated: its text, model, voice, language
// and voice description. It edits the queue view's draft; Save hands the draft to the queue and
// the view closes the sheet when the queue took it, Cancel and Escape drop it. Window-modal.
class BatchQueueEditorSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        QueueViewState &view;
        ToastManager &toasts;
        // The voice picker's preview player and the catalogue client of its Explore tab.
        VoicePreviewService &preview;
        VoiceExplorerService &catalogue;
        DefaultsStore *defaults = nullptr;
        std::optional<int> systemMemoryGB;
        QueueEditorState::CommunityVoiceDownload downloadCommunityVoice;
    };

    BatchQueueEditorSheet(Services services, QWidget *parent = nullptr);
    ~BatchQueueEditorSheet() override;

    QueueEditorState &editor() { return m_editor; }
    // The view stopped editing (a save the queue took, a removal of the item).
    void closeFromHost();

    QLabel *subtitleLabel() const { return m_subtitle; }
    QPlainTextEdit *textField() const { return m_text; }
    ControlPill *modelPill() const { return m_model; }
    QMenu *modelMenu() const { return m_modelMenu; }
    ControlPill *voicePill() const { return m_voice; }
    ControlPill *languagePill() const { return m_language; }
    QMenu *languageMenu() const { return m_languageMenu; }
    QPlainTextEdit *voiceDesignField() const { return m_voiceDesign; }
    QLabel *temporaryVoiceNotice() const { return m_temporaryNotice; }
    QPushButton *headerCancelButton() const { return m_headerCancel; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    VoicePickerSheet *voicePicker() const { return m_picker; }

    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 420;

protected:
    void done(int result) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildModelMenu();
    void rebuildLanguageMenu();
    void presentVoicePicker();
    void save();

    Services m_services;
    QueueEditorState m_editor;
    bool m_closingFromHost = false;
    bool m_closed = false;
    bool m_focused = false;
    QLabel *m_subtitle = nullptr;
    GrowingTextEdit *m_text = nullptr;
    ControlPill *m_model = nullptr;
    QMenu *m_modelMenu = nullptr;
    ControlPill *m_voice = nullptr;
    ControlPill *m_language = nullptr;
    QMenu *m_languageMenu = nullptr;
    QWidget *m_voiceDesignSection = nullptr;
    GrowingTextEdit *m_voiceDesign = nullptr;
    QLabel *m_temporaryNotice = nullptr;
    QPushButton *m_headerCancel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QPointer<VoicePickerSheet> m_picker;
};

} // namespace quenla
