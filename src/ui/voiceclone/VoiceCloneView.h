#pragma once

#include "workspace/voiceclone/VoiceCloneDraft.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace quenla {

class VoiceCloneController;
class VoiceCloneDetailsStep;
class VoiceCloneNotices;
class VoiceCloneSourceStep;
class VoiceCloneStepIndicator;

// The clone editor of the Clone Voice workspace: the page's header, the step indicator, the
// draft and import notices, and the two steps, drawn from the controller's draft. The editor may
// be rebuilt at will: everything the user enters lives in the draft, and imports and saves run
// in the controller.
class VoiceCloneView : public QWidget {
    Q_OBJECT

public:
    // Confirms a destructive choice: title, message, destructive and cancel button titles.
    using Confirm =
        std::function<bool(QWidget *parent, const QString &title, const QString &message,
                           const QString &destructiveTitle, const QString &cancelTitle)>;
    // Asks for one audio file and answers once with its path, or nothing when cancelled.
    using ChooseAudioFile =
        std::function<void(QWidget *parent, std::function<void(std::optional<QString>)>)>;

    struct Dialogs {
        ChooseAudioFile chooseAudioFile;
        Confirm confirm;
    };
    // The file chooser and the message boxes of the desktop.
    static Dialogs standardDialogs();

    VoiceCloneView(VoiceCloneController &controller, Dialogs dialogs, QWidget *parent = nullptr);
    ~VoiceCloneView() override;

    VoiceCloneController &controller() const { return m_controller; }

    // The editor's operations.
    void pickAudioFile();
    // Takes a drop of exactly one local file; refuses anything else.
    bool handleDrop(const QMimeData *data);
    // The remove button of the preview card: asks first when a transcript would be lost.
    void requestRemoveAudio();
    // "Discard draft" asks, then empties the draft.
    void requestDiscard();
    void goToStep(VoiceCloneDraft::Step step);

    bool isPlayingPreview() const;
    bool isDraggingOver() const;

    // The chooser's filter: the audio files the import reads, in any letter case.
    static QString audioNameFilter();
    // The standard file chooser: one existing audio file, free-standing over `parent`'s window.
    static void openAudioFilePanel(QWidget *parent,
                                   std::function<void(std::optional<QString>)> answer);

    // The parts, for tests.
    QWidget *dropZone() const;
    QPushButton *importButton() const;
    QPushButton *continueButton() const;
    QPushButton *saveButton() const;
    QPushButton *backButton() const;
    QPushButton *discardButton() const;
    QPushButton *cancelImportButton() const;
    QPushButton *stepButton(VoiceCloneDraft::Step step) const;
    QPushButton *playButton() const;
    QPushButton *removeButton() const;
    QLabel *errorLine() const;
    QLabel *savedLine() const;
    QLabel *validationLine() const;
    QLabel *qualityLabel() const;
    QLabel *durationLabel() const;
    QWidget *draftNotice() const;
    QWidget *importNotice() const;
    QLineEdit *nameField() const;
    QPlainTextEdit *descriptionField() const;
    QPlainTextEdit *transcriptField() const;
    QLineEdit *tagField() const;
    QPushButton *chip(const QString &title) const;
    QList<QPushButton *> tagRemoveButtons() const;
    // 0 while the source-audio step shows, 1 for the voice details.
    int currentStepIndex() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    void refresh();

    VoiceCloneController &m_controller;
    Dialogs m_dialogs;

    QScrollArea *m_scroll = nullptr;
    VoiceCloneStepIndicator *m_indicator = nullptr;
    VoiceCloneNotices *m_notices = nullptr;
    QWidget *m_steps = nullptr;
    VoiceCloneSourceStep *m_sourceStep = nullptr;
    VoiceCloneDetailsStep *m_detailsStep = nullptr;
    // The error the page last showed, so that only a new one scrolls the page.
    std::optional<QString> m_shownError;
    // The focus was in the steps when an import or a save disabled them.
    bool m_focusWaitsForIdle = false;
};

} // namespace quenla
