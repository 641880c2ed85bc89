#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QListWidget;

namespace quenla {

// The voice picker the composer presents as a sheet: the model's preset voices and the voice
// samples, each chosen with a click. Closing or choosing reports through the callbacks.
class VoicePickerSheet : public QDialog {
    Q_OBJECT

public:
    struct Contents {
        SpeechModelDescriptor currentModel;
        std::vector<SpeechVoiceOption> availableVoices;
        std::vector<ReferenceVoiceProfile> availableProfiles;
        std::optional<ReferenceVoiceProfile> activeReferenceProfile;
        SpeechModelPreferences currentPreferences;
    };

    explicit VoicePickerSheet(QWidget *parent = nullptr);

    void setContents(const Contents &contents);

    std::function<void()> onClose;
    std::function<void(const SpeechVoiceOption &)> onSelectPresetVoice;
    std::function<void(const ReferenceVoiceProfile &)> onSelectProfile;

    QListWidget *voiceList() const { return m_voices; }
    QListWidget *profileList() const { return m_profiles; }

protected:
    void done(int result) override;

private:
    Contents m_contents;
    QListWidget *m_voices = nullptr;
    QListWidget *m_profiles = nullptr;
    bool m_reported = false;
};

} // namespace quenla
