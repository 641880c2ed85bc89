#include "workspace/speakers/SpeakerVoicePickerModel.h"

#include "domain/SpeechStorage.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/AppPaths.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Uuid.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace quenla {

namespace {

// Spaces and tabs only: a typed newline is part of what the user searches for.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool matches(const QString &text, const QString &query)
{
    return text.toLower().contains(query);
}

QStringList split(const QString &stored)
{
    return stored.split(u',', Qt::SkipEmptyParts);
}

QString recentKey()
{
    return QString::fromLatin1(SpeakerVoicePickerModel::kRecentKey);
}

} // namespace

QString VoiceKey::preset(const QString &optionID)
{
    return QStringLiteral("preset:") + optionID;
}

QString VoiceKey::clone(const QUuid &profileID)
{
    return QStringLiteral("clone:") + uuidText(profileID);
}

QString VoiceKey::explore(const QString &modelId)
{
    return VoiceFavorites::communityKey(modelId);
}

QString VoiceChoice::id() const
{
    if (const SpeechVoiceOption *option = preset())
        return VoiceKey::preset(option->id);
    if (const ReferenceVoiceProfile *profile = clone())
        return VoiceKey::clone(profile->id);
    return VoiceKey::explore(explore()->modelId);
}

QString VoiceChoice::name() const
{
    if (const SpeechVoiceOption *option = preset())
        return option->name;
    if (const ReferenceVoiceProfile *profile = clone())
        return profile->name;
    return explore()->name;
}

QString VoiceChoice::searchText() const
{
    if (const SpeechVoiceOption *option = preset())
        return option->name + u' ' + option->description;
    if (const ReferenceVoiceProfile *profile = clone())
        return profile->name + u' ' + profile->traits.description;
    const CommunityVoice &voice = *explore();
    return voice.name + u' ' + voice.description + u' ' + voice.author + u' ' +
           voice.tags.join(u' ');
}

QString SpeakerVoicePickerModel::ListRow::identity() const
{
    if (choice)
        return choice->id();
    return kind == Kind::guidance ? QStringLiteral("guidance") : message;
}

SpeakerVoicePickerModel::SpeakerVoicePickerModel(Inputs inputs, SpeechEngineManager &engine,
                                                 DefaultsStore &defaults,
                                                 VoicePreviewService &preview,
                                                 VoiceExplorerService &explorer,
                                                 Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_engine(engine)
    , m_defaults(defaults)
    , m_preview(preview)
    , m_callbacks(std::move(callbacks))
    , m_favorites(defaults)
    , m_explorer(explorer)
    , m_resourceFolder(engine.profileStore().resourceFolder())
{
    m_builtInVoices = m_resourceFolder == AppPaths::resourceDirectory()
                          ? Voice::builtInVoices()
                          : Voice::readBuiltInVoices(m_resourceFolder);
    m_availableTabs = availableTabs();
    // Another picker, the composer's or the Explore page may write either list meanwhile.
    connect(&m_defaults, &DefaultsStore::valueChanged, this, [this](const QString &key) {
        if (key == recentKey()) {
            refreshTabs();
            emit rowsChanged();
        }
    });
    connect(&m_favorites, &VoiceFavorites::changed, this, [this] {
        refreshTabs();
        emit rowsChanged();
    });
    connect(&m_preview, &VoicePreviewService::stateChanged, this,
            &SpeakerVoicePickerModel::previewChanged);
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
    // The picker's own preview does not outlive it; nor does its import.
    m_assignment.cancel();
    // Nor do its catalogue pages: the other pickers and Explore start from an empty list.
    if (m_fetchedFromCatalogue) {
        m_tasks.cancel(Slot::search);
        disconnect(&m_explorer, nullptr, this, nullptr);
        m_explorer.reset();
    }
    if (m_previewOwnerID && m_preview.currentlyPlayingVoiceId() == m_previewOwnerID)
        m_preview.stop();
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
    const bool otherModel = idOf(model) != idOf(m_inputs.currentModel);
    m_inputs.currentModel = model;
    if (otherModel) {
        cancelPendingWork();
        m_availableTabs = availableTabs();
        emit availableTabsChanged();
        setSelectedTab(initialTab());
        if (m_selectedTab == Tab::explore)
            refreshExplore(true);
    } else {
        refreshTabs();
    }
    emit rowsChanged();
}

void SpeakerVoicePickerModel::setPresetVoices(const std::vector<SpeechVoiceOption> &voices)
{
    if (voices == m_inputs.presetVoices)
        return;
    m_inputs.presetVoices = voices;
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

bool SpeakerVoicePickerModel::allowsPresets() const
{
    return !m_inputs.currentModel || m_inputs.currentModel->features.supportsPresetVoices;
}

bool SpeakerVoicePickerModel::allowsCloning() const
{
    return !m_inputs.currentModel || m_inputs.currentModel->features.supportsReferenceCloning;
}

bool SpeakerVoicePickerModel::contains(const std::vector<Tab> &tabs, Tab tab) const
{
    return std::find(tabs.begin(), tabs.end(), tab) != tabs.end();
}

std::vector<SpeakerVoicePickerModel::Tab> SpeakerVoicePickerModel::availableTabs() const
{
    std::vector<Tab> tabs;
    if (!recentChoices().empty())
        tabs.push_back(Tab::recent);
    if (!favoriteChoices().empty())
        tabs.push_back(Tab::favorites);
    if (allowsPresets())
        tabs.push_back(Tab::presets);
    if (allowsCloning()) {
        tabs.push_back(Tab::mine);
        tabs.push_back(Tab::explore);
    }
    if (tabs.empty())
        tabs.push_back(Tab::presets);
    return tabs;
}

SpeakerVoicePickerModel::Tab SpeakerVoicePickerModel::initialTab() const
{
    const std::vector<Tab> tabs = availableTabs();
    for (Tab preferred : {Tab::recent, Tab::presets, Tab::mine, Tab::explore}) {
        if (contains(tabs, preferred))
            return preferred;
    }
    return tabs.empty() ? Tab::presets : tabs.front();
}

std::vector<VoiceChoice> SpeakerVoicePickerModel::choices(const QStringList &keys) const
{
    std::vector<VoiceChoice> result;
    for (const QString &key : keys) {
        if (key.startsWith(u"preset:")) {
            if (!allowsPresets())
                continue;
            const QString id = key.mid(7);
            auto found = std::find_if(m_inputs.presetVoices.begin(), m_inputs.presetVoices.end(),
                                      [&](const SpeechVoiceOption &o) { return o.id == id; });
            if (found != m_inputs.presetVoices.end())
                result.push_back({*found});
        } else if (key.startsWith(u"clone:")) {
            if (!allowsCloning())
                continue;
            const std::optional<QUuid> id = parseUuid(QStringView(key).mid(6));
            if (!id)
                continue;
            auto found = std::find_if(m_inputs.clonedVoices.begin(), m_inputs.clonedVoices.end(),
                                      [&](const ReferenceVoiceProfile &p) { return p.id == *id; });
            if (found != m_inputs.clonedVoices.end())
                result.push_back({*found});
        } else if (key.startsWith(u"explore:")) {
            if (!allowsCloning())
                continue;
            const QString modelId = key.mid(8);
            const std::vector<CommunityVoice> &loaded = m_explorer.voices();
            auto found = std::find_if(loaded.begin(), loaded.end(), [&](const CommunityVoice &v) {
                return v.modelId == modelId;
            });
            if (found != loaded.end())
                result.push_back({*found});
        }
    }
    return result;
}

QStringList SpeakerVoicePickerModel::recentVoiceIDs() const
{
    return split(m_defaults.value(recentKey()).toString());
}

std::vector<VoiceChoice> SpeakerVoicePickerModel::recentChoices() const
{
    return choices(recentVoiceIDs());
}

std::vector<VoiceChoice> SpeakerVoicePickerModel::favoriteChoices() const
{
    return choices(m_favorites.entries());
}

QString SpeakerVoicePickerModel::normalizedQuery() const
{
    return trimSpacesAndTabs(m_query).toLower();
}

std::vector<SpeechVoiceOption> SpeakerVoicePickerModel::filteredPresets() const
{
    if (!allowsPresets())
        return {};
    const QString q = normalizedQuery();
    if (q.isEmpty())
        return m_inputs.presetVoices;
    std::vector<SpeechVoiceOption> result;
    for (const SpeechVoiceOption &option : m_inputs.presetVoices) {
        if (matches(option.name, q) || matches(option.description, q))
            result.push_back(option);
    }
    return result;
}

std::vector<ReferenceVoiceProfile> SpeakerVoicePickerModel::filteredCloned() const
{
    if (!allowsCloning())
        return {};
    const QString q = normalizedQuery();
    if (q.isEmpty())
        return m_inputs.clonedVoices;
    std::vector<ReferenceVoiceProfile> result;
    for (const ReferenceVoiceProfile &profile : m_inputs.clonedVoices) {
        if (matches(profile.name, q))
            result.push_back(profile);
    }
    return result;
}

std::vector<VoiceChoice>
SpeakerVoicePickerModel::filterChoices(const std::vector<VoiceChoice> &choices) const
{
    const QString q = normalizedQuery();
    if (q.isEmpty())
        return choices;
    std::vector<VoiceChoice> result;
    for (const VoiceChoice &choice : choices) {
        if (matches(choice.searchText(), q))
            result.push_back(choice);
    }
    return result;
}

std::vector<SpeakerVoicePickerModel::ListRow>
SpeakerVoicePickerModel::listRows(std::size_t from) const
{
    // Only the Explore tab's rows are kept by a caller (see standingRows()).
    if (m_selectedTab == Tab::explore)
        return exploreRows(from);
    std::vector<ListRow> rows = allRows();
    rows.erase(rows.begin(), rows.begin() + qsizetype(std::min(from, rows.size())));
    return rows;
}

std::size_t SpeakerVoicePickerModel::standingRows(const std::vector<ListRow> &shown) const
{
    if (m_selectedTab != Tab::explore)
        return 0;
    // With voices loaded, the Explore tab's rows start with one row per voice.
    const std::vector<CommunityVoice> &voices = m_explorer.voices();
    const std::size_t most = std::min(shown.size(), voices.size());
    std::size_t standing = 0;
    while (standing < most) {
        const ListRow &row = shown[standing];
        const CommunityVoice *voice = row.choice ? row.choice->explore() : nullptr;
        if (row.kind != ListRow::Kind::explore || !voice || *voice != voices[standing] ||
            !row.message.isEmpty() || !row.action.isEmpty() || !row.actionEnabled)
            break;
        ++standing;
    }
    return standing;
}

std::vector<SpeakerVoicePickerModel::ListRow> SpeakerVoicePickerModel::allRows() const
{
    using Kind = ListRow::Kind;
    auto message = [](const QString &text) {
        return std::vector<ListRow>{ListRow{.kind = Kind::empty, .message = text}};
    };
    auto choiceRows = [](const std::vector<VoiceChoice> &list) {
        std::vector<ListRow> rows;
        rows.reserve(list.size());
        for (const VoiceChoice &choice : list) {
            const Kind kind = choice.preset()  ? Kind::preset
                              : choice.clone() ? Kind::clone
                                               : Kind::explore;
            rows.push_back({.kind = kind, .choice = choice});
        }
        return rows;
    };
    const QString noMatches = QStringLiteral("No matches.");
    switch (m_selectedTab) {
    case Tab::recent: {
        const std::vector<VoiceChoice> all = recentChoices();
        std::vector<ListRow> rows = choiceRows(filterChoices(all));
        if (!rows.empty())
            return rows;
        return message(all.empty() ? QStringLiteral("Assigned voices will appear here.")
                                   : noMatches);
    }
    case Tab::favorites: {
        const std::vector<VoiceChoice> all = favoriteChoices();
        std::vector<ListRow> rows = choiceRows(filterChoices(all));
        if (!rows.empty())
            return rows;
        return message(all.empty() ? QStringLiteral("Star voices to keep them here.") : noMatches);
    }
    case Tab::presets: {
        std::vector<ListRow> rows;
        for (SpeechVoiceOption &option : filteredPresets())
            rows.push_back({.kind = Kind::preset, .choice = VoiceChoice{std::move(option)}});
        if (!rows.empty())
            return rows;
        if (m_inputs.presetVoices.empty())
            return {ListRow{.kind = Kind::guidance}};
        return message(noMatches);
    }
    case Tab::mine: {
        std::vector<ListRow> rows;
        for (ReferenceVoiceProfile &profile : filteredCloned())
            rows.push_back({.kind = Kind::clone, .choice = VoiceChoice{std::move(profile)}});
        if (!rows.empty())
            return rows;
        if (m_inputs.clonedVoices.empty())
            return message(
                QStringLiteral("You have no cloned voices yet. Clone one from the sidebar."));
        return message(noMatches);
    }
    case Tab::explore:
        return exploreRows(0);
    }
    return {};
}

std::vector<SpeakerVoicePickerModel::ListRow>
SpeakerVoicePickerModel::exploreRows(std::size_t from) const
{
    using Kind = ListRow::Kind;
    std::vector<ListRow> rows;
    const std::vector<CommunityVoice> &voices = m_explorer.voices();
    const bool busy = m_explorer.isLoading() || m_isSearching;
    // The leading rows a caller holds are voices (see standingRows()).
    from = std::min(from, voices.size());
    if (busy && voices.empty()) {
        rows.push_back({.kind = Kind::loading,
                        .message = QStringLiteral("Loading community voices") + QChar(0x2026)});
    } else if (voices.empty() && !m_explorer.errorMessage()) {
        rows.push_back({.kind = Kind::empty,
                        .message = QStringLiteral("No community voices matched your search."),
                        .action = m_query.isEmpty() ? QString() : QStringLiteral("Clear Search")});
    }
    rows.reserve(rows.size() + voices.size() - from + 1);
    for (auto voice = voices.begin() + qsizetype(from); voice != voices.end(); ++voice)
        rows.push_back({.kind = Kind::explore, .choice = VoiceChoice{*voice}});
    if (const std::optional<QString> &error = m_explorer.errorMessage()) {
        rows.push_back({.kind = Kind::footer,
                        .message = *error,
                        .action = QStringLiteral("Retry"),
                        .actionEnabled = !busy});
    } else if (m_explorer.hasMorePages() && !voices.empty()) {
        rows.push_back({.kind = Kind::footer,
                        .action = m_explorer.isLoading() ? QStringLiteral("Loading") + QChar(0x2026)
                                                         : QStringLiteral("Load More"),
                        .actionEnabled = !busy});
    }
    return rows;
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

std::optional<QString> SpeakerVoicePickerModel::previewURL(const SpeechVoiceOption &option) const
{
    auto builtIn = std::find_if(m_builtInVoices.begin(), m_builtInVoices.end(),
                                [&](const Voice &voice) { return voice.id == option.id; });
    if (builtIn != m_builtInVoices.end())
        return builtIn->sampleURL(m_resourceFolder);
    if (!option.previewSampleFilename || m_resourceFolder.isEmpty())
        return std::nullopt;
    // A name from a catalogue stays inside the samples folder.
    const QString name = *option.previewSampleFilename;
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == u"." ||
        name == u"..")
        return std::nullopt;
    const QString path = QDir(m_resourceFolder).filePath(QStringLiteral("VoiceSamples/") + name);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString>
SpeakerVoicePickerModel::sampleFile(const ReferenceVoiceProfile &profile) const
{
    return m_engine.profileStore().audioURL(profile);
}

bool SpeakerVoicePickerModel::isPreviewActive(const QString &id) const
{
    return m_preview.currentlyPlayingVoiceId() == id &&
           (m_preview.isPlaying() || m_preview.isLoading());
}

void SpeakerVoicePickerModel::setPreviewOwnerID(std::optional<QString> id)
{
    if (id == m_previewOwnerID)
        return;
    m_previewOwnerID = std::move(id);
    emit previewChanged();
}

void SpeakerVoicePickerModel::togglePreview(const QString &id, const QString &path)
{
    setPreviewOwnerID(id);
    if (isPreviewActive(id)) {
        m_preview.stop();
        return;
    }
    m_preview.play(path, id, kPreviewSeconds);
}

void SpeakerVoicePickerModel::stopOwnedPreview()
{
    if (m_previewOwnerID && m_previewOwnerID == m_preview.currentlyPlayingVoiceId())
        m_preview.stop();
    setPreviewOwnerID(std::nullopt);
}

void SpeakerVoicePickerModel::toggleCommunityPreview(const CommunityVoice &voice)
{
    setPreviewOwnerID(voice.modelId);
    m_preview.toggleCommunityVoice(voice, m_explorer);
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
    if (!sampleFile(profile))
        return missingRecordingHelp();
    return QStringLiteral("Assign this voice to ") + m_inputs.speaker.name;
}

void SpeakerVoicePickerModel::choosePreset(const SpeechVoiceOption &option)
{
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
    if (m_assignment.voiceName())
        return {.progress = QStringLiteral("Adding ") + *m_assignment.voiceName() + QChar(0x2026)};
    if (m_assignment.errorMessage())
        return {.error = m_assignment.errorMessage()};
    return {};
}

std::optional<QString> SpeakerVoicePickerModel::previewStatus() const
{
    if (!m_previewOwnerID)
        return std::nullopt;
    if (m_preview.currentlyPlayingVoiceId() == m_previewOwnerID && m_preview.isLoading())
        return QStringLiteral("Loading preview") + QChar(0x2026) +
               QStringLiteral(" Press Stop to cancel.");
    if (m_preview.failedVoiceID() == m_previewOwnerID && m_preview.errorMessage())
        return m_preview.errorMessage();
    return std::nullopt;
}

bool SpeakerVoicePickerModel::previewStatusIsError() const
{
    return previewStatus() &&
           !(m_preview.currentlyPlayingVoiceId() == m_previewOwnerID && m_preview.isLoading());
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
    m_availableTabs = std::move(tabs);
    emit availableTabsChanged();
    if (!contains(m_availableTabs, m_selectedTab))
        setSelectedTab(initialTab());
}

void SpeakerVoicePickerModel::setSearching(bool searching)
{
    if (searching == m_isSearching)
        return;
    m_isSearching = searching;
    emit rowsChanged();
}

void SpeakerVoicePickerModel::refreshExplore(bool force)
{
    const QString trimmed = m_query.trimmed();
    if (!force && trimmed == m_exploreFetchedForQuery && !m_explorer.errorMessage())
        return;
    m_tasks.cancel(Slot::search);
    if (trimmed != m_exploreFetchedForQuery)
        m_explorer.reset();
    m_exploreFetchedForQuery = trimmed;
    m_fetchedFromCatalogue = true;
    setSearching(true);
    m_tasks.start(Slot::search, [this, trimmed](CancellationToken token) {
        return search(1, trimmed, true, token);
    });
}

void SpeakerVoicePickerModel::requestExplorePage(int page)
{
    m_tasks.cancel(Slot::search);
    m_fetchedFromCatalogue = true;
    setSearching(true);
    const QString trimmed = m_query.trimmed();
    m_tasks.start(Slot::search, [this, page, trimmed](CancellationToken token) {
        return search(page, trimmed, false, token);
    });
}

void SpeakerVoicePickerModel::loadMoreExplore()
{
    requestExplorePage(m_explorer.currentPage() + 1);
}

void SpeakerVoicePickerModel::retryExplore()
{
    requestExplorePage(m_explorer.failedPage().value_or(1));
}

QCoro::Task<void> SpeakerVoicePickerModel::search(int page, QString query, bool debounce,
                                                  CancellationToken token)
{
    // The token also goes with this model: it is all a woken search checks.
    if (debounce) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kSearchDebounceMilliseconds));
        if (token.isCancelled())
            co_return;
    }
    auto fetching =
        m_explorer.fetchVoices(page, query, {}, QString(), QStringLiteral("popular"), token);
    co_await std::move(fetching);
    // A cancelled search leaves the state to whatever replaced it.
    if (token.isCancelled())
        co_return;
    setSearching(false);
}

std::optional<QString> SpeakerVoicePickerModel::missingText(const CommunityVoice &voice)
{
    const bool hasSample = voice.audioFile && !voice.audioFile->trimmed().isEmpty();
    if (!hasSample)
        return QStringLiteral("Sample unavailable");
    if (voice.transcript.value_or(QString()).trimmed().isEmpty())
        return QStringLiteral("Transcript unavailable");
    return std::nullopt;
}

bool SpeakerVoicePickerModel::canImport(const CommunityVoice &voice) const
{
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
    if (!canImport(voice))
        return;
    const QString transcript = voice.transcript.value_or(QString()).trimmed();
    QPointer<VoiceExplorerService> explorer(&m_explorer);
    SpeechEngineManager *engine = &m_engine;
    auto operation = [explorer, engine, voice,
                      transcript](CancellationToken token) -> QCoro::Task<ReferenceVoiceProfile> {
        if (!explorer)
            throw CancellationError();
        auto downloading = explorer->downloadAudio(voice, token);
        const QString local = co_await std::move(downloading);
        token.throwIfCancelled();
        ReferenceVoiceProfileStore &store = engine->profileStore();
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
        engine->setReferenceProfiles(store.profiles());
        co_return profile;
    };
    QPointer<SpeakerVoicePickerModel> self(this);
    m_assignment.start(voice.modelId, voice.name, std::move(operation),
                       [self](const ReferenceVoiceProfile &profile) {
                           if (!self)
                               return;
                           self->recordRecent(VoiceKey::clone(profile.id));
                           self->stopOwnedPreview();
                           if (self->m_callbacks.onAssignCloned)
                               self->m_callbacks.onAssignCloned(profile);
                           if (self && self->m_callbacks.onDismiss)
                               self->m_callbacks.onDismiss();
                       });
}

void SpeakerVoicePickerModel::appeared()
{
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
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
    m_query = query;
    emit queryChanged();
    if (m_selectedTab == Tab::explore)
        refreshExplore(false);
    emit rowsChanged();
}

void SpeakerVoicePickerModel::cancelPendingWork()
{
    m_assignment.cancel();
    m_tasks.cancel(Slot::search);
    setSearching(false);
    m_exploreFetchedForQuery = kExploreNotFetched;
    stopOwnedPreview();
}

} // namespace quenla
