/*
 * Lays out the two button bars of the queue workspace and keeps them in step with the queue and
 * its runner. Neither bar holds queue state of its own: a click calls one operation on the shared
 * QueueViewState, and signals from the queue, the runner or the view state lead back to refresh(),
 * which reads everything again. Each constructor ends with refresh() so that a bar need not wait
 * for a first signal. The bottom bar takes its whole look from one QueueBarFace, then moves the
 * keyboard if the control that had it was hidden or disabled.
 */
#include "ui/queue/QueueBars.h"

#include "queue/BatchQueue.h"
#include "queue/BatchQueueRunner.h"
#include "ui/design/Spinner.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/queue/QueueBarFace.h"
#include "workspace/queue/QueueRowRules.h"
#include "workspace/queue/QueueViewState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// Without an ink the text keeps the palette's colours, which have their own disabled shade. A
// valid ink colours both the icon and the text and so needs the extra palette step below.
QPushButton *borderless(const QString &text, const QString &symbol, QWidget *parent,
                        const QColor &ink = {})
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setIcon(QuenlaIcons::icon(symbol, ink));
    button->setIconSize(QSize(12, 12));
    button->setFont(QuenlaDesign::systemFont(12));
    button->setCursor(Qt::PointingHandCursor);
    if (ink.isValid()) {
        QuenlaDesign::setTextColor(button, ink);
        // The ink holds for every state, so a disabled button must fade it itself, as the rows'
        // disabled buttons do; otherwise a red Delete looks pressable during a run.
        QPalette palette = button->palette();
        QColor faded = ink;
        faded.setAlphaF(0.4);
        // Only the Disabled group gets the faded ink, so Qt switches colours itself on
        // setEnabled() and refresh() has no colours to look after.
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
        button->setPalette(palette);
    }
    return button;
}

} // namespace

// The bar keeps a reference to the state and uses it on every click and refresh, so the state must
// outlive the bar.
QueueSelectionBar::QueueSelectionBar(QueueViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("queueSelectionBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(12);
    m_count = QuenlaDesign::textLabel(QString(), 12, QFont::Medium, Foreground::secondary, this);
    row->addWidget(m_count);
    row->addStretch(1);
    m_delete = borderless(QStringLiteral("Delete"), QStringLiteral("trash"), this,
                          QuenlaDesign::Colors::error());
    row->addWidget(m_delete);
    m_retry = borderless(QStringLiteral("Retry"), QStringLiteral("arrow.clockwise"), this);
    row->addWidget(m_retry);
    m_selectAll = new QPushButton(this);
    m_selectAll->setFlat(true);
    m_selectAll->setFont(QuenlaDesign::systemFont(12));
    m_selectAll->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_selectAll);

    connect(m_delete, &QPushButton::clicked, this, [this] { m_state.removeSelection(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { m_state.retrySelection(); });
    connect(m_selectAll, &QPushButton::clicked, this, [this] { m_state.toggleSelectAll(); });
    // The selected ids can stay the same while a selected block fails or the queue grows, which
    // bears on Retry and on Select All, so the bar follows the queue as well as the selection.
    connect(&m_state.queue(), &BatchQueue::blocksChanged, this, &QueueSelectionBar::refresh);
    connect(&m_state.runner(), &BatchQueueRunner::isProcessingChanged, this,
            &QueueSelectionBar::refresh);
    connect(&m_state, &QueueViewState::selectionChanged, this, &QueueSelectionBar::refresh);
    // With nothing selected this returns at once, and the count and Select All stay without text
    // until a refresh finds a selection.
    refresh();
}

void QueueSelectionBar::refresh()
{
    // A bar on its way out keeps what it showed last.
    if (m_state.selectedIds().isEmpty())
        return;
    const bool processing = m_state.runner().isProcessing();
    m_count->setText(QueueRowRules::selectedCountText(m_state.selectedIds().size()));
    m_delete->setEnabled(!processing);
    // Visibility follows the selection, while a run only disables the button. Starting a run
    // therefore doesn't make the buttons beside it jump.
    m_retry->setVisible(m_state.selectionHasFailedBlock());
    m_retry->setEnabled(!processing);
    m_selectAll->setText(m_state.isAllSelected() ? QStringLiteral("Deselect All")
                                                 : QStringLiteral("Select All"));
}

// The state is held by reference here too and must outlive the bar. Everything added before the
// stretch stays at the left; Generate All and the indicator share the right end, where refresh()
// shows or hides them.
QueueBottomBar::QueueBottomBar(QueueViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("queueBottomBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);

    m_clear = new QToolButton(this);
    m_clear->setText(QStringLiteral("Clear"));
    m_clear->setIcon(QuenlaIcons::icon(QStringLiteral("trash")));
    m_clear->setIconSize(QSize(12, 12));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setAutoRaise(true);
    // A click opens the menu straight away. The button has no action of its own, so only the two
    // menu actions are connected below.
    m_clear->setPopupMode(QToolButton::InstantPopup);
    m_clear->setFont(QuenlaDesign::systemFont(12));
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted along with the button.
    m_clearMenu = new QMenu(m_clear);
    m_clearAll = m_clearMenu->addAction(QStringLiteral("Clear All"));
    m_clearCompleted = m_clearMenu->addAction(QStringLiteral("Clear Completed"));
    m_clear->setMenu(m_clearMenu);
    row->addWidget(m_clear);

    m_playAll = borderless(QStringLiteral("Play All"), QStringLiteral("play.fill"), this);
    row->addWidget(m_playAll);
    m_export = borderless(QStringLiteral("Export"), QStringLiteral("square.and.arrow.up"), this);
    row->addWidget(m_export);
    m_retryFailed =
        borderless(QStringLiteral("Retry Failed"), QStringLiteral("arrow.clockwise"), this);
    row->addWidget(m_retryFailed);
    row->addStretch(1);

    m_generateAll =
        new QuenlaButton(QStringLiteral("Generate All"), QuenlaButtonStyle::Variant::primary, this);
    m_generateAll->setIcon(QuenlaIcons::icon(QStringLiteral("play.fill"), Qt::white));
    row->addWidget(m_generateAll);

    // The estimate, the capsule and the stop button share one parent, so a single setVisible() in
    // refresh() shows or hides them together.
    m_indicator = new QWidget(this);
    auto *indicator = new QHBoxLayout(m_indicator);
    indicator->setContentsMargins(0, 0, 0, 0);
    indicator->setSpacing(10);
    m_estimate =
        QuenlaDesign::textLabel(QString(), TextRole::caption2, Foreground::tertiary, m_indicator);
    m_estimate->setObjectName(QStringLiteral("queueEstimate"));
    indicator->addWidget(m_estimate);
    auto *capsule = new QWidget(m_indicator);
    capsule->setObjectName(QStringLiteral("queueStatusCapsule"));
    capsule->setAttribute(Qt::WA_StyledBackground);
    // The rule selects the capsule by its object name; without that selector the background and
    // corners would also apply to the spinner and the label inside.
    capsule->setStyleSheet(
        QStringLiteral("QWidget#queueStatusCapsule { border-radius: 10px; background: %1; }")
            .arg(QuenlaDesign::cssColor(
                QuenlaDesign::foreground(Foreground::quaternary, palette()))));
    auto *capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(10, 4, 10, 4);
    capsuleRow->setSpacing(6);
    capsuleRow->addWidget(new Spinner(10, capsule));
    m_status =
        QuenlaDesign::textLabel(QString(), TextRole::caption, Foreground::secondary, capsule);
    m_status->setObjectName(QStringLiteral("queueRunStatus"));
    capsuleRow->addWidget(m_status);
    indicator->addWidget(capsule);
    m_stop = new QToolButton(m_indicator);
    m_stop->setObjectName(QStringLiteral("queueStopButton"));
    m_stop->setIcon(QuenlaIcons::icon(QStringLiteral("stop.fill"), QuenlaDesign::Colors::error()));
    m_stop->setIconSize(QSize(11, 11));
    m_stop->setToolTip(QStringLiteral("Stop processing"));
    // The button has only an icon, so this is where a screen reader gets its words.
    m_stop->setAccessibleName(QStringLiteral("Stop queue generation"));
    indicator->addWidget(m_stop);
    // As tall as Generate All, which it takes the place of, so the bar keeps its height.
    m_indicator->setMinimumHeight(m_generateAll->sizeHint().height());
    row->addWidget(m_indicator);

    connect(m_clearAll, &QAction::triggered, this, [this] { m_state.requestClearAll(); });
    connect(m_clearCompleted, &QAction::triggered, this, [this] { m_state.clearCompleted(); });
    connect(m_playAll, &QPushButton::clicked, this, [this] { m_state.playAll(); });
    connect(m_export, &QPushButton::clicked, this, [this] { m_state.exportAll(); });
    connect(m_retryFailed, &QPushButton::clicked, this, [this] { m_state.retryAllFailed(); });
    connect(m_generateAll, &QPushButton::clicked, this, [this] { m_state.generateAll(); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_state.cancelProcessing(); });
    connect(&m_state.queue(), &BatchQueue::blocksChanged, this, &QueueBottomBar::refresh);
    // Both signals have the same type, so one loop can connect them. The cancelled flag matters by
    // itself: a stop request has to disable the stop button while the run is still winding down.
    for (auto signal :
         {&BatchQueueRunner::isProcessingChanged, &BatchQueueRunner::isCancelledChanged})
        connect(&m_state.runner(), signal, this, &QueueBottomBar::refresh);
    refresh();
}

void QueueBottomBar::refresh()
{
    // Noted before any control changes, because Qt takes the focus away from a widget that is
    // hidden or disabled, and afterwards nothing would tell that the bar had it.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && isAncestorOf(focused);
    // One face is worked out per refresh and used for every control, so the buttons, the estimate
    // and the status text describe the same moment.
    const QueueBarFace face =
        QueueBarFace::of(QueueRunState::of(m_state.queue(), m_state.runner()));
    m_clear->setEnabled(face.clearEnabled);
    m_clear->setToolTip(face.clearHelp);
    m_clearCompleted->setVisible(face.showsClearCompleted);
    m_playAll->setVisible(face.showsPlayAll);
    m_export->setVisible(face.showsExport);
    m_retryFailed->setVisible(face.showsRetryFailed);
    m_generateAll->setVisible(face.showsGenerateAll);
    m_generateAll->setEnabled(face.generateAllEnabled);
    m_indicator->setVisible(face.showsIndicator);
    m_estimate->setVisible(face.estimate.has_value());
    // A missing estimate also clears the text, so the hidden label doesn't hold on to an old one.
    m_estimate->setText(face.estimate.value_or(QString()));
    m_status->setText(face.statusText);
    m_stop->setEnabled(face.stopEnabled);
    // isVisible() is false too when a parent is hidden, so the stop button counts as lost once the
    // indicator goes, though its own flag was never changed.
    if (hadFocus && !(focused->isVisible() && focused->isEnabled()))
        keepKeyboard();
}

void QueueBottomBar::keepKeyboard()
{
    // Generate All gives way to the stop button, a stop disables that, and the run's end brings
    // Generate All back: the keyboard goes to the control in its place rather than leaving the
    // workspace for the next control that happens to be free, or to the one before the bar.
    const auto free = [](QWidget *widget) {
        // A control must be reachable with Tab as well as visible and enabled, so the keyboard
        // doesn't land where tabbing could never have put it.
        return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
    };
    // Stop and Generate All come first since they replace each other. When a run ends with the
    // keyboard on Stop, the hidden Stop is passed over and Generate All takes it if it is shown
    // and enabled; otherwise the search goes on to Play All and the rest, with Clear last.
    for (QWidget *control : std::initializer_list<QWidget *>{m_stop, m_generateAll, m_playAll,
                                                             m_export, m_retryFailed, m_clear}) {
        if (free(control)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Nothing in the bar can take the keyboard, so the search walks backwards from Clear to the
    // nearest usable control outside the bar in the same window. The focus chain is a ring, so
    // coming back to Clear ends the loop; then the focus stays where Qt left it.
    for (QWidget *widget = m_clear->previousInFocusChain(); widget && widget != m_clear;
         widget = widget->previousInFocusChain()) {
        if (!isAncestorOf(widget) && free(widget) && widget->window() == window()) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace quenla
