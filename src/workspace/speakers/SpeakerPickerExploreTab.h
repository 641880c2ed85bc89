#pragma once

#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/speakers/VoiceChoice.h"

#include <QString>

#include <vector>

namespace quenla {

// The speaker voice picker's Explore tab, without widgets: the community catalogue searched as the
// user types, a quarter of a second after the last change, through a CommunityCatalogueBrowser
// that pages it on "Load More" and "Retry", and the rows the list area shows for it. A query that
// trims to the one searched last asks for nothing, unless that search failed.
//
// It browses the process's catalogue client, whose pages are its own while the picker is open:
// the client is left empty again when the tab goes, so that the other pickers and Explore start
// from an empty list.
class SpeakerPickerExploreTab {
public:
    static constexpr int kSearchDebounceMilliseconds = 250;
    // What no typed search trims to: the next refresh fetches.
    static inline const QString kNotFetched = QString(QChar(u'\0'));

    // `debounce` null: a precise timer of the browser's own.
    SpeakerPickerExploreTab(CommunityCatalogueBrowser::Collaborators collaborators,
                            OneShotTimer *debounce);
    ~SpeakerPickerExploreTab();

    SpeakerPickerExploreTab(const SpeakerPickerExploreTab &) = delete;
    SpeakerPickerExploreTab &operator=(const SpeakerPickerExploreTab &) = delete;

    CommunityCatalogueBrowser &browser() { return m_browser; }
    VoiceExplorerService &explorer() const { return m_browser.explorer(); }
    // From a refresh or a page asked for until it ends without having been cancelled.
    bool isSearching() const { return m_browser.isSearching(); }

    // Page 1 for `query` after the pause; `force` asks even for the query searched last. A query
    // other than the last empties the list at once.
    void refresh(const QString &query, bool force);
    // "Load More": the page after the current one, at once; "Retry": the page that failed.
    void loadMore();
    void retry();
    // The picker's pending work ends: the search stops, and the next refresh asks again.
    void cancel();

    // The tab's rows from `from` on, for the search field's `query`: the state row, a row per
    // loaded voice and the footer.
    std::vector<SpeakerPickerRow> rows(std::size_t from, const QString &query) const;
    // How many leading rows of `shown` are still the list's: a page appended keeps every voice
    // before it, so that only the page's rows are derived and compared.
    std::size_t standingRows(const std::vector<SpeakerPickerRow> &shown) const;

private:
    CommunityCatalogueBrowser m_browser;
    QString m_fetchedForQuery = kNotFetched;
    // Whether the tab has fetched into the shared catalogue client.
    bool m_fetchedFromCatalogue = false;
};

} // namespace quenla
