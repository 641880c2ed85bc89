#pragma once

#include "projects/SpeakerVoiceAssignment.h"
#include "voices/VoiceFavorites.h"
#include "workspace/speakers/SpeakerPickerExploreTab.h"
#include "workspace/speakers/SpeakerPickerLists.h"
#include "workspace/speakers/SpeakerPickerPreviews.h"
#include "workspace/speakers/VoiceChoice.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;
class SpeechEngineManager;
class VoiceExplorerService;
class VoicePreviewService;

// The state and rules of the voice picker of one project speaker, without widgets: which tabs
// exist and which one shows, what each list holds after the search, the stored recents and the
// shared favourites, the previews it started, what choosing a voice does, and what its status
// strip says. The popover made around it draws these values and forwards what the user does; it
// is made anew at every opening, so every value starts afresh. Its previews and its Explore tab
// are parts of their own.
class SpeakerVoicePickerModel : public QObject {
    Q_OBJECT

public:
    using Tab = SpeakerPickerTab;
    using Inputs = SpeakerPickerInputs;
    struct Callbacks {
        std::function<void(const SpeechVoiceOption &)> onAssignPreset;
        std::function<void(const ReferenceVoiceProfile &)> onAssignCloned;
        std::function<void()> onDismiss;
    };

    using ListRow = SpeakerPickerRow;

    // The assignment part of the status strip.
    struct AssignmentStatus {
        // "Adding <name>…" while an import runs.
        std::optional<QString> progress = {};
        // The failure, when nothing runs.
        std::optional<QString> error = {};
        bool operator==(const AssignmentStatus &) const = default;
    };

    static constexpr const char *kRecentKey = "quenla_voice_picker_recent_ids";
    static constexpr int kRecentCap = 12;

    // `explorer` is the process's catalogue client: the Explore tab's pages are fetched into it
    // while the picker is open, and it is left empty again when the picker goes. The Explore
    // search waits its pause on `searchPause` (null: a precise timer of its own).
    SpeakerVoicePickerModel(Inputs inputs, SpeechEngineManager &engine, DefaultsStore &defaults,
                            VoicePreviewService &preview, VoiceExplorerService &explorer,
                            Callbacks callbacks, QObject *parent = nullptr,
                            OneShotTimer *searchPause = nullptr);
    ~SpeakerVoicePickerModel() override;

    static QString rawValue(Tab tab);
    static const std::vector<Tab> &allTabs();

    const Inputs &inputs() const { return m_inputs; }
    // The speaker's id changing abandons pending work; the model's id changing does that and
    // starts on the start tab again.
    void setSpeaker(const Speaker &speaker);
    void setCurrentModel(const std::optional<SpeechModelDescriptor> &model);
    void setPresetVoices(const std::vector<SpeechVoiceOption> &voices);
    void setClonedVoices(const std::vector<ReferenceVoiceProfile> &voices);

    Tab selectedTab() const { return m_selectedTab; }
    const QString &query() const { return m_query; }
    const std::optional<QString> &previewOwnerID() const { return m_previews.ownerID(); }
    bool isSearching() const { return m_explore.isSearching(); }
    SpeakerVoiceAssignment &assignment() { return m_assignment; }
    const SpeakerVoiceAssignment &assignment() const { return m_assignment; }
    VoiceExplorerService &explorerService() const { return m_explorer; }
    CommunityCatalogueBrowser &exploreBrowser() { return m_explore.browser(); }

    std::vector<Tab> availableTabs() const { return lists().availableTabs(); }
    Tab initialTab() const { return lists().initialTab(); }
    // The tabs' lists as they stand now.
    SpeakerPickerLists lists() const;
    // What the list area shows for the selected tab, its empty text or the preset guidance.
    // From `from` on: the rows before it are left out, for a caller that holds them already.
    std::vector<ListRow> listRows(std::size_t from = 0) const;
    // How many leading rows of `shown` are still the list's: a page appended to the Explore tab
    // keeps every voice before it, so that only the page's rows are derived and compared.
    std::size_t standingRows(const std::vector<ListRow> &shown) const;

    // The stored recents, split at every ",", empty pieces dropped.
    QStringList recentVoiceIDs() const;
    void recordRecent(const QString &key);
    QSet<QString> favoriteIDSet() const;
    void toggleFavorite(const QString &key);
    // A key holding "," cannot stand in a comma-joined list: it is never stored.
    static bool canStore(const QString &key);

    // The previews: see SpeakerPickerPreviews.
    std::optional<QString> previewURL(const SpeechVoiceOption &option) const
    {
        return m_previews.previewURL(option);
    }
    std::optional<QString> sampleFile(const ReferenceVoiceProfile &profile) const
    {
        return m_previews.sampleFile(profile);
    }
    bool isPreviewActive(const QString &id) const { return m_previews.isActive(id); }
    void togglePreview(const QString &id, const QString &path) { m_previews.toggle(id, path); }
    void stopOwnedPreview() { m_previews.stopOwned(); }
    void toggleCommunityPreview(const CommunityVoice &voice) { m_previews.toggleCommunity(voice); }

    bool isCurrent(const SpeechVoiceOption &option) const;
    bool isCurrent(const ReferenceVoiceProfile &profile) const;
    // "Assign this voice to <name>", or why the voice cannot be assigned.
    QString cloneHelpText(const ReferenceVoiceProfile &profile) const;
    void choosePreset(const SpeechVoiceOption &option);
    // Does nothing for a voice whose recording is missing.
    void chooseCloned(const ReferenceVoiceProfile &profile);

    AssignmentStatus assignmentStatus() const;
    std::optional<QString> previewStatus() const { return m_previews.status(); }
    bool previewStatusIsError() const { return m_previews.statusIsError(); }

    // "Load More" asks for the page after the current one, "Retry" for the page that failed.
    void loadMoreExplore() { m_explore.loadMore(); }
    void retryExplore() { m_explore.retry(); }
    // Adds the community voice to My Voices and gives it to the speaker, as the picker's one
    // assignment; does nothing for a model without cloning, while an assignment runs, or for a
    // voice without a sample or a transcript.
    void importAndAssign(const CommunityVoice &voice);
    // Why a community voice cannot be added: "Sample unavailable", "Transcript unavailable", or
    // nothing.
    static std::optional<QString> missingText(const CommunityVoice &voice)
    {
        return CommunityCatalogueBrowser::missingText(voice);
    }
    bool canImport(const CommunityVoice &voice) const;
    // The Explore row's tooltip.
    QString exploreHelpText(const CommunityVoice &voice) const;

    // Reactions of the popover: first shown, hidden, Escape, a tab picked, the query typed.
    void appeared();
    void disappeared();
    void escape();
    void selectTab(Tab tab);
    void setQuery(const QString &query);
    void cancelPendingWork();

    static QString missingRecordingHelp();
    static QString guidanceTitle();
    static QString guidanceMessage();

signals:
    void selectedTabChanged();
    void availableTabsChanged();
    void queryChanged();
    // The list area's content: inputs, stored lists, the search or the tab changed.
    void rowsChanged();
    // The shared player or this picker's own preview changed: buttons and strip.
    void previewChanged();
    void assignmentChanged();

private:
    void setSelectedTab(Tab tab);
    // Recomputes the tabs on offer and leaves a tab that went away.
    void refreshTabs();
    void refreshExplore(bool force) { m_explore.refresh(m_query, force); }
    bool allowsCloning() const { return lists().allowsCloning(); }

    Inputs m_inputs;
    SpeechEngineManager &m_engine;
    DefaultsStore &m_defaults;
    Callbacks m_callbacks;
    VoiceFavorites m_favorites;
    SpeakerVoiceAssignment m_assignment;
    VoiceExplorerService &m_explorer;
    SpeakerPickerPreviews m_previews;
    SpeakerPickerExploreTab m_explore;

    Tab m_selectedTab = Tab::presets;
    std::vector<Tab> m_availableTabs;
    QString m_query;
    bool m_hasAppeared = false;
};

} // namespace quenla
