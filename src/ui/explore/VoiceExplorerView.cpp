/*
 * Builds the Explore page once and then redraws it from state held elsewhere. The constructor lays
 * out the header, filter bar, download banner and one scroll area that stacks the grid, a message
 * and a paging footer. Clicks on cards and buttons go to the browser, and its stateChanged signal
 * comes back to refresh(), which reads the catalogue client and the browser afresh and decides
 * what shows. The message and footer buttons are shared by several states, so what they do is kept
 * in m_messageAction and m_footerAction, set together with their text.
 */
#include "ui/explore/VoiceExplorerView.h"

#include "foundation/NetworkReplyError.h"
#include "ui/community/CommunityAvatars.h"
#include "ui/design/Spinner.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/explore/ExploreFilterBar.h"
#include "ui/explore/ExploreVoiceGrid.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

} // namespace

// The parameter is moved from first, so the later initialisers read m_inputs instead. This relies
// on m_inputs being declared before m_explorer and m_preview in the class, since members are
// initialised in that order.
VoiceExplorerView::VoiceExplorerView(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_explorer(m_inputs.explorerService)
    , m_preview(m_inputs.previewService)
{
    // Q_ASSERT does nothing in ordinary release builds, and all four pointers are dereferenced a
    // few lines below, so callers must never pass null for them. onUseVoice is not checked here.
    Q_ASSERT(m_explorer && m_preview && m_inputs.defaults && m_inputs.toasts);
    setObjectName(QStringLiteral("voiceExplorerView"));
    // The page is the browser's parent, so the browser lives until the base class destructor
    // deletes the children. The destructor below depends on that.
    m_browser = new CommunityCatalogueBrowser({.explorer = *m_explorer,
                                               .preview = *m_preview,
                                               .defaults = *m_inputs.defaults,
                                               .toasts = *m_inputs.toasts},
                                              this);
    m_browser->onUseVoice = m_inputs.onUseVoice;
    m_avatars = new CommunityAvatars(m_explorer, this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 16, 24, 12);
    header->setSpacing(2);
    header->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Explore Voices"), 22, QFont::Bold, this));
    m_count = QuenlaDesign::textLabel(QString(), 12, QFont::Normal, this);
    m_count->setObjectName(QStringLiteral("exploreCount"));
    QuenlaDesign::setForeground(m_count, Foreground::secondary);
    header->addWidget(m_count);
    layout->addLayout(header);

    // Search and filters.
    m_filters = new ExploreFilterBar(*m_browser, this);
    layout->addWidget(m_filters);

    // The banner of a running Use download.
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("exploreDownloadBanner"));
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(24, 0, 24, 12);
    banner->setSpacing(8);
    banner->addWidget(new Spinner(12, m_banner));
    m_bannerText = QuenlaDesign::textLabel(QString(), QuenlaDesign::TextRole::caption, m_banner);
    banner->addWidget(m_bannerText);
    banner->addStretch(1);
    m_bannerCancel =
        new QuenlaButton(QStringLiteral("Cancel"), QuenlaButtonStyle::Variant::secondary, m_banner);
    banner->addWidget(m_bannerCancel);
    // Starts hidden; refreshBanner() shows it only while the browser reports a voice being
    // downloaded.
    m_banner->setVisible(false);
    layout->addWidget(m_banner);
    connect(m_bannerCancel, &QPushButton::clicked, m_browser,
            &CommunityCatalogueBrowser::cancelUse);

    // The results.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("exploreResults"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and with the horizontal bar off there is no
    // sideways scrolling. A narrower page therefore makes the grid work out its columns again.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cards are the stop: moving among them scrolls the page.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto *results = new QWidget(m_scroll);
    results->setAutoFillBackground(false);
    m_resultsLayout = new QVBoxLayout(results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(0);
    // The grid calls this function when it needs a card's facts, so it reads the live state of the
    // preview service and the browser and stores nothing. It captures the page, which owns the
    // grid through its parents.
    m_grid = new ExploreVoiceGrid(
        m_avatars,
        [this](const CommunityVoice &voice) {
            ExploreVoiceGrid::CardFacts facts;
            // isPlaying() and isLoading() speak for the preview service as a whole, not for a
            // voice. Without this check one playing preview would mark all the cards as playing.
            const bool current = m_preview->currentlyPlayingVoiceId() == voice.modelId;
            facts.playing = current && m_preview->isPlaying();
            facts.previewLoading = current && m_preview->isLoading();
            // A failure is matched by its own voice id, not by `current`, so the error stays with
            // the card that failed even when that voice is no longer the current one.
            if (m_preview->failedVoiceID() == voice.modelId && m_preview->errorMessage())
                facts.previewFailure = m_preview->errorMessage();
            facts.favorite = m_browser->isFavorite(voice);
            facts.downloading = m_browser->downloadingVoiceId() == voice.modelId;
            // True for all the cards while one voice downloads, whereas `downloading` is true only
            // for the card of that voice.
            facts.anyDownloading = m_browser->downloadingVoiceId().has_value();
            return facts;
        },
        results);
    m_resultsLayout->addWidget(m_grid);
    connect(m_grid, &ExploreVoiceGrid::previewRequested, m_browser,
            &CommunityCatalogueBrowser::togglePreview);
    connect(m_grid, &ExploreVoiceGrid::favoriteToggled, m_browser,
            &CommunityCatalogueBrowser::toggleFavorite);
    connect(m_grid, &ExploreVoiceGrid::useRequested, m_browser,
            &CommunityCatalogueBrowser::useVoice);
    // The card the keyboard moves to is scrolled into view with a little room around it.
    connect(m_grid, &ExploreVoiceGrid::currentCardChanged, this, [this](const QRect &card) {
        // A null rectangle means there is no card to scroll to.
        if (card.isNull())
            return;
        // ensureVisible() wants a point in the scrolled widget's coordinates, but the card is
        // given in the grid's. The margins are half the card plus 8, so around the centre of a
        // card 300 wide and 200 high they are 158 and 108, which covers the whole card and a
        // little more.
        const QPoint centre = m_grid->mapTo(m_scroll->widget(), card.center());
        m_scroll->ensureVisible(centre.x(), centre.y(), card.width() / 2 + 8,
                                card.height() / 2 + 8);
    });

    m_message = new QWidget(results);
    m_message->setObjectName(QStringLiteral("exploreMessage"));
    auto *message = new QVBoxLayout(m_message);
    message->setContentsMargins(24, 100, 24, 24);
    message->setSpacing(16);
    // The texts take the page's width and wrap within it; an aligned layout would give them the
    // height of their preferred width and cut off their last line's descenders.
    m_messageIcon = new QLabel(m_message);
    m_messageIcon->setAlignment(Qt::AlignCenter);
    message->addWidget(m_messageIcon, 0, Qt::AlignHCenter);
    m_messageTitle = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, m_message);
    m_messageTitle->setAlignment(Qt::AlignCenter);
    message->addWidget(m_messageTitle);
    m_messageText = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, m_message);
    m_messageText->setAlignment(Qt::AlignCenter);
    m_messageText->setWordWrap(true);
    QuenlaDesign::setForeground(m_messageText, Foreground::secondary);
    message->addWidget(m_messageText);
    m_messageButton = new QuenlaButton(QString(), QuenlaButtonStyle::Variant::secondary, m_message);
    // The button keeps the size of its text, so its geometry has to be announced again whenever
    // showMessage() changes that text.
    m_messageButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    message->addWidget(m_messageButton, 0, Qt::AlignHCenter);
    message->addStretch(1);
    connect(m_messageButton, &QPushButton::clicked, this, [this] {
        // A copy: the action redraws the page, which replaces the stored one.
        if (const std::function<void()> action = m_messageAction)
            action();
    });
    m_resultsLayout->addWidget(m_message);

    m_footer = new QWidget(results);
    m_footer->setObjectName(QStringLiteral("exploreFooter"));
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(24, 24, 24, 24);
    footer->setSpacing(10);
    footer->setAlignment(Qt::AlignHCenter);
    auto *footerLine = new QHBoxLayout;
    footerLine->setSpacing(6);
    footerLine->addStretch(1);
    m_footerSpinner = new Spinner(14, m_footer);
    footerLine->addWidget(m_footerSpinner);
    m_footerText = QuenlaDesign::textLabel(QString(), QuenlaDesign::TextRole::caption, m_footer);
    QuenlaDesign::setForeground(m_footerText, Foreground::secondary);
    footerLine->addWidget(m_footerText);
    footerLine->addStretch(1);
    footer->addLayout(footerLine);
    m_footerButton = new QuenlaButton(QString(), QuenlaButtonStyle::Variant::secondary, m_footer);
    m_footerButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    footer->addWidget(m_footerButton, 0, Qt::AlignHCenter);
    connect(m_footerButton, &QPushButton::clicked, this, [this] {
        // Copied for the same reason as the message action: the call may lead back to
        // refreshResults(), which assigns m_footerAction while the old function would still be
        // running.
        if (const std::function<void()> action = m_footerAction)
            action();
    });
    m_resultsLayout->addWidget(m_footer);
    // Takes up the height left over, so a short grid, message or footer stays at the top of the
    // page.
    m_resultsLayout->addStretch(1);
    // The layout is already in place here, as QScrollArea needs it to be before it takes the
    // widget over.
    m_scroll->setWidget(results);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Not a leftover of the same call above: setWidget() turns the background filling on, so it
    // must be switched off again afterwards for the page's own background to show.
    results->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // Connected only after all the widgets exist, because refresh() touches every section of the
    // page.
    connect(m_browser, &CommunityCatalogueBrowser::stateChanged, this, &VoiceExplorerView::refresh);
    connect(m_browser, &CommunityCatalogueBrowser::tagsChanged, m_filters,
            &ExploreFilterBar::rebuildTagChips);
    // Only the grid is set again, since the header, banner and footer do not depend on the
    // preview. The grid is the connection's context, so the connection ends with it.
    connect(m_preview, &VoicePreviewService::stateChanged, m_grid, [this] {
        // A preview failure changes the card's height.
        m_grid->setVoices(displayedVoices());
    });
    // Fills the page before the first signal arrives, and hides the message and footer unless the
    // current state calls for them.
    refresh();
}

VoiceExplorerView::~VoiceExplorerView()
{
    // Everything the page started ends with it; nothing is drawn any more.
    m_browser->disconnect(this);
    m_browser->left();
}

// This and the accessors down to sortMenu() pass on the filter bar's widgets; the page keeps no
// pointers of its own to them.
QLineEdit *VoiceExplorerView::searchField() const
{
    return m_filters->searchField();
}

QToolButton *VoiceExplorerView::clearSearchButton() const
{
    return m_filters->clearSearchButton();
}

std::vector<QAbstractButton *> VoiceExplorerView::tagChips() const
{
    return m_filters->tagChips();
}

QLabel *VoiceExplorerView::tagsErrorLabel() const
{
    return m_filters->tagsErrorLabel();
}

QPushButton *VoiceExplorerView::retryTagsButton() const
{
    return m_filters->retryTagsButton();
}

QToolButton *VoiceExplorerView::favoritesSwitch() const
{
    return m_filters->favoritesSwitch();
}

QComboBox *VoiceExplorerView::languageMenu() const
{
    return m_filters->languageMenu();
}

QComboBox *VoiceExplorerView::sortMenu() const
{
    return m_filters->sortMenu();
}

QSet<QString> VoiceExplorerView::favoriteIDSet() const
{
    return m_browser->favoriteIDs();
}

std::vector<CommunityVoice> VoiceExplorerView::displayedVoices() const
{
    return m_browser->displayedVoices();
}

const std::optional<QString> &VoiceExplorerView::downloadingVoiceId() const
{
    return m_browser->downloadingVoiceId();
}

// Runs each time the page is shown, so appeared() can be called many times in the life of one
// page.
void VoiceExplorerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_browser->appeared();
}

// A page that is hidden and then destroyed calls left() twice in a row, here and in the
// destructor, so left() must bear being repeated.
void VoiceExplorerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_browser->left();
}

// stateChanged does not say what changed, so all four sections are redrawn from the current state.
// Each can be called again at no risk of piling up widgets, since they only set text and
// visibility on existing ones.
void VoiceExplorerView::refresh()
{
    refreshHeader();
    m_filters->refresh();
    refreshBanner();
    refreshResults();
}

// Favourites are counted among the loaded voices only, so with 40 loaded and 3 of them starred the
// line reads "3 favorites among loaded voices". Without the switch it compares the loaded number
// with the catalogue's total, as in "40 of 900 voices". The line is hidden while nothing is
// loaded.
void VoiceExplorerView::refreshHeader()
{
    const std::vector<CommunityVoice> &voices = m_explorer->voices();
    m_count->setVisible(!voices.empty());
    if (m_browser->showsFavoritesOnly()) {
        const QSet<QString> favorites = favoriteIDSet();
        const auto count = std::count_if(voices.begin(), voices.end(), [&](const auto &voice) {
            // The favourites set holds keys made by communityKey(), so the bare modelId must be
            // converted before the lookup.
            return favorites.contains(VoiceFavorites::communityKey(voice.modelId));
        });
        m_count->setText(QString::number(count) + QStringLiteral(" favorites among loaded voices"));
    } else {
        m_count->setText(QString::number(voices.size()) + QStringLiteral(" of ") +
                         QString::number(m_explorer->totalVoiceCount()) +
                         QStringLiteral(" voices"));
    }
}

void VoiceExplorerView::refreshBanner()
{
    const std::optional<QString> &downloading = m_browser->downloadingVoiceId();
    m_banner->setVisible(downloading.has_value());
    if (!downloading)
        return;
    // Stays in use when the downloading voice is not among the loaded ones; the banner then reads
    // "Preparing voice…".
    QString name = QStringLiteral("voice");
    for (const CommunityVoice &voice : m_explorer->voices()) {
        if (voice.modelId == *downloading) {
            name = voice.name;
            break;
        }
    }
    m_bannerText->setText(QStringLiteral("Preparing ") + name + QStringLiteral("\u2026"));
}

// Fills the one message view that all the empty states share. An empty symbol, title or button
// hides that part, so a state passes {} for what it does not need. The font of the text is not set
// here but by refreshResults().
void VoiceExplorerView::showMessage(const QString &symbol, const QString &title,
                                    const QString &text, const QString &button,
                                    std::function<void()> action, bool titleIsHeadline)
{
    m_message->setVisible(true);
    if (symbol.isEmpty()) {
        m_messageIcon->setVisible(false);
    } else {
        m_messageIcon->setVisible(true);
        // The icon is drawn in the palette's colour and for the screen's pixel ratio as they are
        // at this call.
        m_messageIcon->setPixmap(
            QuenlaIcons::pixmap(symbol, QuenlaDesign::foreground(Foreground::secondary, palette()),
                                32, devicePixelRatioF()));
    }
    m_messageTitle->setVisible(!title.isEmpty());
    m_messageTitle->setText(title);
    m_messageTitle->setFont(titleIsHeadline ? QuenlaDesign::font(QuenlaDesign::TextRole::headline)
                                            : QuenlaDesign::systemFont(13, QFont::DemiBold));
    m_messageText->setText(text);
    m_messageButton->setText(button);
    m_messageButton->setVisible(!button.isEmpty());
    // A hidden button's new text leaves its old width in the layout until told.
    m_messageButton->updateGeometry();
    m_messageAction = std::move(action);
}

// isVisibleTo() asks whether the message would show if the page did, so the answer is right even
// for a page that has not been shown yet, where isVisible() would be false.
QWidget *VoiceExplorerView::messageView() const
{
    return m_message->isVisibleTo(const_cast<VoiceExplorerView *>(this)) ? m_message : nullptr;
}

// Hides the message and footer, then turns on what the state needs. The tests run in order:
// loading, error and no match apply only while nothing is loaded and return early, so they never
// show a footer. Once voices are loaded, loading and errors are reported in the footer and the
// cards stay in place.
void VoiceExplorerView::refreshResults()
{
    const std::vector<CommunityVoice> &voices = m_explorer->voices();
    const std::vector<CommunityVoice> displayed = displayedVoices();
    m_grid->setVoices(voices.empty() ? std::vector<CommunityVoice>{} : displayed);
    m_message->setVisible(false);
    m_footer->setVisible(false);
    m_grid->setVisible(!voices.empty() && !displayed.empty());
    // Tested before the error, so a new attempt shows as loading even if an earlier error message
    // is still set.
    if (m_explorer->isLoading() && voices.empty()) {
        showMessage({}, {}, QStringLiteral("Loading voices..."), {}, {}, false);
        m_messageIcon->setVisible(false);
        return;
    }
    // With nothing loaded, Retry submits the search again; the footer's Retry below calls retry()
    // instead, with the loaded voices still on the page.
    if (m_explorer->errorMessage() && voices.empty()) {
        showMessage(
            QStringLiteral("wifi.slash"), {}, *m_explorer->errorMessage(), QStringLiteral("Retry"),
            [this] { m_browser->submitSearch(); }, false);
        return;
    }
    if (voices.empty()) {
        showMessage(
            QStringLiteral("magnifyingglass"), QStringLiteral("No voices match your search"),
            QStringLiteral("Try another name or clear your filters."),
            QStringLiteral("Clear search and filters"), [this] { m_browser->clearFilters(); },
            true);
        return;
    }
    // No return here, unlike the cases above: the switch filters only the loaded voices, so a
    // further page may hold a favourite and the footer must still offer it.
    if (m_browser->showsFavoritesOnly() && displayed.empty()) {
        showMessage(
            QStringLiteral("star"), QStringLiteral("No favorites in the loaded voices"),
            m_explorer->hasMorePages()
                ? QStringLiteral(
                      "Load more voices below, change your filters, or browse all voices.")
                : QStringLiteral("Change your filters or star voices while browsing to "
                                 "keep them easy to find."),
            QStringLiteral("Browse all voices"), [this] { m_browser->setFavoritesOnly(false); },
            false);
        // The label is shared with the other messages, so the smaller size is set after
        // showMessage() and put back to 13 in the other branch.
        m_messageText->setFont(QuenlaDesign::systemFont(12));
    } else {
        m_messageText->setFont(QuenlaDesign::systemFont(13));
    }

    // The paging footer under the grid.
    m_footerSpinner->setVisible(false);
    m_footerText->setVisible(false);
    m_footerButton->setVisible(false);
    // One state wins: loading, then an error, then more pages. If none holds, the footer stays
    // hidden because there is nothing left to load. While loading, the button is hidden, so an
    // action left from before cannot be clicked.
    if (m_explorer->isLoading()) {
        m_footer->setVisible(true);
        m_footerSpinner->setVisible(true);
        m_footerText->setVisible(true);
        m_footerText->setText(QStringLiteral("Loading voices\u2026"));
    } else if (const std::optional<QString> &error = m_explorer->errorMessage()) {
        m_footer->setVisible(true);
        m_footerText->setVisible(true);
        m_footerText->setText(*error);
        m_footerButton->setText(QStringLiteral("Retry"));
        m_footerButton->setVisible(true);
        m_footerButton->updateGeometry();
        m_footerAction = [this] { m_browser->retry(); };
    } else if (m_explorer->hasMorePages()) {
        m_footer->setVisible(true);
        m_footerButton->setText(QStringLiteral("Load more voices"));
        m_footerButton->setVisible(true);
        m_footerButton->updateGeometry();
        m_footerAction = [this] { m_browser->loadNextPage(); };
    }
}

} // namespace quenla
