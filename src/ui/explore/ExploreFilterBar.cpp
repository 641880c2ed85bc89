/*
 * Shows the search field, tag chips, favourites switch, language and sort boxes of the community
 * catalogue and passes their changes to the browser, which holds the values. Data comes back
 * through refresh(), which copies the browser's query, language, sort, selected tags and tag error
 * into the widgets. While it does so a shared flag silences the text and combo box handlers, so
 * that the copying starts no search. The chips are built separately, by rebuildTagChips();
 * refresh() only updates the checks of those that exist.
 */
#include "ui/explore/ExploreFilterBar.h"

#include "ui/community/CommunityControls.h"
#include "ui/design/SearchBox.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaDesign.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/explore/CommunityCatalogueBrowser.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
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
        // A click flips the check by itself; refresh() later sets it to what the browser has
        // selected.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_tag.name);
        setText(m_tag.name);
    }
    const VoiceTag &tag() const { return m_tag; }
    // Uses the same offsets as paintEvent: 10 before the name, 4 between, 10 after the count. A
    // name 40 px wide with a count 12 px wide gives 10 + 40 + 4 + 12 + 10 = 76. Change the two
    // together.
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
        // Half of the 0.5 pen width, so the outline stays within the widget instead of being cut
        // at its edge.
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath capsule;
        // A radius of half the height turns the short sides into full half circles.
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
        // Measured after the weight is chosen, so the count starts 4 px behind the name in the
        // heavier font of a checked chip too.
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

// The codes become the item data of the sort box and are what the browser receives; the labels are
// only shown. The first entry is also the one refresh() falls back to.
const std::vector<ExploreFilterBar::Option> &ExploreFilterBar::sortOptions()
{
    static const std::vector<Option> options = {
        {"popular", "Most Used"}, {"likes", "Most Liked"}, {"name", "Name A-Z"}};
    return options;
}

const std::vector<ExploreFilterBar::Option> &ExploreFilterBar::languageOptions()
{
    static const std::vector<Option> options = {
        {"", "All Languages"}, {"en", "English"}, {"es", "Spanish"},  {"zh", "Chinese"},
        {"pt", "Portuguese"},  {"ar", "Arabic"},  {"ja", "Japanese"}, {"fr", "French"},
        {"de", "German"},      {"ru", "Russian"}, {"hi", "Hindi"}};
    return options;
}

ExploreFilterBar::ExploreFilterBar(CommunityCatalogueBrowser &browser, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
{
    auto *controls = new QVBoxLayout(this);
    controls->setContentsMargins(24, 0, 24, 12);
    controls->setSpacing(12);
    auto *searchBox =
        new SearchBox(QStringLiteral("exploreSearch"), QStringLiteral("Search voices..."),
                      {.margins = QMargins(12, 8, 12, 8),
                       .spacing = 8,
                       .glassSize = 14,
                       .font = QuenlaDesign::systemFont(14),
                       .clearSize = 14},
                      this);
    m_search = searchBox->field();
    m_search->setAccessibleName(QStringLiteral("Search community voices"));
    m_clearSearch = searchBox->clearButton();
    m_clearSearch->setAccessibleName(QStringLiteral("Clear voice search"));
    controls->addWidget(searchBox);
    // textChanged also fires when refresh() sets the text, hence the flag. Typing goes through
    // editQuery, while Return sets the query and submits it at once.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_drawing)
            m_browser.editQuery(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_browser.setQuery(m_search->text());
        m_browser.submitSearch();
    });
    // Clearing the field emits textChanged, so the browser learns of it through the handler above.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });

    auto *tagScroll = new QScrollArea(this);
    tagScroll->setFrameShape(QFrame::NoFrame);
    tagScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tagScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tagScroll->setWidgetResizable(true);
    // The chips are the stops; the strip that scrolls them is none.
    tagScroll->setFocusPolicy(Qt::NoFocus);
    // Shift+Tab from the filters below comes to the last chip, past the strip's edge: the strip
    // follows the keyboard's focus.
    QuenlaDesign::scrollToKeyboardFocus(*tagScroll);
    // A chip is its font height plus 10 tall, so this leaves 2 px to spare.
    tagScroll->setFixedHeight(QFontMetrics(QuenlaDesign::systemFont(11)).height() + 12);
    m_tagRow = new QWidget(tagScroll);
    m_tagRow->setObjectName(QStringLiteral("exploreTags"));
    auto *tagLayout = new QHBoxLayout(m_tagRow);
    tagLayout->setContentsMargins(0, 0, 0, 0);
    tagLayout->setSpacing(6);
    // The stretch stays last and keeps the chips to the left; rebuildTagChips() inserts them
    // before it.
    tagLayout->addStretch(1);
    tagScroll->setWidget(m_tagRow);
    tagScroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches the background fill of its widget on.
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
    connect(m_retryTags, &QPushButton::clicked, this, [this] { m_browser.retryTags(); });

    auto *filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_favorites = CommunityControls::makeFavoritesSwitch(QStringLiteral("exploreFavorites"), this);
    filters->addWidget(m_favorites);
    filters->addStretch(1);
    m_language = new QComboBox(this);
    m_language->setObjectName(QStringLiteral("exploreLanguage"));
    m_language->setAccessibleName(QStringLiteral("Language"));
    m_language->setFixedWidth(140);
    // The code travels as item data, so the change handler can read it by index and refresh() can
    // find the index by code.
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
    // Asks for the opposite of the browser's state, not of the button's own; refresh() then styles
    // the switch from the browser.
    connect(m_favorites, &QToolButton::clicked, this,
            [this] { m_browser.setFavoritesOnly(!m_browser.showsFavoritesOnly()); });
    // Connected after the items are added, because the first item moves the current index from -1
    // to 0 and would otherwise submit a search during construction. The new value is set before
    // the search is submitted; the sort box below follows the same order.
    connect(m_language, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_browser.setLanguage(m_language->itemData(index).toString());
        m_browser.submitSearch();
    });
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_drawing)
            return;
        m_browser.setSort(m_sort->itemData(index).toString());
        m_browser.submitSearch();
    });
}

// Replaces the chips with the browser's current tags. The tab order is chained anew each time,
// since new widgets have no place in the old chain.
void ExploreFilterBar::rebuildTagChips()
{
    auto *layout = static_cast<QHBoxLayout *>(m_tagRow->layout());
    // Deferred deletion keeps a chip alive until control returns to the event loop, so a rebuild
    // reached from its own click does not destroy the sender. Until then the old chips stay in the
    // layout, behind the new ones.
    for (QAbstractButton *chip : m_tagChips)
        chip->deleteLater();
    m_tagChips.clear();
    const std::vector<VoiceTag> &tags = m_browser.explorer().availableTags();
    // With 40 tags the first 15 get a chip, with 6 all of them do, and with none the row stays
    // empty.
    const size_t shown = std::min<size_t>(15, tags.size());
    for (size_t i = 0; i < shown; ++i) {
        auto *chip = new TagChip(tags[i], m_tagRow);
        chip->setObjectName(QStringLiteral("exploreTag_") + tags[i].name);
        // setChecked() does not emit clicked, so restoring a selection here or in refresh() never
        // toggles a tag in the browser.
        chip->setChecked(m_browser.selectedTags().contains(tags[i].name));
        layout->insertWidget(int(i), chip);
        connect(chip, &QAbstractButton::clicked, this,
                [this, chip] { m_browser.toggleTag(static_cast<TagChip *>(chip)->tag().name); });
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

void ExploreFilterBar::refresh()
{
    CommunityControls::styleFavoritesSwitch(m_favorites, m_browser.showsFavoritesOnly(), 5);
    // The browser's values into the fields, without counting as the user's changes.
    m_drawing = true;
    // Setting the text moves the cursor to the end and drops the selection, so an equal text is
    // left alone while the user types.
    if (m_search->text() != m_browser.query())
        m_search->setText(m_browser.query());
    // findData() returns -1 for a code that is not listed, and max() turns that into 0, the first
    // entry. For sorting, "name" gives index 2.
    m_language->setCurrentIndex(std::max(0, m_language->findData(m_browser.language())));
    m_sort->setCurrentIndex(std::max(0, m_sort->findData(m_browser.sort())));
    for (QAbstractButton *chip : m_tagChips)
        chip->setChecked(
            m_browser.selectedTags().contains(static_cast<TagChip *>(chip)->tag().name));
    // Cleared only after the fields are filled; left set, it would make the handlers ignore the
    // user's typing and choices.
    m_drawing = false;
    const std::optional<QString> &tagsError = m_browser.explorer().tagsErrorMessage();
    // The row with the retry button takes up space only while there is an error; without one its
    // text is emptied too.
    m_tagsErrorRow->setVisible(tagsError.has_value());
    m_tagsError->setText(tagsError.value_or(QString()));
}

} // namespace quenla
