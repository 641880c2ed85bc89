#pragma once

#include "workspace/speakers/SpeakerVoicePickerModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quenla {

class Spinner;

// The bottom of the speaker voice picker: a community voice being added ("Adding <name>…" with a
// spinner and "Cancel Assignment") or why adding it failed, and under it the loading or failure
// of the picker's own preview. Empty parts take no room.
class SpeakerPickerStatusStrip : public QWidget {
    Q_OBJECT

public:
    explicit SpeakerPickerStatusStrip(SpeakerVoicePickerModel &picker, QWidget *parent = nullptr);

    QWidget *assignmentPart() const { return m_assignment; }
    QLabel *progressLabel() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancel; }
    QWidget *errorPart() const { return m_error; }
    QLabel *errorLabel() const { return m_errorText; }
    QLabel *previewLabel() const { return m_preview; }

    void refresh();

private:
    SpeakerVoicePickerModel &m_picker;
    QWidget *m_assignment;
    Spinner *m_spinner;
    QLabel *m_progress;
    QPushButton *m_cancel;
    QWidget *m_error;
    QLabel *m_errorText;
    QLabel *m_preview;
};

} // namespace quenla
