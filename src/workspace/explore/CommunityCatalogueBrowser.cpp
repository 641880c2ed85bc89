/*
 * Turns a query, tags, a language and a sort order into requests for community voices, and lets
 * the user page, preview, favourite, use or import what comes back. Requests run as tasks in named
 * slots, each with its own copy of the filters. Loaded voices, errors and the loading flag stay in
 * the explorer; its signals are passed on, and results() and displayedVoices() work out the view
 * from it afresh. A cancelled search, page or use task leaves the shared flags alone, so the code
 * that cancels it must reset them or take them over.
 */
#include "workspace/explore/CommunityCatalogueBrowser.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/QuenlaError.h"
#include "projects/SpeakerVoiceAssignment.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

namespace quenla {

// Info is the lowest level on by default, so debug messages in this category have to be switched
// on by a logging rule.
Q_LOGGING_CATEGORY(lcCatalogueBrowser, "com.quenla.app.VoiceExplorerView", QtInfoMsg)

CommunityCatalogueBrowser::CommunityCatalogueBrowser(Collaborators collaborators, QObject *parent)
    : CommunityCatalogueBrowser(collaborators, Timers{}, parent)
{
}

// A timer passed in is used as it stands and must outlive this object; one is created here only
// where the pointer is null. The references may bind to the owned timers, so the owning members
// have to be declared before them.
CommunityCatalogueBrowser::CommunityCatalogueBrowser(Collaborators collaborators, Timers timers,
                                                     QObject *parent)
    : QObject(parent)
    , m_explorer(collaborators.explorer)
    , m_preview(collaborators.preview)
    , m_toasts(collaborators.toasts)
    , m_favorites(new VoiceFavorites(collaborators.defaults, this))
    , m_ownDebounce(timers.debounce ? nullptr : std::make_unique<PreciseOneShotTimer>())
    , m_ownRetryPause(timers.retryPause ? nullptr : std::make_unique<PreciseOneShotTimer>())
    , m_debounce(timers.debounce ? *timers.debounce : *m_ownDebounce)
    , m_retryPause(timers.retryPause ? *timers.retryPause : *m_ownRetryPause)
    , m_searchPauseMilliseconds(timers.searchPauseMilliseconds)
{
    // A later page failed: paging waits until the user asks again, so that a list held at its
    // end does not ask again and again. Heard before the screens redraw.
    connect(&m_explorer, &VoiceExplorerService::errorMessageChanged, this, [this] {
        // A missing page number counts as page 1, so a failed first page does not pause paging,
        // while a failed page 3 does. The explorer must have set failedPage before it emits this
        // signal.
        if (m_explorer.errorMessage() && m_explorer.failedPage().value_or(1) >= 2)
            m_pausedAfterFailure = true;
    });
    // Qt calls a signal's slots in the order they were connected, so this loop has to stay below
    // the connection above: the pause flag is then set before stateChanged goes out for the same
    // error.
    for (auto signal :
         {&VoiceExplorerService::voicesChanged, &VoiceExplorerService::isLoadingChanged,
          &VoiceExplorerService::hasMorePagesChanged, &VoiceExplorerService::totalVoiceCountChanged,
          &VoiceExplorerService::errorMessageChanged, &VoiceExplorerService::failedPageChanged,
          &VoiceExplorerService::tagsErrorMessageChanged})
        connect(&m_explorer, signal, this, &CommunityCatalogueBrowser::stateChanged);
    connect(&m_explorer, &VoiceExplorerService::availableTagsChanged, this,
            &CommunityCatalogueBrowser::tagsChanged);
    connect(m_favorites, &VoiceFavorites::changed, this, &CommunityCatalogueBrowser::stateChanged);
}

CommunityCatalogueBrowser::~CommunityCatalogueBrowser()
{
    // The timers' calls reach into this object; they end first.
    m_debounce.stop();
    m_retryPause.stop();
}

// Looks each voice up under its communityKey, the form in which the set holds its entries, and
// keeps the order of the input.
std::vector<CommunityVoice>
CommunityCatalogueBrowser::favoriteVoices(const std::vector<CommunityVoice> &voices,
                                          const QSet<QString> &favorites)
{
    std::vector<CommunityVoice> shown;
    for (const CommunityVoice &voice : voices) {
        if (favorites.contains(VoiceFavorites::communityKey(voice.modelId)))
            shown.push_back(voice);
    }
    return shown;
}

// Returns a copy, so a request keeps the values it began with while the user edits on. The
// favourites switch is left out because displayedVoices() applies it to voices already loaded.
CommunityCatalogueBrowser::Filters CommunityCatalogueBrowser::filters() const
{
    return {m_query, QStringList(m_selectedTags.begin(), m_selectedTags.end()), m_language, m_sort};
}

void CommunityCatalogueBrowser::setQuery(const QString &text)
{
    if (text == m_query)
        return;
    m_query = text;
    emit stateChanged();
}

// Only stores the value, as setSort does; the list follows once the caller starts a search, for
// instance with submitSearch().
void CommunityCatalogueBrowser::setLanguage(const QString &code)
{
    if (code == m_language)
        return;
    m_language = code;
    emit stateChanged();
}

void CommunityCatalogueBrowser::setSort(const QString &code)
{
    if (code == m_sort)
        return;
    m_sort = code;
    emit stateChanged();
}

void CommunityCatalogueBrowser::setFavoritesOnly(bool only)
{
    // Cleared before the equality test, so choosing the view that is already shown still lets
    // paging go on after a failure.
    m_pausedAfterFailure = false;
    if (only == m_favoritesOnly)
        return;
    m_favoritesOnly = only;
    emit stateChanged();
}

void CommunityCatalogueBrowser::editQuery(const QString &text)
{
    setQuery(text);
    // Requests for the older text stop at the keystroke, and the searching flag goes up before the
    // pause, so it covers the wait as well as the request.
    m_tasks.cancel(Slot::search);
    m_tasks.cancel(Slot::page);
    setSearching(true);
    // The filters as they stand now, not when the pause ends.
    m_debounce.start(m_searchPauseMilliseconds, [this, filters = filters()] {
        m_tasks.start(Slot::search, [this, filters](CancellationToken token) {
            return runSearch(filters, token);
        });
    });
}

void CommunityCatalogueBrowser::submitSearch()
{
    startSearch();
}

void CommunityCatalogueBrowser::toggleTag(const QString &name)
{
    if (m_selectedTags.contains(name))
        m_selectedTags.remove(name);
    else
        m_selectedTags.insert(name);
    emit stateChanged();
    startSearch();
}

// Keeps the sort order. The members are cleared directly rather than through the setters, so
// listeners get one stateChanged with all the filters already empty.
void CommunityCatalogueBrowser::clearFilters()
{
    m_query.clear();
    m_selectedTags.clear();
    m_language.clear();
    m_favoritesOnly = false;
    emit stateChanged();
    startSearch();
}

bool CommunityCatalogueBrowser::isSearchPending() const
{
    return m_debounce.remaining().has_value();
}

void CommunityCatalogueBrowser::startSearch()
{
    m_pausedAfterFailure = false;
    // A typed search still waiting would run later with older filters, and a running page request
    // belongs to the list about to be replaced, so both are dropped before the new search starts.
    m_debounce.stop();
    m_tasks.cancel(Slot::page);
    setSearching(true);
    m_tasks.start(Slot::search, [this, filters = filters()](CancellationToken token) {
        return runSearch(filters, token);
    });
}

void CommunityCatalogueBrowser::setSearching(bool searching)
{
    if (searching == m_isSearching)
        return;
    m_isSearching = searching;
    emit isSearchingChanged();
}

// The filters and token are taken by value, so they live in the coroutine's own frame while it is
// suspended, after the lambda that passed them has returned.
QCoro::Task<void> CommunityCatalogueBrowser::runSearch(Filters filters, CancellationToken token)
{
    auto fetch = m_explorer.fetchVoices(1, filters.query, filters.tags, filters.language,
                                        filters.sort, token);
    co_await std::move(fetch);
    // A cancelled search leaves the value to whatever replaced it.
    if (!token.isCancelled())
        setSearching(false);
}

// The order of the tests decides the answer: loading, failure and emptiness count only while no
// voice is loaded. If page 3 fails after two good pages, the answer is still the list, or
// noFavorites when the switch is on and none of the loaded voices is a favourite.
CommunityCatalogueBrowser::Results CommunityCatalogueBrowser::results() const
{
    const std::vector<CommunityVoice> &voices = m_explorer.voices();
    if (m_explorer.isLoading() && voices.empty())
        return Results::loading;
    if (m_explorer.errorMessage() && voices.empty())
        return Results::failed;
    if (voices.empty())
        return Results::empty;
    if (m_favoritesOnly && displayedVoices().empty())
        return Results::noFavorites;
    return Results::list;
}

// The favourites view covers loaded pages only; a favourite on a later page appears once that page
// has been fetched.
std::vector<CommunityVoice> CommunityCatalogueBrowser::displayedVoices() const
{
    if (!m_favoritesOnly)
        return m_explorer.voices();
    return favoriteVoices(m_explorer.voices(), favoriteIDs());
}

void CommunityCatalogueBrowser::loadNextPage()
{
    // The list end can be reported several times during one fetch; this keeps a second page
    // request from starting alongside it.
    if (m_explorer.isLoading())
        return;
    setSearching(true);
    m_tasks.start(Slot::page, [this, filters = filters()](CancellationToken token) {
        return runNextPage(filters, token);
    });
}

// The token is asked before the search timer, so a cancelled task reads nothing of this object
// once it resumes.
QCoro::Task<void> CommunityCatalogueBrowser::runNextPage(Filters filters, CancellationToken token)
{
    auto fetch =
        m_explorer.loadNextPage(filters.query, filters.tags, filters.language, filters.sort, token);
    co_await std::move(fetch);
    // A typed search still waiting for its pause keeps the value.
    if (!token.isCancelled() && !isSearchPending())
        setSearching(false);
}

// Without a failed page, or with page 1, the search starts over; with page 3, say, only paging is
// tried again and the voices already loaded stay.
void CommunityCatalogueBrowser::retry()
{
    m_pausedAfterFailure = false;
    const std::optional<int> failed = m_explorer.failedPage();
    if (!failed || *failed < 2)
        startSearch();
    else
        loadNextPage();
}

// Acts on each report of true, not just on a change. The stored value is read again when a delayed
// ask comes due, so a list scrolled away from its end by then asks for nothing.
void CommunityCatalogueBrowser::setListEndInView(bool inView)
{
    m_listEndInView = inView;
    if (inView)
        askForNextPageAtListEnd();
}

void CommunityCatalogueBrowser::userScrolled()
{
    m_pausedAfterFailure = false;
}

void CommunityCatalogueBrowser::askForNextPageAtListEnd()
{
    if (!m_listEndInView || results() != Results::list || !m_explorer.hasMorePages() ||
        m_explorer.isLoading() || m_pausedAfterFailure)
        return;
    // While an error stands, an ask that comes before the pause has run out is remembered rather
    // than dropped. Without an error, the next page may be asked for at once, even if the timer is
    // still running.
    if (m_explorer.errorMessage() && m_retryPause.remaining()) {
        m_askAfterPause = true;
        return;
    }
    m_askAfterPause = false;
    // The timer starts with the request, not with its failure, so the pause is measured from one
    // ask to the next. When it ends, a remembered ask is taken once and goes through all the
    // conditions again.
    m_retryPause.start(kRetryPauseMilliseconds, [this] {
        if (std::exchange(m_askAfterPause, false))
            askForNextPageAtListEnd();
    });
    loadNextPage();
}

// Does not raise the searching flag; during this load the view depends on the explorer's own
// loading state through results().
void CommunityCatalogueBrowser::appeared()
{
    m_tasks.start(Slot::initialLoad, [this, filters = filters()](CancellationToken token) {
        return runInitialLoad(filters, token);
    });
}

QCoro::Task<void> CommunityCatalogueBrowser::runInitialLoad(Filters filters,
                                                            CancellationToken token)
{
    // Tags and the first page are asked for together.
    auto tags = m_explorer.fetchTags();
    auto page = m_explorer.fetchVoices(1, filters.query, filters.tags, filters.language,
                                       filters.sort, token);
    // QCoro tasks begin to run when they are created, so both requests are already under way; the
    // order of the awaits does not delay the tags.
    co_await std::move(page);
    co_await std::move(tags);
}

void CommunityCatalogueBrowser::left()
{
    // Cancelled tasks leave the searching flag and the download id as they were, so both are reset
    // below. Otherwise the search would look busy, and useVoice() would turn every later voice
    // away.
    m_tasks.cancelAll();
    m_debounce.stop();
    setSearching(false);
    m_downloadingVoiceId.reset();
    stopOwnedPreview();
    emit stateChanged();
}

void CommunityCatalogueBrowser::loadFirstPageIfEmpty()
{
    if (m_explorer.voices().empty() && !m_explorer.isLoading())
        startSearch();
}

// Has a slot of its own, so trying the tags again leaves a running search or page request alone.
void CommunityCatalogueBrowser::retryTags()
{
    m_tasks.start(Slot::tags, [this](CancellationToken) { return m_explorer.fetchTags(); });
}

QSet<QString> CommunityCatalogueBrowser::favoriteIDs() const
{
    return m_favorites->idSet();
}

bool CommunityCatalogueBrowser::isFavorite(const CommunityVoice &voice) const
{
    return m_favorites->isFavoriteCommunityVoice(voice.modelId);
}

void CommunityCatalogueBrowser::toggleFavorite(const CommunityVoice &voice)
{
    m_favorites->toggleCommunityVoice(voice.modelId);
}

void CommunityCatalogueBrowser::togglePreview(const CommunityVoice &voice)
{
    m_previewedVoiceID = voice.modelId;
    m_preview.toggleCommunityVoice(voice, m_explorer);
}

void CommunityCatalogueBrowser::stopOwnedPreview()
{
    // The player may have moved on to a voice that was not started here, so it is stopped only if
    // it is playing the one last toggled through this browser.
    if (m_previewedVoiceID && m_preview.currentlyPlayingVoiceId() == m_previewedVoiceID)
        m_preview.stop();
    m_previewedVoiceID.reset();
}

void CommunityCatalogueBrowser::useVoice(const CommunityVoice &voice)
{
    // The id doubles as a lock: while one voice is downloading, further choices are ignored until
    // runUse(), cancelUse() or left() resets it.
    if (m_downloadingVoiceId)
        return;
    // Tested before the preview is stopped, so a refused voice does not interrupt what is playing.
    if (!voice.hasAudio()) {
        m_toasts.show(
            Toast(ToastType::error,
                  voice.name + QStringLiteral(" doesn't have a sample available right now."), 5.0));
        return;
    }
    stopOwnedPreview();
    m_downloadingVoiceId = voice.modelId;
    emit stateChanged();
    m_tasks.start(Slot::use,
                  [this, voice](CancellationToken token) { return runUse(voice, token); });
}

void CommunityCatalogueBrowser::cancelUse()
{
    // runUse() returns early once its token is cancelled and does not touch the id, so it has to
    // be reset here.
    m_tasks.cancel(Slot::use);
    m_downloadingVoiceId.reset();
    emit stateChanged();
}

QCoro::Task<void> CommunityCatalogueBrowser::runUse(CommunityVoice voice, CancellationToken token)
{
    QString path;
    QString failure;
    // A flag of its own, so that an error with an empty description still counts as a failure.
    bool failed = false;
    try {
        auto download = m_explorer.downloadAudio(voice, token);
        path = co_await std::move(download);
        // A download may finish although the user has cancelled; throwing here skips the rest, and
        // the token test below then ends the task.
        token.throwIfCancelled();
    } catch (const std::exception &error) {
        failed = true;
        failure = userFacingDescription(error);
    }
    // A cancelled download (Cancel, the page left, the browser gone) ends without a word.
    if (token.isCancelled())
        co_return;
    // Reset and announced before onUseVoice runs, so the download no longer shows as running when
    // the callback takes over.
    m_downloadingVoiceId.reset();
    emit stateChanged();
    if (!failed) {
        if (onUseVoice)
            onUseVoice(voice, path);
        co_return;
    }
    m_toasts.show(Toast(ToastType::error,
                        QStringLiteral("Couldn't download ") + voice.name +
                            QStringLiteral(". Please try again."),
                        5.0));
    qCWarning(lcCatalogueBrowser, "Failed to download voice for use: %s", qUtf8Printable(failure));
}

// The sample is tested first, so a voice that lacks both reports only the sample. Text made of
// spaces alone is trimmed to nothing and counts as missing.
std::optional<QString> CommunityCatalogueBrowser::missingText(const CommunityVoice &voice)
{
    const bool hasSample = voice.audioFile && !voice.audioFile->trimmed().isEmpty();
    if (!hasSample)
        return QStringLiteral("Sample unavailable");
    if (voice.transcript.value_or(QString()).trimmed().isEmpty())
        return QStringLiteral("Transcript unavailable");
    return std::nullopt;
}

void CommunityCatalogueBrowser::importVoice(
    const CommunityVoice &voice, SpeakerVoiceAssignment &assignment, SpeechEngineManager &engine,
    std::function<void(const ReferenceVoiceProfile &)> onAdded)
{
    const QString transcript = voice.transcript.value_or(QString()).trimmed();
    QPointer<VoiceExplorerService> explorer(&m_explorer);
    SpeechEngineManager *manager = &engine;
    // Captures no pointer to this browser, so the import can go on after it is gone; the engine
    // must outlive it. Captures live in the lambda object, not in the coroutine's frame, so the
    // assignment has to keep the operation until its task ends.
    auto operation = [explorer, manager, voice,
                      transcript](CancellationToken token) -> QCoro::Task<ReferenceVoiceProfile> {
        // With the explorer gone there is nothing to download from, and the operation ends as a
        // cancellation rather than as a failed import.
        if (!explorer)
            throw CancellationError();
        auto downloading = explorer->downloadAudio(voice, token);
        const QString local = co_await std::move(downloading);
        // Checked between the two steps, so a download that finishes after a cancel does not go on
        // to create a profile.
        token.throwIfCancelled();
        ReferenceVoiceProfileStore &store = manager->profileStore();
        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = local;
        request.name = voice.name;
        request.transcript = transcript;
        request.traits.description = voice.description;
        request.traits.tags = voice.tags;
        request.cancellation = token;
        auto importing = store.importProfile(std::move(request));
        ReferenceVoiceProfile profile = co_await std::move(importing);
        // Every voice list sees the new voice at once.
        manager->setReferenceProfiles(store.profiles());
        co_return profile;
    };
    assignment.start(voice.modelId, voice.name, std::move(operation), std::move(onAdded));
}

} // namespace quenla
