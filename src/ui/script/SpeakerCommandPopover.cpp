/*
 * Drives a searchable speaker picker from a copy of the cast taken at construction, which the
 * popover does not change afterwards. Each edit of the search runs refresh, which filters that
 * copy, hands the result to the list model and resizes the list to fit. The delegate then draws
 * rows purely from the model's roles. A click goes through activate and Return through
 * submitSearch, and both end in the caller's callbacks. Since the cast is not reread, a speaker
 * created through a callback does not appear in this popover.
 */
#include "ui/script/SpeakerCommandPopover.h"

#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/script/ScriptPopoverParts.h"
#include "workspace/script/ScriptStatistics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quenla {

using namespace ScriptPopoverParts;
using QuenlaDesign::Foreground;

// Both parts change inside one model reset, so the view never sees new speakers beside an old
// create row. A reset also makes the view drop its current row and selection.
void SpeakerCommandListModel::setRows(std::vector<Speaker> speakers,
                                      std::optional<QString> createText)
{
    beginResetModel();
    m_speakers = std::move(speakers);
    m_create = std::move(createText);
    endResetModel();
}

int SpeakerCommandListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children. Three speakers with a create text give 4 rows,
    // the create row being row 3.
    return parent.isValid() ? 0 : int(m_speakers.size()) + (m_create ? 1 : 0);
}

QVariant SpeakerCommandListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Must come before the speaker lookup: the create row's number equals the size of m_speakers,
    // so indexing with it would read past the end. A true answer also guarantees that m_create
    // holds a value.
    if (isCreateRow(index.row())) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QStringLiteral("Create \"%1\"").arg(*m_create);
        case isCreateRole:
            return true;
        default:
            return {};
        }
    }
    const Speaker &speaker = m_speakers[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return speaker.name;
    case isCreateRole:
        return false;
    case colorRole:
        return Color::hex(speaker.colorHex);
    case hasVoiceRole:
        return speaker.hasVoice();
    default:
        return {};
    }
}

// Lays the row out from both ends inwards: the icon or dot moves x right, the warning moves the
// right edge left, and the name is elided into what remains. The view reuses one painter for its
// rows, hence the save and restore around the pen, brush and font.
void SpeakerCommandRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(18, 10, -18, -10);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        painter->fillRect(option.rect,
                          QuenlaDesign::withOpacity(option.palette.color(QPalette::Text), 0.06));
    const bool create = index.data(SpeakerCommandListModel::isCreateRole).toBool();
    // For a rect 420 wide starting at 0, x begins at 18, so a speaker's name starts at 42 after
    // the dot and the create text at 48 after the plus.
    int x = row.left();
    const QColor voicePrimary = QuenlaDesign::Colors::voicePrimary();
    if (create) {
        const QPixmap plus = QuenlaIcons::pixmap(QStringLiteral("plus.circle.fill"), voicePrimary,
                                                 18, painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPoint(x, row.center().y() - 9), plus);
        x += 18 + 12;
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(index.data(SpeakerCommandListModel::colorRole).value<QColor>());
        painter->drawEllipse(QRectF(x, row.center().y() - 6, 12, 12));
        x += 12 + 12;
    }
    int right = row.right();
    if (!create && !index.data(SpeakerCommandListModel::hasVoiceRole).toBool()) {
        const QPixmap warning = QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    QuenlaDesign::Colors::warning(), 14,
                                                    painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPoint(right - 14, row.center().y() - 7), warning);
        // The icon's 14 plus a gap of 12: in that same 420 wide rect the right edge goes from 401
        // to 375, leaving 333 for the name.
        right -= 14 + 12;
    }
    painter->setFont(QuenlaDesign::systemFont(15.5, QFont::DemiBold));
    painter->setPen(create ? voicePrimary : option.palette.color(QPalette::Text));
    const QRect text(x, row.top(), right - x, row.height());
    const QString shown = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize SpeakerCommandRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                          const QModelIndex &) const
{
    const QFontMetrics metrics(QuenlaDesign::systemFont(15.5, QFont::DemiBold));
    // The 20 is the 10 above and below that paint trims off, and 18 is the height of the plus
    // icon. A font 16 high gives 38, one 21 high gives 41. The font must match the one in paint.
    return {option.rect.width(), std::max(metrics.height(), 18) + 20};
}

SpeakerCommandPopover::SpeakerCommandPopover(std::vector<Speaker> existingSpeakers,
                                             Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_speakers(std::move(existingSpeakers))
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("SpeakerCommandPopover"));
    setAccessibleName(QStringLiteral("Insert speaker"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(18, 14, 18, 14);
    searchRow->setSpacing(10);
    searchRow->addWidget(symbol(QStringLiteral("person.2.fill"), 15, {}, this));
    m_search = plainField(QStringLiteral("Search or add speaker"), 16, QFont::Medium, this);
    searchRow->addWidget(m_search, 1);
    column->addLayout(searchRow);
    column->addWidget(divider(this));

    m_list = rowList(QStringLiteral("Speakers"), this);
    // Lets the view measure one row for the whole list, which holds because sizeHint ignores the
    // index.
    m_list->setUniformItemSizes(true);
    m_rows = new SpeakerCommandListModel(this);
    m_list->setModel(m_rows);
    // The view does not take ownership of a model or delegate, so each gets a parent that deletes
    // it.
    m_list->setItemDelegate(new SpeakerCommandRowDelegate(m_list));
    column->addWidget(m_list);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 22, 0, 22);
    empty->setSpacing(8);
    auto *emptyTitle = QuenlaDesign::textLabel(QStringLiteral("No speakers yet"), 15,
                                               QFont::DemiBold, Foreground::secondary, m_empty);
    auto *emptyBody = QuenlaDesign::textLabel(QStringLiteral("Type a name or click New speaker."),
                                              13, QFont::Normal, Foreground::tertiary, m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyBody->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyBody);
    column->addWidget(m_empty);

    column->addSpacing(4);
    column->addWidget(divider(this));
    column->addSpacing(4);
    m_newSpeakerButton = new QPushButton(QuenlaIcons::icon(QStringLiteral("plus")),
                                         QStringLiteral("New speaker"), this);
    m_newSpeakerButton->setFlat(true);
    m_newSpeakerButton->setFont(QuenlaDesign::systemFont(15.5, QFont::DemiBold));
    m_newSpeakerButton->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 18px;"));
    column->addWidget(m_newSpeakerButton);
    m_newSpeakerRow = new QWidget(this);
    auto *newRow = new QHBoxLayout(m_newSpeakerRow);
    newRow->setContentsMargins(18, 10, 18, 10);
    newRow->setSpacing(12);
    newRow->addWidget(symbol(QStringLiteral("plus.circle.fill"), 15,
                             QuenlaDesign::Colors::voicePrimary(), m_newSpeakerRow));
    m_newSpeakerField =
        plainField(QStringLiteral("Speaker name"), 15.5, QFont::Medium, m_newSpeakerRow);
    newRow->addWidget(m_newSpeakerField, 1);
    m_newSpeakerRow->hide();
    column->addWidget(m_newSpeakerRow);
    setFocusProxy(m_search);

    connect(m_search, &QLineEdit::textChanged, this, &SpeakerCommandPopover::refresh);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { activate(index.row()); });
    connect(m_newSpeakerButton, &QPushButton::clicked, this, [this] {
        m_newSpeakerButton->hide();
        // Shown before refresh, which reads this row's visibility to decide whether the empty
        // state gives way.
        m_newSpeakerRow->show();
        m_newSpeakerField->setFocus(Qt::OtherFocusReason);
        refresh();
    });
    const auto dismiss = [this] {
        // A callback may be left unset, and calling an empty std::function throws, so each is
        // tested at the moment of use.
        if (m_callbacks.onDismiss)
            m_callbacks.onDismiss();
    };
    onKeys(
        m_search, [this] { submitSearch(); }, dismiss);
    escapeAndFocus(this, m_search, dismiss);
    onKeys(
        m_newSpeakerField,
        [this] {
            // Unlike the search paths, which pass the text as typed, this field reports the
            // trimmed name; a blank one does nothing.
            const QString name = ScriptStatistics::trimmedSpacesAndTabs(m_newSpeakerField->text());
            if (!name.isEmpty() && m_callbacks.onCreate)
                m_callbacks.onCreate(name);
        },
        dismiss);
    // Fills the list for the empty search; it comes last because it touches the widgets built
    // above.
    refresh();
}

void SpeakerCommandPopover::refresh()
{
    const QString search = m_search->text();
    std::vector<Speaker> matches = ScriptStatistics::filteredSpeakers(m_speakers, search);
    const bool create = ScriptStatistics::canCreateSearchSpeaker(m_speakers, search);
    // False only when nothing matches, the search is empty and the name field is closed; then the
    // empty state replaces the list and no create row is offered. Read before matches is moved
    // from.
    const bool listed = !matches.empty() || !search.isEmpty() || m_newSpeakerRow->isVisible();
    m_rows->setRows(listed ? std::move(matches) : std::vector<Speaker>{},
                    listed && create ? std::optional<QString>(search) : std::nullopt);
    m_list->setVisible(listed && m_rows->rowCount() > 0);
    m_empty->setVisible(!listed);
    const int rows = m_rows->rowCount();
    const int rowHeight = rows ? m_list->sizeHintForRow(0) : 0;
    // With rows 39 high, 3 rows give 3 * 41 + 8 = 131, while 9 rows give 377 and are capped at
    // 360, beyond which the list scrolls.
    m_list->setFixedHeight(std::min(kListMaximumHeight, rows * (rowHeight + 2) + 8));
}

// Filters again with the same function and input as refresh, so the first match is the list's top
// row. A match ends the call even without a pick callback, so Return creates a speaker only when
// nothing matches, though the create row may be listed beside matches.
void SpeakerCommandPopover::submitSearch()
{
    const std::vector<Speaker> matches =
        ScriptStatistics::filteredSpeakers(m_speakers, m_search->text());
    if (!matches.empty()) {
        if (m_callbacks.onPickExisting)
            m_callbacks.onPickExisting(matches.front());
        return;
    }
    if (!ScriptStatistics::trimmedSpacesAndTabs(m_search->text()).isEmpty() && m_callbacks.onCreate)
        m_callbacks.onCreate(m_search->text());
}

void SpeakerCommandPopover::activate(int row)
{
    if (m_rows->isCreateRow(row)) {
        if (m_callbacks.onCreate)
            m_callbacks.onCreate(m_search->text());
    } else if (row >= 0 && row < int(m_rows->speakers().size()) && m_callbacks.onPickExisting) {
        // The reference points into the model's own list and holds until the next setRows; a
        // receiver that keeps the speaker must copy it. The range test keeps a row of -1 from
        // becoming a huge index.
        m_callbacks.onPickExisting(m_rows->speakers()[size_t(row)]);
    }
}

} // namespace quenla
