/*
 * Offers ready descriptions and descriptor chips, and sends each choice up as a complete new
 * description. The owner passes the current description to refresh(), and the chips append to that
 * copy when clicked. Filters, shuffled order, favourites and the open characteristic form a
 * snapshot; refreshLibrary() compares it with the last one and rebuilds the changing rows only
 * when they differ. Handlers that alter one of these therefore change the value first and then
 * call refreshLibrary(). Clicking a choice does not change m_currentPrompt here: the new
 * description has to come back through refresh().
 */
#include "ui/composer/VoiceDesignInspirationPanel.h"

#include "ui/composer/ComposerStyle.h"
#include "ui/composer/PromptLibraryCard.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/composer/VoiceDesignDefaults.h"
#include "workspace/composer/VoiceDesignRules.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

// Builds the fixed parts and leaves the filter rows, the grid and the characteristics empty until
// the first refresh(). The defaults are kept by reference and have to outlive their use here.
VoiceDesignInspirationPanel::VoiceDesignInspirationPanel(VoiceDesignDefaults &defaults,
                                                         QWidget *parent)
    : QFrame(parent)
    , m_defaults(defaults)
    , m_orderedIds(ComposerRules::libraryOrder())
{
    setObjectName(QStringLiteral("inspirationPanel"));
    setStyleSheet(QStringLiteral("#inspirationPanel { background: "
                                 "rgba(128,128,128,0.06); border: 1px solid "
                                 "rgba(128,128,128,0.2); border-radius: 14px; }"));
    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(14, 14, 14, 14);
    panel->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("Prompt library"), 8.5,
                                                  QFont::DemiBold, Foreground::secondary, this));
    m_libraryCount =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::tertiary, this);
    m_libraryCount->setObjectName(QStringLiteral("libraryCount"));
    title->addWidget(m_libraryCount);
    title->addStretch(1);
    QPushButton *surprise =
        chip(QStringLiteral("Surprise me"),
             QStringLiteral("Pick a random prompt, biased toward our favorites"), this);
    surprise->setObjectName(QStringLiteral("surpriseMeButton"));
    surprise->setIcon(QuenlaIcons::icon(QStringLiteral("dice")));
    surprise->setIconSize(QSize(11, 11));
    // The draw takes the current description and the chosen category and tones into account. It
    // may yield nothing, and then no description is sent.
    connect(surprise, &QPushButton::clicked, this, [this] {
        const auto drawn = VoiceDesignPromptLibrary::surpriseMe(m_currentPrompt, m_filters.category,
                                                                m_filters.tones);
        if (drawn)
            emit promptChosen(drawn->prompt);
    });
    title->addWidget(surprise);
    QPushButton *shuffle =
        chip(QStringLiteral("Shuffle"), QStringLiteral("Reorder the library"), this);
    shuffle->setObjectName(QStringLiteral("shuffleButton"));
    // Kept as the fixed point after which the rebuilt filter rows are placed in the keyboard
    // order.
    m_shuffle = shuffle;
    shuffle->setIcon(QuenlaIcons::icon(QStringLiteral("shuffle")));
    shuffle->setIconSize(QSize(11, 11));
    connect(shuffle, &QPushButton::clicked, this, [this] {
        // Shuffles the ids of the whole library, not just the cards on show, so prompts revealed
        // by a later filter change follow the new order too. The changed order makes the snapshot
        // differ, which is what causes the rebuild.
        std::shuffle(m_orderedIds.begin(), m_orderedIds.end(), *QRandomGenerator::system());
        refreshLibrary();
    });
    title->addWidget(shuffle);
    panel->addLayout(title);
    m_categoryRow = new QWidget(this);
    // rebuildFilters() and rebuildGrid() fetch these layouts back with a static_cast, so the
    // layout types chosen here and the casts there must change together.
    new FlowLayout(6, m_categoryRow);
    panel->addWidget(m_categoryRow);
    m_toneRow = new QWidget(this);
    new QHBoxLayout(m_toneRow);
    m_toneRow->layout()->setContentsMargins(0, 0, 0, 0);
    m_toneRow->layout()->setSpacing(6);
    panel->addWidget(m_toneRow);
    m_libraryGrid = new QWidget(this);
    m_libraryGrid->setObjectName(QStringLiteral("libraryGrid"));
    auto *gridLayout = new QGridLayout(m_libraryGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setVerticalSpacing(8);
    panel->addWidget(m_libraryGrid);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    panel->addWidget(divider);
    panel->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("Build a description"), 8.5,
                                                  QFont::DemiBold, Foreground::secondary, this));
    // The palette rows do not depend on the filters or favourites, so they are made once here and
    // are not part of a rebuild.
    for (const ComposerRules::PaletteRow &paletteRow : ComposerRules::buildPaletteRows()) {
        auto *rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(10);
        QLabel *label = QuenlaDesign::pointTextLabel(paletteRow.label, 8, QFont::Normal,
                                                     Foreground::tertiary, this);
        label->setFixedWidth(64);
        rowLayout->addWidget(label, 0, Qt::AlignTop);
        auto *chips = new QWidget(this);
        auto *flow = new FlowLayout(5, chips);
        for (const ComposerRules::Qwen3Chip &descriptor : paletteRow.chips) {
            QPushButton *button = chip(
                descriptor.label, QStringLiteral("Insert at the end of the description"), chips);
            button->setObjectName(QStringLiteral("paletteChip"));
            // The inserted text and the spacing rule are copied into the handler, while
            // m_currentPrompt is read at the time of the click. A chip thus extends the latest
            // description passed to refresh().
            connect(button, &QPushButton::clicked, this,
                    [this, insert = descriptor.insert, space = paletteRow.appendSpace] {
                        emit promptChosen(
                            ComposerRules::appendingToPrompt(m_currentPrompt, insert, space));
                    });
            flow->addWidget(button);
        }
        rowLayout->addWidget(chips, 1);
        panel->addLayout(rowLayout);
        // After the loop this is the last row's chips, the fixed point for the characteristics in
        // the keyboard order.
        m_lastPaletteRow = chips;
    }
    m_characteristics = new QWidget(this);
    new QVBoxLayout(m_characteristics);
    m_characteristics->layout()->setContentsMargins(0, 0, 0, 0);
    m_characteristics->layout()->setSpacing(6);
    panel->addWidget(m_characteristics);
}

// Stores the description before refreshing, since both the card marks and the chips read it from
// m_currentPrompt.
void VoiceDesignInspirationPanel::refresh(const QString &currentPrompt)
{
    m_currentPrompt = currentPrompt;
    refreshLibrary();
}

void VoiceDesignInspirationPanel::refreshLibrary()
{
    // Favourites are read from the defaults on each call, so a star toggled just before shows up
    // as a difference.
    Library library{m_orderedIds, m_filters, m_defaults.favoritePromptIds(),
                    m_expandedCharacteristic};
    // m_library is empty before the first call, so the first refresh builds the rows in any case.
    if (!m_library || !(*m_library == library)) {
        m_library = library;
        rebuildLibrary(library);
    }
    // A keystroke in the description only moves the mark of the card in use.
    for (const auto &[card, prompt] : m_libraryCards) {
        // The cards are held by QPointer, which turns null when a card is deleted, so an entry
        // whose card is gone is skipped.
        if (card)
            card->setActive(m_currentPrompt == prompt);
    }
}

// Remakes everything that depends on the snapshot, then restores the keyboard order. The order has
// to come last because it applies to the widgets just created.
void VoiceDesignInspirationPanel::rebuildLibrary(const Library &library)
{
    const std::set<int> &favorites = library.favorites;
    const QList<VoiceDesignPrompt> shown =
        ComposerRules::filteredLibraryPrompts(library.order, library.filters, favorites);
    // Counts the prompts that pass the filters, not the whole library.
    m_libraryCount->setText(QString::number(shown.size()));
    rebuildFilters();
    rebuildGrid(shown, favorites);
    rebuildCharacteristics(library);
    // Made anew, the rows would join the keyboard order at its end: they keep their places.
    using QuenlaDesign::placeInKeyboardOrderAfter;
    if (!m_shuffle || !m_lastPaletteRow)
        return;
    // Each call uses the row placed before it as its anchor, so the sequence matters: Shuffle,
    // categories, tones, grid. The characteristics form a separate step, after the palette chips.
    placeInKeyboardOrderAfter(*m_shuffle, *m_categoryRow);
    placeInKeyboardOrderAfter(*m_categoryRow, *m_toneRow);
    placeInKeyboardOrderAfter(*m_toneRow, *m_libraryGrid);
    placeInKeyboardOrderAfter(*m_lastPaletteRow, *m_characteristics);
}

// Remakes the category and tone chips so that their selected look matches m_filters. A click on
// one of them changes the filters and leads back here through refreshLibrary().
void VoiceDesignInspirationPanel::rebuildFilters()
{
    using namespace ComposerRules;
    // Category row.
    auto *categories = static_cast<FlowLayout *>(m_categoryRow->layout());
    categories->clear();
    // The action is copied into the click handler because it runs long after this method has
    // returned. It changes the filters before refreshLibrary() compares them.
    auto addCategoryChip = [&](const QString &label, bool selected, auto action) {
        QPushButton *button = chip(label, QString(), m_categoryRow);
        button->setObjectName(QStringLiteral("categoryChip"));
        setChipSelected(button, selected);
        connect(button, &QPushButton::clicked, this, [this, action] {
            action();
            refreshLibrary();
        });
        categories->addWidget(button);
    };
    addCategoryChip(QStringLiteral("All"), m_filters.allSelected(),
                    [this] { m_filters.selectAll(); });
    addCategoryChip(QStringLiteral("Favorites"), m_filters.favoritesOnly,
                    [this] { m_filters.toggleFavoritesOnly(); });
    for (VoiceDesignCategory category : allVoiceDesignCategories())
        addCategoryChip(categoryLabel(category), m_filters.categorySelected(category),
                        [this, category] { m_filters.toggleCategory(category); });

    // Tone row.
    QuenlaDesign::clearLayout(m_toneRow->layout());
    auto *tones = static_cast<QHBoxLayout *>(m_toneRow->layout());
    for (VoiceDesignTone tone : allVoiceDesignTones()) {
        QPushButton *button = chip(toneLabel(tone), QString(), m_toneRow);
        button->setObjectName(QStringLiteral("toneChip"));
        // Tones are a set, so several chips can be selected at once.
        setChipSelected(button, m_filters.tones.count(tone) > 0);
        connect(button, &QPushButton::clicked, this, [this, tone] {
            m_filters.toggleTone(tone);
            refreshLibrary();
        });
        tones->addWidget(button);
    }
    // The stretch keeps the tones on the left and pushes "Clear tones" to the right edge; that
    // button exists only while a tone is selected.
    tones->addStretch(1);
    if (!m_filters.tones.empty()) {
        QToolButton *clear = plainButton(QStringLiteral("Clear tones"), QString(), 8, m_toneRow);
        clear->setObjectName(QStringLiteral("clearTonesButton"));
        connect(clear, &QToolButton::clicked, this, [this] {
            m_filters.clearTones();
            refreshLibrary();
        });
        tones->addWidget(clear);
    }
}

// Remakes the cards in two columns, or shows a message when no prompt passes the filters.
void VoiceDesignInspirationPanel::rebuildGrid(const QList<VoiceDesignPrompt> &shown,
                                              const std::set<int> &favorites)
{
    // Grid.
    auto *grid = static_cast<QGridLayout *>(m_libraryGrid->layout());
    QuenlaDesign::clearLayout(grid);
    if (shown.isEmpty()) {
        QLabel *empty = QuenlaDesign::pointTextLabel(
            ComposerRules::emptyLibraryMessage(m_filters.favoritesOnly), 8.5, QFont::Normal,
            Foreground::secondary, m_libraryGrid);
        empty->setObjectName(QStringLiteral("libraryEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        // The message spans both columns. The loop below then runs zero times, so nothing else
        // lands in its cell.
        grid->addWidget(empty, 0, 0, 1, 2);
    }
    // Drops the entries of the previous cards, so that refreshLibrary() goes on to mark the new
    // ones.
    m_libraryCards.clear();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const VoiceDesignPrompt &prompt = shown.at(i);
        auto *card = new PromptLibraryCard(prompt, favorites.count(prompt.id) > 0,
                                           m_currentPrompt == prompt.prompt, m_libraryGrid);
        // Id and text are copied into the handlers: `prompt` refers to an entry of `shown`, a list
        // that is gone once the rebuild is over.
        connect(card, &PromptLibraryCard::favoriteToggled, this, [this, id = prompt.id] {
            m_defaults.toggleFavorite(id);
            refreshLibrary();
        });
        connect(card, &PromptLibraryCard::clicked, this,
                [this, text = prompt.prompt] { emit promptChosen(text); });
        // Fills row by row: the card at index 5 goes to row 5 / 2 = 2, column 5 % 2 = 1.
        grid->addWidget(card, static_cast<int>(i / 2), static_cast<int>(i % 2));
        m_libraryCards.emplace_back(card, prompt.prompt);
    }
    // Equal stretch shares spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

// Lists the characteristic headers and, below the open one, its chips. The snapshot holds a single
// label, so opening a group closes the one that was open.
void VoiceDesignInspirationPanel::rebuildCharacteristics(const Library &library)
{
    using namespace ComposerRules;
    QuenlaDesign::clearLayout(m_characteristics->layout());
    for (const PaletteRow &group : characteristicGroups()) {
        // An empty optional equals no label, so at the start all groups are closed.
        const bool open = library.expandedCharacteristic == group.label;
        QToolButton *header =
            plainButton((open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + group.label,
                        QString(), 8.5, m_characteristics);
        header->setObjectName(QStringLiteral("characteristicHeader"));
        QuenlaDesign::setForeground(header, Foreground::secondary);
        // Clicking the open group clears the label, and clicking a closed one replaces it. The
        // captured `open` stays correct because a change of label makes the snapshot differ and
        // the headers are made anew.
        connect(header, &QToolButton::clicked, this, [this, label = group.label, open] {
            m_expandedCharacteristic = open ? std::nullopt : std::optional<QString>(label);
            refreshLibrary();
        });
        m_characteristics->layout()->addWidget(header);
        if (!open)
            continue;
        auto *chips = new QWidget(m_characteristics);
        auto *flow = new FlowLayout(5, chips);
        // The left margin of 15 sets the chips in under their header.
        flow->setContentsMargins(15, 0, 0, 4);
        for (const Qwen3Chip &descriptor : group.chips) {
            QPushButton *button = chip(descriptor.label, QString(), chips);
            button->setObjectName(QStringLiteral("characteristicChip"));
            connect(button, &QPushButton::clicked, this, [this, insert = descriptor.insert] {
                // These chips pass true for the spacing argument, where the palette rows pass
                // their own appendSpace.
                emit promptChosen(appendingToPrompt(m_currentPrompt, insert, true));
            });
            flow->addWidget(button);
        }
        m_characteristics->layout()->addWidget(chips);
    }
}

} // namespace quenla
