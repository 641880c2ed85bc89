#pragma once

#include "foundation/OneShotTimer.h"
#include "foundation/TaskScope.h"
#include "voices/community/CommunityVoice.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class DefaultsStore;
class SpeakerVoiceAssignment;
class SpeechEngineManager;
class ToastManager;
class VoiceExplorerService;
class VoiceFavorites;
class VoicePreviewService;
struct ReferenceVoiceProfile;

// The community catalogue as a screen browses it, without widgets: the filters (search text,
// tags, language, sort, favourites only), the search (a pause after the last key, 300 ms unless the
// screen asks for another, or at once), the paging, the favourite stars, the previews it started,
// the "use" download and the speaker picker's import. The Explore page, the voice pickers'
// community tab and the speaker picker's Explore tab each draw one.
//
// Paging has one policy. A later page that fails leaves the loaded voices and pauses the paging:
// the Explore page shows the pause as its footer's error with "Retry", a picker's list as a
// marker that asks again only once the user scrolled (and never within 2 s of its last ask).
// Either way retry() ends the pause, and so does any new search. The Explore page and the speaker
// picker page on their footer's "Load More", the voice pickers' tab at its list's end.
//
// The pauses wait on injectable timers, so that the tests step them instead of sleeping.
class CommunityCatalogueBrowser : public QObject {
    Q_OBJECT

public:
    static constexpr int kSearchDebounceMilliseconds = 300;
    // A wait of at least this long between two asks of the list's end for a page that failed.
    static constexpr int kRetryPauseMilliseconds = 2000;

    struct Collaborators {
        VoiceExplorerService &explorer;
        VoicePreviewService &preview;
        DefaultsStore &defaults;
        ToastManager &toasts;
    };
    // Null: a precise timer of the browser's own.
    struct Timers {
        OneShotTimer *debounce = nullptr;
        OneShotTimer *retryPause = nullptr;
        // The typed search's pause on `debounce`.
        int searchPauseMilliseconds = kSearchDebounceMilliseconds;
    };
    // What the results area shows.
    enum class Results { loading, failed, empty, noFavorites, list };

    struct Filters {
        QString query;
        QStringList tags;
        QString language;
        QString sort = QStringLiteral("popular");
        bool operator==(const Filters &) const = default;
    };

    explicit CommunityCatalogueBrowser(Collaborators collaborators, QObject *parent = nullptr);
    CommunityCatalogueBrowser(Collaborators collaborators, Timers timers,
                              QObject *parent = nullptr);
    ~CommunityCatalogueBrowser() override;

    VoiceExplorerService &explorer() const { return m_explorer; }
    VoicePreviewService &preview() const { return m_preview; }

    // The voices of the list that are favourites, in the list's order.
    static std::vector<CommunityVoice> favoriteVoices(const std::vector<CommunityVoice> &voices,
                                                      const QSet<QString> &favorites);

    // Filters. The setters change the value alone; the searches are asked for by name.
    Filters filters() const;
    const QString &query() const { return m_query; }
    const QSet<QString> &selectedTags() const { return m_selectedTags; }
    const QString &language() const { return m_language; }
    const QString &sort() const { return m_sort; }
    bool showsFavoritesOnly() const { return m_favoritesOnly; }
    void setQuery(const QString &text);
    void setLanguage(const QString &code);
    void setSort(const QString &code);
    void setFavoritesOnly(bool only);
    // A key in the search field: the search follows 300 ms after the last one.
    void editQuery(const QString &text);
    // Return, a menu or a tag: page 1 for the filters at once, in place of any pending search.
    void submitSearch();
    void toggleTag(const QString &name);
    // The empty result's "Clear search and filters": everything but the sort, then a search.
    void clearFilters();
    // True while a typed search waits for its pause to end.
    bool isSearchPending() const;
    // True from a search or page asked for here (a typed one from its pause on) until it ends
    // without having been cancelled: a newer request owns the value from then on.
    bool isSearching() const { return m_isSearching; }

    // What shows, and the voices it shows.
    Results results() const;
    std::vector<CommunityVoice> displayedVoices() const;

    // Paging.
    void loadNextPage();
    // The failed page again: page 1 as a new search, a later one as the next page.
    void retry();
    bool isPausedAfterFailure() const { return m_pausedAfterFailure; }
    // A picker's list: whether its end is in view (it then asks for the next page), and that the
    // user scrolled it (which ends a pause).
    void setListEndInView(bool inView);
    void userScrolled();

    // The Explore page coming on screen (tags and page 1) and leaving it (everything stops); a
    // picker's tab coming on screen (page 1 unless a list is loaded or loading).
    void appeared();
    void left();
    void loadFirstPageIfEmpty();
    void retryTags();

    // Favourites, shared with every picker through the defaults.
    QSet<QString> favoriteIDs() const;
    bool isFavorite(const CommunityVoice &voice) const;
    void toggleFavorite(const CommunityVoice &voice);

    // Previews started here, through this browser's client.
    void togglePreview(const CommunityVoice &voice);
    void stopOwnedPreview();

    // The Explore page's Use: the sample downloaded, then handed to onUseVoice with its path.
    // One at a time; a failure says so in a toast; a cancelled one says nothing.
    std::function<void(const CommunityVoice &voice, const QString &audioPath)> onUseVoice;
    void useVoice(const CommunityVoice &voice);
    void cancelUse();
    const std::optional<QString> &downloadingVoiceId() const { return m_downloadingVoiceId; }

    // The speaker picker's click: the sample downloaded and added to My Voices through `engine`'s
    // store, every voice list told at once, as `assignment`'s one run, which hands the new voice
    // to `onAdded`. The caller has checked the voice with missingText().
    void importVoice(const CommunityVoice &voice, SpeakerVoiceAssignment &assignment,
                     SpeechEngineManager &engine,
                     std::function<void(const ReferenceVoiceProfile &)> onAdded);
    // Why a voice cannot be imported: "Sample unavailable", "Transcript unavailable", or nothing.
    static std::optional<QString> missingText(const CommunityVoice &voice);

signals:
    // Anything the screen shows changed: the filters, the client's list and states, the stars,
    // the download.
    void stateChanged();
    // The client's tag list changed.
    void tagsChanged();
    void isSearchingChanged();

private:
    enum class Slot { search, page, use, tags, initialLoad };

    void startSearch();
    void setSearching(bool searching);
    void askForNextPageAtListEnd();
    QCoro::Task<void> runSearch(Filters filters, CancellationToken token);
    QCoro::Task<void> runNextPage(Filters filters, CancellationToken token);
    QCoro::Task<void> runInitialLoad(Filters filters, CancellationToken token);
    QCoro::Task<void> runUse(CommunityVoice voice, CancellationToken token);

    VoiceExplorerService &m_explorer;
    VoicePreviewService &m_preview;
    ToastManager &m_toasts;
    VoiceFavorites *m_favorites;
    std::unique_ptr<OneShotTimer> m_ownDebounce;
    std::unique_ptr<OneShotTimer> m_ownRetryPause;
    OneShotTimer &m_debounce;
    OneShotTimer &m_retryPause;
    int m_searchPauseMilliseconds;

    QString m_query;
    QSet<QString> m_selectedTags;
    QString m_language;
    QString m_sort = QStringLiteral("popular");
    bool m_favoritesOnly = false;
    bool m_pausedAfterFailure = false;
    bool m_isSearching = false;
    bool m_listEndInView = false;
    // The list's end asked within the retry pause: it asks again when the pause ends.
    bool m_askAfterPause = false;
    std::optional<QString> m_downloadingVoiceId;
    std::optional<QString> m_previewedVoiceID;
    TaskScope m_tasks;
};

} // namespace quenla
