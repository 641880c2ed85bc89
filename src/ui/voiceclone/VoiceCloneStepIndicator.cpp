/*
 * Builds a row of two step buttons with a connector between them and turns a click on either
 * button into one signal that carries the step. The row keeps no step of its own: a click changes
 * nothing here until the owner calls refresh() with the new flags.
 */
#include "ui/voiceclone/VoiceCloneStepIndicator.h"

#include "ui/voiceclone/VoiceCloneDesign.h"

#include <QHBoxLayout>

namespace quenla {

using namespace voiceclone;

VoiceCloneStepIndicator::VoiceCloneStepIndicator(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_source = new StepButton(1, QStringLiteral("Source Audio"), this);
    m_source->setToolTip(QStringLiteral("Source Audio"));
    m_connector = new Connector(this);
    m_details = new StepButton(2, QStringLiteral("Voice Details"), this);
    layout->addWidget(m_source);
    layout->addWidget(m_connector);
    layout->addWidget(m_details);
    connect(m_source, &QPushButton::clicked, this,
            [this] { emit stepChosen(VoiceCloneDraft::Step::sourceAudio); });
    connect(m_details, &QPushButton::clicked, this,
            [this] { emit stepChosen(VoiceCloneDraft::Step::voiceDetails); });
}

void VoiceCloneStepIndicator::refresh(bool onDetails, bool sourceValid)
{
    // The first step counts as reached in both cases, so with onDetails true it is reached but not
    // current and shows a tick instead of its number.
    m_source->setState(true, !onDetails);
    m_details->setState(onDetails, onDetails);
    m_details->setEnabled(sourceValid);
    m_details->setToolTip(sourceValid ? QStringLiteral("Voice Details")
                                      : QStringLiteral("Import a valid audio sample first."));
    m_connector->setActive(onDetails);
}

QPushButton *VoiceCloneStepIndicator::stepButton(VoiceCloneDraft::Step step) const
{
    return step == VoiceCloneDraft::Step::sourceAudio ? m_source : m_details;
}

} // namespace quenla
