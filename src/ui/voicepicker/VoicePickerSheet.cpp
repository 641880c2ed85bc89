#include "ui/voicepicker/VoicePickerSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace quenla {

VoicePickerSheet::VoicePickerSheet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("voicePickerSheet"));
    setWindowTitle(QStringLiteral("Choose a Voice"));
    setWindowModality(Qt::WindowModal);
    resize(420, 480);
    auto *layout = new QVBoxLayout(this);
    auto *voicesTitle = new QLabel(QStringLiteral("Voices"), this);
    layout->addWidget(voicesTitle);
    m_voices = new QListWidget(this);
    m_voices->setObjectName(QStringLiteral("presetVoices"));
    layout->addWidget(m_voices, 2);
    auto *samplesTitle = new QLabel(QStringLiteral("Voice Samples"), this);
    layout->addWidget(samplesTitle);
    m_profiles = new QListWidget(this);
    m_profiles->setObjectName(QStringLiteral("voiceSamples"));
    layout->addWidget(m_profiles, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A click chooses, like the picker's rows everywhere; Return chooses the current row.
    auto chooseVoice = [this](QListWidgetItem *item) {
        const int row = m_voices->row(item);
        if (m_reported || row < 0 || row >= static_cast<int>(m_contents.availableVoices.size()))
            return;
        m_reported = true;
        if (onSelectPresetVoice)
            onSelectPresetVoice(m_contents.availableVoices[static_cast<size_t>(row)]);
        accept();
    };
    auto chooseProfile = [this](QListWidgetItem *item) {
        const int row = m_profiles->row(item);
        if (m_reported || row < 0 || row >= static_cast<int>(m_contents.availableProfiles.size()))
            return;
        m_reported = true;
        if (onSelectProfile)
            onSelectProfile(m_contents.availableProfiles[static_cast<size_t>(row)]);
        accept();
    };
    connect(m_voices, &QListWidget::itemClicked, this, chooseVoice);
    connect(m_voices, &QListWidget::itemActivated, this, chooseVoice);
    connect(m_profiles, &QListWidget::itemClicked, this, chooseProfile);
    connect(m_profiles, &QListWidget::itemActivated, this, chooseProfile);
}

void VoicePickerSheet::setContents(const Contents &contents)
{
    m_contents = contents;
    m_voices->clear();
    const bool presets = contents.currentModel.features.supportsPresetVoices;
    for (const SpeechVoiceOption &voice : contents.availableVoices) {
        // Names come from voice tables and users: list items never read markup.
        auto *item = new QListWidgetItem(voice.name, m_voices);
        item->setToolTip(voice.description);
        if (voice.id == contents.currentPreferences.selectedVoiceID)
            m_voices->setCurrentItem(item);
    }
    m_voices->setEnabled(presets);
    m_profiles->clear();
    for (const ReferenceVoiceProfile &profile : contents.availableProfiles) {
        auto *item = new QListWidgetItem(profile.name, m_profiles);
        item->setToolTip(profile.transcript);
        if (contents.activeReferenceProfile && contents.activeReferenceProfile->id == profile.id)
            m_profiles->setCurrentItem(item);
    }
    m_profiles->setEnabled(contents.currentModel.features.supportsReferenceCloning);
}

void VoicePickerSheet::done(int result)
{
    if (!m_reported && onClose)
        onClose();
    m_reported = true;
    QDialog::done(result);
}

} // namespace quenla
