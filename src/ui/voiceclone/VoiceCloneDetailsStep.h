/*
 * Declares a widget that takes its whole display from one value, State, passed to refresh, and
 * that holds the controller only to report edits, chip clicks and saving. The accessors hand out
 * child widgets that remain owned by the step, so callers must not delete them.
 */
#pragma once

#include "workspace/voiceclone/VoiceCloneDraft.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quenla {

class FlowLayout;
class VoiceCloneController;

namespace voiceclone {
class GradientButton;
class PreviewCard;
} // namespace voiceclone

// The second step of the clone editor: the recording's card, the voice's name, description,
// exact transcript, tags and attributes, and Save. What the user types goes straight to the
// controller; the fields show the draft again on every refresh.
class VoiceCloneDetailsStep : public QWidget {
    Q_OBJECT

public:
    // A complete snapshot, not a set of changes: a member left at its default clears what was
    // shown. A default State has no validation message and therefore leaves Save enabled.
    struct State {
        std::optional<QString> sourceURL;
        double duration = 0;
        bool isPlayingPreview = false;
        QString voiceName;
        QString voiceDescription;
        QString transcript;
        QString currentTag;
        QStringList tags;
        // unknown means that no gender chip is selected; age and use case express the same with an
        // empty optional.
        SpeechVoiceGender gender = SpeechVoiceGender::unknown;
        std::optional<VoiceProfileAge> age;
        std::optional<VoiceProfileUseCase> useCase;
        QSet<VoiceProfileQuality> qualities;
        std::optional<QString> error;
        // Why Save is unavailable, or nothing.
        std::optional<QString> validation;
        bool isSaving = false;
    };

    explicit VoiceCloneDetailsStep(VoiceCloneController &controller, QWidget *parent = nullptr);

    void refresh(const State &state);

    QPushButton *backButton() const { return m_backButton; }
    // Defined in the .cpp, like the play and remove accessors, because the types behind them are
    // only forward declared here.
    QPushButton *saveButton() const;
    QPushButton *playButton() const;
    QPushButton *removeButton() const;
    QLabel *errorLine() const { return m_errorLine; }
    QLabel *validationLine() const { return m_validationLine; }
    QLineEdit *nameField() const { return m_nameField; }
    QPlainTextEdit *descriptionField() const { return m_descriptionField; }
    QPlainTextEdit *transcriptField() const { return m_transcriptField; }
    QLineEdit *tagField() const { return m_tagField; }
    QPushButton *chip(const QString &title) const;
    QList<QPushButton *> tagRemoveButtons() const;

signals:
    void backRequested();
    void previewToggled();
    void removeRequested();

private:
    QWidget *buildForm();
    QWidget *chipRow(const std::vector<std::pair<QString, std::function<void()>>> &chips,
                     bool wraps, QWidget *parent);
    void refreshTags(const QStringList &tags);
    void refreshChips(const State &state);

    // Held by reference and used by the connected lambdas, so the controller must outlive user
    // interaction with this step.
    VoiceCloneController &m_controller;
    // True only while refresh is writing to the widgets.
    bool m_refreshing = false;
    QPushButton *m_backButton = nullptr;
    voiceclone::PreviewCard *m_card = nullptr;
    QLineEdit *m_nameField = nullptr;
    QPlainTextEdit *m_descriptionField = nullptr;
    QPlainTextEdit *m_transcriptField = nullptr;
    QLineEdit *m_tagField = nullptr;
    QWidget *m_tagChips = nullptr;
    FlowLayout *m_tagFlow = nullptr;
    // The tags the chips were last built from, compared by refresh to avoid needless rebuilding.
    QStringList m_shownTags;
    // Bare title and button for each choice chip, in the order built. The buttons belong to their
    // row widgets.
    std::vector<std::pair<QString, QPushButton *>> m_chips;
    QLabel *m_errorLine = nullptr;
    voiceclone::GradientButton *m_saveButton = nullptr;
    QLabel *m_validationLine = nullptr;
};

} // namespace quenla
