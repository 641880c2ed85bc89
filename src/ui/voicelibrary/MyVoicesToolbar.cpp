/*
 * Builds the search, sort, kind and gender controls and draws them from a set of filters that the
 * owner supplies. Data runs in one direction: a user action copies m_filters, changes one field
 * and emits the copy through filtersEdited, while m_filters itself is replaced only in refresh().
 * The owner therefore has to answer an accepted edit with refresh(), or the controls go on working
 * from the old filters. The constructor sets up the widgets and connections but leaves the sort
 * title, the selected looks, the gender chips and the count to the first refresh().
 */
#include "ui/voicelibrary/MyVoicesToolbar.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voicelibrary/MyVoicesLabels.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using namespace MyVoicesLibrary;
using namespace MyVoicesLabels;
using QuenlaDesign::Foreground;

// HexArgb writes colours as #AARRGGBB, which style sheets accept; the plain #RRGGBB form would
// lose the alpha of the translucent fills. The three colours go into one arg() call, which fills
// %1 to %3 together, and the later calls fill %4 and %5.
QString capsuleStyle(const QColor &text, const QColor &fill, const QColor &border, int radius,
                     const QString &padding)
{
    return QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3; "
                          "border-radius: %4px; padding: %5; }")
        .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), border.name(QColor::HexArgb))
        .arg(radius)
        .arg(padding);
}

} // namespace

MyVoicesToolbar::MyVoicesToolbar(QWidget *parent)
    : QWidget(parent)
{
    QWidget *toolbar = this;
    setObjectName(QStringLiteral("myVoicesToolbar"));
    auto *rows = new QVBoxLayout(toolbar);
    rows->setContentsMargins(24, 14, 24, 10);
    rows->setSpacing(10);
    const QPalette &palette = this->palette();
    const QColor quaternaryHalf =
        QuenlaDesign::withOpacity(QuenlaDesign::foreground(Foreground::quaternary, palette), 0.5);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const QColor accent = palette.color(QPalette::Highlight);

    // Row 1: search and sort.
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *searchBox = new QFrame(toolbar);
    searchBox->setObjectName(QStringLiteral("myVoicesSearchBox"));
    searchBox->setStyleSheet(QStringLiteral("QFrame#myVoicesSearchBox { background: %1; "
                                            "border-radius: 8px; }")
                                 .arg(quaternaryHalf.name(QColor::HexArgb)));
    auto *search = new QHBoxLayout(searchBox);
    search->setContentsMargins(10, 6, 10, 6);
    search->setSpacing(6);
    search->addWidget(
        symbol(QStringLiteral("magnifyingglass"), Foreground::secondary, 12, searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("myVoicesSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search voices by name, tag, or description"));
    m_search->setAccessibleName(QStringLiteral("Search saved voices"));
    m_search->setFont(QuenlaDesign::systemFont(13));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_search->setMinimumWidth(260);
    search->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setObjectName(QStringLiteral("myVoicesClearSearch"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(
        QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                          QuenlaDesign::foreground(Foreground::tertiary, palette)));
    m_clearSearch->setIconSize(QSize(12, 12));
    m_clearSearch->setAccessibleName(QStringLiteral("Clear voice search"));
    search->addWidget(m_clearSearch);
    // The stretch of 3 against the 1 of the empty space below shares out the row's free width, so
    // the search box grows three times as fast as the gap before the sort button.
    first->addWidget(searchBox, 3);
    first->addSpacing(8);
    first->addStretch(1);
    m_sort = new QToolButton(toolbar);
    m_sort->setObjectName(QStringLiteral("myVoicesSort"));
    // A press opens the menu at once; the button has no action of its own.
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sort->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sort->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.up.arrow.down"), secondary));
    m_sort->setIconSize(QSize(10, 10));
    m_sort->setFont(QuenlaDesign::systemFont(12));
    // The second rule hides the arrow Qt draws on buttons that have a menu, as the icon already
    // shows arrows.
    m_sort->setStyleSheet(
        capsuleStyle(secondary, quaternaryHalf, Qt::transparent, 8, QStringLiteral("6px 10px")) +
        QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *sortMenu = new QMenu(m_sort);
    for (SortOrder order : kAllSortOrders) {
        QAction *action = sortMenu->addAction(title(order));
        action->setCheckable(true);
        // refresh() finds the action to check by comparing this value with the current order's, so
        // both have to come from rawValue().
        action->setData(rawValue(order));
        // Listens to triggered and not toggled: setChecked() in refresh() emits toggled, which
        // would send a redraw back out as an edit.
        connect(action, &QAction::triggered, this, [this, order] {
            MyVoicesLibrary::Filters filters = m_filters;
            filters.sortOrder = order;
            emit filtersEdited(filters);
        });
    }
    m_sort->setMenu(sortMenu);
    first->addWidget(m_sort);
    rows->addLayout(first);

    // Row 2: kind, genders, count.
    auto *second = new QHBoxLayout;
    second->setSpacing(10);
    auto *segments = new QFrame(toolbar);
    segments->setObjectName(QStringLiteral("myVoicesKinds"));
    segments->setStyleSheet(
        QStringLiteral("QFrame#myVoicesKinds { background: %1; border-radius: 8px; }")
            .arg(quaternaryHalf.name(QColor::HexArgb)));
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    for (VoiceKindFilter kind : kAllKindFilters) {
        auto *segment = new QToolButton(segments);
        segment->setObjectName(QStringLiteral("myVoicesKind_") + rawValue(kind));
        segment->setText(displayName(kind));
        segment->setCheckable(true);
        // Wide enough for the semibold look of the selected segment.
        segment->setMinimumWidth(QFontMetrics(QuenlaDesign::systemFont(11, QFont::DemiBold))
                                     .horizontalAdvance(displayName(kind)) +
                                 24);
        // Only a real click arrives here, not the setChecked() in refresh(). Qt flips the checked
        // state of the segment on a click by itself; refresh() then sets it from the filters
        // again.
        connect(segment, &QToolButton::clicked, this, [this, kind] {
            MyVoicesLibrary::Filters filters = m_filters;
            filters.selectedKind = kind;
            emit filtersEdited(filters);
        });
        // The enum's integer value is the index, here and in kindButton() and refresh(). m_kinds
        // has three slots, so the values have to stay within 0 to 2; a fourth kind needs a larger
        // array.
        m_kinds[int(kind)] = segment;
        segmentRow->addWidget(segment);
    }
    second->addWidget(segments);
    // The hairline of every other separator; a sunken frame line draws in the palette's
    // shadow colour, which is black.
    m_genderDivider = QuenlaDesign::divider(toolbar, Qt::Vertical);
    m_genderDivider->setFixedHeight(14);
    second->addWidget(m_genderDivider);
    m_genderBox = new QWidget(toolbar);
    auto *chips = new QHBoxLayout(m_genderBox);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(4);
    second->addWidget(m_genderBox);
    second->addStretch(1);
    m_count = plainLabel(QString(), QuenlaDesign::systemFont(10), Foreground::tertiary, toolbar);
    m_count->setObjectName(QStringLiteral("myVoicesCount"));
    QFont countFont = m_count->font();
    countFont.setStyleHint(QFont::Monospace);
    m_count->setFont(countFont);
    second->addWidget(m_count);
    rows->addLayout(second);

    // setText() in refresh() also emits textChanged. By then m_filters already holds the same
    // text, so the comparison stops it and only text that differs from the filters goes out as an
    // edit.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_filters.searchText)
            return;
        MyVoicesLibrary::Filters filters = m_filters;
        filters.searchText = text;
        emit filtersEdited(filters);
    });
    // Clearing the field emits textChanged, so the handler above sends out the empty search text;
    // nothing more is needed here.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });
    Q_UNUSED(accent)
}

QToolButton *MyVoicesToolbar::kindButton(VoiceKindFilter kind) const
{
    return m_kinds[int(kind)];
}

// Replaces the whole row of chips. The "Any" chip comes first with an empty option, then one chip
// for each gender in the order given, so genders[i] belongs to m_genderChips[i + 1]; refresh()
// relies on that offset.
void MyVoicesToolbar::rebuildGenderChips(const std::vector<SpeechVoiceGender> &genders)
{
    // A chip's own click can lead through filtersEdited and refresh() to this loop while its
    // signal is still being delivered. deleteLater() keeps the sender alive until control is back
    // in the event loop.
    for (QToolButton *chip : m_genderChips)
        chip->deleteLater();
    m_genderChips.clear();
    // The cast holds because the constructor gives m_genderBox a QHBoxLayout; another layout type
    // there has to be changed here too.
    auto *layout = static_cast<QHBoxLayout *>(m_genderBox->layout());
    std::vector<std::optional<SpeechVoiceGender>> options{std::nullopt};
    for (SpeechVoiceGender gender : genders)
        options.emplace_back(gender);
    for (const std::optional<SpeechVoiceGender> &option : options) {
        auto *chip = new QToolButton(m_genderBox);
        chip->setObjectName(option ? QStringLiteral("myVoicesGender_") + rawValue(*option)
                                   : QStringLiteral("myVoicesGender_any"));
        chip->setText(option ? genderTitle(*option) : QStringLiteral("Any"));
        // The option is fixed when the chip is made, but m_filters is read at the click, so the
        // comparison is with the choice of that moment. "Any" has an empty option and so ends with
        // no gender in either case.
        connect(chip, &QToolButton::clicked, this, [this, option] {
            MyVoicesLibrary::Filters filters = m_filters;
            // The selected chip turns the filter off again.
            filters.selectedGender =
                option && m_filters.selectedGender != option ? option : std::nullopt;
            emit filtersEdited(filters);
        });
        layout->addWidget(chip);
        m_genderChips.push_back(chip);
    }
}

// Takes over the filters as the new truth and brings each control into line with them. It may be
// called as often as needed: a text that is already right and chips that still fit are left as
// they are.
void MyVoicesToolbar::refresh(const MyVoicesLibrary::Filters &filters,
                              const MyVoicesLibrary::Contents &contents)
{
    // This has to come before setText() below: the textChanged handler compares with m_filters,
    // and with the old filters it would report the redraw as a user's edit.
    m_filters = filters;
    // While the user types, the field already holds this text. Setting it again would move the
    // cursor to the end and drop the undo history.
    if (m_search->text() != m_filters.searchText)
        m_search->setText(m_filters.searchText);
    const QPalette &palette = this->palette();
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, palette);
    const QColor quaternary = QuenlaDesign::foreground(Foreground::quaternary, palette);
    // Blanks count: the clear button shows for any text.
    m_clearSearch->setVisible(!m_filters.searchText.isEmpty());
    m_sort->setText(title(m_filters.sortOrder));
    // The actions are in no exclusive group, so the loop also has to uncheck the order that was
    // chosen before.
    for (QAction *action : m_sort->menu()->actions())
        action->setChecked(action->data().toString() == rawValue(m_filters.sortOrder));
    for (VoiceKindFilter kind : kAllKindFilters) {
        QToolButton *segment = m_kinds[int(kind)];
        const bool selected = m_filters.selectedKind == kind;
        segment->setChecked(selected);
        // The semibold font is wider, which is why the constructor set a minimum width from it;
        // the segments do not shift when the selection moves.
        segment->setFont(QuenlaDesign::systemFont(11, selected ? QFont::DemiBold : QFont::Normal));
        segment->setAccessibleDescription(selected ? QStringLiteral("Selected")
                                                   : QStringLiteral("Not selected"));
        segment->setStyleSheet(
            capsuleStyle(selected ? primary : secondary,
                         selected ? palette.color(QPalette::Base) : QColor(Qt::transparent),
                         Qt::transparent, 6, QStringLiteral("4px 10px")));
    }
    const bool chipsShown = !contents.availableGenders.empty();
    m_genderDivider->setVisible(chipsShown);
    m_genderBox->setVisible(chipsShown);
    // The extra one is the "Any" chip: two genders need three chips. On the first call there are
    // no chips, and 0 never equals a size plus 1, so they are built even when no gender is
    // offered.
    bool sameGenders = m_genderChips.size() == contents.availableGenders.size() + 1;
    // Equal sizes are checked first, so i + 1 stays in range. The titles are compared in order, so
    // the same genders in another order also cause a rebuild. Otherwise the chips survive and keep
    // their focus and hover state.
    for (size_t i = 0; sameGenders && i < contents.availableGenders.size(); ++i)
        sameGenders = m_genderChips[i + 1]->text() == genderTitle(contents.availableGenders[i]);
    if (!sameGenders)
        rebuildGenderChips(contents.availableGenders);
    // Either way there is now one chip more than there are genders, which makes i - 1 a valid
    // index from the second chip on.
    for (size_t i = 0; i < m_genderChips.size(); ++i) {
        const std::optional<SpeechVoiceGender> gender =
            i == 0 ? std::nullopt : std::optional(contents.availableGenders[i - 1]);
        // Two empty optionals compare equal, so "Any" is drawn as selected when no gender is
        // filtered.
        const bool selected = m_filters.selectedGender == gender;
        QToolButton *chip = m_genderChips[i];
        chip->setFont(QuenlaDesign::systemFont(11, selected ? QFont::DemiBold : QFont::Normal));
        chip->setAccessibleDescription(selected ? QStringLiteral("Selected")
                                                : QStringLiteral("Not selected"));
        chip->setStyleSheet(capsuleStyle(
            selected ? accent : secondary,
            selected ? QuenlaDesign::withOpacity(accent, 0.15) : QColor(Qt::transparent),
            selected ? QuenlaDesign::withOpacity(accent, 0.3) : quaternary, 10,
            QStringLiteral("3px 9px")));
    }
    m_count->setText(countText(contents.visibleVoiceCount, contents.librarySize));
}

} // namespace quenla
