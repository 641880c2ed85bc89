/*
 * Draws one inspector state as a fixed header over a scrolling stack of sections: scope, checks,
 * voices and selection. The constructor builds the lasting widgets once, and refresh() then sets
 * their texts, pills and visibility; only the check and voice rows are deleted and made again,
 * when their lists change. The last drawn state is kept to tell what changed. The panel knows
 * nothing of the editor: values come in through refresh(), and the hide button goes out as
 * hideRequested().
 */
#include "ui/projects/editor/ProjectInspectorPanel.h"

#include "ui/design/ClampedTextLabel.h"
#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/projects/editor/ProjectInspectorPieces.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;
using Content = ProjectInspectorContent::State;

namespace {

const QColor &readyGreen()
{
    static const QColor green = Color::hex(u"10B981");
    return green;
}

// One line, ended with an ellipsis when the panel is too narrow for it.
ClampedTextLabel *lineLabel(qreal size, QFont::Weight weight, Foreground level, QWidget *parent)
{
    auto *label = new ClampedTextLabel({}, 1, parent);
    label->setFont(QuenlaDesign::systemFont(size, weight));
    label->setTextColor(QuenlaDesign::foreground(level, parent->palette()));
    // A small minimum lets the layout squeeze the label below the width of its text, which is when
    // the ellipsis is needed.
    label->setMinimumWidth(10);
    return label;
}

// The pixmap is made for the parent's pixel ratio while the label keeps the logical size, so the
// symbol takes the same room on every screen.
QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(symbol, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A warning with its triangle, or the ready line with its check mark.
QWidget *checkRow(const ProjectInspectorContent::CheckRow &check, QWidget *parent)
{
    const bool ready = check.kind == ProjectInspectorContent::CheckRow::Kind::ready;
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *symbol = symbolLabel(ready ? QStringLiteral("checkmark.circle.fill")
                                     : QStringLiteral("exclamationmark.triangle.fill"),
                               ready ? readyGreen() : QuenlaDesign::Colors::warning(), 10, row);
    auto *text = QuenlaDesign::textLabel(check.text, 11, QFont::Normal, Foreground::secondary, row);
    // A warning may need several lines; the ready line stays on one, which is why its symbol can
    // simply be centred beside it.
    text->setWordWrap(!ready);
    // refreshChecks() finds the text by this name, since the symbol in the same row is a QLabel
    // too.
    text->setObjectName(QStringLiteral("CheckText"));
    if (ready) {
        layout->addWidget(symbol, 0, Qt::AlignVCenter);
    } else {
        // The triangle sits a point lower, on the first line of the text.
        auto *lowered = new QVBoxLayout;
        lowered->setContentsMargins(0, 1, 0, 0);
        lowered->addWidget(symbol);
        lowered->addStretch(1);
        layout->addLayout(lowered);
    }
    layout->addWidget(text, 1);
    return row;
}

QWidget *voiceRow(const ProjectInspectorContent::VoiceRow &voice, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    auto *dot = new QLabel(row);
    // The pixmap is sized in device pixels and painted in logical ones: at a ratio of 2 it holds
    // 14 by 14 pixels, and the 7 by 7 ellipse below still fills it.
    QPixmap circle(QSize(7, 7) * row->devicePixelRatioF());
    circle.setDevicePixelRatio(row->devicePixelRatioF());
    // A new pixmap's contents are undefined, so it is cleared before the circle is painted; the
    // corners stay transparent.
    circle.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label.
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::hex(voice.colorHex));
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }
    dot->setPixmap(circle);
    dot->setFixedSize(7, 7);
    layout->addWidget(dot);
    ClampedTextLabel *name = lineLabel(11.5, QFont::Medium, Foreground::primary, row);
    name->setText(voice.name);
    layout->addWidget(name, 1);
    // The empty circle of a voice not yet assigned is dimmed, so it stands back behind the green
    // check marks.
    const QColor idle = QuenlaDesign::withOpacity(
        QuenlaDesign::foreground(Foreground::secondary, row->palette()), 0.45);
    layout->addWidget(symbolLabel(voice.assigned ? QStringLiteral("checkmark.circle.fill")
                                                 : QStringLiteral("circle"),
                                  voice.assigned ? readyGreen() : idle, 10, row));
    // The symbol alone carries the state on screen, so the name spells it out, as in "Narrator:
    // assigned". voiceLines() reads this text back, and its fixed ending keeps it from being
    // empty.
    row->setAccessibleName(voice.name + (voice.assigned ? QStringLiteral(": assigned")
                                                        : QStringLiteral(": no voice")));
    return row;
}

// takeAt() hands over the item, and deleting an item does not delete its widget, so the widget
// goes first. This suits layouts filled with plain widgets; the widgets of a nested layout would
// stay behind.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// buildScope() has to run before buildSelection(): both append to m_metrics, and refresh() reaches
// the scope's four by index.
ProjectInspectorPanel::ProjectInspectorPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ProjectInspectorPanel"));
    setAccessibleName(QStringLiteral("Project inspector"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    // A stop of its own, from which the keys scroll the sections.
    m_scroll->setAccessibleName(QStringLiteral("Project details"));
    // The panel alone reports the focus it has, not its viewport as well.
    m_scroll->viewport()->setFocusProxy(nullptr);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The sections follow the viewport's width, and with the horizontal bar off, long text has to
    // wrap or be shortened instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *sections = new QWidget(m_scroll);
    sections->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(sections);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(16);
    stack->addWidget(buildScope(sections));

    auto *checks = new InspectorSection(QStringLiteral("Checks"), sections);
    // refreshChecks() empties this layout completely, so a lasting widget added to it would be
    // deleted with the rows.
    m_checks = checks->content();
    m_checks->setSpacing(8);
    stack->addWidget(checks);

    auto *voices = new InspectorSection(QStringLiteral("Voices"), sections);
    voices->content()->setSpacing(8);
    auto *summary = new QHBoxLayout;
    m_voiceSummary = QuenlaDesign::textLabel({}, 11, QFont::Medium, Foreground::secondary, voices);
    summary->addWidget(m_voiceSummary, 1);
    m_tags = new InspectorStatusPill(voices);
    summary->addWidget(m_tags);
    voices->content()->addLayout(summary);
    // The rows have a widget and layout of their own, so refreshVoices() can clear them without
    // touching the summary line and its pill above.
    m_voiceRows = new QWidget(voices);
    m_voices = new QVBoxLayout(m_voiceRows);
    m_voices->setContentsMargins(0, 0, 0, 0);
    m_voices->setSpacing(8);
    voices->content()->addWidget(m_voiceRows);
    stack->addWidget(voices);

    stack->addWidget(buildSelection(sections));
    // Takes up the spare height, so the sections stay at the top when they are shorter than the
    // panel.
    stack->addStretch(1);
    m_scroll->setWidget(sections);
    column->addWidget(m_scroll, 1);
}

// The names take the spare width between the badge and the hide button, so a long project name is
// shortened before it can push the button out.
QWidget *ProjectInspectorPanel::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    m_kindBadge = new InspectorKindBadge(header);
    row->addWidget(m_kindBadge, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_kindCaption = QuenlaDesign::textLabel({}, 10, QFont::DemiBold, Foreground::secondary, header);
    QFont caption = m_kindCaption->font();
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    m_kindCaption->setFont(caption);
    m_projectName = lineLabel(12.5, QFont::DemiBold, Foreground::primary, header);
    names->addWidget(m_kindCaption);
    names->addWidget(m_projectName);
    row->addLayout(names, 1);
    m_hide = new QToolButton(header);
    m_hide->setObjectName(QStringLiteral("HideInspectorButton"));
    m_hide->setAutoRaise(true);
    m_hide->setFixedSize(24, 24);
    m_hide->setIconSize(QSize(11, 11));
    m_hide->setIcon(QuenlaIcons::icon(QStringLiteral("chevron.right"),
                                      QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_hide->setToolTip(QStringLiteral("Hide inspector"));
    m_hide->setAccessibleName(QStringLiteral("Hide inspector"));
    m_hide->setCursor(Qt::PointingHandCursor);
    // A tool button takes focus only by Tab unless told otherwise; this lets a click focus it as
    // well.
    m_hide->setFocusPolicy(Qt::StrongFocus);
    // The panel does not hide itself. The signal lets its owner change the model, and the
    // visibility follows from there.
    connect(m_hide, &QToolButton::clicked, this, &ProjectInspectorPanel::hideRequested);
    row->addWidget(m_hide, 0, Qt::AlignVCenter);
    return header;
}

QWidget *ProjectInspectorPanel::buildScope(QWidget *parent)
{
    auto *scope = new InspectorSection(QStringLiteral("Generate Scope"), parent);
    scope->content()->setSpacing(10);
    auto *row = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_scopeTitle = lineLabel(12.5, QFont::DemiBold, Foreground::primary, scope);
    m_modelName = lineLabel(11, QFont::Normal, Foreground::secondary, scope);
    names->addWidget(m_scopeTitle);
    names->addWidget(m_modelName);
    row->addLayout(names, 1);
    m_status = new InspectorStatusPill(scope);
    row->addWidget(m_status, 0, Qt::AlignTop);
    scope->content()->addLayout(row);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The order is tied to the values array in refresh(), which fills these by position; a title
    // moved here has to move there too.
    const QString titles[] = {QStringLiteral("Words"), QStringLiteral("Segments"),
                              QStringLiteral("Generated"), QStringLiteral("Duration")};
    for (int i = 0; i < 4; ++i) {
        m_metrics.push_back(new InspectorMetric(titles[i], scope));
        // Fills two columns row by row: the third metric, i = 2, lands in row 1, column 0.
        grid->addWidget(m_metrics.back(), i / 2, i % 2);
    }
    scope->content()->addLayout(grid);
    return scope;
}

// Builds both faces of the section, the hint and the clip's box. refreshSelection() shows one of
// them at a time.
QWidget *ProjectInspectorPanel::buildSelection(QWidget *parent)
{
    auto *selection = new InspectorSection(QStringLiteral("Selection"), parent);
    m_selectionHint =
        QuenlaDesign::textLabel(QString::fromUtf16(ProjectInspectorContent::kNoSelectionText), 11,
                                QFont::Normal, Foreground::secondary, selection);
    m_selectionHint->setWordWrap(true);
    selection->content()->addWidget(m_selectionHint);
    m_clipBox = new QWidget(selection);
    auto *box = new QVBoxLayout(m_clipBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto *badges = new QHBoxLayout;
    m_clipKind = new InspectorStatusPill(m_clipBox);
    badges->addWidget(m_clipKind);
    badges->addStretch(1);
    m_takeBadge =
        QuenlaDesign::textLabel({}, 10, QFont::DemiBold, Foreground::secondary, m_clipBox);
    badges->addWidget(m_takeBadge);
    box->addLayout(badges);
    m_source = new ClampedTextLabel({}, 4, m_clipBox);
    m_source->setFont(QuenlaDesign::systemFont(11));
    m_source->setTextColor(QuenlaDesign::foreground(Foreground::secondary, palette()));
    box->addWidget(m_source);
    auto *timing = new QHBoxLayout;
    // These land in m_metrics at 4 and 5, behind the scope's four, and are looked up by title
    // through metric().
    for (const QString &title : {QStringLiteral("Start"), QStringLiteral("Length")}) {
        m_metrics.push_back(new InspectorMetric(title, m_clipBox));
        timing->addWidget(m_metrics.back(), 1);
    }
    box->addLayout(timing);
    selection->content()->addWidget(m_clipBox);
    // No clip is known until the first refresh(), so the section starts with its hint.
    m_clipBox->hide();
    return selection;
}

// Searches the scope's and the selection's metrics alike, so titles have to differ across both.
// Gives null for an unknown title, and refreshSelection() uses the result unchecked, so its titles
// have to match those in buildSelection().
InspectorMetric *ProjectInspectorPanel::metric(const QString &title) const
{
    for (InspectorMetric *metric : m_metrics) {
        if (metric->title() == title)
            return metric;
    }
    return nullptr;
}

// Reads the labels themselves, so the result is what the panel shows and not what the state says.
QStringList ProjectInspectorPanel::checkTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_checkTexts)
        texts.append(label->text());
    return texts;
}

// A voice row answers with its accessible name. A row without one has to be a QLabel, as the
// single narrator line is, because the cast is used unchecked.
QStringList ProjectInspectorPanel::voiceLines() const
{
    QStringList lines;
    for (int i = 0; i < m_voices->count(); ++i) {
        const QWidget *row = m_voices->itemAt(i)->widget();
        lines.append(row->accessibleName().isEmpty() ? qobject_cast<const QLabel *>(row)->text()
                                                     : row->accessibleName());
    }
    return lines;
}

// Takes a whole state and works out the differences itself. `m_state` holds the previous one until
// the end, because the checks and voices are compared with it on the way.
void ProjectInspectorPanel::refresh(const Content &state)
{
    // A keystroke that changes nothing shown costs one comparison.
    if (m_drawn && state == m_state)
        return;
    m_kindBadge->setKind(state.kind.symbol, Color::hex(state.kind.colorHex));
    m_kindBadge->setAccessibleName(state.kind.caption);
    // The capitals are for the eye only; the accessible name keeps the caption's own case.
    m_kindCaption->setText(state.kind.caption.toUpper());
    m_kindCaption->setAccessibleName(state.kind.caption);
    m_projectName->setText(state.projectName);
    m_scopeTitle->setText(state.scopeTitle);
    m_modelName->setText(state.modelName);
    m_status->setPill(state.ready ? QStringLiteral("Ready") : QStringLiteral("Blocked"),
                      state.ready ? readyGreen() : QuenlaDesign::Colors::warning());
    // Same order as the titles in buildScope(). Only the first four metrics are filled here; the
    // clip's two belong to refreshSelection().
    const QString values[] = {state.words, state.segments, state.generated, state.duration};
    for (int i = 0; i < 4; ++i)
        m_metrics[size_t(i)]->setValue(values[i]);
    if (!m_drawn || state.checks != m_state.checks)
        refreshChecks(state.checks);
    // The first drawing cannot rely on the comparison: an empty first list equals the list of a
    // fresh `m_state`, and the single narrator line would never be made.
    if (!m_drawn || state.voices != m_state.voices)
        refreshVoices(state);
    m_voiceSummary->setText(state.voiceSummary);
    m_tags->setPill(state.supportsTags ? QStringLiteral("Tags") : QStringLiteral("Plain"),
                    state.supportsTags
                        ? readyGreen()
                        : QuenlaDesign::foreground(Foreground::secondary, palette()));
    refreshSelection(state.selectedClip);
    // Stored last, once each part has been compared and drawn.
    m_state = state;
    m_drawn = true;
}

void ProjectInspectorPanel::refreshChecks(
    const std::vector<ProjectInspectorContent::CheckRow> &checks)
{
    clearLayout(m_checks);
    // The labels were deleted with their rows, so their pointers go before checkTexts() could
    // follow them.
    m_checkTexts.clear();
    for (const ProjectInspectorContent::CheckRow &check : checks) {
        QWidget *row = checkRow(check, m_checks->parentWidget());
        m_checkTexts.push_back(row->findChild<QLabel *>(QStringLiteral("CheckText")));
        m_checks->addWidget(row);
    }
}

void ProjectInspectorPanel::refreshVoices(const Content &state)
{
    // Removes the single narrator line as well as voice rows, so going from no voices to some
    // leaves nothing behind.
    clearLayout(m_voices);
    for (const ProjectInspectorContent::VoiceRow &voice : state.voices)
        m_voices->addWidget(voiceRow(voice, m_voiceRows));
    if (state.voices.empty())
        m_voices->addWidget(QuenlaDesign::textLabel(QStringLiteral("Single narrator mode"), 11,
                                                    QFont::Normal, Foreground::secondary,
                                                    m_voiceRows));
}

// Without a clip the box keeps the old texts while hidden; the next clip overwrites each of them.
void ProjectInspectorPanel::refreshSelection(
    const std::optional<ProjectInspectorContent::SelectedClip> &clip)
{
    m_selectionHint->setVisible(!clip);
    m_clipBox->setVisible(clip.has_value());
    if (!clip)
        return;
    m_clipKind->setPill(clip->isMedia ? QStringLiteral("Media") : QStringLiteral("Dialogue"),
                        clip->isMedia ? QuenlaDesign::Colors::voiceSecondary()
                                      : QuenlaDesign::Colors::warning());
    m_takeBadge->setText(clip->takeBadge);
    // The badge is short on screen, so the spoken name says what it counts: "2" is read as "Take
    // 2".
    m_takeBadge->setAccessibleName(QStringLiteral("Take ") + clip->takeBadge);
    // A clip without source text gives up the label's room altogether, and its old text is cleared
    // so that none of it lingers.
    m_source->setVisible(clip->sourceText.has_value());
    m_source->setText(clip->sourceText.value_or(QString()));
    m_source->setAccessibleName(clip->sourceText.value_or(QString()));
    metric(QStringLiteral("Start"))->setValue(clip->start);
    metric(QStringLiteral("Length"))->setValue(clip->length);
}

// The button colour is laid on at a little under half strength, so what lies behind the panel
// tints it.
void ProjectInspectorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.48));
}

} // namespace quenla
