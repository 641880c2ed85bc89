/*
 * Builds the row of playback, position, level, loop, edit and generate controls once, then fills
 * it from TimelineTransport whenever that reports a change. Clicks go to the transport, and the
 * widgets take their new state from refresh, not from the click handlers. refresh first decides
 * which read-outs have something to show and ends in fitToWidth, which hides or shrinks parts
 * until the bar fits its width. m_narrowed links the two: it lists what was hidden for lack of
 * room, as opposed to what has nothing to show. A change of position updates the time read-out
 * alone.
 */
#include "ui/timeline/TimelineTransportBar.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/BusyFocus.h"
#include "ui/design/DesignModifiers.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/timeline/ClipOptionsMenu.h"
#include "ui/timeline/ProjectCheckBadge.h"
#include "ui/timeline/TransportStatusArea.h"
#include "ui/timeline/TransportWidgets.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"
#include "workspace/timeline/TransportRules.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include <array>
#include <utility>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;
using TransportWidgets::divider;
using TransportWidgets::row;
using TransportWidgets::setTextColor;
using TransportWidgets::symbolButton;
using TransportWidgets::textLabel;

namespace {

// Spacing of the controls row at full width; narrow() falls back to the smaller value below once
// hiding the read-outs is not enough.
constexpr int kGroupSpacing = 12;
constexpr int kNarrowGroupSpacing = 6;

} // namespace

// build() has to run before the connections and refresh(), since both use the widgets it makes,
// m_check among them. The closing refresh() gives the bar its first state without waiting for a
// signal.
TimelineTransportBar::TimelineTransportBar(TimelineTransport &transport, QWidget *parent)
    : QWidget(parent)
    , m_transport(transport)
{
    setObjectName(QStringLiteral("TimelineTransportBar"));
    setAccessibleName(tr("Timeline transport"));
    build();
    connect(&m_transport, &TimelineTransport::changed, this, &TimelineTransportBar::refresh);
    connect(&m_transport, &TimelineTransport::positionChanged, this,
            &TimelineTransportBar::refreshPosition);
    connect(&m_transport, &TimelineTransport::preflightIssuesChanged, m_check,
            &ProjectCheckBadge::refresh);
    refresh();
}

void TimelineTransportBar::build()
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(16, 9, 16, 9);
    rows->setSpacing(6);
    // Kept as a member because narrow() changes its spacing and placeStatusBelow() takes the
    // status out of it and puts it back.
    auto *layout = m_controlsRow = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGroupSpacing);
    rows->addLayout(layout);

    m_playback = new QWidget(this);
    auto *playback = row(m_playback, 6);
    m_previous = symbolButton(QStringLiteral("backward.end.fill"), tr("Previous clip"),
                              tr("Previous clip"), m_playback);
    m_playPause = symbolButton(QStringLiteral("play.fill"), tr("Play / Pause"), tr("Play timeline"),
                               m_playback);
    m_playPause->setFixedSize(30, 26);
    m_stop = symbolButton(QStringLiteral("stop.fill"), tr("Stop"), tr("Stop timeline"), m_playback);
    m_next = symbolButton(QStringLiteral("forward.end.fill"), tr("Next clip"), tr("Next clip"),
                          m_playback);
    for (QToolButton *button : {m_previous, m_playPause, m_stop, m_next})
        playback->addWidget(button);
    // A fixed group keeps to its size hint, here and for the clip and edit groups below, so spare
    // width goes to the status, which is added with a stretch.
    m_playback->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_playback);
    connect(m_previous, &QToolButton::clicked, &m_transport, &TimelineTransport::previousClip);
    connect(m_playPause, &QToolButton::clicked, &m_transport, &TimelineTransport::playPause);
    connect(m_stop, &QToolButton::clicked, &m_transport, &TimelineTransport::stop);
    connect(m_next, &QToolButton::clicked, &m_transport, &TimelineTransport::nextClip);

    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    m_shuttle = textLabel(9, QFont::Bold, Foreground::primary, this);
    setTextColor(m_shuttle, accent);
    m_shuttle->setContentsMargins(5, 2, 5, 2);
    // The HexArgb form carries the opacity into the style sheet; the plain colour name would leave
    // it out and give a solid background.
    m_shuttle->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;")
                                 .arg(withOpacity(accent, 0.12).name(QColor::HexArgb)));
    m_shuttle->setAccessibleName(tr("Shuttle speed"));
    layout->addWidget(m_shuttle);
    layout->addWidget(divider(this));

    QFont readoutFont = QuenlaDesign::systemFont(11, QFont::Medium);
    m_readout = new QToolButton(this);
    m_readout->setAutoRaise(true);
    m_readout->setFont(readoutFont);
    m_readout->setToolTip(tr("Click to jump to a specific time"));
    m_readout->setAccessibleName(tr("Timeline position"));
    m_readout->setFocusPolicy(Qt::StrongFocus);
    m_readout->setCursor(Qt::PointingHandCursor);
    m_readout->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_readout);
    connect(m_readout, &QToolButton::clicked, this, &TimelineTransportBar::beginTimecodeEntry);
    m_timecodeField = new QLineEdit(this);
    m_timecodeField->setFont(readoutFont);
    m_timecodeField->setPlaceholderText(QStringLiteral("0:00"));
    m_timecodeField->setFixedWidth(86);
    m_timecodeField->setAccessibleName(
        tr("Timeline position in seconds, minutes and seconds, or hours, minutes and seconds"));
    // The filter lets the bar handle Return, Enter and Escape in the field without a subclass of
    // QLineEdit.
    m_timecodeField->installEventFilter(this);
    // Field and read-out sit side by side in the row; refresh() shows one of the two, depending on
    // whether a timecode is being edited.
    m_timecodeField->hide();
    layout->addWidget(m_timecodeField);

    // One parent for the levels, the loop and the selection, so that refresh() can hide them
    // together while the timeline has no clips.
    m_clipGroups = new QWidget(this);
    auto *groups = row(m_clipGroups, 12);
    groups->addWidget(divider(m_clipGroups));
    auto *levels = m_levels = new QWidget(m_clipGroups);
    auto *levelsRow = row(levels, 6);
    m_lufs = textLabel(9.5, QFont::DemiBold, Foreground::secondary, levels);
    m_lufsUnit = textLabel(8, QFont::Medium, Foreground::tertiary, levels);
    m_lufsUnit->setText(QStringLiteral("LUFS"));
    m_peakDot = new QLabel(levels);
    m_peakDot->setFixedSize(6, 6);
    for (QWidget *widget : {static_cast<QWidget *>(m_lufs), static_cast<QWidget *>(m_lufsUnit),
                            static_cast<QWidget *>(m_peakDot)})
        levelsRow->addWidget(widget);
    groups->addWidget(levels);
    m_levelsDivider = divider(m_clipGroups);
    groups->addWidget(m_levelsDivider);
    // Tooltip and name stay empty here because they depend on whether a loop region is set;
    // refresh() fills them in, as it does for m_delete.
    m_loop = symbolButton(QStringLiteral("repeat"), QString(), QString(), m_clipGroups);
    // A click flips the check mark by itself. refresh() sets it again from the loop region, which
    // is what decides.
    m_loop->setCheckable(true);
    groups->addWidget(m_loop);
    connect(m_loop, &QToolButton::clicked, &m_transport, &TimelineTransport::toggleLoop);
    m_loopIndicator = textLabel(9, QFont::Medium, Foreground::primary, m_clipGroups);
    const QColor green = QuenlaDesign::Colors::success();
    setTextColor(m_loopIndicator, green);
    m_loopIndicator->setContentsMargins(5, 2, 5, 2);
    m_loopIndicator->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;")
                                       .arg(withOpacity(green, 0.08).name(QColor::HexArgb)));
    m_loopIndicator->setAccessibleName(tr("Loop region"));
    groups->addWidget(m_loopIndicator);
    m_selection = new QWidget(m_clipGroups);
    auto *selection = row(m_selection, 4);
    selection->addWidget(divider(m_selection));
    m_selectionCount = textLabel(10, QFont::Medium, Foreground::secondary, m_selection);
    QLabel *dot = textLabel(10, QFont::Medium, Foreground::quaternary, m_selection);
    dot->setText(QStringLiteral("\u00B7"));
    m_selectionLength = textLabel(10, QFont::Medium, Foreground::secondary, m_selection);
    selection->addWidget(m_selectionCount);
    selection->addWidget(dot);
    selection->addWidget(m_selectionLength);
    groups->addWidget(m_selection);
    m_clipGroups->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_clipGroups);

    m_editRow = new QWidget(this);
    auto *edits = row(m_editRow, 6);
    m_split = symbolButton(
        QStringLiteral("scissors"),
        tr("Split the selected clip at the playhead (S while the timeline is focused)"),
        tr("Split selected clip at playhead"), m_editRow);
    m_delete = symbolButton(QStringLiteral("trash"), QString(), QString(), m_editRow);
    m_undo = symbolButton(QStringLiteral("arrow.uturn.backward"), tr("Undo"),
                          tr("Undo timeline edit"), m_editRow);
    m_redo = symbolButton(QStringLiteral("arrow.uturn.forward"), tr("Redo"),
                          tr("Redo timeline edit"), m_editRow);
    m_options = symbolButton(QStringLiteral("slider.horizontal.3"), tr("Clip options"),
                             tr("Clip options"), m_editRow);
    // InstantPopup opens the menu on the press itself, so the button needs no clicked handler.
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_optionsMenu = new ClipOptionsMenu(m_transport, m_options);
    m_options->setMenu(m_optionsMenu);
    edits->addWidget(m_split);
    edits->addWidget(m_delete);
    edits->addWidget(divider(m_editRow));
    edits->addWidget(m_undo);
    edits->addWidget(m_redo);
    edits->addWidget(m_options);
    m_editRow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_editRow);
    connect(m_split, &QToolButton::clicked, &m_transport, &TimelineTransport::split);
    connect(m_delete, &QToolButton::clicked, &m_transport, &TimelineTransport::deleteSelected);
    connect(m_undo, &QToolButton::clicked, &m_transport, &TimelineTransport::undo);
    connect(m_redo, &QToolButton::clicked, &m_transport, &TimelineTransport::redo);

    // The status stands between the edits and the check; on a bar too narrow for both it takes
    // a row of its own below the controls, which keep their place.
    m_status = new TransportStatusArea(m_transport, this);
    // The stretch of 1 makes the status take the spare width and so pushes the check and the
    // generate button to the right end.
    layout->addWidget(m_status, 1);
    // This row stays empty until placeStatusBelow() moves the status into it.
    m_statusRow = new QHBoxLayout;
    m_statusRow->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(m_statusRow);

    m_check = new ProjectCheckBadge(m_transport, this);
    layout->addWidget(m_check);

    // Created without a title: refresh() works it out from the scope and the running state.
    m_generate =
        new QPushButton(QuenlaIcons::icon(QStringLiteral("waveform"), Qt::white), QString(), this);
    m_generate->setObjectName(QStringLiteral("TransportGenerateButton"));
    m_generate->setFont(QuenlaDesign::systemFont(12, QFont::DemiBold));
    m_generate->setDefault(false);
    m_generate->setAutoDefault(false);
    applyProminentStyle(*m_generate);
    layout->addWidget(m_generate);
    // The callback is looked up at the click rather than captured here, so one that was set or
    // replaced after the bar was built is the one that runs.
    connect(m_generate, &QPushButton::clicked, this, [this] {
        if (m_transport.generation().onGenerate)
            m_transport.generation().onGenerate();
    });
}

void TimelineTransportBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The translucent fill lets what lies behind the bar show through; the line along the top edge
    // is drawn after it so that it is not tinted.
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::Button), 0.55));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

void TimelineTransportBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

// On a narrow editor the least needed read-outs give way, one after another, before anything
// would be drawn over its neighbour: the selection summary, the levels, the loop's span, the
// shuttle. The controls themselves always stay.
void TimelineTransportBar::fitToWidth()
{
    // Showing and hiding read-outs may lay the column out at once and resize the bar: that
    // resize is fitted once this fit is done.
    if (m_fitting) {
        // This nested call must not run narrow() again while the outer one is still walking
        // through its steps, so it leaves a note and returns.
        m_refitWanted = true;
        return;
    }
    // The flag goes back to its earlier value when the function is left, after the refit below has
    // been queued.
    const QScopedValueRollback fitting(m_fitting, true);
    // The narrowest the bar can be, every step below taken, is what it asks of its column: the
    // controls without the status, or the status on its row, whichever is wider.
    narrow(0, false);
    // narrow() may empty the button's text after its last measurement, so the row's cached size is
    // dropped before its minimum is read.
    m_controlsRow->invalidate();
    const QMargins margins = layout()->contentsMargins();
    const int status = m_status->minimumSizeHint().width();
    // The status is still in the controls row here, so its width and one gap are taken off to get
    // the controls alone. With a row minimum of 500, a status of 120 and a spacing of 6 that
    // leaves 374; the bar's least width is then 16 + 374 + 16 = 406.
    const int controls = m_controlsRow->minimumSize().width() - status - m_controlsRow->spacing();
    const int narrowest = margins.left() + std::max(controls, status) + margins.right();
    // The fit for the real width. narrow() first undoes its earlier steps, so nothing from the
    // measuring pass at width 0 carries over.
    narrow(width(), true);
    // Laying out now, with m_fitting still set, lets a resize it causes be caught by the guard
    // above.
    layout()->activate();
    // The least width is announced only when it differs. Announcing it after every fit could make
    // the parent lay out again, resize the bar and start the next fit.
    if (narrowest != m_narrowest) {
        m_narrowest = narrowest;
        updateGeometry();
    }
    // The call is queued because m_fitting is still true at this point: a direct call would meet
    // the guard and just set the flag again. exchange clears the note, so one refit answers
    // however many resizes came in between.
    if (std::exchange(m_refitWanted, false))
        QMetaObject::invokeMethod(this, &TimelineTransportBar::fitToWidth, Qt::QueuedConnection);
}

// Moves the status between the controls row and the row below. The current place is read from
// m_statusRow itself, so asking for the place it already has changes nothing.
void TimelineTransportBar::placeStatusBelow(bool below)
{
    if (below == (m_statusRow->indexOf(m_status) >= 0))
        return;
    // Both rows are the bar's own: the status moves between them without a new parent, so
    // Cancel keeps the focus it may have.
    if (below) {
        const int at = m_controlsRow->indexOf(m_status);
        m_controlsRow->removeWidget(m_status);
        // A stretch takes over the vacated position, so the check and the generate button stay at
        // the right end.
        m_controlsRow->insertStretch(at, 1);
        m_statusRow->addWidget(m_status);
    } else {
        m_statusRow->removeWidget(m_status);
        // The stretch put in by the other branch stands directly before the check, which makes its
        // index one less. That holds only as long as nothing is inserted between the two.
        const int at = m_controlsRow->indexOf(m_check) - 1;
        // takeAt() hands the layout item to the caller, so the stretch has to be deleted here.
        delete m_controlsRow->takeAt(at);
        m_controlsRow->insertWidget(at, m_status, 1);
    }
}

// Starts from the full form and takes one step after another until the bar's minimum width is at
// most `width`. Undoing the earlier steps first makes the result depend on the width and the
// content, not on the widths the bar had before. A width of 0 cannot be met because of the
// margins, so fitToWidth() uses it to have the steps taken in full.
void TimelineTransportBar::narrow(int width, bool mayMoveStatus)
{
    // Only read-outs hidden by an earlier call come back. Those that refresh() hid for having
    // nothing to show are not in the list and stay hidden.
    for (QWidget *widget : m_narrowed)
        widget->show();
    m_narrowed.clear();
    m_controlsRow->setSpacing(kGroupSpacing);
    // m_generateTitle keeps the full title while the button shows just its symbol, so it can be
    // put back here.
    m_generate->setText(m_generateTitle);
    placeStatusBelow(false);
    // Compares the minimum width of the whole layout, margins included, with the given width. The
    // cached sizes are dropped from the inner group outwards; otherwise a read-out hidden a moment
    // ago would still be counted.
    const auto fits = [this, width] {
        // A group's size is kept by the row until the group says it changed.
        m_clipGroups->layout()->invalidate();
        m_clipGroups->updateGeometry();
        m_controlsRow->invalidate();
        layout()->invalidate();
        return layout()->minimumSize().width() <= width;
    };
    // The order is the order of giving way. The divider follows the levels directly, so that it
    // does not remain long without them.
    const std::array<QWidget *, 5> optionals{m_selection, m_levels, m_levelsDivider,
                                             m_loopIndicator, m_shuttle};
    // The width is tested before each hide. If the bar needs 760 of 700 and hiding the selection
    // brings it to 690, the next test returns and the levels stay.
    for (QWidget *optional : optionals) {
        if (fits())
            return;
        // isHidden() tells of the widget's own flag, so it also works while the bar is not on
        // screen yet, when isVisible() would be false throughout. Skipping hidden ones keeps them
        // out of m_narrowed, or the next call would show them.
        if (optional->isHidden())
            continue;
        m_narrowed.push_back(optional);
        optional->hide();
    }
    // Then the groups move closer together, the generate button keeps only its symbol (its
    // title stays its name for a screen reader), and last the status moves below the controls.
    if (!fits())
        m_controlsRow->setSpacing(kNarrowGroupSpacing);
    if (!fits())
        m_generate->setText(QString());
    // For the measuring pass the status stays in the controls row, because fitToWidth() subtracts
    // its width from that row.
    if (mayMoveStatus && !fits())
        placeStatusBelow(true);
}

// The width is the one fitToWidth() worked out for the narrowest form. The layout's own hint
// counts the read-outs shown at present and would keep a parent from making the bar narrow enough
// to drop them.
QSize TimelineTransportBar::minimumSizeHint() const
{
    return {m_narrowest, QWidget::minimumSizeHint().height()};
}

// Handles the keys that end a timecode entry and passes on the others, so that typing reaches the
// field as usual.
bool TimelineTransportBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_timecodeField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // If the transport does not accept the text, the focus stays in the field and the
            // entry can be corrected. The key is consumed in both cases.
            if (m_transport.commitTimecode(m_timecodeField->text()))
                m_readout->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // Escape drops the entry without reading the field's text, then gives the focus back
            // to the read-out it started from.
            m_transport.cancelTimecodeEntry();
            m_readout->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The transport opens the entry and returns the text to start with. Selecting it all lets the
// first key typed replace it.
void TimelineTransportBar::beginTimecodeEntry()
{
    m_timecodeField->setText(m_transport.beginTimecodeEntry());
    m_timecodeField->selectAll();
    m_timecodeField->setFocus(Qt::OtherFocusReason);
}

// Sets texts, states and visibility from the transport without relying on what was shown before,
// so it can run after any change. The five read-outs that narrow() may hide get their visibility
// here or in refreshLevels(). That is why the list can be emptied: left as it was, it would make
// narrow() show a read-out that has just lost its content.
void TimelineTransportBar::refresh()
{
    // Every read-out below is shown or hidden afresh; fitToWidth then narrows again.
    m_narrowed.clear();
    const TimelineTransport &t = m_transport;
    const TimelineEditor &editor = t.editor();
    const TimelineEditingController &controller = editor.editingController();
    const bool clips = t.hasClips();

    m_playback->setEnabled(clips);
    m_playback->setToolTip(clips ? tr("Playback controls. Focus the timeline to use Space.")
                                 : tr("Generate audio or add media before playing the timeline."));
    const bool pause = t.playbackShowsPause();
    // Symbols are drawn anew only when they change.
    if (m_shownPause != pause) {
        m_shownPause = pause;
        m_playPause->setIcon(
            QuenlaIcons::icon(pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                              QuenlaDesign::Colors::voicePrimary()));
    }
    m_playPause->setAccessibleName(pause ? tr("Pause timeline") : tr("Play timeline"));

    const QString shuttle = t.shuttleText();
    m_shuttle->setText(shuttle);
    m_shuttle->setVisible(!shuttle.isEmpty());
    // The name says what the label is; the screen reader reads its value from the description.
    const double speed = m_transport.editor().editingController().jklSpeed();
    // The sign picks the phrase and abs() drops it from the number: a speed of -2 reads "2 times
    // backward". At 0 the description is empty.
    m_shuttle->setAccessibleDescription(
        speed == 0
            ? QString()
            : (speed > 0 ? tr("%1 times forward") : tr("%1 times backward")).arg(std::abs(speed)));

    refreshPosition();
    m_readout->setVisible(!t.isEditingTimecode());
    m_timecodeField->setVisible(t.isEditingTimecode());

    m_clipGroups->setVisible(clips);
    refreshLevels();
    const bool region = controller.loopRegion().has_value();
    m_loop->setChecked(region);
    if (m_shownRegion != region) {
        m_shownRegion = region;
        m_loop->setIcon(
            QuenlaIcons::icon(QStringLiteral("repeat"),
                              region ? QuenlaDesign::Colors::success()
                                     : QuenlaDesign::foreground(Foreground::secondary, palette())));
    }
    m_loop->setToolTip(region ? tr("Clear loop region")
                              : tr("Set loop region (I/O to set points)"));
    m_loop->setAccessibleName(region ? tr("Turn off timeline loop")
                                     : tr("Loop selected clips or full timeline"));
    m_loop->setAccessibleDescription(region ? tr("On") : tr("Off"));
    // The text is absent when there is no span to show; label and description are then cleared so
    // that no old span remains in them.
    const std::optional<QString> loop = t.loopIndicatorText();
    m_loopIndicator->setText(loop.value_or(QString()));
    m_loopIndicator->setAccessibleDescription(loop.value_or(QString()));
    m_loopIndicator->setVisible(loop.has_value());
    const std::vector<TimelineClip> selected = t.selectedClips();
    m_selection->setVisible(!selected.empty());
    m_selectionCount->setText(TransportRules::selectionCountText(selected.size()));
    m_selectionLength->setText(TransportRules::selectionLengthText(selected));

    m_editRow->setVisible(t.editControlsVisible());
    // With nothing selected the delete button stays in place but disabled, while the options
    // button further down is hidden.
    m_delete->setEnabled(!controller.selectedClipIDs().empty());
    const QString deleteText =
        controller.rippleMode() ? tr("Ripple delete selected clips") : tr("Delete selected clips");
    m_delete->setToolTip(deleteText);
    m_delete->setAccessibleName(deleteText);
    m_undo->setEnabled(controller.canUndo());
    m_redo->setEnabled(controller.canRedo());
    m_options->setVisible(!controller.selectedClipIDs().empty());

    // Refreshed before the fit below, which reads the status's minimum width.
    m_status->refresh();
    m_check->setVisible(clips);
    // The transport is told whether the check badge is on show, with the same condition that sets
    // its visibility.
    m_transport.setProjectCheckShown(clips);

    const TimelineTransport::Generation &generation = t.generation();
    // Without a callback there is nothing to start, so the button is hidden rather than disabled.
    m_generate->setVisible(bool(generation.onGenerate));
    m_generateTitle =
        TransportRules::generateButtonTitle(generation.scopeName, generation.isGenerating);
    // This may be undone by the fit at the end, which can empty the text; the accessible name set
    // next keeps the full title.
    m_generate->setText(m_generateTitle);
    m_generate->setAccessibleName(m_generateTitle);
    // While a run goes the focus waits on the bar, where Space does not press a neighbour.
    QuenlaDesign::setEnabledKeepingFocus(*m_generate,
                                         generation.canGenerate && !generation.isGenerating, *this);
    // A reason for being blocked takes precedence over the usual hint, so a disabled button can
    // explain itself.
    m_generate->setToolTip(
        generation.blockReason.value_or(tr("Generate audio for ") + generation.scopeName));
    // Has to come last: the fit measures the texts and the visibility set above.
    fitToWidth();
}

// Connected to positionChanged on its own, so the moving playhead does not run the whole refresh()
// with its texts, states and fit. refresh() calls it too.
void TimelineTransportBar::refreshPosition()
{
    const QString now = m_transport.positionText();
    const QString total = m_transport.totalText();
    m_readout->setText(now + QStringLiteral(" / ") + total);
    m_readout->setAccessibleDescription(now + tr(" of ") + total +
                                        tr(". Press to enter a timecode"));
}

// Both values may be absent. The loudness and its unit appear together, the dot appears for
// clipping or a known peak, and the group with its divider shows as soon as one of the two is
// there.
void TimelineTransportBar::refreshLevels()
{
    const AudioMeteringService &metering = m_transport.metering();
    const std::optional<double> lufs = metering.integratedLUFS();
    m_lufs->setVisible(lufs.has_value());
    m_lufsUnit->setVisible(lufs.has_value());
    if (lufs)
        m_lufs->setText(QString::asprintf("%.1f", *lufs));
    const std::optional<double> peak = metering.peakDB();
    std::optional<QColor> dot;
    // Clipping goes before the peak value, so the dot keeps the error colour and the warning text
    // whatever the number is.
    if (metering.isClipping()) {
        dot = QuenlaDesign::Colors::error();
        m_peakDot->setToolTip(tr("Peak clipping detected!"));
    } else if (peak) {
        // The limit itself still counts as good: -3.0 gives the success colour, -2.9 the warning.
        dot = *peak > -3.0 ? QuenlaDesign::Colors::warning() : QuenlaDesign::Colors::success();
        m_peakDot->setToolTip(QString::asprintf("Peak: %.1f dBFS", *peak));
    }
    m_peakDot->setVisible(dot.has_value());
    m_levels->setVisible(lufs || dot);
    m_levelsDivider->setVisible(lufs || dot);
    if (dot) {
        // A radius of 3 on the 6 by 6 label makes it a round dot.
        m_peakDot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 3px;").arg(dot->name()));
        // The dot has no text, so the tooltip chosen above also serves as its name for a screen
        // reader.
        m_peakDot->setAccessibleName(m_peakDot->toolTip());
    }
}

} // namespace quenla
