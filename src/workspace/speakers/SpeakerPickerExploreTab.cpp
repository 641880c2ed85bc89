/*
 * Turns the picker's searches into catalogue requests and the loaded voices into list rows.
 * Requests go through the browser, and rows() reads the client's current voices, error and loading
 * state afresh on each call. The last query asked for filters out repeated refreshes, and a flag
 * set by each request tells the destructor whether there is anything to clear. A caller can pass
 * the count from standingRows() to rows() and get only the rows after it.
 */
#include "workspace/speakers/SpeakerPickerExploreTab.h"

#include "voices/community/VoiceExplorerService.h"

#include <algorithm>

namespace quenla {

SpeakerPickerExploreTab::SpeakerPickerExploreTab(
    CommunityCatalogueBrowser::Collaborators collaborators, OneShotTimer *debounce)
    : m_browser(collaborators,
                {.debounce = debounce, .searchPauseMilliseconds = kSearchDebounceMilliseconds})
{
}

SpeakerPickerExploreTab::~SpeakerPickerExploreTab()
{
    // A tab that asked for nothing leaves the shared client's voices as they are.
    if (!m_fetchedFromCatalogue)
        return;
    m_browser.disconnect();
    m_browser.left();
    explorer().reset();
}

void SpeakerPickerExploreTab::refresh(const QString &query, bool force)
{
    const QString trimmed = query.trimmed();
    if (!force && trimmed == m_fetchedForQuery && !explorer().errorMessage())
        return;
    m_browser.editQuery(trimmed);
    // After cancel() the remembered query is kNotFetched, so even the same text empties the list
    // here.
    if (trimmed != m_fetchedForQuery)
        explorer().reset();
    m_fetchedForQuery = trimmed;
    m_fetchedFromCatalogue = true;
}

void SpeakerPickerExploreTab::loadMore()
{
    m_fetchedFromCatalogue = true;
    m_browser.loadNextPage();
}

void SpeakerPickerExploreTab::retry()
{
    m_fetchedFromCatalogue = true;
    m_browser.retry();
}

void SpeakerPickerExploreTab::cancel()
{
    m_browser.left();
    m_fetchedForQuery = kNotFetched;
}

// With 20 voices and a footer shown and 40 voices now loaded, the count stops at the footer and
// gives 20; rows(20) then yields the 20 new voices and any footer.
std::size_t SpeakerPickerExploreTab::standingRows(const std::vector<SpeakerPickerRow> &shown) const
{
    // With voices loaded, the rows start with one row per voice.
    const std::vector<CommunityVoice> &voices = explorer().voices();
    const std::size_t most = std::min(shown.size(), voices.size());
    std::size_t standing = 0;
    while (standing < most) {
        const SpeakerPickerRow &row = shown[standing];
        const CommunityVoice *voice = row.choice ? row.choice->explore() : nullptr;
        if (row.kind != SpeakerPickerRow::Kind::explore || !voice || *voice != voices[standing] ||
            !row.message.isEmpty() || !row.action.isEmpty() || !row.actionEnabled)
            break;
        ++standing;
    }
    return standing;
}

std::vector<SpeakerPickerRow> SpeakerPickerExploreTab::rows(std::size_t from,
                                                            const QString &query) const
{
    using Kind = SpeakerPickerRow::Kind;
    std::vector<SpeakerPickerRow> rows;
    const VoiceExplorerService &client = explorer();
    const std::vector<CommunityVoice> &voices = client.voices();
    const bool busy = client.isLoading() || isSearching();
    // The leading rows a caller holds are voices (see standingRows()).
    from = std::min(from, voices.size());
    // With no voices and an error, an idle client gets neither state row, just the Retry footer
    // below.
    if (busy && voices.empty()) {
        rows.push_back({.kind = Kind::loading,
                        .message = QStringLiteral("Loading community voices") + QChar(0x2026)});
    } else if (voices.empty() && !client.errorMessage()) {
        // The query is tested untrimmed, so spaces alone still offer Clear Search.
        rows.push_back({.kind = Kind::empty,
                        .message = QStringLiteral("No community voices matched your search."),
                        .action = query.isEmpty() ? QString() : QStringLiteral("Clear Search")});
    }
    // The clamp above keeps this unsigned subtraction from wrapping; the extra one is for the
    // footer.
    rows.reserve(rows.size() + voices.size() - from + 1);
    for (auto voice = voices.begin() + qsizetype(from); voice != voices.end(); ++voice)
        rows.push_back({.kind = Kind::explore, .choice = VoiceChoice{*voice}});
    if (const std::optional<QString> &error = client.errorMessage()) {
        rows.push_back({.kind = Kind::footer,
                        .message = *error,
                        .action = QStringLiteral("Retry"),
                        .actionEnabled = !busy});
    } else if (client.hasMorePages() && !voices.empty()) {
        // A search still waiting out its pause disables the button but leaves it reading Load
        // More.
        rows.push_back({.kind = Kind::footer,
                        .action = client.isLoading() ? QStringLiteral("Loading") + QChar(0x2026)
                                                     : QStringLiteral("Load More"),
                        .actionEnabled = !busy});
    }
    return rows;
}

} // namespace quenla
