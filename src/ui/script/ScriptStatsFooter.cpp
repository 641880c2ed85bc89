/*
 * Shows a script's statistics in one row, and a hint on how to begin for an empty script. The
 * footer is driven by refresh(), which writes the counts, shows or hides the optional parts and
 * rebuilds the speaker chips only when the speakers themselves differ. fitToWidth() then shares
 * out the width the other parts leave: names are shortened first, and chips that still do not fit
 * are gathered in a "+N more" label. Resizing runs the same fitting again. The hint keeps its text
 * lined up with the script view's column.
 */
#include "ui/script/ScriptStatsFooter.h"

#include "ui/design/ClampedTextLabel.h"
#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/script/ScriptPopoverParts.h"
#include "ui/script/ScriptTextView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenla {

using namespace ScriptPopoverParts;
using QuenlaDesign::Foreground;

namespace {

// Qt 6.4 cannot ask a font for tabular digits; the desktop's interface fonts draw their digits
// at one width already.
QFont digitsFont(qreal size, QFont::Weight weight)
{
    return QuenlaDesign::systemFont(size, weight);
}

// The key of a hint line: bold monospaced letters.
QFont keyFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QLabel *separator(QWidget *parent)
{
    return QuenlaDesign::textLabel(QStringLiteral("\u00B7"), 10.5, QFont::Normal,
                                   Foreground::quaternary, parent);
}

// One line of the hint: a key cap if `key` is given, otherwise the symbol; `icon` is not used when
// there is a key.
QWidget *hintRow(const QString &key, const QString &icon, const QString &body, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (!key.isEmpty()) {
        auto *label = QuenlaDesign::textLabel(key, 11, QFont::Bold, Foreground::primary, row);
        label->setFont(keyFont());
        label->setContentsMargins(6, 2, 6, 2);
        // Fill and border are the text colour at low opacity, so the key cap suits a light or a
        // dark palette alike.
        const QColor text = row->palette().color(QPalette::WindowText);
        label->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border: 0.5px solid %2; "
                           "border-radius: 4px; }")
                .arg(QuenlaDesign::cssColor(QuenlaDesign::withOpacity(text, 0.08)),
                     QuenlaDesign::cssColor(QuenlaDesign::withOpacity(text, 0.15))));
        layout->addWidget(label, 0, Qt::AlignTop);
    } else {
        auto *symbolBox =
            symbol(icon, 11, QuenlaDesign::foreground(Foreground::tertiary, row->palette()), row);
        // A fixed width centres the symbol in its own column, whatever its drawn size.
        symbolBox->setFixedWidth(18);
        symbolBox->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbolBox, 0, Qt::AlignTop);
    }
    // A narrow script pane wraps the hint rather than cutting it off.
    QLabel *text = QuenlaDesign::textLabel(body, 12, QFont::Normal, Foreground::tertiary, row);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// Builds every part once, with empty counts; refresh() fills them in and decides which groups
// show. The order in the row matters to reservedWidth(), which walks its items.
ScriptStatsFooter::ScriptStatsFooter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScriptStatsFooter"));
    setAccessibleName(QStringLiteral("Script statistics"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    auto *length = new QHBoxLayout;
    length->setSpacing(4);
    length->addWidget(symbol(QStringLiteral("clock"), 9,
                             QuenlaDesign::foreground(Foreground::secondary, palette()), this));
    m_length = QuenlaDesign::textLabel(QString(), 10.5, QFont::Medium, Foreground::secondary, this);
    m_length->setFont(digitsFont(10.5, QFont::Medium));
    length->addWidget(m_length);
    row->addLayout(length);
    row->addWidget(separator(this));
    m_words = QuenlaDesign::textLabel(QString(), 10.5, QFont::Normal, Foreground::secondary, this);
    m_words->setFont(digitsFont(10.5, QFont::Normal));
    row->addWidget(m_words);

    m_tagsGroup = new QWidget(this);
    auto *tags = new QHBoxLayout(m_tagsGroup);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(10);
    // The dot belongs to the group, so hiding the tags takes their separator away with them.
    tags->addWidget(separator(m_tagsGroup));
    m_tags = new QToolButton(m_tagsGroup);
    m_tags->setText(QStringLiteral("Tags"));
    m_tags->setAccessibleName(QStringLiteral("Tags"));
    m_tags->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tags->setIcon(QuenlaIcons::icon(QStringLiteral("text.badge.star")));
    m_tags->setFont(QuenlaDesign::systemFont(10.5, QFont::Medium));
    m_tags->setAutoRaise(true);
    connect(m_tags, &QToolButton::clicked, this, &ScriptStatsFooter::tagsClicked);
    tags->addWidget(m_tags);
    row->addWidget(m_tagsGroup);

    m_speakersGroup = new QWidget(this);
    auto *speakers = new QHBoxLayout(m_speakersGroup);
    speakers->setContentsMargins(0, 0, 0, 0);
    speakers->setSpacing(10);
    speakers->addWidget(separator(m_speakersGroup));
    // The chips have a layout of their own, so that chips added later still come before the
    // overflow label.
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(8);
    speakers->addLayout(m_chips);
    m_overflow = QuenlaDesign::textLabel(QString(), 10, QFont::Normal, Foreground::secondary,
                                         m_speakersGroup);
    m_overflow->setFont(digitsFont(10, QFont::Normal));
    m_overflow->hide();
    speakers->addWidget(m_overflow);
    row->addWidget(m_speakersGroup);
    // Takes up the free width, which pushes the warning to the right edge.
    row->addStretch(1);

    m_warning = new QWidget(this);
    auto *warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    const QColor orange(0xFF, 0x95, 0x00);
    warning->addWidget(
        symbol(QStringLiteral("exclamationmark.triangle.fill"), 9, orange, m_warning));
    // Held to one line and able to shorten, so in a narrow row the warning gives way; the tooltip
    // says more.
    m_warningText = new ClampedTextLabel(
        QStringLiteral("Tags only render with Chatterbox or Fish voices"), 1, m_warning);
    m_warningText->setFont(QuenlaDesign::systemFont(10));
    m_warningText->setTextColor(orange);
    warning->addWidget(m_warningText);
    m_warning->setToolTip(QStringLiteral(
        "Switch to a Chatterbox or Fish Audio voice to hear expression tags take effect."));
    row->addWidget(m_warning);
}

// Brings the row in line with `state`. Visibility and chips are settled before the fitting at the
// end, because fitting measures what is shown.
void ScriptStatsFooter::refresh(const State &state)
{
    // The counts change as words are typed: each keeps its size while its digits take the same.
    QuenlaDesign::setCountText(m_length,
                               QStringLiteral("\u2248") +
                                   ScriptStatistics::formatDuration(state.stats.estimatedSeconds));
    QuenlaDesign::setCountText(
        m_words,
        QString::number(state.stats.wordCount) +
            (state.stats.wordCount == 1 ? QStringLiteral(" word") : QStringLiteral(" words")));
    m_tagsGroup->setVisible(state.tagCapable);
    // A tooltip renders text that looks like markup, so the name is escaped to keep a "<" in it a
    // plain character.
    m_tags->setToolTip(
        (QStringLiteral("Browse expression tags supported by ") + state.modelName).toHtmlEscaped());
    // The open or closed mark is a character in the button's text, so the button draws no arrow of
    // its own.
    m_tags->setArrowType(Qt::NoArrow);
    m_tags->setText(QStringLiteral("Tags ") +
                    (state.tagBrowserOpen ? QStringLiteral("\u2303") : QStringLiteral("\u2304")));
    // With fewer than two speakers in the cast, a count per speaker would add nothing to the word
    // count.
    const bool speakers = state.cast.size() >= 2 && !state.stats.speakerWords.empty();
    m_speakersGroup->setVisible(speakers);
    // The chips stand for the speakers in turn; a new count is a new text in the same chip.
    QString chips;
    for (const auto &[id, words] : state.stats.speakerWords) {
        // An entry without an id, or with one that is not in the cast, counts as the narrator.
        const auto speaker = std::find_if(state.cast.begin(), state.cast.end(),
                                          [&](const Speaker &s) { return id && s.id == *id; });
        chips += (speaker != state.cast.end() ? speaker->colorHex + speaker->name
                                              : QStringLiteral("Narrator")) +
                 u'\n';
    }
    // Equal keys mean the same speakers in the same order, so the n-th chip belongs to the n-th
    // entry. Every entry adds at least a line break, so the key here is never the empty one left
    // after the chips were cleared.
    if (speakers && chips == m_lastChips) {
        std::size_t n = 0;
        for (const auto &[id, words] : state.stats.speakerWords)
            QuenlaDesign::setCountText(m_chipLabels[n++].count, QString::number(words));
    } else if (speakers) {
        // A renamed, recoloured, added or reordered speaker changes the key, and then all chips
        // are made anew.
        clearChips();
        const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());
        for (const auto &[id, words] : state.stats.speakerWords) {
            const auto speaker = std::find_if(state.cast.begin(), state.cast.end(),
                                              [&](const Speaker &s) { return id && s.id == *id; });
            const bool known = speaker != state.cast.end();
            Chip chip;
            chip.box = new QWidget(m_speakersGroup);
            auto *layout = new QHBoxLayout(chip.box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(4);
            layout->addWidget(
                dot(known ? Color::hex(speaker->colorHex) : QColor(Qt::gray), 5, chip.box));
            chip.name = new ClampedTextLabel(known ? speaker->name : QStringLiteral("Narrator"), 1,
                                             chip.box);
            chip.name->setFont(digitsFont(10, QFont::Normal));
            chip.name->setTextColor(secondary);
            layout->addWidget(chip.name);
            chip.count = QuenlaDesign::textLabel(QString(), 10, QFont::Normal,
                                                 Foreground::secondary, chip.box);
            chip.count->setFont(digitsFont(10, QFont::Normal));
            QuenlaDesign::setCountText(chip.count, QString::number(words));
            layout->addWidget(chip.count);
            m_chips->addWidget(chip.box);
            m_chipLabels.push_back(chip);
        }
    }
    // Emptied while the group is hidden, since its chips are deleted below and must be rebuilt
    // when it returns.
    m_lastChips = speakers ? chips : QString();
    if (!speakers)
        clearChips();
    m_warning->setVisible(state.hasUnsupportedTags);
    // Fitting measures every text of the row, after every key: only for texts or parts other
    // than the ones fitted last (a resize fits anew by itself).
    QString fitted = m_length->text() + u'\n' + m_words->text() + u'\n' + m_tags->text() + u'\n' +
                     m_lastChips +
                     QChar(u'0' + (m_tagsGroup->isHidden() ? 1 : 0) +
                           (m_speakersGroup->isHidden() ? 2 : 0) + (m_warning->isHidden() ? 4 : 0));
    // The counts are not part of m_lastChips, but their widths decide how much is left for the
    // names.
    for (const Chip &chip : m_chipLabels)
        fitted += chip.count->text() + u'\n';
    // The digit in the key adds up the hidden parts: tags and warning hidden with speakers shown
    // is 1 + 4, so "5". Showing or hiding a part therefore fits again even if no text changed.
    if (fitted != m_fitted) {
        m_fitted = std::move(fitted);
        fitToWidth();
    }
}

// Deleting a box takes its labels with it and removes it from the layout. The list is emptied in
// the same go, as its pointers would otherwise dangle.
void ScriptStatsFooter::clearChips()
{
    for (const Chip &chip : m_chipLabels)
        delete chip.box;
    m_chipLabels.clear();
    m_overflow->hide();
}

// The width the row needs apart from the chips: the warning counts at its shortest, and the
// speakers' group with only its separator and the gap after it.
int ScriptStatsFooter::reservedWidth() const
{
    auto *row = static_cast<QHBoxLayout *>(layout());
    int width = row->contentsMargins().left() + row->contentsMargins().right();
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        // Hidden parts and the stretch count as empty and take neither width nor spacing.
        if (item->isEmpty())
            continue;
        ++items;
        if (item->widget() == m_warning)
            width += m_warning->layout()->spacing() + m_warningText->minimumSizeHint().width() +
                     m_warning->layout()->itemAt(0)->sizeHint().width();
        else if (item->widget() == m_speakersGroup)
            width += m_speakersGroup->layout()->itemAt(0)->sizeHint().width() +
                     m_speakersGroup->layout()->spacing();
        else
            width += item->sizeHint().width();
    }
    // Gaps lie only between items: five shown parts have four gaps, 40 pixels at a spacing of 10.
    return width + row->spacing() * std::max(0, items - 1);
}

// Decides how many chips show and how wide each name is. It first finds the largest number of
// chips that fits with names at their narrowest, then widens those names with what is left.
void ScriptStatsFooter::fitToWidth()
{
    const int room = width() - reservedWidth();
    auto *group = static_cast<QHBoxLayout *>(m_speakersGroup->layout());
    // isHidden() tells a part's own setting even before the window is shown, when isVisible()
    // would be false for all of them.
    if (m_chipLabels.empty() || m_speakersGroup->isHidden())
        return;

    // Each chip at its full width, and at its narrowest: the name's first letter and "…".
    const int chipSpacing = m_chips->spacing();
    const int count = int(m_chipLabels.size());
    std::vector<int> full(std::size_t(count), 0);
    std::vector<int> narrowest(std::size_t(count), 0);
    std::vector<int> frame(std::size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const Chip &chip = m_chipLabels[std::size_t(i)];
        const QFontMetrics metrics(chip.name->font());
        full[i] = metrics.horizontalAdvance(chip.name->text()) + 1;
        // For a one-letter name the letter with "…" is wider than the name itself, so the full
        // width caps it.
        narrowest[i] =
            std::min(full[i], metrics.horizontalAdvance(chip.name->text().left(1) + u'…') + 2);
        // What a chip takes besides its name: the dot, the count and the two gaps between the
        // three.
        frame[i] = chip.box->layout()->itemAt(0)->sizeHint().width() +
                   chip.count->sizeHint().width() + 2 * chip.box->layout()->spacing();
    }
    auto overflowText = [](int hidden) { return QStringLiteral("+%1 more").arg(hidden); };
    // The width of the first `shown` chips at their narrowest, plus the overflow label if any are
    // left out. Three chips with a frame of 30, names of 15 and gaps of 8 need 3 * 45 + 2 * 8 =
    // 151.
    auto need = [&](int shown) {
        int width = 0;
        for (int i = 0; i < shown; ++i)
            width += frame[i] + narrowest[i] + (i > 0 ? chipSpacing : 0);
        if (shown < count)
            width += (shown > 0 ? group->spacing() : 0) +
                     m_overflow->fontMetrics().horizontalAdvance(overflowText(count - shown)) + 1;
        return width;
    };
    int shown = count;
    // Counting down keeps as many chips as possible. It may reach 0, and then only "+N more" is
    // left.
    while (shown > 0 && need(shown) > room)
        --shown;
    // What is left goes to the shortened names, evenly, none past its full width.
    std::vector<int> widths(narrowest.begin(), narrowest.begin() + shown);
    // Negative if not even the overflow label fits; the loop below is then skipped.
    int spare = room - need(shown);
    // Runs in rounds, as a name that reaches its full width leaves part of its share to the
    // others. With 10 to spare and names short by 3 and 20, the first round gives 3 and 5, the
    // second gives the last 2 to the longer name.
    for (bool grew = true; spare > 0 && grew;) {
        grew = false;
        int growing = 0;
        for (int i = 0; i < shown; ++i)
            growing += widths[i] < full[i] ? 1 : 0;
        // At least one pixel each, so 2 pixels among three names go to the first two. The inner
        // limit avoids dividing by zero when every name is at full width; nothing grows then and
        // the loop ends.
        const int share = std::max(1, spare / std::max(1, growing));
        for (int i = 0; i < shown && spare > 0; ++i) {
            const int add = std::min({share, full[i] - widths[i], spare});
            if (add <= 0)
                continue;
            widths[i] += add;
            spare -= add;
            grew = true;
        }
    }
    QStringList hidden;
    for (int i = 0; i < count; ++i) {
        const Chip &chip = m_chipLabels[std::size_t(i)];
        chip.box->setVisible(i < shown);
        // Fixed, so that the layout cannot divide the width differently from the sums above.
        if (i < shown)
            chip.name->setFixedWidth(widths[i]);
        else
            hidden << chip.name->text() + u' ' + chip.count->text();
    }
    m_overflow->setVisible(shown < count);
    if (shown < count) {
        m_overflow->setText(overflowText(count - shown));
        // The tooltip could render a name as markup and gets it escaped; the accessible
        // description gets the names as they are.
        m_overflow->setToolTip(hidden.join(QStringLiteral(", ")).toHtmlEscaped());
        m_overflow->setAccessibleDescription(hidden.join(QStringLiteral(", ")));
    }
}

QSize ScriptStatsFooter::minimumSizeHint() const
{
    // The speakers' chips give way to whatever width the row has, down to "+N more".
    int width = reservedWidth();
    // Measured with every chip counted as hidden, the largest number the label can show, so the
    // minimum does not change with the fitting.
    if (!m_chipLabels.empty() && !m_speakersGroup->isHidden())
        width += m_overflow->fontMetrics().horizontalAdvance(
                     QStringLiteral("+%1 more").arg(m_chipLabels.size())) +
                 1;
    return {width, QWidget::minimumSizeHint().height()};
}

void ScriptStatsFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Fits whatever m_fitted says, because that key holds texts and parts but no width.
    fitToWidth();
}

// Every chip with its full name and count, including those the fitting has hidden.
QStringList ScriptStatsFooter::speakerChipTexts() const
{
    QStringList texts;
    for (const Chip &chip : m_chipLabels)
        texts << chip.name->text() + u' ' + chip.count->text();
    return texts;
}

// Only the chips on show, each name as it is cut at its present width.
QStringList ScriptStatsFooter::shownChipTexts() const
{
    QStringList texts;
    for (const Chip &chip : m_chipLabels)
        if (!chip.box->isHidden())
            texts << chip.name->layoutLines(chip.name->width()).value(0) + u' ' +
                         chip.count->text();
    return texts;
}

void ScriptStatsFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The translucent fill goes down first, so that it does not tint the line along the top edge.
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.35));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

ScriptEmptyStateHint::ScriptEmptyStateHint(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScriptEmptyStateHint"));
    // Mouse events pass through to what lies beneath, so a click on the hint is not caught by it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addWidget(QuenlaDesign::textLabel(QStringLiteral("Write a script"), 15, QFont::DemiBold,
                                              Foreground::secondary, this));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(6);
    lines->addWidget(
        hintRow(QStringLiteral("/"), {}, QStringLiteral("insert a speaker pill"), this));
    // Kept as a member because it is the one line that comes and goes with the voice model's tag
    // support.
    m_tagLine = hintRow(QStringLiteral("["), {},
                        QStringLiteral("insert an expression tag like [chuckle] or [sigh] (shaped "
                                       "by Chatterbox / Fish voices)"),
                        this);
    lines->addWidget(m_tagLine);
    lines->addWidget(hintRow({}, QStringLiteral("text.alignleft"),
                             QStringLiteral("paste Speaker: blocks, or type narration for a single "
                                            "voice"),
                             this));
    column->addLayout(lines);
    // Keeps the lines together at the top instead of spread over the height.
    column->addStretch(1);
}

void ScriptEmptyStateHint::setTagCapable(bool tagCapable)
{
    m_tagLine->setVisible(tagCapable);
}

void ScriptEmptyStateHint::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Half of what the width exceeds the text column by: 100 for a hint 200 wider than the column.
    // When that falls below the minimum inset, or is negative in a narrow pane, the inset is used.
    const int left = int(std::lround(
        std::max((width() - ScriptTextView::kColumnWidth) * 0.5, ScriptTextView::kMinimumInset)));
    layout()->setContentsMargins(left, int(ScriptTextView::kTopInset), 24, 0);
}

} // namespace quenla
