/*
 * Stacks the queue's bars, its error row and its list in one column and turns flags in a
 * QueueViewState into alerts and sheets. Signals from the queue and the state drive the refresh
 * methods and the present methods; the answers go back as calls on the state, whose next signal
 * can close what is open. Each dialog is tracked by a pointer that empties when the dialog is
 * deleted, so a repeated signal doesn't open a second one. The voice picker and the editor belong
 * to the window, which is why the destructor has to delete them itself.
 */
#include "ui/queue/BatchQueueView.h"

#include "audio/AudioPlayerManager.h"
#include "queue/BatchQueueParts.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/queue/BatchQueueEditorSheet.h"
#include "ui/queue/QueueBars.h"
#include "ui/queue/QueueListModel.h"
#include "ui/queue/QueueListView.h"
#include "ui/queue/QueueTopBar.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "ui/voicepicker/WindowPickerContents.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// Side margin of the error row and of the dividers, in logical pixels.
constexpr int kInset = 20;

// The selection bar comes and goes with the selection.
const AnimationSpec &selectionMotion()
{
    // Built on first use and shared by the fade and the slide, so the two run with the same
    // timing.
    static const AnimationSpec spec = AnimationSpec::spring(0.25, 1.0);
    return spec;
}

} // namespace

// The state is built from m_services, since the parameter has already been moved from. It is
// created before the child widgets because the bars, the list model and the list all take a
// reference to it.
BatchQueueView::BatchQueueView(Services services, QueueViewActions actions, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_state(
          std::make_unique<QueueViewState>(m_services.queue, m_services.toasts, std::move(actions)))
{
    // Opening the voice picker dereferences this pointer, so a missing store is caught here in
    // debug builds and not at the first click.
    Q_ASSERT(m_services.defaults);
    setObjectName(QStringLiteral("batchQueueView"));
    setMinimumWidth(280);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topBar = new QueueTopBar(*m_state, this);
    column->addWidget(m_topBar);

    m_persistenceRow = new QWidget(this);
    auto *persistence = new QHBoxLayout(m_persistenceRow);
    persistence->setContentsMargins(kInset, 0, kInset, 12);
    persistence->setSpacing(6);
    auto *warningIcon = new QLabel(m_persistenceRow);
    warningIcon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                               QuenlaDesign::Colors::warning(), 14,
                                               devicePixelRatioF()));
    persistence->addWidget(warningIcon, 0, Qt::AlignTop);
    m_persistence = QuenlaDesign::textLabel(QString(), TextRole::callout, m_persistenceRow);
    m_persistence->setObjectName(QStringLiteral("queuePersistenceError"));
    // The error is shown literally; with automatic detection Qt could read angle brackets in a
    // message as markup.
    m_persistence->setTextFormat(Qt::PlainText);
    m_persistence->setWordWrap(true);
    m_persistence->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    QuenlaDesign::setTextColor(m_persistence, QuenlaDesign::Colors::warning());
    persistence->addWidget(m_persistence, 1);
    column->addWidget(m_persistenceRow);
    column->addWidget(inset(QuenlaDesign::divider(this)));

    m_selectionGroup = new QWidget(this);
    auto *selection = new QVBoxLayout(m_selectionGroup);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->setSpacing(0);
    m_selectionBar = new QueueSelectionBar(*m_state, m_selectionGroup);
    selection->addWidget(m_selectionBar);
    selection->addWidget(inset(QuenlaDesign::divider(m_selectionGroup)));
    m_selectionFade = new QGraphicsOpacityEffect(m_selectionGroup);
    // The effect is switched on only for the length of a fade. While it is off the group is
    // painted directly, without the detour through an off-screen pixmap.
    m_selectionFade->setEnabled(false);
    m_selectionGroup->setGraphicsEffect(m_selectionFade);
    m_selectionGroup->hide();
    column->addWidget(m_selectionGroup);

    m_content = new QStackedWidget(this);
    m_rows = new QueueListModel(*m_state, m_services.player, this);
    m_list = new QueueListView(*m_state, *m_rows, m_content);
    m_content->addWidget(m_list);
    m_empty = buildEmptyState();
    m_content->addWidget(m_empty);
    // The list area takes all the spare height, so when the selection bar slides open it is the
    // list that gives way.
    column->addWidget(m_content, 1);
    column->addWidget(inset(QuenlaDesign::divider(this)));

    m_bottomBar = new QueueBottomBar(*m_state, this);
    column->addWidget(m_bottomBar);

    BatchQueue &queue = m_services.queue.queue;
    connect(&queue, &BatchQueue::persistenceErrorChanged, this,
            &BatchQueueView::refreshPersistence);
    connect(&queue, &BatchQueue::blocksChanged, this, &BatchQueueView::refreshContent);
    connect(m_state.get(), &QueueViewState::selectionChanged, this,
            &BatchQueueView::refreshSelection);
    connect(m_state.get(), &QueueViewState::removalConfirmationChanged, this,
            &BatchQueueView::presentRemoval);
    connect(m_state.get(), &QueueViewState::clearAllConfirmationChanged, this,
            &BatchQueueView::presentClearAll);
    connect(m_state.get(), &QueueViewState::showVoicePickerChanged, this,
            &BatchQueueView::presentVoicePicker);
    connect(m_state.get(), &QueueViewState::editingStateChanged, this,
            &BatchQueueView::presentEditor);
    // Passes changed inputs on to a picker that is already open. A picker opened later reads the
    // current inputs in presentVoicePicker().
    connect(m_state.get(), &QueueViewState::inputsChanged, this, [this] {
        if (m_voicePicker)
            m_voicePicker->setContents(
                pickerContents(m_state->inputs().window, m_state->inputs().selectedCommunityVoice,
                               m_services.defaults, m_services.systemMemoryGB));
    });
    // The signals report only later changes, so the present state of the queue and the selection
    // is read once here.
    refreshPersistence();
    refreshSelection();
    refreshContent();
}

// The body runs while m_state still exists, and that order matters: the editor sheet holds a
// reference to it and closes its own editor in its destructor. Deleting a dialog that is already
// gone is harmless, as its pointer is null.
BatchQueueView::~BatchQueueView()
{
    // The sheets and alerts are the window's children: they go with the view.
    for (QWidget *dialog : std::initializer_list<QWidget *>{
             m_removalAlert.data(), m_clearAllAlert.data(), m_voicePicker.data(), m_editor.data()})
        delete dialog;
}

void BatchQueueView::setInputs(QueueViewInputs inputs)
{
    m_state->setInputs(std::move(inputs));
}

// The row's layout moves the widget under the holder, so the caller places only the holder. At the
// view's minimum width of 280 a divider is 280 - 2 * 20 = 240 wide.
QWidget *BatchQueueView::inset(QWidget *widget)
{
    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->addWidget(widget);
    return holder;
}

QWidget *BatchQueueView::buildEmptyState()
{
    auto *page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("queueEmptyState"));
    auto *column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("list.bullet.rectangle"),
                                        QuenlaDesign::foreground(Foreground::quaternary, palette()),
                                        40, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(QuenlaDesign::textLabel(QStringLiteral("No items in queue"),
                                              TextRole::subheadline, QFont::Medium,
                                              Foreground::primary, page),
                      0, Qt::AlignHCenter);
    QLabel *hint = QuenlaDesign::textLabel(
        QStringLiteral("Add text from the editor to batch multiple generation requests."),
        TextRole::caption, Foreground::secondary, page);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    // 240 fits within the view's minimum width of 280 and leaves 40 for the page's side margins.
    hint->setFixedWidth(240);
    // The height of a wrapped label depends on its width. Asking for the height at 240 and making
    // it the minimum keeps the layout from cutting off the last line.
    hint->setMinimumHeight(hint->heightForWidth(240));
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

void BatchQueueView::refreshPersistence()
{
    // Without an error the row is hidden and its text emptied, so no old message is left in the
    // label.
    const std::optional<QString> &error = m_services.queue.queue.persistenceError();
    m_persistenceRow->setVisible(error.has_value());
    m_persistence->setText(error.value_or(QString()));
}

// Reacts only when the selection turns from empty to non-empty or back. Going from one selected
// item to three gives shown == true both times and returns early, so the bar doesn't animate
// again.
void BatchQueueView::refreshSelection()
{
    const bool shown = !m_state->selectedIds().isEmpty();
    if (shown == m_selectionShown)
        return;
    m_selectionShown = shown;
    // With the view off screen or motion turned off, the group goes straight to its final state:
    // effect off, no height limit, shown or hidden.
    if (!isVisible() || !DesignAnimation::motionEnabled()) {
        m_selectionFade->setEnabled(false);
        m_selectionGroup->setMaximumHeight(QWIDGETSIZE_MAX);
        m_selectionGroup->setVisible(shown);
        return;
    }
    // The bar slides down from under the top bar as it fades in, and back up as it fades out;
    // the list below follows its height.
    const int height = m_selectionGroup->sizeHint().height();
    // The zero start applies only to a hidden group, and is set before show() so that the bar
    // never flashes at full height. If the selection returns while the bar is still sliding out,
    // the group is visible and keeps its present height and opacity. The target height comes from
    // the layout's size hint, which the temporary height limit doesn't shrink.
    if (shown && !m_selectionGroup->isVisible()) {
        m_selectionGroup->setMaximumHeight(0);
        m_selectionFade->setOpacity(0);
        m_selectionGroup->show();
    }
    m_selectionFade->setEnabled(true);
    DesignAnimation::animate(m_selectionFade, "opacity", shown ? 1.0 : 0.0, selectionMotion());
    DesignAnimation *slide = DesignAnimation::animate(m_selectionGroup, "maximumHeight",
                                                      shown ? height : 0, selectionMotion());
    QPointer<BatchQueueView> self(this);
    // A selection cleared soon after it was made leaves two slides. If the first one finishes, it
    // carries shown == true while m_selectionShown is false, and is ignored; otherwise it would
    // show the bar again. The slide that still matches lifts the height limit, so the bar can
    // later grow with its contents, and hides the group after a slide out.
    connect(slide, &QAbstractAnimation::finished, this, [self, shown] {
        if (!self || self->m_selectionShown != shown)
            return;
        self->m_selectionFade->setEnabled(false);
        self->m_selectionGroup->setMaximumHeight(QWIDGETSIZE_MAX);
        self->m_selectionGroup->setVisible(shown);
    });
}

// Shows the placeholder page when the queue has no blocks and the list otherwise. It runs on every
// blocksChanged, so removing the last block brings the placeholder back.
void BatchQueueView::refreshContent()
{
    m_content->setCurrentWidget(
        m_services.queue.queue.blocks().empty() ? m_empty : static_cast<QWidget *>(m_list));
}

void BatchQueueView::presentRemoval()
{
    // The signal fires for both directions of the flag. Only a raised flag with no alert on screen
    // opens one, so asking twice leaves a single alert.
    if (!m_state->showRemovalConfirmation() || m_removalAlert)
        return;
    auto *alert = new QuenlaAlert(m_state->removalTitle(), QueueViewState::removalMessage(), this);
    QPushButton *remove =
        alert->addButton(QStringLiteral("Remove Items"), QuenlaAlert::Role::destructive);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    m_removalAlert = alert;
    QPointer<BatchQueueView> self(this);
    // The answer comes later, so the view may be gone by then and is checked first. Only the
    // Remove button confirms; any other answer cancels, so a dismissal can't delete items.
    alert->ask([self, remove](QAbstractButton *clicked) {
        if (!self)
            return;
        if (clicked == remove)
            self->m_state->confirmRemoval();
        else
            self->m_state->cancelRemoval();
    });
}

void BatchQueueView::presentClearAll()
{
    // Same guard as for the removal alert, with its own pointer, so the two questions are tracked
    // separately.
    if (!m_state->showClearAllConfirmation() || m_clearAllAlert)
        return;
    auto *alert = new QuenlaAlert(
        QStringLiteral("Clear the entire queue?"),
        QStringLiteral("Pending work and generated queue audio will be permanently removed. "
                       "Recordings already saved in History are kept."),
        this);
    QPushButton *clear =
        alert->addButton(QStringLiteral("Clear Queue"), QuenlaAlert::Role::destructive);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    m_clearAllAlert = alert;
    QPointer<BatchQueueView> self(this);
    alert->ask([self, clear](QAbstractButton *clicked) {
        if (!self)
            return;
        // Clearing needs exactly this button; any other outcome goes to cancelClearAll(), which
        // leaves the decision on record in the state.
        if (clicked == clear)
            self->m_state->confirmClearAll();
        else
            self->m_state->cancelClearAll();
    });
}

// Follows the state's flag: up opens the picker, down closes it. The callbacks below don't close
// the sheet themselves but report to the state.
void BatchQueueView::presentVoicePicker()
{
    if (!m_state->showVoicePicker()) {
        if (m_voicePicker) {
            // Closed by the state (a choice, a finished download): the sheet's own close must not
            // report back.
            m_voicePicker->onClose = nullptr;
            m_voicePicker->close();
        }
        return;
    }
    if (m_voicePicker)
        return;
    // The parent is the top-level window and not this view, so the sheet belongs to the whole
    // window and isn't deleted along with the view's children.
    auto *sheet = new VoicePickerSheet(m_services.preview, m_services.toasts, m_services.catalogue,
                                       *m_services.defaults, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_voicePicker = sheet;
    // inputsChanged reaches only a picker that already exists, so a new one gets the current
    // inputs here before it opens.
    sheet->setContents(pickerContents(m_state->inputs().window,
                                      m_state->inputs().selectedCommunityVoice, m_services.defaults,
                                      m_services.systemMemoryGB));
    QueueViewState *state = m_state.get();
    // The sheet isn't a child of the view, so its callbacks check that the state still exists
    // before using it.
    QPointer<QueueViewState> alive(state);
    const QueueViewActions &actions = state->actions();
    sheet->onClose = [alive] {
        if (alive)
            alive->setShowVoicePicker(false);
    };
    sheet->onSelectPresetVoice = [alive](const SpeechVoiceOption &voice) {
        if (alive)
            alive->pickPresetVoice(voice);
    };
    sheet->onSelectProfile = [alive](const ReferenceVoiceProfile &profile) {
        if (alive)
            alive->pickProfile(profile);
    };
    // The picker stays open while the sample downloads.
    sheet->onSelectCommunityVoice = actions.onSelectCommunityVoice;
    sheet->onCommunityVoiceSearchChanged = actions.onCommunityVoiceSearchChanged;
    sheet->onCommunityVoiceSortChanged = actions.onCommunityVoiceSortChanged;
    sheet->onCommunityVoiceLangChanged = actions.onCommunityVoiceLangChanged;
    sheet->open();
}

// A raised editing state opens the sheet and a cleared one closes it. closeFromHost() marks the
// closing as the view's own, so the sheet doesn't answer with a cancelEdit(). If the user
// cancelled, this runs from within the sheet's done() and the call returns at once.
void BatchQueueView::presentEditor()
{
    if (!m_state->editingState()) {
        if (m_editor)
            m_editor->closeFromHost();
        return;
    }
    if (m_editor)
        return;
    // The named fields must follow the order in which Services declares them, or the code won't
    // compile. The view's state is passed by reference, so the sheet must not outlive m_state; the
    // destructor sees to that.
    auto *sheet =
        new BatchQueueEditorSheet({.view = *m_state,
                                   .toasts = m_services.toasts,
                                   .preview = m_services.preview,
                                   .catalogue = m_services.catalogue,
                                   .defaults = m_services.defaults,
                                   .systemMemoryGB = m_services.systemMemoryGB,
                                   .downloadCommunityVoice = m_services.downloadCommunityVoice},
                                  window());
    // The sheet is deleted after it closes and m_editor then becomes null, which allows the next
    // item to be edited in a new sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = sheet;
    sheet->open();
}

} // namespace quenla
