#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"
#include "domain/SpeechVoiceOption.h"
#include "voices/community/CommunityVoice.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace quenla {

class CommunityVoicesTab;
class DefaultsStore;
class ToastManager;
class VoiceExplorerService;
class VoicePreviewService;

// The sheet in which the user chooses the voice of the current model: their imported voice
// samples ("My Voices"), the community catalogue ("Explore") and the model's preset voices
// ("Default Voices"), each tab offered only where the model can use it. The sheet decides
// nothing itself: a choice goes to the host through the callbacks, and the host closes the sheet
// (or, for a community voice, keeps it open while it fetches the sample). No preview outlives the
// sheet or a choice.
class VoicePickerSheet : public QDialog {
    Q_OBJECT

public:
    enum Tab { defaultVoicesTab = 0, exploreTab = 1, myVoicesTab = 2 };

    struct Contents {
        SpeechModelDescriptor currentModel;
        std::vector<SpeechVoiceOption> availableVoices;
        std::vector<ReferenceVoiceProfile> availableProfiles;
        // One line above My Voices naming the folder whose saved voices could not all be read.
        std::optional<QString> unreadableProfilesNotice;
        std::optional<ReferenceVoiceProfile> activeReferenceProfile;
        SpeechModelPreferences currentPreferences;
        // The community voice the host speaks with, and whether it is fetching one.
        std::optional<CommunityVoice> selectedCommunityVoice;
        bool isDownloadingCommunityVoice = false;
        // The Explore tab's search, sort and language, which the host keeps.
        QString communityVoiceSearch;
        QString communityVoiceSort = QStringLiteral("popular");
        QString communityVoiceLang;
        // The user's defaults and the memory, which pick the model's variant and so its sample
        // rules. The store is required; the memory is the host's when absent.
        const DefaultsStore *defaults = nullptr;
        std::optional<int> systemMemoryGB;
    };

    // `explorer` is the catalogue client the Explore tab browses; `defaults` is where the
    // favourites live.
    VoicePickerSheet(VoicePreviewService &preview, ToastManager &toasts,
                     VoiceExplorerService &explorer, DefaultsStore &defaults,
                     QWidget *parent = nullptr);
    ~VoicePickerSheet() override;

    // New input from the host; the chosen tab is kept (it is picked once, when the sheet shows).
    void setContents(const Contents &contents);

    std::function<void()> onClose;
    std::function<void(const SpeechVoiceOption &)> onSelectPresetVoice;
    std::function<void(const ReferenceVoiceProfile &)> onSelectProfile;
    std::function<void(const CommunityVoice &)> onSelectCommunityVoice;
    // The host's bindings of the Explore tab's filters.
    std::function<void(const QString &)> onCommunityVoiceSearchChanged;
    std::function<void(const QString &)> onCommunityVoiceSortChanged;
    std::function<void(const QString &)> onCommunityVoiceLangChanged;

    Tab currentTab() const { return m_tab; }
    void setCurrentTab(Tab tab);
    // The tabs the model offers, in bar order.
    std::vector<Tab> offeredTabs() const;
    // The tab whose content shows: the chosen one, or the fallback when it is not offered.
    Tab displayedTab() const;

    QListWidget *voiceList() const { return m_voices; }
    QListWidget *profileList() const { return m_profiles; }
    QLabel *unreadableProfilesLine() const { return m_unreadableProfiles; }
    QToolButton *tabButton(Tab tab) const;
    QToolButton *closeButton() const { return m_close; }
    CommunityVoicesTab *exploreTabContent() const { return m_explore; }

    // "12.3s" under a minute, else "2m 5s"; nothing for a length that is not a finite number of
    // whole seconds a clock can show.
    static std::optional<QString> formattedReferenceDuration(double seconds);

    // The imported samples of `profiles`, in their order: demo and temporary ones never show.
    static std::vector<ReferenceVoiceProfile>
    importedProfiles(const std::vector<ReferenceVoiceProfile> &profiles);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void rebuildLists();
    void refreshTabs();
    void chooseProfile(int row);
    void chooseVoice(int row);

    Contents m_contents;
    std::vector<ReferenceVoiceProfile> m_imported;
    VoicePreviewService &m_preview;
    ToastManager &m_toasts;
    Tab m_tab = defaultVoicesTab;
    bool m_appeared = false;
    bool m_reported = false;
    QToolButton *m_close = nullptr;
    QToolButton *m_tabButtons[3] = {nullptr, nullptr, nullptr};
    QStackedWidget *m_content = nullptr;
    QListWidget *m_voices = nullptr;
    QWidget *m_profilesPage = nullptr;
    QLabel *m_unreadableProfiles = nullptr;
    QListWidget *m_profiles = nullptr;
    CommunityVoicesTab *m_explore = nullptr;
};

} // namespace quenla
