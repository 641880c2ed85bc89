/*
 * Keeps the state of one speaker's voice picker and turns user actions and outside changes into
 * signals for its view. Changes to stored lists, offered voices or the catalogue go through
 * refreshTabs() and then rowsChanged, so the tabs are right before the view reads rows. Lists are
 * not cached: lists() gathers the current values at each call. Work under way (an import,
 * catalogue loading, a preview) ends through cancelPendingWork() when the speaker, model or tab
 * changes or the picker closes. Call appeared() when the picker is shown, as it selects the start
 * tab.
 */
#include "workspace/speakers/SpeakerVoicePickerModel.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QPointer>

#include <algorithm>

namespace quenla {

namespace {

QStringList split(const QString &stored)
{
    // "preset:a,,clone:b" gives two keys, and an empty string gives an empty list and not one
    // empty key.
    return stored.split(u',', Qt::SkipEmptyParts);
}

bool contains(const std::vector<SpeakerPickerTab> &tabs, SpeakerPickerTab tab)
{
    return std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}

QString recentKey()
{
    return QString::fromLatin1(SpeakerVoicePickerModel::kRecentKey);
}

} // namespace

SpeakerVoicePickerModel::SpeakerVoicePickerModel(Inputs inputs, SpeechEngineManager &engine,
                                                 DefaultsStore &defaults,
                                                 VoicePreviewService &preview,
                                                 VoiceExplorerService &explorer,
                                                 Callbacks callbacks, QObject *parent,
                                                 OneShotTimer *searchPause)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_engine(engine)
    , m_defaults(defaults)
    , m_callbacks(std::move(callbacks))
    , m_favorites(defaults)
    , m_explorer(explorer)
    , m_previews(preview, engine.profileStore(), explorer)
    , m_explore({.explorer = explorer,
                 .preview = preview,
                 .defaults = defaults,
                 .toasts = preview.toasts()},
                searchPause)
{
    // Computed in the body because lists() reads the favourites, the explorer and the inputs,
    // which must all be built by then. The selected tab stays Presets until appeared().
    m_availableTabs = availableTabs();
    // Another picker, the composer's or the Explore page may write either list meanwhile.
    connect(&m_defaults, &DefaultsStore::valueChanged, this, [this](const QString &key) {
        // The store reports changes to other keys too; only the recents matter here. Favourites
        // arrive through m_favorites below.
        if (key == recentKey()) {
            refreshTabs();
            emit rowsChanged();
        }
    });
    connect(&m_favorites, &VoiceFavorites::changed, this, [this] {
        refreshTabs();
        emit rowsChanged();
    });
    connect(&m_previews, &SpeakerPickerPreviews::changed, this,
            &SpeakerVoicePickerModel::previewChanged);
    connect(&m_explore.browser(), &CommunityCatalogueBrowser::isSearchingChanged, this,
            &SpeakerVoicePickerModel::rowsChanged);
    // Loaded voices affect more than Explore: a stored "explore:" key resolves only once its voice
    // is loaded, so a new page can bring the Recent or Favorites tab into being.
    connect(&m_explorer, &VoiceExplorerService::voicesChanged, this, [this] {
        refreshTabs();
        emit rowsChanged();
    });
    for (auto signal :
         {&VoiceExplorerService::isLoadingChanged, &VoiceExplorerService::errorMessageChanged,
          &VoiceExplorerService::hasMorePagesChanged})
        connect(&m_explorer, signal, this, &SpeakerVoicePickerModel::rowsChanged);
    for (auto signal :
         {&SpeakerVoiceAssignment::voiceNameChanged, &SpeakerVoiceAssignment::errorMessageChanged,
          &SpeakerVoiceAssignment::voiceIDChanged})
        connect(&m_assignment, signal, this, &SpeakerVoicePickerModel::assignmentChanged);
}

SpeakerVoicePickerModel::~SpeakerVoicePickerModel()
{
    // The picker's own preview does not outlive it (see SpeakerPickerPreviews); nor does its
    // import, nor its catalogue pages (see SpeakerPickerExploreTab), which it hears no more.
    m_assignment.cancel();
    // Members are destroyed after this body but before the QObject base drops its connections.
    // Without these lines, a change signalled while m_explore goes away would call into a
    // half-destroyed model.
    disconnect(&m_explorer, nullptr, this, nullptr);
    m_explore.browser().disconnect(this);
}

QString SpeakerVoicePickerModel::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::recent:
        return QStringLiteral("Recently Used");
    case Tab::favorites:
        return QStringLiteral("Favorites");
    case Tab::presets:
        return QStringLiteral("Presets");
    case Tab::mine:
        return QStringLiteral("My Voices");
    case Tab::explore:
        return QStringLiteral("Explore");
    }
    return {};
}

const std::vector<SpeakerVoicePickerModel::Tab> &SpeakerVoicePickerModel::allTabs()
{
    static const std::vector<Tab> tabs{Tab::recent, Tab::favorites, Tab::presets, Tab::mine,
                                       Tab::explore};
    return tabs;
}

void SpeakerVoicePickerModel::setSpeaker(const Speaker &speaker)
{
    if (speaker == m_inputs.speaker)
        return;
    // Compared before the old speaker is overwritten. The same id with, say, a new name only
    // redraws, and a running import goes on.
    const bool otherSpeaker = speaker.id != m_inputs.speaker.id;
    m_inputs.speaker = speaker;
    if (otherSpeaker)
        cancelPendingWork();
    emit rowsChanged();
}

void SpeakerVoicePickerModel::setCurrentModel(const std::optional<SpeechModelDescriptor> &model)
{
    auto idOf = [](const std::optional<SpeechModelDescriptor> &m) {
        return m ? std::optional<QString>(m->id) : std::nullopt;
    };
    // An absent model counts as an id of its own, so going from no model to some model is a change
    // of model.
    const bool otherModel = idOf(model) != idOf(m_inputs.currentModel);
    m_inputs.currentModel = model;
    if (otherModel) {
        // Cancelled here explicitly, because setSelectedTab() returns at once when the start tab
        // is already showing and would then cancel nothing.
        cancelPendingWork();
        m_availableTabs = availableTabs();
        emit availableTabsChanged();
        setSelectedTab(initialTab());
        if (m_selectedTab == Tab::explore)
            refreshExplore(true);
    } else {
        // The same model with changed features keeps the selected tab as long as it is still on
        // offer.
        refreshTabs();
    }
    emit rowsChanged();
}

void SpeakerVoicePickerModel::setPresetVoices(const std::vector<SpeechVoiceOption> &voices)
{
    if (voices == m_inputs.presetVoices)
        return;
    m_inputs.presetVoices = voices;
    // Voices coming or going can make stored keys resolve or fail, which adds or removes the
    // Recent and Favorites tabs.
    refreshTabs();
    emit rowsChanged();
}

void SpeakerVoicePickerModel::setClonedVoices(const std::vector<ReferenceVoiceProfile> &voices)
{
    if (voices == m_inputs.clonedVoices)
        return;
    m_inputs.clonedVoices = voices;
    refreshTabs();
    emit rowsChanged();
}

SpeakerPickerLists SpeakerVoicePickerModel::lists() const
{
    // The inputs and the query are bound by reference, so the result must not outlive this model
    // and should be used at once. The two key lists are held by value.
    return {.inputs = m_inputs,
            .recentKeys = recentVoiceIDs(),
            .favoriteKeys = m_favorites.entries(),
            .loaded = m_explorer.voices(),
            .query = m_query};
}

QStringList SpeakerVoicePickerModel::recentVoiceIDs() const
{
    return split(m_defaults.value(recentKey()).toString());
}

std::vector<SpeakerVoicePickerModel::ListRow>
SpeakerVoicePickerModel::listRows(std::size_t from) const
{
    // Only the Explore tab's rows are kept by a caller (see standingRows()).
    if (m_selectedTab == Tab::explore)
        return m_explore.rows(from, m_query);
    std::vector<ListRow> rows = lists().rows(m_selectedTab);
    // `from` is clamped to the number of rows, so asking from 5 on in a list of 3 gives an empty
    // list and not an iterator past the end.
    rows.erase(rows.begin(), rows.begin() + qsizetype(std::min(from, rows.size())));
    return rows;
}

std::size_t SpeakerVoicePickerModel::standingRows(const std::vector<ListRow> &shown) const
{
    // Zero makes the caller rebuild the whole list, which is right for tabs whose rows a search or
    // a new recent can change anywhere.
    return m_selectedTab == Tab::explore ? m_explore.standingRows(shown) : 0;
}

bool SpeakerVoicePickerModel::canStore(const QString &key)
{
    return VoiceFavorites::canStore(key);
}

void SpeakerVoicePickerModel::recordRecent(const QString &key)
{
    if (!canStore(key))
        return;
    QStringList list = recentVoiceIDs();
    // Removing before prepending moves a known key to the front without a duplicate: "a,b,c" with
    // c recorded becomes "c,a,b". A new key added to a full list of 12 makes 13, and the resize
    // drops the last, least recently used one.
    list.removeAll(key);
    list.prepend(key);
    if (list.size() > kRecentCap)
        list.resize(kRecentCap);
    m_defaults.setValue(recentKey(), list.join(u','));
}

QSet<QString> SpeakerVoicePickerModel::favoriteIDSet() const
{
    return m_favorites.idSet();
}

void SpeakerVoicePickerModel::toggleFavorite(const QString &key)
{
    m_favorites.toggle(key);
}

bool SpeakerVoicePickerModel::isCurrent(const SpeechVoiceOption &option) const
{
    return m_inputs.speaker.voiceID && *m_inputs.speaker.voiceID == option.id;
}

bool SpeakerVoicePickerModel::isCurrent(const ReferenceVoiceProfile &profile) const
{
    return m_inputs.speaker.referenceProfileID &&
           *m_inputs.speaker.referenceProfileID == profile.id;
}

QString SpeakerVoicePickerModel::missingRecordingHelp()
{
    return QStringLiteral(
        "The source recording is missing. Restore it in My Voices before assigning this voice.");
}

QString SpeakerVoicePickerModel::guidanceTitle()
{
    return QStringLiteral("No preset voices for this model");
}

QString SpeakerVoicePickerModel::guidanceMessage()
{
    return QStringLiteral("Chatterbox Turbo ships without built-in presets. Pick a cloned voice "
                          "from My Voices, or browse the community library in Explore.");
}

QString SpeakerVoicePickerModel::cloneHelpText(const ReferenceVoiceProfile &profile) const
{
    // Uses the same test as chooseCloned(), so the text explains exactly the case in which a click
    // does nothing.
    if (!sampleFile(profile))
        return missingRecordingHelp();
    return QStringLiteral("Assign this voice to ") + m_inputs.speaker.name;
}

void SpeakerVoicePickerModel::choosePreset(const SpeechVoiceOption &option)
{
    // An import still running is ended first; finishing later, it would assign its own voice over
    // the one chosen here. Dismissing comes last, after the choice is recorded and handed over.
    m_assignment.cancel();
    stopOwnedPreview();
    recordRecent(VoiceKey::preset(option.id));
    if (m_callbacks.onAssignPreset)
        m_callbacks.onAssignPreset(option);
    if (m_callbacks.onDismiss)
        m_callbacks.onDismiss();
}

void SpeakerVoicePickerModel::chooseCloned(const ReferenceVoiceProfile &profile)
{
    // Checked before anything is cancelled, so a refused choice leaves a running import and the
    // preview as they were.
    if (!sampleFile(profile))
        return;
    m_assignment.cancel();
    stopOwnedPreview();
    recordRecent(VoiceKey::clone(profile.id));
    if (m_callbacks.onAssignCloned)
        m_callbacks.onAssignCloned(profile);
    if (m_callbacks.onDismiss)
        m_callbacks.onDismiss();
}

SpeakerVoicePickerModel::AssignmentStatus SpeakerVoicePickerModel::assignmentStatus() const
{
    // Progress comes before the error, so the strip never shows both at once.
    if (m_assignment.voiceName())
        return {.progress = QStringLiteral("Adding ") + *m_assignment.voiceName() + QChar(0x2026)};
    if (m_assignment.errorMessage())
        return {.error = m_assignment.errorMessage()};
    return {};
}

void SpeakerVoicePickerModel::setSelectedTab(Tab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
    // The change reaction: pending work of the old tab ends, and a tab that is not on offer
    // gives way to the start tab.
    cancelPendingWork();
    // The second call ends the recursion: the start tab is either on offer or already selected,
    // and then the call returns at once. Listeners hear selectedTabChanged for the refused tab and
    // again for the start tab.
    if (!contains(m_availableTabs, m_selectedTab)) {
        setSelectedTab(initialTab());
        return;
    }
    if (m_selectedTab == Tab::explore)
        refreshExplore(false);
    emit rowsChanged();
}

void SpeakerVoicePickerModel::refreshTabs()
{
    std::vector<Tab> tabs = availableTabs();
    if (tabs == m_availableTabs)
        return;
    // Stored before the signal and the check below, because listeners and setSelectedTab() read
    // m_availableTabs. When the last usable favourite is removed while Favorites shows, this is
    // what moves the picker to its start tab.
    m_availableTabs = std::move(tabs);
    emit availableTabsChanged();
    if (!contains(m_availableTabs, m_selectedTab))
        setSelectedTab(initialTab());
}

bool SpeakerVoicePickerModel::canImport(const CommunityVoice &voice) const
{
    // A set voiceID() means an import is running, and only one may run at a time.
    return allowsCloning() && !m_assignment.voiceID() && !missingText(voice);
}

QString SpeakerVoicePickerModel::exploreHelpText(const CommunityVoice &voice) const
{
    if (missingText(voice))
        return QStringLiteral(
            "This voice needs an audio sample and its exact transcript before it can be added.");
    if (m_assignment.voiceID())
        return QStringLiteral(
            "Cancel the current assignment before choosing another community voice.");
    return QStringLiteral("Add to My Voices and assign to ") + m_inputs.speaker.name;
}

void SpeakerVoicePickerModel::importAndAssign(const CommunityVoice &voice)
{
    // Asked again here and not left to the view, whose button may have been drawn before the model
    // or the assignment changed.
    if (!canImport(voice))
        return;
    // The import calls back when it is done, by which time the picker may be closed and this model
    // deleted. The guarded pointer then reads null, where a captured `this` would dangle.
    QPointer<SpeakerVoicePickerModel> self(this);
    m_explore.browser().importVoice(voice, m_assignment, m_engine,
                                    [self](const ReferenceVoiceProfile &profile) {
                                        if (!self)
                                            return;
                                        // Recorded as a clone, since the voice now has a profile
                                        // in My Voices. Its key then resolves without the
                                        // catalogue page being loaded.
                                        self->recordRecent(VoiceKey::clone(profile.id));
                                        self->stopOwnedPreview();
                                        if (self->m_callbacks.onAssignCloned)
                                            self->m_callbacks.onAssignCloned(profile);
                                        // Checked a second time because the assign callback runs
                                        // outside code that may delete this model.
                                        if (self && self->m_callbacks.onDismiss)
                                            self->m_callbacks.onDismiss();
                                    });
}
void SpeakerVoicePickerModel::appeared()
{
    // Repeated calls during one showing do nothing, so they cannot throw the user back to the
    // start tab. disappeared() clears the flag for the next showing.
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    // Taken afresh, because the value from the constructor may be out of date, and
    // setSelectedTab() checks its tab against this list.
    m_availableTabs = availableTabs();
    setSelectedTab(initialTab());
    if (m_selectedTab == Tab::explore)
        refreshExplore(false);
}

void SpeakerVoicePickerModel::disappeared()
{
    m_hasAppeared = false;
    cancelPendingWork();
}

void SpeakerVoicePickerModel::escape()
{
    cancelPendingWork();
    if (m_callbacks.onDismiss)
        m_callbacks.onDismiss();
}

void SpeakerVoicePickerModel::selectTab(Tab tab)
{
    setSelectedTab(tab);
}

void SpeakerVoicePickerModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Kept as typed, so the view can show it unchanged; trimming and lower-casing happen in
    // normalizedQuery() at each filtering.
    m_query = query;
    emit queryChanged();
    // Only Explore has to ask its catalogue again. The other tabs filter voices already in memory,
    // so rowsChanged is enough for them.
    if (m_selectedTab == Tab::explore)
        refreshExplore(false);
    emit rowsChanged();
}

void SpeakerVoicePickerModel::cancelPendingWork()
{
    // Each part ends separately: the import, the Explore tab's loading and the picker's own
    // preview. Choosing a voice ends only the first and the last, through its own calls.
    m_assignment.cancel();
    m_explore.cancel();
    stopOwnedPreview();
}

} // namespace quenla
