#pragma once

#include "workspace/voiceclone/VoiceCloneDraft.h"

#include <QWidget>

class QPushButton;

namespace quenla {

namespace voiceclone {
class Connector;
class StepButton;
} // namespace voiceclone

// The Clone Voice page's two numbered steps, "Source Audio" and "Voice Details", joined by a
// dotted line that fills once the second is reached. A click on a step asks for it; the second
// is offered only once the source audio is valid.
class VoiceCloneStepIndicator : public QWidget {
    Q_OBJECT

public:
    explicit VoiceCloneStepIndicator(QWidget *parent = nullptr);

    void refresh(bool onDetails, bool sourceValid);
    QPushButton *stepButton(VoiceCloneDraft::Step step) const;

signals:
    void stepChosen(VoiceCloneDraft::Step step);

private:
    voiceclone::StepButton *m_source = nullptr;
    voiceclone::Connector *m_connector = nullptr;
    voiceclone::StepButton *m_details = nullptr;
};

} // namespace quenla
