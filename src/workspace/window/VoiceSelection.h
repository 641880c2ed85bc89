#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "domain/VoiceSettings.h"
#include "voices/community/CommunityVoice.h"
#include "workspace/window/WindowContext.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

class ModelPickerState;

// The voice the composer speaks with: a preset voice, a stored voice sample or a temporary one
// brought back from a recording, the community voice browser's search, and the current model's
// voice settings and style, each stored in the model's record at once.
class VoiceSelection : public QObject {
    Q_OBJECT

public:
    // Choosing a sample moves the composer to a model that can speak with it.
    VoiceSelection(WindowContext &context, ModelPickerState &models, QObject *parent = nullptr);

    const std::optional<ReferenceVoiceProfile> &temporaryReferenceProfile() const
    {
        return m_temporaryReferenceProfile.get();
    }
    void setTemporaryReferenceProfile(std::optional<ReferenceVoiceProfile> profile);
    bool showVoiceBrowser() const { return m_showVoiceBrowser.get(); }
    void setShowVoiceBrowser(bool show);
    const QString &communityVoiceSearch() const { return m_communityVoiceSearch.get(); }
    void setCommunityVoiceSearch(const QString &text);
    const QString &communityVoiceSort() const { return m_communityVoiceSort.get(); }
    void setCommunityVoiceSort(const QString &sort);
    const QString &communityVoiceLang() const { return m_communityVoiceLang.get(); }
    void setCommunityVoiceLang(const QString &language);
    bool isDownloadingCommunityVoice() const { return m_isDownloadingCommunityVoice.get(); }
    void setDownloadingCommunityVoice(bool downloading);
    // The community voice the composer speaks with (or is fetching the sample of).
    const std::optional<CommunityVoice> &selectedCommunityVoice() const
    {
        return m_selectedCommunityVoice.get();
    }
    void setSelectedCommunityVoice(std::optional<CommunityVoice> voice);
    void clearSelectedCommunityVoice();

    void selectPresetVoice(const SpeechVoiceOption &voice);
    void selectProfile(const ReferenceVoiceProfile &profile);
    // The voice of new queue items: the preferred cloning model becomes the model for writing
    // and speaks with the sample; no advice is shown.
    void selectProfileForQueue(const ReferenceVoiceProfile &profile);
    // The sample's audio file when it exists and really holds audio.
    std::optional<QString> profileAudioPath(const ReferenceVoiceProfile &profile) const;

    void updateCurrentPreferences(const std::function<void(SpeechModelPreferences &)> &change);
    void setStyleInstruction(const QString &style);
    void setVoiceSettings(const VoiceSettings &settings);

    // A restored request's temporary sample, when its file is still there.
    void restoreTemporaryReferenceProfile(const SpeechGenerationRequest &request,
                                          const QString &fallbackVoiceName);

signals:
    void temporaryReferenceProfileChanged();
    void showVoiceBrowserChanged();
    void communityVoiceSearchChanged();
    void communityVoiceSortChanged();
    void communityVoiceLangChanged();
    void isDownloadingCommunityVoiceChanged();
    void selectedCommunityVoiceChanged();

private:
    WindowContext &m_context;
    ModelPickerState &m_models;
    Published<std::optional<ReferenceVoiceProfile>> m_temporaryReferenceProfile;
    Published<bool> m_showVoiceBrowser;
    Published<QString> m_communityVoiceSearch;
    Published<QString> m_communityVoiceSort;
    Published<QString> m_communityVoiceLang;
    Published<bool> m_isDownloadingCommunityVoice;
    Published<std::optional<CommunityVoice>> m_selectedCommunityVoice;
};

} // namespace quenla
