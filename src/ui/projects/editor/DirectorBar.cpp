/*
 * Shows the selected script's block and generated-clip counts next to two generation buttons. The
 * constructor builds the row and connects signals of the model, the generation and the timeline
 * editing to refresh(), which reads their current state and writes it into the labels and buttons.
 * When the resulting texts differ from those last fitted, refresh() calls fitToWidth(), as a
 * resize does too. fitToWidth() measures the row with and without button titles and keeps the
 * wider form if it fits. Clicks go straight to the generation object; the bar learns their outcome
 * through the signals.
 */
#include "ui/projects/editor/DirectorBar.h"

#include "ui/design/BusyFocus.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/DesignModifiers.h"
#include "ui/design/DesignText.h"
#include "ui/design/Spinner.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/projects/editor/ProjectEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace quenla {

namespace {

// Room kept for the spinner while the generate button has neither text nor icon. With 8 on each
// side it makes a minimum width of 42 + 16 = 58.
constexpr int kSpinnerWidth = 42;

// Only exactly one block takes the singular: 0 gives "0 blocks", 1 gives "1 block".
QString blockCountText(qsizetype blocks)
{
    return QString::number(blocks) +
           (blocks == 1 ? QStringLiteral(" block") : QStringLiteral(" blocks"));
}

// The fixed size policy holds a button at its size hint, so a squeezed row takes width from the
// title instead. The hint shrinks by itself once setButtonTitles() empties the text.
QPushButton *smallButton(const QString &text, const QString &symbol, QFont::Weight weight,
                         QWidget *parent)
{
    auto *button = new QPushButton(QuenlaIcons::icon(symbol), text, parent);
    button->setFont(QuenlaDesign::bodyScaledFont(parent, 10.5, weight));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIconSize(QSize(12, 12));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The bar keeps references to the editor's parts, not copies, so the editor has to outlive it.
DirectorBar::DirectorBar(ProjectEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_model(editor.model())
    , m_generation(editor.generation())
    , m_editing(editor.editingController())
{
    setObjectName(QStringLiteral("DirectorBar"));
    setAccessibleName(QStringLiteral("Director bar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(10);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(
        QuenlaIcons::pixmap(QStringLiteral("text.bubble.fill"),
                            QuenlaDesign::foreground(QuenlaDesign::Foreground::primary, palette()),
                            12, devicePixelRatioF()));
    // On a narrow column the buttons keep only their symbols first; then the title ends in an
    // ellipsis. The counts and the buttons themselves always stay.
    m_title = new ClampedTextLabel(QStringLiteral("Zevuz Adovuv"), 1, this);
    m_title->setFont(QuenlaDesign::bodyScaledFont(this, 11.5, QFont::DemiBold));
    m_title->setTextColor(QuenlaDesign::foreground(QuenlaDesign::Foreground::primary, palette()));
    row->addWidget(symbol);
    // The only item with a stretch factor: the title takes the spare width and pushes the counts
    // and buttons to the trailing edge.
    row->addWidget(m_title, 1);

    m_blocks = QuenlaDesign::pointTextLabel({}, 0, QFont::Medium,
                                            QuenlaDesign::Foreground::secondary, this);
    m_generated = QuenlaDesign::pointTextLabel({}, 0, QFont::Medium,
                                               QuenlaDesign::Foreground::tertiary, this);
    for (QLabel *count : {m_blocks, m_generated}) {
        count->setFont(QuenlaDesign::bodyScaledFont(this, 10.5, QFont::Medium));
        count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    row->addWidget(m_blocks);
    row->addWidget(m_generated);

    m_regenerate = smallButton(QStringLiteral("Regenerate Block"),
                               QStringLiteral("arrow.clockwise"), QFont::Medium, this);
    // The accessible name also stores the title. setButtonTitles() empties the visible text and
    // later restores it from here, so a changed name would change the button's text as well.
    m_regenerate->setAccessibleName(m_regenerate->text());
    connect(m_regenerate, &QPushButton::clicked, this,
            [this] { m_generation.regenerateSelectedClip(); });
    row->addWidget(m_regenerate);

    m_generate = smallButton(QStringLiteral("Generate Script"), QStringLiteral("play.fill"),
                             QFont::DemiBold, this);
    m_generate->setAccessibleName(m_generate->text());
    m_generate->setDefault(true);
    applyProminentStyle(*m_generate);
    connect(m_generate, &QPushButton::clicked, this, [this] { m_generation.requestGeneration(); });
    m_spinner = new Spinner(14, m_generate);
    m_spinner->hide();
    // The spinner lies in a layout inside the button, centred over the place where refresh()
    // clears text and icon during a run.
    auto *inside = new QHBoxLayout(m_generate);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_spinner, 0, Qt::AlignCenter);
    row->addWidget(m_generate);

    for (auto signal :
         {&ProjectEditorModel::workingProjectChanged, &ProjectEditorModel::selectedScriptIDChanged,
          &ProjectEditorModel::scriptBindingChanged})
        connect(&m_model, signal, this, &DirectorBar::refresh);
    for (auto signal : {&ProjectGeneration::generationInFlightChanged,
                        &ProjectGeneration::generationServiceChanged})
        connect(&m_generation, signal, this, &DirectorBar::refresh);
    connect(&m_editing, &TimelineEditingController::selectedClipIDChanged, this,
            &DirectorBar::refresh);
    refresh();
}

// Defined here because the header only forward-declares Spinner, and turning it into a QWidget
// pointer needs the full type.
QWidget *DirectorBar::generateSpinner() const
{
    return m_spinner;
}

void DirectorBar::refresh()
{
    // Drawn again after every key: the clips are read where the project holds them.
    const Script *script = m_model.selectedScript();
    // The two counts have different sources: blocks come from the current segments, generated
    // clips from the selected script's timeline. Without a selected script the second one is 0.
    m_blocks->setText(blockCountText(qsizetype(m_model.currentSegments().size())));
    const auto generated =
        script ? std::count_if(script->timeline.clips.begin(), script->timeline.clips.end(),
                               [](const TimelineClip &clip) {
                                   return clip.kind == TimelineClip::Kind::generated;
                               })
               : 0;
    m_generated->setText(QString::number(generated) + QStringLiteral(" generated"));

    const bool generating = m_generation.isGenerationRunning();
    // Stored before fitToWidth() can run below: setButtonTitles() reads it to leave the generate
    // button blank under the spinner.
    m_generating = generating;
    // Stays empty when nothing is selected, no script is selected, or the selected clip is not on
    // this script's timeline. An empty optional compares unequal to any kind, so each of these
    // cases leaves Regenerate disabled.
    std::optional<TimelineClip::Kind> selectedKind;
    if (const std::optional<QUuid> id = m_editing.selectedClipID(); id && script) {
        const auto &clips = script->timeline.clips;
        const auto clip = std::find_if(clips.begin(), clips.end(),
                                       [&](const TimelineClip &c) { return c.id == *id; });
        if (clip != clips.end())
            selectedKind = clip->kind;
    }
    const bool generatedSelected = selectedKind == TimelineClip::Kind::generated;
    // While a run goes the focus waits on the bar, out of reach of Space.
    QuenlaDesign::setEnabledKeepingFocus(*m_regenerate, generatedSelected && !generating, *this);
    m_regenerate->setToolTip(
        generatedSelected
            ? QStringLiteral("Regenerate the selected generated clip")
            : QStringLiteral("Select a generated timeline clip to regenerate just that block"));

    const std::optional<QString> reason = m_generation.generationBlockReason();
    // Read before the button is enabled or disabled below, so that the signal goes out only when
    // the state flips and not at every refresh.
    const bool wasAvailable = m_generate->isEnabled();
    QuenlaDesign::setEnabledKeepingFocus(*m_generate, !generating && !reason, *this);
    m_generate->setToolTip(
        reason.value_or(QStringLiteral("Generate the selected script into timeline clips")));
    // Only the icon and the minimum width are restored in the other branch. The title returns
    // through fitToWidth(), which is sure to run because the last character of the fitted text
    // changes from '+' to '-' when a run ends.
    if (generating) {
        m_generate->setText({});
        m_generate->setIcon({});
        m_generate->setMinimumWidth(kSpinnerWidth + 2 * 8);
        m_spinner->show();
    } else {
        m_spinner->hide();
        m_generate->setMinimumWidth(0);
        // A new icon, even the same one again, lays the whole window out anew.
        if (m_generate->icon().isNull())
            m_generate->setIcon(QuenlaIcons::icon(QStringLiteral("play.fill")));
    }
    if (m_generate->isEnabled() != wasAvailable)
        emit generateAvailabilityChanged();
    // Fitting tries the buttons with and without their titles, which lays the window out again:
    // only for texts that are not the ones last fitted (a resize fits anew by itself).
    QString fitted = m_title->text() + u'\n' + m_blocks->text() + u'\n' + m_generated->text() +
                     (generating ? u'+' : u'-');
    if (fitted != m_fitted) {
        m_fitted = std::move(fitted);
        fitToWidth();
    }
}

// While a run goes the generate button is left alone, or its title would appear beneath the
// spinner.
void DirectorBar::setButtonTitles(bool shown)
{
    m_regenerate->setText(shown ? m_regenerate->accessibleName() : QString());
    if (!m_generating)
        m_generate->setText(shown ? m_generate->accessibleName() : QString());
}

void DirectorBar::fitToWidth()
{
    // The narrowest the bar can be: both buttons as symbols, the title at its shortest.
    setButtonTitles(false);
    // Layouts cache the sizes of their items. Dropping the cache after each change of titles makes
    // the next measurement see the new button widths.
    layout()->invalidate();
    const int narrowest = layout()->minimumSize().width();
    // The titles come back when the whole title fits beside them.
    setButtonTitles(true);
    layout()->invalidate();
    // A size hint of 520 in a bar 500 wide drops the titles again; a hint of exactly 500 keeps
    // them.
    if (layout()->sizeHint().width() > width())
        setButtonTitles(false);
    layout()->activate();
    // Announced only when the value changes, since updateGeometry() makes the parent lay out again
    // and each resize comes back here.
    if (narrowest != m_narrowest) {
        m_narrowest = narrowest;
        updateGeometry();
    }
}

QSize DirectorBar::minimumSizeHint() const
{
    // The layout's own minimum width depends on whether the titles are showing, and would stop the
    // bar from shrinking to the point where they give way. The width measured without titles does
    // not have that effect.
    return {m_narrowest, QWidget::minimumSizeHint().height()};
}

void DirectorBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

void DirectorBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.32));
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace quenla
