/*
 * Runs the dialog in which the user picks the voice that speaks: imported samples, the community
 * catalogue or the model's preset voices, each a page of one stack behind a row of tab buttons.
 * The host passes its whole state to setContents, which copies it, hands a part to the Explore
 * page, refills the two lists and refreshes the tabs. A pick in either list is reported to the
 * host once and closes the sheet, while a pick in Explore is passed on and leaves it open. The
 * m_reported flag ties these paths together, so that done() tells the host of a plain close only
 * when nothing was chosen. The lists are addressed by row number, so their rows must keep the
 * order of the vectors they were built from.
 */
#include "ui/voicepicker/VoicePickerSheet.h"

#include "domain/ReferenceSamplePolicy.h"
#include "foundation/DefaultsStore.h"
#include "ui/voicepicker/CommunityVoicesTab.h"
#include "ui/voicepicker/VoicePickerSheetRows.h"
#include "voices/community/VoiceExplorerService.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace quenla {

namespace {

using namespace VoicePickerSheetRows;
using QuenlaDesign::Foreground;

// A list's current row reads to a screen reader as focused whether the list has the focus or
// not, beside the control that has it: the row is current only while the list has the focus; the
// row made current meanwhile, or current when the focus left, waits for it to come back.
class CurrentRowWhileFocused : public QObject {
public:
    // The list is also the parent: it deletes this object with itself, and setCurrentRow finds the
    // object among the list's children.
    explicit CurrentRowWhileFocused(QListWidget *list)
        : QObject(list)
        , m_list(list)
    {
        list->installEventFilter(this);
    }

    // A null item means no current row. The index is set with NoUpdate, so only the current row
    // moves and no selection is made.
    void setCurrent(QListWidgetItem *item)
    {
        const QModelIndex index =
            item ? m_list->model()->index(m_list->row(item), 0) : QModelIndex();
        // With the focus the row can become current at once; without it the index is only stored,
        // and the FocusIn branch of eventFilter applies it.
        if (m_list->hasFocus())
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        else
            m_waiting = index;
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Before the list's own focus-in, which would make its first row current.
        if (event->type() == QEvent::FocusIn && m_waiting.isValid()) {
            m_list->selectionModel()->setCurrentIndex(m_waiting, QItemSelectionModel::NoUpdate);
            // From here the list's own current index is the one that counts, as the user may move
            // it with the arrow keys, until FocusOut stores it again.
            m_waiting = QPersistentModelIndex();
        } else if (event->type() == QEvent::FocusOut && m_list->currentIndex().isValid()) {
            // The index has to be stored before the next line clears it, or the row would be lost
            // when the focus comes back.
            m_waiting = m_list->currentIndex();
            m_list->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        }
        // The event is only observed: returning false lets the list go on with its own focus
        // handling.
        return false;
    }

private:
    QListWidget *m_list;
    // A persistent index follows its row when others are inserted or removed, and turns invalid
    // when its own row goes, as on clear(). The isValid() test on FocusIn then keeps a removed row
    // from being used.
    QPersistentModelIndex m_waiting;
};

// Goes through the helper that makeList attached, rather than QListWidget::setCurrentItem, so the
// row waits for the focus. The helper has no Q_OBJECT, hence dynamic_cast and not qobject_cast. On
// a list without a helper the call does nothing.
void setCurrentRow(QListWidget *list, QListWidgetItem *item)
{
    for (QObject *child : list->children())
        if (auto *rows = dynamic_cast<CurrentRowWhileFocused *>(child))
            rows->setCurrent(item);
}

// Builds the list both for samples and for preset voices. The caller gets a pointer only; the
// parent owns the list, and the list owns its delegate and its focus helper.
QListWidget *makeList(const QString &name, const QString &accessibleName, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
    list->setFrameShape(QFrame::NoFrame);
    list->setItemDelegate(new VoicePickerSheetRowDelegate(list));
    // Without tracking, move events reach the widget only while a mouse button is held down.
    list->setMouseTracking(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The rows are as wide as the list: there is never anything to scroll sideways.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own selection stays out of use: rebuildLists marks the chosen row through selectedRole,
    // so moving through the rows with the keyboard doesn't change which one counts as chosen.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setUniformItemSizes(false);
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // Not leaked: the constructor makes the list its parent.
    new CurrentRowWhileFocused(list);
    return list;
}

// Plain text format makes the label show its string literally. With Qt's default, a text that
// looks like markup, such as a folder name holding tags, would be rendered as rich text.
QLabel *plainText(const QString &text, qreal size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QuenlaDesign::systemFont(size, weight));
    return label;
}

} // namespace

// Builds every page and button once; later calls only refill, show or hide them. The preview
// service and the toast manager are used until the sheet closes, so both must outlive it.
VoicePickerSheet::VoicePickerSheet(VoicePreviewService &preview, ToastManager &toasts,
                                   VoiceExplorerService &explorer, DefaultsStore &defaults,
                                   QWidget *parent)
    : QDialog(parent)
    , m_preview(preview)
    , m_toasts(toasts)
{
    setObjectName(QStringLiteral("voicePickerSheet"));
    setWindowTitle(QStringLiteral("Choose a Voice"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 560);
    FocusRing::install(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 20, 24, 12);
    header->addWidget(plainText(QStringLiteral("Choose a Voice"), 18, QFont::Bold, this));
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("voicePickerClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                       QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_close->setIconSize(QSize(20, 20));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setToolTip(QStringLiteral("Close"));
    // reject() ends in done(), so this button takes the same way out as Escape and closing the
    // window.
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close);
    layout->addLayout(header);

    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(24, 0, 24, 16);
    tabs->setSpacing(4);
    tabs->addStretch(1);
    struct TabSpec {
        Tab tab;
        const char *label;
        const char *symbol;
    };
    // The enum value serves both as the index into m_tabButtons and as the number in the object
    // name. All three buttons exist from here on, whatever the model supports; refreshTabs hides
    // those not on offer.
    for (const TabSpec &spec : {TabSpec{myVoicesTab, "My Voices", "person.crop.circle"},
                                TabSpec{exploreTab, "Explore", "globe"},
                                TabSpec{defaultVoicesTab, "Default Voices", "waveform"}}) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("voicePickerTab%1").arg(int(spec.tab)));
        button->setText(QString::fromUtf8(spec.label));
        button->setIcon(QuenlaIcons::icon(QString::fromUtf8(spec.symbol)));
        button->setIconSize(QSize(12, 12));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The buttons form no exclusive group, so a click merely toggles the one clicked. The
        // refreshTabs call behind setCurrentTab then sets all three from m_tab, which also keeps
        // the current tab checked when it is clicked again.
        button->setCheckable(true);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this,
                [this, tab = spec.tab] { setCurrentTab(tab); });
        m_tabButtons[spec.tab] = button;
        tabs->addWidget(button);
    }
    tabs->addStretch(1);
    layout->addLayout(tabs);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 0.3);"));
    layout->addWidget(divider);

    m_content = new QStackedWidget(this);
    m_profilesPage = new QWidget(m_content);
    auto *profilesLayout = new QVBoxLayout(m_profilesPage);
    profilesLayout->setContentsMargins(0, 0, 0, 0);
    m_unreadableProfiles = plainText(QString(), 12, QFont::Normal, m_profilesPage);
    m_unreadableProfiles->setObjectName(QStringLiteral("unreadableVoiceSamples"));
    m_unreadableProfiles->setWordWrap(true);
    // The folder it names can be copied with the mouse; the line is no stop Tab never reaches.
    QuenlaDesign::selectableByMouse(m_unreadableProfiles);
    m_unreadableProfiles->setContentsMargins(16, 8, 16, 4);
    // Stays hidden until rebuildLists finds a notice in the contents.
    m_unreadableProfiles->hide();
    profilesLayout->addWidget(m_unreadableProfiles);
    m_profiles =
        makeList(QStringLiteral("voiceSamples"), QStringLiteral("Voice samples"), m_profilesPage);
    profilesLayout->addWidget(m_profiles, 1);
    m_voices = makeList(QStringLiteral("presetVoices"), QStringLiteral("Voices"), m_content);
    m_explore = new CommunityVoicesTab(explorer, m_preview, defaults, m_toasts, m_content);
    // Unlike chooseProfile and chooseVoice, this neither sets m_reported nor accepts. The user can
    // pick several community voices in turn, and closing the sheet afterwards still calls onClose.
    m_explore->onSelectCommunityVoice = [this](const CommunityVoice &voice) {
        // The sheet stays open while the host fetches the sample.
        if (onSelectCommunityVoice)
            onSelectCommunityVoice(voice);
    };
    // Search, sort and language changes are only passed up. m_contents keeps the old value until
    // the host calls setContents again. The host's callback is looked up at the time of the
    // change, so it may be assigned after construction.
    m_explore->onSearchChanged = [this](const QString &text) {
        if (onCommunityVoiceSearchChanged)
            onCommunityVoiceSearchChanged(text);
    };
    m_explore->onSortChanged = [this](const QString &sort) {
        if (onCommunityVoiceSortChanged)
            onCommunityVoiceSortChanged(sort);
    };
    m_explore->onLanguageChanged = [this](const QString &language) {
        if (onCommunityVoiceLangChanged)
            onCommunityVoiceLangChanged(language);
    };
    // refreshTabs picks pages by pointer, so the order in which they are added here carries no
    // meaning for it.
    m_content->addWidget(m_profilesPage);
    m_content->addWidget(m_explore);
    m_content->addWidget(m_voices);
    layout->addWidget(m_content, 1);

    // A click chooses, like a row button; Return chooses the current row.
    connect(m_profiles, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { chooseProfile(m_profiles->row(item)); });
    // On platforms where a single click activates an item, and on a double click, one gesture can
    // bring both signals. The m_reported test in chooseProfile and chooseVoice lets only the first
    // one count.
    connect(m_profiles, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { chooseProfile(m_profiles->row(item)); });
    connect(m_voices, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { chooseVoice(m_voices->row(item)); });
    connect(m_voices, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { chooseVoice(m_voices->row(item)); });

    // A preview that fails while the sheet is up is reported here as well.
    connect(&m_preview, &VoicePreviewService::errorMessageChanged, this, [this] {
        // The signal carries no text, so the message is read from the service, and a change that
        // leaves none shows no toast.
        if (const std::optional<QString> &message = m_preview.errorMessage())
            m_toasts.show(Toast(ToastType::error, *message, 5.0));
    });
    // Gives the buttons and the page a defined state from the default contents, before the host
    // has called setContents.
    refreshTabs();
}

VoicePickerSheet::~VoicePickerSheet() = default;

// Gives tenths of a second below one minute and whole minutes and seconds from there on. NaN,
// infinities and magnitudes from 9.0e15 up give no text, which rebuildLists shows as a row without
// a length.
std::optional<QString> VoicePickerSheet::formattedReferenceDuration(double seconds)
{
    // Rounding a value no whole number holds is undefined: such a length has no text.
    if (!std::isfinite(seconds) || std::abs(seconds) >= 9.0e15)
        return std::nullopt;
    // The rounded value decides the form, so "60.0s" can't appear: 59.4 rounds to 59 and gives
    // "59.4s", 59.5 rounds to 60 and gives "1m 0s", and 125.2 gives "2m 5s".
    const auto whole = static_cast<long long>(std::round(seconds));
    if (whole < 60)
        return QString::asprintf("%.1fs", seconds);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

// Filters copies of the profiles and keeps their order. The result becomes m_imported, whose
// positions are the row numbers of the samples list.
std::vector<ReferenceVoiceProfile>
VoicePickerSheet::importedProfiles(const std::vector<ReferenceVoiceProfile> &profiles)
{
    std::vector<ReferenceVoiceProfile> imported;
    for (const ReferenceVoiceProfile &profile : profiles) {
        if (profile.origin == ReferenceVoiceProfile::Origin::imported)
            imported.push_back(profile);
    }
    return imported;
}

// Replaces the whole state, so the host passes every field each time. The defaults pointer must
// not be null, as rebuildLists dereferences it. The current tab in m_tab is left alone;
// displayedTab copes if it no longer fits.
void VoicePickerSheet::setContents(const Contents &contents)
{
    Q_ASSERT(contents.defaults);
    m_contents = contents;
    // Must be in step with m_contents before the lists and tabs are refreshed: both the sample
    // rows and the offer of My Voices come from it.
    m_imported = importedProfiles(contents.availableProfiles);
    CommunityVoicesTab::Context context;
    context.selectedCommunityVoice = contents.selectedCommunityVoice;
    context.isDownloadingCommunityVoice = contents.isDownloadingCommunityVoice;
    context.activeReferenceProfile = contents.activeReferenceProfile;
    context.search = contents.communityVoiceSearch;
    context.sort = contents.communityVoiceSort;
    context.language = contents.communityVoiceLang;
    m_explore->setContext(context);
    rebuildLists();
    refreshTabs();
}

// Explore needs only a model that clones, while the other two tabs also need something to list. A
// cloning model without imported samples or preset voices thus offers Explore alone, and a model
// with neither feature offers no tab at all.
std::vector<VoicePickerSheet::Tab> VoicePickerSheet::offeredTabs() const
{
    const SpeechModelFeatures &features = m_contents.currentModel.features;
    std::vector<Tab> tabs;
    if (features.supportsReferenceCloning && !m_imported.empty())
        tabs.push_back(myVoicesTab);
    if (features.supportsReferenceCloning)
        tabs.push_back(exploreTab);
    if (features.supportsPresetVoices && !m_contents.availableVoices.empty())
        tabs.push_back(defaultVoicesTab);
    return tabs;
}

// Works out the page from m_tab without changing it. If the last imported sample goes while My
// Voices is current, Explore is shown; if a sample arrives later, My Voices is shown again with no
// click.
VoicePickerSheet::Tab VoicePickerSheet::displayedTab() const
{
    const SpeechModelFeatures &features = m_contents.currentModel.features;
    const bool cloning = features.supportsReferenceCloning;
    if (m_tab == myVoicesTab && cloning && !m_imported.empty())
        return myVoicesTab;
    if (m_tab == exploreTab && cloning)
        return exploreTab;
    if (m_tab == defaultVoicesTab && features.supportsPresetVoices &&
        !m_contents.availableVoices.empty())
        return defaultVoicesTab;
    // The stack needs some page even when offeredTabs is empty, so a model that can't clone ends
    // up at the preset list, which may have no rows.
    return cloning ? exploreTab : defaultVoicesTab;
}

QToolButton *VoicePickerSheet::tabButton(Tab tab) const
{
    return m_tabButtons[tab];
}

// Any tab may be passed, on offer or not: the request is stored, and displayedTab decides whether
// its page can be shown.
void VoicePickerSheet::setCurrentTab(Tab tab)
{
    m_tab = tab;
    refreshTabs();
}

// Can be called at any time and repeatedly, as it derives everything from m_tab, m_contents,
// m_imported and the palette.
void VoicePickerSheet::refreshTabs()
{
    const std::vector<Tab> offered = offeredTabs();
    for (Tab tab : {myVoicesTab, exploreTab, defaultVoicesTab}) {
        QToolButton *button = m_tabButtons[tab];
        const bool shown = std::find(offered.begin(), offered.end(), tab) != offered.end();
        button->setVisible(shown);
        const bool selected = m_tab == tab;
        button->setChecked(selected);
        button->setFont(QuenlaDesign::systemFont(13, selected ? QFont::DemiBold : QFont::Normal));
        const QColor text = QuenlaDesign::foreground(
            selected ? Foreground::primary : Foreground::secondary, palette());
        const QColor fill = selected
                                ? QuenlaDesign::withOpacity(
                                      QuenlaDesign::foreground(Foreground::primary, palette()), 0.1)
                                : QColor(Qt::transparent);
        // HexArgb keeps the alpha channel. The transparent fill becomes #00000000, whereas the
        // default name() would give #000000, a solid black button.
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 8px 16px; border: none; "
                                             "border-radius: 14px; color: %1; background: %2; }")
                                  .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
    }
    switch (displayedTab()) {
    case myVoicesTab:
        m_content->setCurrentWidget(m_profilesPage);
        break;
    case exploreTab:
        m_content->setCurrentWidget(m_explore);
        break;
    case defaultVoicesTab:
        m_content->setCurrentWidget(m_voices);
        break;
    }
}

// Empties and refills both lists. Row n of m_profiles has to stay m_imported[n], and row n of
// m_voices availableVoices[n], because the choose methods look up the pick by row number. Sorting
// or skipping rows here would report the wrong voice.
void VoicePickerSheet::rebuildLists()
{
    const SpeechModelDescriptor &model = m_contents.currentModel;
    const DefaultsStore &defaults = *m_contents.defaults;
    // A memory size given by the host takes precedence; the machine's own is asked for only when
    // it is absent.
    const int memoryGB =
        m_contents.systemMemoryGB.value_or(SpeechModelDescriptor::systemMemoryGB());
    // Without cloning there is no policy, so nothing blocks a sample and its row stays enabled.
    const std::optional<ReferenceSamplePolicy> policy =
        model.features.supportsReferenceCloning ? model.referenceSamplePolicy(defaults, memoryGB)
                                                : std::nullopt;
    const std::optional<QString> &notice = m_contents.unreadableProfilesNotice;
    m_unreadableProfiles->setVisible(notice.has_value());
    m_unreadableProfiles->setText(notice.value_or(QString()));
    m_unreadableProfiles->setAccessibleName(notice.value_or(QString()));
    // This deletes the items and with them the current row, including one waiting for the focus,
    // so the loop below sets it anew.
    m_profiles->clear();
    for (const ReferenceVoiceProfile &profile : m_imported) {
        // Passing the list to the constructor appends the item and gives the list ownership of it.
        auto *item = new QListWidgetItem(profile.name, m_profiles);
        if (!profile.transcript.isEmpty())
            item->setData(subtitleRole, profile.transcript);
        if (profile.durationSeconds) {
            if (std::optional<QString> length =
                    formattedReferenceDuration(*profile.durationSeconds))
                item->setData(lengthRole, *length);
        } else {
            // An unknown duration gets a placeholder, flagged so that it can be told apart from a
            // real length. A known duration that can't be formatted gets neither.
            item->setData(lengthRole, QStringLiteral("Checking sample length\u2026"));
            item->setData(lengthIsPlaceholderRole, true);
        }
        const std::optional<QString> blocking =
            policy ? policy->validationMessage(profile.durationSeconds, profile.transcript,
                                               model.displayName, profile.name)
                   : std::nullopt;
        const std::optional<QString> advice = model.referenceSampleRecommendationMessage(
            profile.durationSeconds, profile.name, defaults, memoryGB);
        // One status per row, the most serious first: a reason that blocks the sample hides any
        // advice, and advice hides the plain status text.
        if (blocking) {
            item->setData(statusRole, *blocking);
            item->setData(statusKindRole, blockingStatus);
        } else if (advice) {
            item->setData(statusRole, *advice);
            item->setData(statusKindRole, adviceStatus);
        } else if (std::optional<QString> status =
                       model.referenceSampleStatusText(profile.transcript, defaults, memoryGB)) {
            item->setData(statusRole, *status);
            item->setData(statusKindRole, plainStatus);
        } else {
            item->setData(statusKindRole, noStatus);
        }
        item->setData(avatarRole, sampleAvatar);
        item->setData(selectedRole,
                      m_contents.currentPreferences.selectedReferenceProfileID == profile.id);
        // A sample the model refuses stays visible with its reason but cannot be chosen.
        if (blocking)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        // When no sample matches the preference nothing is made current here, and the list starts
        // from its own first row once it gets the focus.
        if (m_contents.currentPreferences.selectedReferenceProfileID == profile.id)
            setCurrentRow(m_profiles, item);
    }

    m_voices->clear();
    const std::optional<QString> &selectedVoiceID = m_contents.currentPreferences.selectedVoiceID;
    for (const SpeechVoiceOption &voice : m_contents.availableVoices) {
        auto *item = new QListWidgetItem(voice.name, m_voices);
        if (!voice.description.isEmpty())
            item->setData(subtitleRole, voice.description);
        // A voice without a language simply has no badge.
        if (voice.language)
            item->setData(badgeRole, shortName(*voice.language));
        item->setData(avatarRole, voice.gender == SpeechVoiceGender::female ? femaleAvatar
                                  : voice.gender == SpeechVoiceGender::male ? maleAvatar
                                                                            : otherAvatar);
        item->setData(statusKindRole, noStatus);
        // While a community voice is in use no preset voice is the chosen one.
        const bool selected =
            !m_contents.selectedCommunityVoice && selectedVoiceID && *selectedVoiceID == voice.id;
        item->setData(selectedRole, selected);
        // Compared without regard to the community voice, unlike the selected mark above: while
        // one is in use, the preferred preset is not marked as chosen but is still where the
        // keyboard starts.
        if (selectedVoiceID && *selectedVoiceID == voice.id)
            setCurrentRow(m_voices, item);
    }
}

// Reports one sample and closes the sheet. Calls after the first report, rows out of range (such
// as the -1 QListWidget gives for an unknown item) and rows that rebuildLists disabled are
// ignored.
void VoicePickerSheet::chooseProfile(int row)
{
    if (m_reported || row < 0 || row >= int(m_imported.size()))
        return;
    if (!m_profiles->item(row)->flags().testFlag(Qt::ItemIsEnabled))
        return;
    // A copy, since the host's callback may call setContents, which replaces m_imported while the
    // profile is still in use.
    const ReferenceVoiceProfile profile = m_imported[size_t(row)];
    // Set before the callback and accept(), so that a second signal can't report again and done()
    // doesn't also call onClose.
    m_reported = true;
    // The sample falls silent before the host acts on the choice; done() would stop it only after
    // the callback.
    m_preview.stop();
    if (onSelectProfile)
        onSelectProfile(profile);
    accept();
}

// Works like chooseProfile but has no enabled test, because rebuildLists disables no preset row.
void VoicePickerSheet::chooseVoice(int row)
{
    if (m_reported || row < 0 || row >= int(m_contents.availableVoices.size()))
        return;
    // Copied for the same reason as the profile: the callback may replace m_contents.
    const SpeechVoiceOption voice = m_contents.availableVoices[size_t(row)];
    m_reported = true;
    m_preview.stop();
    if (onSelectPresetVoice)
        onSelectPresetVoice(voice);
    accept();
}

// Picks the opening tab on the first show only; when the sheet is hidden and shown again, the
// user's tab stays. The contents should be set before that, since the model's features and
// m_imported decide the tab.
void VoicePickerSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    // Opens where the user most likely chooses: their own samples, else the catalogue, else
    // the model's voices.
    const SpeechModelFeatures &features = m_contents.currentModel.features;
    // For a cloning model this overrides a tab set before the first show: two imported samples
    // open My Voices, none opens Explore. If the model has neither cloning nor preset voices to
    // list, m_tab keeps its value.
    if (features.supportsReferenceCloning)
        m_tab = m_imported.empty() ? exploreTab : myVoicesTab;
    else if (features.supportsPresetVoices && !m_contents.availableVoices.empty())
        m_tab = defaultVoicesTab;
    refreshTabs();
}

// accept() and reject() both end here, so this is the one place that sees every ordinary close,
// whether by a choice, the close button or Escape.
void VoicePickerSheet::done(int result)
{
    // Whatever closes the sheet, its preview ends first.
    m_preview.stop();
    // After a choice m_reported is already true, so the host hears either of the choice or of the
    // close, not both.
    if (!m_reported && onClose)
        onClose();
    // From here on chooseProfile and chooseVoice return at once, so a late list signal can't
    // report a voice from a closed sheet.
    m_reported = true;
    QDialog::done(result);
}

} // namespace quenla
