/*
 * Shows the expression tags of one speech model and reports the chosen one through a callback. The
 * constructor lays out title, search, summary, quick-tag grid and list from a catalog that may be
 * absent; refresh() then decides from the search text what the list holds and which parts are
 * visible. The list model is flat, mixing headings with tags, and the delegate tells them apart by
 * a role. Grid buttons, list clicks and the search field's pick callback all end in pick(), while
 * dismissing has its own callback.
 */
#include "ui/script/ExpressionTagPopover.h"

#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/FlowLayout.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptPopoverParts.h"
#include "workspace/script/ScriptStatistics.h"

#include <QDesktopServices>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ScriptPopoverParts;
using QuenlaDesign::Foreground;

namespace {

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

// The brackets are for display only: a tag labelled "calm" reads "[calm]", but pick() is given the
// bare label.
QString chipText(const QString &label)
{
    return u'[' + label + u']';
}

} // namespace

// Flattens the categories into one list, each heading followed by its tags. Two categories with 3
// and 2 tags make 7 rows, with headings at rows 0 and 4. A heading row carries an empty tag.
void ExpressionTagListModel::showCategories(
    const std::vector<ExpressionTagSupport::Category> &categories)
{
    // The rows may change only between the begin and end calls, so that attached views drop their
    // old indexes.
    beginResetModel();
    m_rows.clear();
    for (const ExpressionTagSupport::Category &category : categories) {
        m_rows.push_back({true, category.name.toUpper(), category.icon, {}});
        for (const ExpressionTagSupport::Tag &tag : category.tags)
            m_rows.push_back({false, tag.label, {}, tag});
    }
    endResetModel();
}

void ExpressionTagListModel::showTags(std::vector<ExpressionTagSupport::Tag> tags)
{
    beginResetModel();
    m_rows.clear();
    // Braced initialisers are evaluated left to right, so the label is copied before the tag is
    // moved from. Swapping the two fields of the row would break this.
    for (ExpressionTagSupport::Tag &tag : tags)
        m_rows.push_back({false, tag.label, {}, std::move(tag)});
    endResetModel();
}

std::optional<ExpressionTagSupport::Tag> ExpressionTagListModel::tag(int row) const
{
    // The range is checked before the row is read. Headings give no tag, which is what makes a
    // click on them do nothing.
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].heading)
        return std::nullopt;
    return m_rows[size_t(row)].tag;
}

int ExpressionTagListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has children only under the invalid root index; a real row has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExpressionTagListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.heading ? row.text : chipText(row.text);
    case Qt::AccessibleTextRole:
        // Assistive tools get the description along with the chip text, since it is otherwise only
        // painted and not part of the display text.
        return row.heading ? row.text : chipText(row.text) + u' ' + row.tag.description;
    case isHeadingRole:
        return row.heading;
    case descriptionRole:
        return row.tag.description;
    case iconRole:
        return row.icon;
    default:
        return {};
    }
}

void ExpressionTagRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    // The painter is shared by all rows of the view, so its font, pen and brush are put back on
    // both ways out, the early return for headings included.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRect row = option.rect.adjusted(12, 0, -12, 0);
    if (index.data(ExpressionTagListModel::isHeadingRole).toBool()) {
        const QColor tertiary = QuenlaDesign::foreground(Foreground::tertiary, palette);
        // The 12-pixel icon is centred by starting 6 above the middle. The text starts at 17,
        // which leaves 5 pixels after the icon. The pixmap is asked for at the device's pixel
        // ratio to stay sharp on scaled screens.
        painter->drawPixmap(
            QPoint(row.left(), row.center().y() - 6),
            QuenlaIcons::pixmap(index.data(ExpressionTagListModel::iconRole).toString(), tertiary,
                                12, painter->device()->devicePixelRatioF()));
        QFont font = QuenlaDesign::systemFont(10, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        painter->setFont(font);
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter->drawText(row.adjusted(17, 0, 0, 0), Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    // Headings have returned by now, so only tags light up under the mouse. The fill spans the
    // full row, not the inset one.
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect,
                          QuenlaDesign::withOpacity(palette.color(QPalette::Text), 0.05));
    const QFont chipFont = ScriptChipFormats::chipFont(11.5, QFont::Medium, true);
    const QFontMetrics chipMetrics(chipFont);
    const QString chip = index.data(Qt::DisplayRole).toString();
    // The chip is its text plus 6 pixels on the left and right and 2 above and below. Text 48 wide
    // gives a chip 60 wide.
    const QRect chipRect(row.left(), row.center().y() - chipMetrics.height() / 2 - 2,
                         chipMetrics.horizontalAdvance(chip) + 12, chipMetrics.height() + 4);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QuenlaDesign::withOpacity(accent(palette), 0.12));
    painter->drawRoundedRect(chipRect, 4, 4);
    painter->setFont(chipFont);
    painter->setPen(accent(palette));
    painter->drawText(chipRect, Qt::AlignCenter | Qt::TextSingleLine, chip);
    const QString description = index.data(ExpressionTagListModel::descriptionRole).toString();
    if (!description.isEmpty()) {
        const QFont font = QuenlaDesign::systemFont(11);
        painter->setFont(font);
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        // QRect::right() is the last pixel inside the rectangle, so adding 11 leaves a gap of 10.
        // A chip at 12 that is 60 wide ends at 71, and the description starts at 82. It is cut
        // with an ellipsis to the width that remains.
        const QRect text(chipRect.right() + 11, row.top(), row.right() - chipRect.right() - 11,
                         row.height());
        painter->drawText(text, Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(description, Qt::ElideRight, text.width()));
    }
    painter->restore();
}

QSize ExpressionTagRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    if (index.data(ExpressionTagListModel::isHeadingRole).toBool())
        return {option.rect.width(), 22};
    // Must use the same font as paint(), or chips and rows drift apart. A text height of 15 gives
    // a chip of 19 and a row of 29, so 5 pixels stay free above and below the chip. refresh() sums
    // these heights to size the list.
    const QFontMetrics metrics(ScriptChipFormats::chipFont(11.5, QFont::Medium, true));
    return {option.rect.width(), metrics.height() + 4 + 10};
}

ExpressionTagPopover::ExpressionTagPopover(const SpeechModelDescriptor &model,
                                           const DefaultsStore &settings,
                                           QStringList supportedModelNames, Callbacks callbacks,
                                           QWidget *parent)
    : QWidget(parent)
    , m_catalog(ExpressionTagSupport::catalog(model, settings))
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("ExpressionTagPopover"));
    setAccessibleName(QStringLiteral("Expression tags"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The catalog is optional, so the title, the syntax hint and the summary each carry a fallback
    // text for a model without one.
    m_title = QuenlaDesign::textLabel(
        QStringLiteral("Tags for ") +
            (m_catalog ? m_catalog->modelDisplayName : QStringLiteral("this model")),
        12.5, QFont::DemiBold, this);
    titles->addWidget(m_title);
    auto *syntax = new QLabel(this);
    // A label guesses its format by default; plain text makes it show the hint's characters
    // literally.
    syntax->setTextFormat(Qt::PlainText);
    syntax->setText(m_catalog ? m_catalog->syntaxHint : QStringLiteral("[tag]"));
    syntax->setFont(ScriptChipFormats::chipFont(10.5, QFont::Medium, true));
    QPalette syntaxPalette = syntax->palette();
    syntaxPalette.setColor(QPalette::WindowText, accent(palette()));
    syntax->setPalette(syntaxPalette);
    titles->addWidget(syntax);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    // The link needs three things: a catalog, an address in it, and a valid one. Otherwise the
    // title row has no button.
    if (m_catalog && m_catalog->documentationURL && m_catalog->documentationURL->isValid()) {
        auto *link = new QToolButton(this);
        link->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.up.right.square")));
        link->setAutoRaise(true);
        link->setToolTip(QStringLiteral("Open model tag documentation"));
        link->setAccessibleName(QStringLiteral("Open model tag documentation"));
        const QUrl url = *m_catalog->documentationURL;
        connect(link, &QToolButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
        titleRow->addWidget(link, 0, Qt::AlignTop);
    }
    header->addLayout(titleRow);
    // Without names the whole row is left out, and m_supported is not assigned in this
    // constructor.
    if (!supportedModelNames.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(5);
        row->addWidget(
            symbol(QStringLiteral("checkmark.seal.fill"), 9, Color::hex(u"10B981"), this), 0,
            Qt::AlignTop);
        m_supported = QuenlaDesign::textLabel(QStringLiteral("Supported models: ") +
                                                  supportedModelNames.join(QStringLiteral(", ")),
                                              10.5, QFont::Normal, Foreground::secondary, this);
        m_supported->setWordWrap(true);
        row->addWidget(m_supported, 1);
        header->addLayout(row);
    }
    column->addLayout(header);
    column->addWidget(divider(this));

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 9, 12, 9);
    searchRow->setSpacing(6);
    searchRow->addWidget(symbol(QStringLiteral("sparkle"), 11, {}, this));
    m_search = plainField(QStringLiteral("Search tags"), 12.5, QFont::Normal, this);
    searchRow->addWidget(m_search, 1);
    column->addLayout(searchRow);
    column->addWidget(divider(this));

    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(12, 6, 12, 6);
    summaryRow->setSpacing(5);
    const QColor tertiary = QuenlaDesign::foreground(Foreground::tertiary, palette());
    summaryRow->addWidget(symbol(QStringLiteral("info.circle"), 9, tertiary, this), 0,
                          Qt::AlignTop);
    auto *summary = QuenlaDesign::textLabel(
        m_catalog ? m_catalog->summary
                  : QStringLiteral("These tags shape delivery with this model voices"),
        10, QFont::Normal, Foreground::tertiary, this);
    summary->setWordWrap(true);
    summaryRow->addWidget(summary, 1);
    column->addLayout(summaryRow);
    column->addWidget(divider(this));

    // The buttons are made once, from the catalog's quick tags. Searching later only shows or
    // hides the grid as a whole.
    m_grid = new QWidget(this);
    auto *grid = new FlowLayout(6, m_grid);
    grid->setContentsMargins(12, 8, 12, 8);
    // One style for the whole grid: a style sheet per button costs more than the list itself.
    m_grid->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; "
                       "border-radius: 5px; padding: 4px 7px; }")
            .arg(accent(palette()).name(),
                 QuenlaDesign::cssColor(QuenlaDesign::withOpacity(accent(palette()), 0.11))));
    if (m_catalog) {
        for (const ExpressionTagSupport::Tag &tag : m_catalog->quickTags) {
            auto *button = new QToolButton(m_grid);
            button->setText(chipText(tag.label));
            button->setAutoRaise(true);
            button->setFont(ScriptChipFormats::chipFont(10.5, QFont::DemiBold, true));
            button->setMinimumWidth(82);
            button->setToolTip(tag.description.toHtmlEscaped());
            button->setAccessibleName(chipText(tag.label));
            // A copy for each button, because the click comes long after this loop has moved on.
            const QString label = tag.label;
            connect(button, &QToolButton::clicked, this, [this, label] { pick(label); });
            grid->addWidget(button);
        }
    }
    column->addWidget(m_grid);
    m_gridDivider = divider(this);
    column->addWidget(m_gridDivider);

    m_list = rowList(QStringLiteral("Tags"), this);
    m_rows = new ExpressionTagListModel(this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new ExpressionTagRowDelegate(m_list));
    column->addWidget(m_list);
    m_noMatches = QuenlaDesign::textLabel(QStringLiteral("No matching tags"), 12, QFont::Medium,
                                          Foreground::secondary, this);
    m_noMatches->setAlignment(Qt::AlignCenter);
    m_noMatches->setContentsMargins(0, 14, 0, 14);
    column->addWidget(m_noMatches);

    connect(m_search, &QLineEdit::textChanged, this, &ExpressionTagPopover::refresh);
    // Goes through tag() so that a click on a heading picks nothing.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (const auto tag = m_rows->tag(index.row()))
            pick(tag->label);
    });
    // The callback is optional and is tested when it is called. The same lambda serves both the
    // search field's keys and the popover's Escape handling.
    const auto dismiss = [this] {
        if (m_callbacks.onDismiss)
            m_callbacks.onDismiss();
    };
    onKeys(
        m_search,
        [this] {
            // Filters the current text again instead of taking the list's first row, which is a
            // heading while categories are shown. With no match nothing is picked.
            const auto tags = ScriptStatistics::filteredTags(m_catalog, m_search->text());
            if (!tags.empty())
                pick(tags.front().label);
        },
        dismiss);
    escapeAndFocus(this, m_search, dismiss);
    // Comes last because it touches the grid, both dividers' neighbours and the list, and sets
    // their first visibility and height.
    refresh();
}

void ExpressionTagPopover::focusInEvent(QFocusEvent *event)
{
    // The popover given the keyboard hands it to its search. (As the search's focus proxy it
    // would also take every Tab that wraps around the popup to the search, past the
    // documentation link above it.)
    m_search->setFocus(event->reason());
}

// Runs at the end of construction and on every change of the search text. A blank search with a
// catalog shows the categories under their headings; everything else shows the filtered tags as a
// flat list.
void ExpressionTagPopover::refresh()
{
    const bool blank = ScriptStatistics::isBlankTagSearch(m_search->text());
    const std::vector<ExpressionTagSupport::Tag> tags =
        ScriptStatistics::filteredTags(m_catalog, m_search->text());
    // The quick tags give way while a search is typed, so that the matches move up under the
    // field. A catalog without quick tags hides the grid too, along with its divider.
    const bool grid = blank && m_catalog && !m_catalog->quickTags.empty();
    m_grid->setVisible(grid);
    m_gridDivider->setVisible(grid);
    if (blank && m_catalog)
        m_rows->showCategories(m_catalog->categories);
    else
        m_rows->showTags(tags);
    // Judged by the filtered tags and not by the model's rows, where headings count as well.
    // Exactly one of the list and the "No matching tags" label is visible.
    const bool any = !tags.empty();
    m_list->setVisible(any);
    m_noMatches->setVisible(!any);
    // Starts with 16 pixels beyond the rows themselves. One heading of 22 and two tags of 29 make
    // 96, if the maximum allows it.
    int height = 16;
    // Stops measuring as soon as the maximum is reached, so a long catalog does not cost a size
    // hint for every row. The last row added may overshoot, which the min() below cuts off; the
    // rest is reached by scrolling.
    for (int row = 0; row < m_rows->rowCount() && height < kListMaximumHeight; ++row)
        height += m_list->sizeHintForRow(row);
    m_list->setFixedHeight(std::min(height, kListMaximumHeight));
}

// The one way out for a chosen tag. It only hands over the label and leaves the popover as it is,
// so whatever should follow a pick belongs in the callback.
void ExpressionTagPopover::pick(const QString &label)
{
    if (m_callbacks.onPick)
        m_callbacks.onPick(label);
}

} // namespace quenla
