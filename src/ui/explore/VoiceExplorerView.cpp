#include "ui/explore/VoiceExplorerView.h"

#include "foundation/NetworkReplyError.h"
#include "ui/community/CommunityAvatars.h"
#include "ui/community/CommunityControls.h"
#include "ui/community/CommunitySpinner.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/explore/ExploreVoiceGrid.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

// One tag of the catalogue as a capsule chip: its name and, smaller, its count.
class TagChip : public QAbstractButton {
public:
    TagChip(VoiceTag tag, QWidget *parent)
        : QAbstractButton(parent)
        , m_tag(std::move(tag))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_tag.name);
        setText(m_tag.name);
    }
    const VoiceTag &tag() const { return m_tag; }
    QSize sizeHint() const override
    {
        const QFontMetrics name(nameFont());
        const QFontMetrics count(countFont());
        return QSize(10 + name.horizontalAdvance(m_tag.name) + 4 +
                         count.horizontalAdvance(QString::number(m_tag.count)) + 10,
                     name.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        if (isChecked())
            painter.fillPath(capsule, QuenlaDesign::withOpacity(accent, 0.2));
        painter.setPen(
            QPen(isChecked() ? QuenlaDesign::withOpacity(accent, 0.5)
                             : QuenlaDesign::withOpacity(
                                   QuenlaDesign::foreground(Foreground::secondary, palette()), 0.2),
                 0.5));
        painter.drawPath(capsule);
        QFont name = nameFont();
        if (isChecked())
            name.setWeight(QFont::DemiBold);
        painter.setFont(name);
        painter.setPen(QuenlaDesign::foreground(Foreground::primary, palette()));
        const int nameWidth = QFontMetrics(name).horizontalAdvance(m_tag.name);
        painter.drawText(QRect(10, 0, nameWidth + 1, height()), Qt::AlignVCenter, m_tag.name);
        painter.setFont(countFont());
        painter.setPen(QuenlaDesign::foreground(Foreground::tertiary, palette()));
        painter.drawText(QRect(10 + nameWidth + 4, 0, width(), height()), Qt::AlignVCenter,
                         QString::number(m_tag.count));
    }

private:
    static QFont nameFont() { return QuenlaDesign::systemFont(11); }
    static QFont countFont() { return QuenlaDesign::systemFont(10); }
    VoiceTag m_tag;
};

} // namespace

const std::vector<VoiceExplorerView::Option> &VoiceExplorerView::sortOptions()
{
    static const std::vector<Option> options = {
        {"popular", "Most Used"}, {"likes", "Most Liked"}, {"name", "Name A-Z"}};
    return options;
}

const std::vector<VoiceExplorerView::Option> &VoiceExplorerView::languageOptions()
{
    static const std::vector<Option> options = {
        {"", "All Languages"}, {"en", "English"}, {"es", "Spanish"},  {"zh", "Chinese"},
        {"pt", "Portuguese"},  {"ar", "Arabic"},  {"ja", "Japanese"}, {"fr", "French"},
        {"de", "German"},      {"ru", "Russian"}, {"hi", "Hindi"}};
    return options;
}

VoiceExplorerView::VoiceExplorerView(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_explorer(m_inputs.explorerService)
    , m_preview(m_inputs.previewService ? m_inputs.previewService : &VoicePreviewService::shared())
{
    Q_ASSERT(m_explorer && m_inputs.defaults);
    setObjectName(QStringLiteral("voiceExplorerView"));
    if (!m_explorer->parent())
        m_explorer->setParent(this);
    m_browser = new CommunityCatalogueBrowser(
        {.explorer = *m_explorer,
         .preview = *m_preview,
         .defaults = *m_inputs.defaults,
         .toasts = m_inputs.toasts ? *m_inputs.toasts : ToastManager::shared()},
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
    auto *controls = new QVBoxLayout;
    controls->setContentsMargins(24, 0, 24, 12);
    controls->setSpacing(12);
    const CommunityControls::SearchBox searchBox = CommunityControls::makeSearchBox(
        QStringLiteral("exploreSearch"), QStringLiteral("Search voices..."), 14,
        QMargins(12, 8, 12, 8), 8, this);
    m_search = searchBox.field;
    m_search->setAccessibleName(QStringLiteral("Search community voices"));
    m_clearSearch = searchBox.clear;
    m_clearSearch->setAccessibleName(QStringLiteral("Clear voice search"));
    controls->addWidget(searchBox.frame);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_drawing)
            m_browser->editQuery(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_browser->setQuery(m_search->text());
        m_browser->submitSearch();
    });
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });

    auto *tagScroll = new QScrollArea(this);
    tagScroll->setFrameShape(QFrame::NoFrame);
    tagScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tagScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tagScroll->setWidgetResizable(true);
    // The chips are the stops; the strip that scrolls them is none.
    tagScroll->setFocusPolicy(Qt::NoFocus);
    tagScroll->setFixedHeight(QFontMetrics(QuenlaDesign::systemFont(11)).height() + 12);
    m_tagRow = new QWidget(tagScroll);
    m_tagRow->setObjectName(QStringLiteral("exploreTags"));
    auto *tagLayout = new QHBoxLayout(m_tagRow);
    tagLayout->setContentsMargins(0, 0, 0, 0);
    tagLayout->setSpacing(6);
    tagLayout->addStretch(1);
    tagScroll->setWidget(m_tagRow);
    tagScroll->viewport()->setAutoFillBackground(false);
    m_tagRow->setAutoFillBackground(false);
    controls->addWidget(tagScroll);

    m_tagsErrorRow = new QWidget(this);
    auto *tagsErrorLayout = new QHBoxLayout(m_tagsErrorRow);
    tagsErrorLayout->setContentsMargins(0, 0, 0, 0);
    m_tagsError =
        QuenlaDesign::textLabel(QString(), QuenlaDesign::TextRole::caption, m_tagsErrorRow);
    QuenlaDesign::setForeground(m_tagsError, Foreground::secondary);
    tagsErrorLayout->addWidget(m_tagsError);
    tagsErrorLayout->addStretch(1);
    m_retryTags = new QPushButton(QStringLiteral("Retry tags"), m_tagsErrorRow);
    m_retryTags->setFlat(true);
    tagsErrorLayout->addWidget(m_retryTags);
    m_tagsErrorRow->setVisible(false);
    controls->addWidget(m_tagsErrorRow);
    connect(m_retryTags, &QPushButton::clicked, m_browser, &CommunityCatalogueBrowser::retryTags);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_favorites = CommunityControls::makeFavoritesSwitch(QStringLiteral("exploreFavorites"), this);
    filters->addWidget(m_favorites);
    filters->addStretch(1);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("exploreLanguage"));
    m_language->setAccessibleName(QStringLiteral("Language"));
    m_language->setFixedWidth(140);
    for (const Option &option : languageOptions())
        m_language->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.code));
    filters->addWidget(m_language);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("exploreSort"));
    m_sort->setAccessibleName(QStringLiteral("Sort"));
    m_sort->setFixedWidth(130);
    for (const Option &option : sortOptions())
        m_sort->addItem(QString::fromUtf8(option.label), QString::fromUtf8(option.code));
    filters->addWidget(m_sort);
    controls->addLayout(filters);
    layout->addLayout(controls);
    connect(m_favorites, &QToolButton::clicked, this,
            [this] { m_browser->setFavoritesOnly(!m_browser->showsFavoritesOnly()); });
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_browser->setLanguage(m_language->itemData(index).toString());
        m_browser->submitSearch();
    });
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_browser->setSort(m_sort->itemData(index).toString());
        m_browser->submitSearch();
    });

    // The banner of a running Use download.
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("exploreDownloadBanner"));
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(24, 0, 24, 12);
    banner->setSpacing(8);
    banner->addWidget(new CommunitySpinner(12, m_banner));
    m_bannerText = QuenlaDesign::textLabel(QString(), QuenlaDesign::TextRole::caption, m_banner);
    banner->addWidget(m_bannerText);
    banner->addStretch(1);
    m_bannerCancel =
        new QuenlaButton(QStringLiteral("Cancel"), QuenlaButtonStyle::Variant::secondary, m_banner);
    banner->addWidget(m_bannerCancel);
    m_banner->setVisible(false);
    layout->addWidget(m_banner);
    connect(m_bannerCancel, &QPushButton::clicked, m_browser,
            &CommunityCatalogueBrowser::cancelUse);

    // The results.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("exploreResults"));
    m_scroll->setFrameShape(QFrame::NoFrame);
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
    m_grid = new ExploreVoiceGrid(
        m_avatars,
        [this](const CommunityVoice &voice) {
            ExploreVoiceGrid::CardFacts facts;
            const bool current = m_preview->currentlyPlayingVoiceId() == voice.modelId;
            facts.playing = current && m_preview->isPlaying();
            facts.previewLoading = current && m_preview->isLoading();
            if (m_preview->failedVoiceID() == voice.modelId && m_preview->errorMessage())
                facts.previewFailure = m_preview->errorMessage();
            facts.favorite = m_browser->isFavorite(voice);
            facts.downloading = m_browser->downloadingVoiceId() == voice.modelId;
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
        if (card.isNull())
            return;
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
    m_footerSpinner = new CommunitySpinner(14, m_footer);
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
        if (const std::function<void()> action = m_footerAction)
            action();
    });
    m_resultsLayout->addWidget(m_footer);
    m_resultsLayout->addStretch(1);
    m_scroll->setWidget(results);
    m_scroll->viewport()->setAutoFillBackground(false);
    results->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    connect(m_browser, &CommunityCatalogueBrowser::stateChanged, this, &VoiceExplorerView::refresh);
    connect(m_browser, &CommunityCatalogueBrowser::tagsChanged, this,
            &VoiceExplorerView::rebuildTagChips);
    connect(m_preview, &VoicePreviewService::stateChanged, m_grid, [this] {
        // A preview failure changes the card's height.
        m_grid->setVoices(displayedVoices());
    });
    refresh();
}

VoiceExplorerView::~VoiceExplorerView()
{
    // Everything the page started ends with it; nothing is drawn any more.
    m_browser->disconnect(this);
    m_browser->left();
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

std::vector<QAbstractButton *> VoiceExplorerView::tagChips() const
{
    return m_tagChips;
}

void VoiceExplorerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_browser->appeared();
}

void VoiceExplorerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_browser->left();
}

void VoiceExplorerView::rebuildTagChips()
{
    auto *layout = static_cast<QHBoxLayout *>(m_tagRow->layout());
    for (QAbstractButton *chip : m_tagChips)
        chip->deleteLater();
    m_tagChips.clear();
    const std::vector<VoiceTag> &tags = m_explorer->availableTags();
    const size_t shown = std::min<size_t>(15, tags.size());
    for (size_t i = 0; i < shown; ++i) {
        auto *chip = new TagChip(tags[i], m_tagRow);
        chip->setObjectName(QStringLiteral("exploreTag_") + tags[i].name);
        chip->setChecked(m_browser->selectedTags().contains(tags[i].name));
        layout->insertWidget(int(i), chip);
        connect(chip, &QAbstractButton::clicked, this,
                [this, chip] { m_browser->toggleTag(static_cast<TagChip *>(chip)->tag().name); });
        m_tagChips.push_back(chip);
    }
    // The chips arrive after the grid was made: Tab reaches them after the search, before the
    // filters and the cards, in the order they are shown.
    QWidget *previous = m_clearSearch;
    for (QAbstractButton *chip : m_tagChips) {
        setTabOrder(previous, chip);
        previous = chip;
    }
}

void VoiceExplorerView::refresh()
{
    refreshHeader();
    refreshFilters();
    refreshBanner();
    refreshResults();
}

void VoiceExplorerView::refreshHeader()
{
    const std::vector<CommunityVoice> &voices = m_explorer->voices();
    m_count->setVisible(!voices.empty());
    if (m_browser->showsFavoritesOnly()) {
        const QSet<QString> favorites = favoriteIDSet();
        const auto count = std::count_if(voices.begin(), voices.end(), [&](const auto &voice) {
            return favorites.contains(VoiceFavorites::communityKey(voice.modelId));
        });
        m_count->setText(QString::number(count) + QStringLiteral(" favorites among loaded voices"));
    } else {
        m_count->setText(QString::number(voices.size()) + QStringLiteral(" of ") +
                         QString::number(m_explorer->totalVoiceCount()) +
                         QStringLiteral(" voices"));
    }
    const std::optional<QString> &tagsError = m_explorer->tagsErrorMessage();
    m_tagsErrorRow->setVisible(tagsError.has_value());
    m_tagsError->setText(tagsError.value_or(QString()));
}

void VoiceExplorerView::refreshFilters()
{
    CommunityControls::styleFavoritesSwitch(m_favorites, m_browser->showsFavoritesOnly(), 5);
    // The browser's values into the fields, without counting as the user's changes.
    m_drawing = true;
    if (m_search->text() != m_browser->query())
        m_search->setText(m_browser->query());
    m_language->setCurrentIndex(std::max(0, m_language->findData(m_browser->language())));
    m_sort->setCurrentIndex(std::max(0, m_sort->findData(m_browser->sort())));
    for (QAbstractButton *chip : m_tagChips)
        chip->setChecked(
            m_browser->selectedTags().contains(static_cast<TagChip *>(chip)->tag().name));
    m_drawing = false;
}

void VoiceExplorerView::refreshBanner()
{
    const std::optional<QString> &downloading = m_browser->downloadingVoiceId();
    m_banner->setVisible(downloading.has_value());
    if (!downloading)
        return;
    QString name = QStringLiteral("voice");
    for (const CommunityVoice &voice : m_explorer->voices()) {
        if (voice.modelId == *downloading) {
            name = voice.name;
            break;
        }
    }
    m_bannerText->setText(QStringLiteral("Preparing ") + name + QStringLiteral("\u2026"));
}

void VoiceExplorerView::showMessage(const QString &symbol, const QString &title,
                                    const QString &text, const QString &button,
                                    std::function<void()> action, bool titleIsHeadline)
{
    m_message->setVisible(true);
    if (symbol.isEmpty()) {
        m_messageIcon->setVisible(false);
    } else {
        m_messageIcon->setVisible(true);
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

QWidget *VoiceExplorerView::messageView() const
{
    return m_message->isVisibleTo(const_cast<VoiceExplorerView *>(this)) ? m_message : nullptr;
}

void VoiceExplorerView::refreshResults()
{
    const std::vector<CommunityVoice> &voices = m_explorer->voices();
    const std::vector<CommunityVoice> displayed = displayedVoices();
    m_grid->setVoices(voices.empty() ? std::vector<CommunityVoice>{} : displayed);
    m_message->setVisible(false);
    m_footer->setVisible(false);
    m_grid->setVisible(!voices.empty() && !displayed.empty());
    if (m_explorer->isLoading() && voices.empty()) {
        showMessage({}, {}, QStringLiteral("Loading voices..."), {}, {}, false);
        m_messageIcon->setVisible(false);
        return;
    }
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
        m_messageText->setFont(QuenlaDesign::systemFont(12));
    } else {
        m_messageText->setFont(QuenlaDesign::systemFont(13));
    }

    // The paging footer under the grid.
    m_footerSpinner->setVisible(false);
    m_footerText->setVisible(false);
    m_footerButton->setVisible(false);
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
