#pragma once

#include "voices/ReferenceProfileEditorState.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace quenla {

class FlowLayout;

// The sheet in which the user names and describes a voice sample: a new one about to be imported
// from a file, or an imported one whose details change. It edits its own copy of the state and
// hands it over on "Save Voice Sample"; the window saves it and closes the sheet once that
// succeeds. While a save runs the button waits, so that one press makes one sample.
class ReferenceProfileEditorSheet : public QDialog {
    Q_OBJECT

public:
    explicit ReferenceProfileEditorSheet(ReferenceProfileEditorState state,
                                         QWidget *parent = nullptr);

    const ReferenceProfileEditorState &state() const { return m_state; }
    // The window's state changed while the sheet shows. The same presentation carries its mode on
    // (a finished import now edits the new sample) and keeps what the user typed; another one
    // replaces the content.
    void adopt(const ReferenceProfileEditorState &state);
    void setSaving(bool saving);

    std::function<void()> onCancel;
    std::function<void(const ReferenceProfileEditorState &)> onSave;

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *descriptionEditor() const { return m_description; }
    QPlainTextEdit *transcriptEditor() const { return m_transcript; }
    QPlainTextEdit *notesEditor() const { return m_notes; }
    QComboBox *languagePicker() const { return m_language; }
    QLineEdit *tagField() const { return m_tagField; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }
    // Male, Female, Neutral; then Young, Middle Aged, Old.
    const std::vector<QToolButton *> &genderChips() const { return m_genderChips; }
    const std::vector<QToolButton *> &ageChips() const { return m_ageChips; }
    // The remove buttons of the tag chips, in tag order.
    std::vector<QToolButton *> tagRemoveButtons() const;

protected:
    void reject() override;

private:
    void fill();
    void refreshChips();
    void refreshTags();
    void refreshSave();
    void submitTag();

    ReferenceProfileEditorState m_state;
    bool m_saving = false;
    bool m_filling = false;
    QLabel *m_title = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QComboBox *m_language = nullptr;
    QPlainTextEdit *m_transcript = nullptr;
    std::vector<QToolButton *> m_genderChips;
    std::vector<QToolButton *> m_ageChips;
    QLineEdit *m_tagField = nullptr;
    QWidget *m_tagBox = nullptr;
    FlowLayout *m_tags = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace quenla
