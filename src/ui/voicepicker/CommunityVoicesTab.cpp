/*
 * Shows the community catalogue inside a voice picker: search, favourites, sort and language
 * controls above a page that is either a spinner, a message or the list. The controls pass their
 * values to the browser, whose state changes come back through refresh, which picks the page and
 * hands the voices to the row model. The host sets its side with setContext and hears of the
 * user's choices through the on… callbacks; m_settingContext keeps the first from setting off the
 * second. Rows are painted rather than built of widgets, so clicks and tool tips are worked out
 * from positions in the event filter. Scrolling and layout changes end in checkLoadMoreMarker,
 * which tells the browser whether the list's end is in view.
 */
#include "ui/voicepicker/CommunityVoicesTab.h"

#include "ui/community/CommunityAvatars.h"
#include "ui/community/CommunityControls.h"
#include "ui/design/SearchBox.h"
#include "ui/design/Spinner.h"
#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voicepicker/CommunityVoiceRows.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quenla {

using QuenlaDesign::Foreground;

const std::vector<CommunityVoicesTab::Option> &CommunityVoicesTab::sortOptions()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    // The label is shown and the code is stored as the menu item's data. The first entry is what
    // setContext falls back to for a code that is not listed.
    static const std::vector<Option> options = {
        {"popular", "Recommended"}, {"likes", "Most Liked"}, {"name", "Name"}};
    return options;
}

const std::vector<CommunityVoicesTab::Option> &CommunityVoicesTab::languageOptions()
{
    // "All" has to stay first, since an unlisted language selects the first entry.
    static const std::vector<Option> options = {
        {"", "All"},       {"en", "English"},  {"es", "Spanish"},
        {"zh", "Chinese"}, {"ja", "Japanese"}, {"pt", "Portuguese"},
        {"ar", "Arabic"},  {"fr", "French"},   {"de", "German"}};
    return options;
}

CommunityVoicesTab::CommunityVoicesTab(VoiceExplorerService &explorer, VoicePreviewService &preview,
                                       DefaultsStore &defaults, ToastManager &toasts,
                                       QWidget *parent, CommunityCatalogueBrowser::Timers timers)
    : QWidget(parent)
    , m_explorer(explorer)
    , m_preview(preview)
    , m_browser(new CommunityCatalogueBrowser(
          {.explorer = explorer, .preview = preview, .defaults = defaults, .toasts = toasts},
          timers, this))
    , m_avatars(new CommunityAvatars(&explorer, this))
{
    setObjectName(QStringLiteral("voicePickerExplore"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(24, 12, 24, 12);
    controls->setSpacing(12);
    auto *searchBox = new SearchBox(QStringLiteral("pickerSearch"), QStringLiteral("Search"),
                                    {.margins = QMargins(10, 7, 10, 7),
                                     .glassSize = 13,
                                     .font = QuenlaDesign::systemFont(13),
                                     .clearSize = 13},
                                    this);
    searchBox->setMaximumWidth(220);
    searchBox->setMinimumWidth(170);
    m_search = searchBox->field();
    m_clear = searchBox->clearButton();
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    controls->addWidget(searchBox, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Runs for typed text and for text set by setContext. The context and the browser follow
        // both, but the host is told just of what the user typed.
        m_context.search = text;
        m_browser->setQuery(text);
        if (!m_settingContext && onSearchChanged)
            onSearchChanged(text);
    });
    // Typing fetches nothing: only Return and the clear button search.
    connect(m_search, &QLineEdit::returnPressed, this, &CommunityVoicesTab::fetchFirstPage);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Clearing comes first: its textChanged handler runs at once and gives the browser the new
        // query, which the fetch then uses.
        m_search->clear();
        fetchFirstPage();
    });

    m_favorites = CommunityControls::makeFavoritesSwitch(QStringLiteral("pickerFavorites"), this);
    controls->addWidget(m_favorites);
    // The button keeps no state of its own. A click asks the browser for the opposite of its
    // present value, and refresh styles the button from that value.
    connect(m_favorites, &QToolButton::clicked, this,
            [this] { m_browser->setFavoritesOnly(!m_browser->showsFavoritesOnly()); });
    controls->addStretch(1);
    auto *sortLabel = QuenlaDesign::textLabel(QStringLiteral("Sort by"), 12, QFont::Normal, this);
    controls->addWidget(sortLabel);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("pickerSort"));
    m_sort->setFixedWidth(140);
    // Filled before its signal is connected, because the first item added to an empty combo box
    // becomes current and would otherwise start a fetch during construction. The language menu is
    // built in the same order.
    for (const Option &option : sortOptions())
        m_sort->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.code));
    controls->addWidget(m_sort);
    controls->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Language"), 12, QFont::Normal, this));
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("pickerLanguage"));
    m_language->setFixedWidth(100);
    for (const Option &option : languageOptions())
        m_language->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.code));
    controls->addWidget(m_language);
    layout->addLayout(controls);
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The context is updated before the host is called, so a host that answers with setContext
        // and the same sort order is not seen as changing it, and one fetch results. When
        // setContext itself moves the menu, the handler stops after updating the browser, and
        // setContext does the fetching.
        m_context.sort = m_sort->itemData(index).toString();
        m_browser->setSort(m_context.sort);
        if (m_settingContext)
            return;
        if (onSortChanged)
            onSortChanged(m_context.sort);
        fetchFirstPage();
    });
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Works like the sort menu. Leaving the fetch to setContext means that a new sort order
        // and a new language set together cost one request instead of two.
        m_context.language = m_language->itemData(index).toString();
        m_browser->setLanguage(m_context.language);
        if (m_settingContext)
            return;
        if (onLanguageChanged)
            onLanguageChanged(m_context.language);
        fetchFirstPage();
    });

    auto *note = QuenlaDesign::textLabel(
        QStringLiteral("Explore voices stay separate from My Voices until you import them."), 11,
        QFont::Normal, this);
    note->setContentsMargins(24, 0, 24, 10);
    QuenlaDesign::setForeground(note, Foreground::secondary);
    layout->addWidget(note);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 0.3);"));
    layout->addWidget(divider);

    // Holds three pages: the first load's spinner, a message page shared by the failed, empty and
    // no favourites states, and the list. Refresh chooses among them.
    m_content = new QStackedWidget(this);
    m_loading = new QWidget(m_content);
    auto *loading = new QVBoxLayout(m_loading);
    loading->setSpacing(12);
    loading->addStretch(1);
    loading->addWidget(new Spinner(20, m_loading), 0, Qt::AlignHCenter);
    auto *loadingText =
        QuenlaDesign::textLabel(QStringLiteral("Loading voices..."), 13, QFont::Normal, m_loading);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_content->addWidget(m_loading);

    m_state = new QWidget(m_content);
    auto *state = new QVBoxLayout(m_state);
    state->addStretch(1);
    m_stateIcon = new QLabel(m_state);
    m_stateIcon->setAlignment(Qt::AlignCenter);
    state->addWidget(m_stateIcon);
    m_stateTitle = QuenlaDesign::textLabel(QString(), 17, QFont::DemiBold, m_state);
    m_stateTitle->setAlignment(Qt::AlignCenter);
    state->addWidget(m_stateTitle);
    // The catalogue's own sentence is shown as it comes, never as markup.
    m_stateText = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, m_state);
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stateText->setWordWrap(true);
    state->addWidget(m_stateText);
    state->addStretch(1);
    m_content->addWidget(m_state);

    m_listPage = new QWidget(m_content);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_rows = new CommunityVoiceRows(this);
    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("pickerCommunityVoices"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_rows);
    // The selected look comes from the row's facts, not from the view's own selection.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row and use its height for the rest, which holds because the
    // delegate's sizeHint ignores the voice.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The view does not take ownership of a delegate, so the list is also passed as its parent.
    // The facts are worked out anew at each paint. The row callback spells out its reference
    // return type: a deduced one would return a copy, and the delegate would be left with a
    // reference to a destroyed voice.
    m_list->setItemDelegate(makeCommunityRowDelegate(
        [this](const CommunityVoice &voice) {
            CommunityRowFacts facts;
            facts.hasSample = voice.hasAudio();
            // The spinner belongs to the row of the chosen voice, and just while its download
            // runs. Targets are computed from the same condition in targetRect.
            facts.downloadingThis = m_context.isDownloadingCommunityVoice &&
                                    m_context.selectedCommunityVoice &&
                                    m_context.selectedCommunityVoice->modelId == voice.modelId;
            facts.selected = isSelectedCommunityVoice(voice);
            // Both are needed: the service's current voice must be this one, and it must be
            // sounding.
            facts.previewing =
                m_preview.currentlyPlayingVoiceId() == voice.modelId && m_preview.isPlaying();
            facts.favorite = m_browser->isFavorite(voice);
            // One running download disables the Use button of each row, not just that of the voice
            // being fetched.
            facts.useEnabled = facts.hasSample && !m_context.isDownloadingCommunityVoice;
            return facts;
        },
        [this](int row) -> const CommunityVoice & { return m_rows->voices[size_t(row)]; },
        m_avatars, m_list));
    // Mouse, wheel and tool tip events of a scroll area arrive at its viewport, not at the list
    // itself.
    m_list->viewport()->installEventFilter(this);
    listLayout->addWidget(m_list, 1);
    // Lies below the list rather than in it, so it does not scroll with the rows.
    m_bottomSpinner = new QWidget(m_listPage);
    auto *bottom = new QHBoxLayout(m_bottomSpinner);
    bottom->setContentsMargins(16, 16, 16, 16);
    bottom->addWidget(new Spinner(16, m_bottomSpinner), 0, Qt::AlignHCenter);
    listLayout->addWidget(m_bottomSpinner);
    m_content->addWidget(m_listPage);
    layout->addWidget(m_content, 1);

    // Sent for the user's actions on the bar, not for values set by code, which tells real
    // scrolling from changes of layout. It comes before the bar's value is updated; the
    // valueChanged connection below then checks the new position.
    connect(m_list->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &CommunityVoicesTab::userScrolled);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CommunityVoicesTab::checkLoadMoreMarker);
    // Added rows or a resized window can bring the end into view, or move it out, without the
    // value changing.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &CommunityVoicesTab::checkLoadMoreMarker);
    connect(m_browser, &CommunityCatalogueBrowser::stateChanged, this,
            &CommunityVoicesTab::refresh);
    // Starting or ending a preview changes how a row looks. Refresh redraws it through the model's
    // dataChanged, even when the voices are the same.
    connect(&m_preview, &VoicePreviewService::stateChanged, this, &CommunityVoicesTab::refresh);
    // An arriving picture does not alter the layout, so a repaint is enough.
    connect(m_avatars, &CommunityAvatars::changed, m_list->viewport(),
            [this] { m_list->viewport()->update(); });
    // Sets the first page and its state name, since no signal has done so yet.
    refresh();
}

void CommunityVoicesTab::setContext(const Context &context)
{
    // Compared before m_context is overwritten below; afterwards the old values are gone.
    const bool sortChanged = context.sort != m_context.sort;
    const bool languageChanged = context.language != m_context.language;
    m_settingContext = true;
    m_context = context;
    // Given to the browser directly, because a control that already shows the value sends no
    // signal.
    m_browser->setQuery(context.search);
    m_browser->setSort(context.sort);
    m_browser->setLanguage(context.language);
    // Setting the same text again would move the cursor to the end, which would disturb a user
    // typing in the middle while the host echoes each change.
    if (m_search->text() != context.search)
        m_search->setText(context.search);
    // findData gives -1 for an unknown code, which max turns into 0, the first entry.
    m_sort->setCurrentIndex(std::max(0, m_sort->findData(context.sort)));
    m_language->setCurrentIndex(std::max(0, m_language->findData(context.language)));
    m_settingContext = false;
    // A value the host changes from outside counts as a change of the menu.
    if ((sortChanged || languageChanged) && isVisible())
        fetchFirstPage();
    // Needed even without a fetch: the selected voice or the download may have changed, and with
    // them the look of the rows.
    refresh();
}

std::vector<CommunityVoice> CommunityVoicesTab::displayedCommunityVoices() const
{
    return m_browser->displayedVoices();
}

bool CommunityVoicesTab::isSelectedCommunityVoice(const CommunityVoice &voice) const
{
    // The host's chosen voice counts at once, even before its sample has arrived.
    if (m_context.selectedCommunityVoice &&
        m_context.selectedCommunityVoice->modelId == voice.modelId)
        return true;
    // Otherwise a voice is selected when the active profile is a temporary one made from this
    // voice's cached sample. A profile of another origin does not mark a row, even if its file
    // were the same.
    const std::optional<ReferenceVoiceProfile> &active = m_context.activeReferenceProfile;
    return active && active->origin == ReferenceVoiceProfile::Origin::temporary &&
           active->audioFilename == m_explorer.cachedAudioURL(voice);
}

void CommunityVoicesTab::fetchFirstPage()
{
    // The common end of Return, the clear button, both menus and setContext. The browser must have
    // the new query, sort and language before this is called.
    m_browser->submitSearch();
}

void CommunityVoicesTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_browser->loadFirstPageIfEmpty();
    // Waits a turn of the event loop so that the list has its size before its scroll bar is read.
    QTimer::singleShot(0, this, &CommunityVoicesTab::checkLoadMoreMarker);
}

void CommunityVoicesTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden list must not go on asking for pages. A check still queued from before cannot undo
    // this, since checkLoadMoreMarker reports false while the tab is not visible.
    m_browser->setListEndInView(false);
}

QString CommunityVoicesTab::shownState() const
{
    // One of "loading", "error", "empty", "noFavorites" or "list", as the last refresh left it.
    return m_stateName;
}

void CommunityVoicesTab::refresh()
{
    CommunityControls::styleFavoritesSwitch(m_favorites, m_browser->showsFavoritesOnly(), 6);

    using Results = CommunityCatalogueBrowser::Results;
    // Sets the name, icon, texts and page together, so that a message state never keeps parts of
    // the one before it.
    auto showState = [this](const char *name, const QString &symbol, const QString &title,
                            const QString &body) {
        m_stateName = QString::fromLatin1(name);
        m_stateIcon->setPixmap(
            QuenlaIcons::pixmap(symbol, QuenlaDesign::foreground(Foreground::tertiary, palette()),
                                36, devicePixelRatioF()));
        m_stateTitle->setText(title);
        m_stateText->setText(body);
        m_content->setCurrentWidget(m_state);
    };
    switch (m_browser->results()) {
    case Results::loading:
        m_stateName = QStringLiteral("loading");
        m_content->setCurrentWidget(m_loading);
        break;
    case Results::failed:
        // The title is fixed, while the text is the service's own message, or blank if it has
        // none.
        showState("error", QStringLiteral("wifi.slash"), QStringLiteral("Couldn't Load Voices"),
                  m_explorer.errorMessage().value_or(QString()));
        break;
    case Results::empty:
        showState("empty", QStringLiteral("magnifyingglass"), QStringLiteral("No Voices Found"),
                  QStringLiteral("Try a different search or filter."));
        break;
    case Results::noFavorites:
        showState("noFavorites", QStringLiteral("star"), QStringLiteral("No Favorite Voices"),
                  QStringLiteral("Turn off Favorites or star community voices while browsing."));
        break;
    case Results::list:
        m_stateName = QStringLiteral("list");
        m_content->setCurrentWidget(m_listPage);
        break;
    }
    // Outside the list state the model is emptied, so no stale rows remain behind another page.
    // While the list stays shown, replace compares old and new rows and keeps the scroll position
    // where it can.
    m_rows->replace(m_stateName == QStringLiteral("list") ? displayedCommunityVoices()
                                                          : std::vector<CommunityVoice>{});
    // Being on the list's page, it shows just while more voices load under rows already there; a
    // first load has its own page.
    m_bottomSpinner->setVisible(m_explorer.isLoading());
    // Put off so that the layout settles first, and so that the browser is not called back while
    // it is still sending the signal that led here.
    QTimer::singleShot(0, this, &CommunityVoicesTab::checkLoadMoreMarker);
}

void CommunityVoicesTab::userScrolled()
{
    // The browser hears of the scrolling before the position is reported, so it can take the
    // report as the user's doing.
    m_browser->userScrolled();
    checkLoadMoreMarker();
}

void CommunityVoicesTab::checkLoadMoreMarker()
{
    // The marker is a strip after the last row: it is in view when the list is scrolled to its
    // end (or shows every row). The browser decides whether that asks for a page.
    const bool listed = isVisible() && m_stateName == QStringLiteral("list");
    // New rows are laid out by the list a turn of the event loop later, and until then its
    // scroll bar has no range, which reads as its end being in view: asking for a row's place
    // lays them out first, so that a page that fills the list does not fetch the next at once.
    if (listed && !m_rows->voices.empty())
        (void)m_list->visualRect(m_rows->index(int(m_rows->voices.size()) - 1));
    const QScrollBar *bar = m_list->verticalScrollBar();
    // When the rows all fit, maximum and value are both 0 and the end counts as in view. With a
    // maximum of 600 it takes a value of 600.
    m_browser->setListEndInView(listed && bar->value() >= bar->maximum());
}

QRect CommunityVoicesTab::targetRect(int row, Target target) const
{
    // The empty rectangle contains no point, so a hit test on a row that is gone simply fails.
    if (row < 0 || row >= int(m_rows->voices.size()))
        return {};
    const CommunityVoice &voice = m_rows->voices[size_t(row)];
    // Fills in just the facts that shape the layout: the sample and the selection set the label
    // and so the button's width, and a download fixes it at 60. They must agree with the
    // delegate's facts, or clicks would land beside the painted star and button.
    CommunityRowFacts facts;
    facts.hasSample = voice.hasAudio();
    facts.selected = isSelectedCommunityVoice(voice);
    facts.downloadingThis = m_context.isDownloadingCommunityVoice &&
                            m_context.selectedCommunityVoice &&
                            m_context.selectedCommunityVoice->modelId == voice.modelId;
    return communityRowParts(m_list->visualRect(m_rows->index(row)), facts).of(target);
}

void CommunityVoicesTab::click(const QPoint &point)
{
    const QModelIndex index = m_list->indexAt(point);
    if (!index.isValid())
        return;
    const int row = index.row();
    // A copy, because the calls below can lead to refresh, which may replace the model's vector
    // while the voice is still in use.
    const CommunityVoice voice = m_rows->voices[size_t(row)];
    if (targetRect(row, Target::avatar).contains(point)) {
        if (voice.hasAudio())
            m_browser->togglePreview(voice);
    } else if (targetRect(row, Target::star).contains(point)) {
        m_browser->toggleFavorite(voice);
    } else if (targetRect(row, Target::use).contains(point)) {
        // Checked here too, since a dimmed button is just painted that way and still receives the
        // click.
        if (!voice.hasAudio() || m_context.isDownloadingCommunityVoice)
            return;
        // The preview stops before the host learns of the choice, so it is silent by the time the
        // host acts on it.
        m_preview.stop();
        if (onSelectCommunityVoice)
            onSelectCommunityVoice(voice);
    }
}

bool CommunityVoicesTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        // The filter sees an event before the list does. That is why the wheel's check waits a
        // turn of the event loop: by then the list has scrolled. The release itself is passed on
        // after the click is handled.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                click(mouse->position().toPoint());
        } else if (event->type() == QEvent::Wheel) {
            // A turn of the wheel is the user scrolling, even at the end of the list.
            QTimer::singleShot(0, this, &CommunityVoicesTab::userScrolled);
        } else if (event->type() == QEvent::ToolTip) {
            // The same rectangles as for clicks decide the text, so each tip names what a click at
            // that spot would do.
            auto *help = static_cast<QHelpEvent *>(event);
            const QModelIndex index = m_list->indexAt(help->pos());
            if (index.isValid()) {
                const CommunityVoice &voice = m_rows->voices[size_t(index.row())];
                QString tip;
                if (targetRect(index.row(), Target::star).contains(help->pos()))
                    tip = m_browser->isFavorite(voice) ? QStringLiteral("Remove from favorites")
                                                       : QStringLiteral("Add to favorites");
                else if (targetRect(index.row(), Target::avatar).contains(help->pos()))
                    tip = voice.hasAudio()
                              ? QStringLiteral("Preview this voice sample.")
                              : QStringLiteral("This voice is missing a downloadable sample.");
                else if (targetRect(index.row(), Target::use).contains(help->pos()))
                    tip = voice.hasAudio()
                              ? QStringLiteral("Download and use this voice sample.")
                              : QStringLiteral("This voice is missing a downloadable sample.");
                // Stays empty between the targets, for example over the name, where no tip is
                // shown.
                if (!tip.isEmpty()) {
                    QToolTip::showText(help->globalPos(), tip, m_list);
                    return true;
                }
            }
            // Removes a tip left over from another part of the list; returning true keeps the view
            // from showing one of its own.
            QToolTip::hideText();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
