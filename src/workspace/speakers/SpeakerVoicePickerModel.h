#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"
#include "domain/Voice.h"
#include "foundation/TaskScope.h"
#include "projects/Speaker.h"
#include "projects/SpeakerVoiceAssignment.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/CommunityVoice.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quenla {

class DefaultsStore;
class SpeechEngineManager;
class VoiceExplorerService;
class VoicePreviewService;

// The string that names one voice in the speaker voice picker, its recents, favourites and
// preview identifiers.
namespace VoiceKey {
QString preset(const QString &optionID);
// The profile's id as the 36-character upper-case UUID text.
QString clone(const QUuid &profileID);
QString explore(const QString &modelId);
} // namespace VoiceKey

// One voice of any kind, as the Recently Used and Favorites tabs list them.
struct VoiceChoice {
    std::variant<SpeechVoiceOption, ReferenceVoiceProfile, CommunityVoice> voice;

    bool operator==(const VoiceChoice &) const = default;

    const SpeechVoiceOption *preset() const { return std::get_if<SpeechVoiceOption>(&voice); }
    const ReferenceVoiceProfile *clone() const
    {
        return std::get_if<ReferenceVoiceProfile>(&voice);
    }
    const CommunityVoice *explore() const { return std::get_if<CommunityVoice>(&voice); }
    // The voice key.
    QString id() const;
    QString name() const;
    // What the search looks in: the name and description (a community voice's author and tags
    // too), joined by spaces.
    QString searchText() const;
};

// The state and rules of the voice picker of one project speaker, without widgets: which tabs
// exist and which one shows, what each list holds after the search, the stored recents and the
// shared favourites, the previews it started, what choosing a voice does, and what its status
// strip says. The popover made around it draws these values and forwards what the user does; it
// is made anew at every opening, so every value starts afresh.
class SpeakerVoicePickerModel : public QObject {
    Q_OBJECT

public:
    enum class Tab { recent, favorites, presets, mine, explore };

    struct Inputs {
        Speaker speaker;
        std::optional<SpeechModelDescriptor> currentModel;
        std::vector<SpeechVoiceOption> presetVoices;
        std::vector<ReferenceVoiceProfile> clonedVoices;
    };
    struct Callbacks {
        std::function<void(const SpeechVoiceOption &)> onAssignPreset;
        std::function<void(const ReferenceVoiceProfile &)> onAssignCloned;
        std::function<void()> onDismiss;
    };

    // One line of the list area.
    struct ListRow {
        // `loading` is the Explore tab's "Loading community voices…"; `footer` its "Load More",
        // "Loading…" or failure with "Retry".
        enum class Kind { preset, clone, explore, empty, guidance, loading, footer };
        Kind kind = Kind::empty;
        // Empty for the message and the guidance.
        std::optional<VoiceChoice> choice = {};
        // The empty row's text.
        QString message = {};
        // The row's button ("Clear Search", "Retry", "Load More", "Loading…"), when it has one.
        QString action = {};
        bool actionEnabled = true;
        bool operator==(const ListRow &) const = default;
        // The voice key, the message or "guidance": what the row stands for.
        QString identity() const;
    };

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
    static constexpr double kPreviewSeconds = 15;
    static constexpr int kSearchDebounceMilliseconds = 250;
    static inline const QString kExploreNotFetched = QString(QChar(u'\0'));

    // `explorer` is the process's catalogue client: the Explore tab's pages are fetched into it
    // while the picker is open, and it is left empty again when the picker goes.
    SpeakerVoicePickerModel(Inputs inputs, SpeechEngineManager &engine, DefaultsStore &defaults,
                            VoicePreviewService &preview, VoiceExplorerService &explorer,
                            Callbacks callbacks, QObject *parent = nullptr);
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
    const std::optional<QString> &previewOwnerID() const { return m_previewOwnerID; }
    const QString &exploreFetchedForQuery() const { return m_exploreFetchedForQuery; }
    bool isSearching() const { return m_isSearching; }
    bool hasAppeared() const { return m_hasAppeared; }
    SpeakerVoiceAssignment &assignment() { return m_assignment; }
    const SpeakerVoiceAssignment &assignment() const { return m_assignment; }
    VoiceExplorerService &explorerService() const { return m_explorer; }
    VoicePreviewService &previewService() const { return m_preview; }
    SpeechEngineManager &engine() const { return m_engine; }

    std::vector<Tab> availableTabs() const;
    Tab initialTab() const;
    std::vector<VoiceChoice> choices(const QStringList &keys) const;
    std::vector<VoiceChoice> recentChoices() const;
    std::vector<VoiceChoice> favoriteChoices() const;
    // `query` without spaces and tabs at either end, lower-cased.
    QString normalizedQuery() const;
    std::vector<SpeechVoiceOption> filteredPresets() const;
    std::vector<ReferenceVoiceProfile> filteredCloned() const;
    std::vector<VoiceChoice> filterChoices(const std::vector<VoiceChoice> &choices) const;
    // What the list area shows for the selected tab, its empty text or the preset guidance.
    // The Explore tab's list is the catalogue's, which this model does not fill.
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

    // The sample of a preset voice: the built-in voice of that id decides when there is one,
    // else the option's own file in "VoiceSamples/" of the resources, when it exists.
    std::optional<QString> previewURL(const SpeechVoiceOption &option) const;
    // The recording of a cloned voice; none when it is missing or unusable.
    std::optional<QString> sampleFile(const ReferenceVoiceProfile &profile) const;
    // True while the player loads or plays `id`, whoever started it.
    bool isPreviewActive(const QString &id) const;
    void togglePreview(const QString &id, const QString &path);
    void stopOwnedPreview();
    // A community voice's preview, fetched through this picker's catalogue client; the picker
    // owns it under the voice's modelId.
    void toggleCommunityPreview(const CommunityVoice &voice);

    bool isCurrent(const SpeechVoiceOption &option) const;
    bool isCurrent(const ReferenceVoiceProfile &profile) const;
    // "Assign this voice to <name>", or why the voice cannot be assigned.
    QString cloneHelpText(const ReferenceVoiceProfile &profile) const;
    void choosePreset(const SpeechVoiceOption &option);
    // Does nothing for a voice whose recording is missing.
    void chooseCloned(const ReferenceVoiceProfile &profile);

    AssignmentStatus assignmentStatus() const;
    // "Loading preview… Press Stop to cancel." or the player's failure, for this picker's own
    // preview only.
    std::optional<QString> previewStatus() const;
    bool previewStatusIsError() const;

    // A page of the catalogue at once, for the current query: "Load More" and "Retry".
    void requestExplorePage(int page);
    // "Load More" asks for the page after the current one, "Retry" for the page that failed.
    void loadMoreExplore();
    void retryExplore();
    // Adds the community voice to My Voices and gives it to the speaker, as the picker's one
    // assignment; does nothing for a model without cloning, while an assignment runs, or for a
    // voice without a sample or a transcript.
    void importAndAssign(const CommunityVoice &voice);
    // Why a community voice cannot be added: "Sample unavailable", "Transcript unavailable", or
    // nothing.
    static std::optional<QString> missingText(const CommunityVoice &voice);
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
    enum class Slot { search };

    void setSelectedTab(Tab tab);
    void setSearching(bool searching);
    QCoro::Task<void> search(int page, QString query, bool debounce, CancellationToken token);
    void setPreviewOwnerID(std::optional<QString> id);
    // Recomputes the tabs on offer and leaves a tab that went away.
    void refreshTabs();
    void refreshExplore(bool force);
    std::vector<ListRow> allRows() const;
    std::vector<ListRow> exploreRows(std::size_t from) const;
    bool allowsPresets() const;
    bool allowsCloning() const;
    bool contains(const std::vector<Tab> &tabs, Tab tab) const;

    Inputs m_inputs;
    SpeechEngineManager &m_engine;
    DefaultsStore &m_defaults;
    VoicePreviewService &m_preview;
    Callbacks m_callbacks;
    VoiceFavorites m_favorites;
    SpeakerVoiceAssignment m_assignment;
    VoiceExplorerService &m_explorer;
    // The debounced search or the page request that runs; cancelling it ends it whole.
    TaskScope m_tasks;
    // The built-in voices of the store's resources, read once per picker.
    std::vector<Voice> m_builtInVoices;
    QString m_resourceFolder;

    Tab m_selectedTab = Tab::presets;
    std::vector<Tab> m_availableTabs;
    QString m_query;
    std::optional<QString> m_previewOwnerID;
    QString m_exploreFetchedForQuery = kExploreNotFetched;
    // Whether the Explore tab has fetched into the shared catalogue client.
    bool m_fetchedFromCatalogue = false;
    bool m_isSearching = false;
    bool m_hasAppeared = false;
};

} // namespace quenla
