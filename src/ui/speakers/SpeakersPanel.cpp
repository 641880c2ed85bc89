/*
 * Shows the project's speakers as a painted list under a header with a count badge, a voice
 * warning and an add button. The model's changed signal leads to refresh(), which sets the header
 * and the rows anew and carries a running rename across. Input on the list comes through
 * eventFilter(), which turns clicks, keys and context menus into the voice picker or the row menu.
 * Rename and delete go back to the model by speaker id, while a row that must be found again later
 * is remembered by id and occurrence, since row numbers may shift. The picker itself is a hook set
 * from outside; until it is set, rows offer no voice button.
 */
#include "ui/speakers/SpeakersPanel.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignText.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/speakers/SpeakerListModel.h"
#include "ui/speakers/SpeakerRowDelegate.h"
#include "workspace/speakers/SpeakersPanelModel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

// The 5-point dot before "needs voices".
class WarningDot : public QWidget {
public:
    explicit WarningDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(5, 5);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::Colors::warning());
        painter.drawEllipse(rect());
    }
};

constexpr int kHoverFadeMs = 120;

} // namespace

SpeakersPanel::SpeakersPanel(SpeakersPanelModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("SpeakersPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 6);
    header->setSpacing(6);
    QLabel *title = QuenlaDesign::textLabel(QStringLiteral("SPEAKERS"), 10, QFont::DemiBold,
                                            Foreground::tertiary, this);
    QFont spaced = title->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    title->setFont(spaced);
    header->addWidget(title);
    m_badge = QuenlaDesign::textLabel(QStringLiteral("0"), 10, QFont::Medium, this);
    m_badge->setObjectName(QStringLiteral("SpeakerCountBadge"));
    header->addWidget(m_badge);
    header->addStretch(1);
    m_needsVoices = new QWidget(this);
    m_needsVoices->setObjectName(QStringLiteral("NeedsVoicesIndicator"));
    auto *needs = new QHBoxLayout(m_needsVoices);
    needs->setContentsMargins(0, 0, 0, 0);
    needs->setSpacing(3);
    needs->addWidget(new WarningDot(m_needsVoices), 0, Qt::AlignVCenter);
    QLabel *needsText =
        QuenlaDesign::textLabel(QStringLiteral("needs voices"), 10, QFont::Medium, m_needsVoices);
    QuenlaDesign::setTextColor(needsText, QuenlaDesign::Colors::warning());
    needs->addWidget(needsText);
    header->addWidget(m_needsVoices);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("AddSpeakerButton"));
    m_add->setAutoRaise(true);
    m_add->setIcon(QuenlaIcons::icon(QStringLiteral("plus"),
                                     QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_add->setIconSize(QSize(11, 11));
    m_add->setFixedSize(22, 22);
    m_add->setToolTip(QStringLiteral("Add speaker"));
    m_add->setAccessibleName(QStringLiteral("Add speaker"));
    connect(m_add, &QToolButton::clicked, this, [this] { m_model.addSpeaker(); });
    header->addWidget(m_add);
    column->addLayout(header);

    m_list = new PaintedRowsListView(this);
    m_list->setObjectName(QStringLiteral("SpeakerList"));
    m_list->setAccessibleName(QStringLiteral("Speakers"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, moves with no button held would not arrive, and rows would light up only
    // during a drag.
    m_list->setMouseTracking(true);
    // With no edit triggers, the view opens no editor by itself; beginRename() opens the field
    // explicitly.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows cannot be selected, but the list still has a current index, which the keyboard paths in
    // eventFilter() rely on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_rows = new SpeakerListModel(this);
    m_delegate = new SpeakerRowDelegate(this);
    m_delegate->setHoverAmount([this](int row) { return hoverAmount(row); });
    // Off until setPresentVoicePicker() supplies a hook, in step with the part count below, so the
    // button is drawn and announced under the same condition.
    m_delegate->setShowsVoiceButton(false);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    connect(m_delegate, &SpeakerRowDelegate::renameCommitted, this, &SpeakersPanel::commitRename);
    connect(m_delegate, &SpeakerRowDelegate::renameCancelled, this, &SpeakersPanel::cancelRename);
    // Both are watched because key events go to the list, while mouse events go to its viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    PaintedRowsListView::RowParts parts;
    parts.count = [this](int) { return m_presentPicker ? 1 : 0; };
    parts.role = [](int, int) { return QAccessible::Button; };
    parts.name = [this](int row, int) {
        return QStringLiteral("Choose voice for ") + m_rows->row(row).speaker.name;
    };
    parts.value = [](int, int) { return QString(); };
    parts.enabled = [](int, int) { return true; };
    // This is the same rectangle that eventFilter() tests for clicks; the two must stay alike, or
    // the announced button would lie somewhere other than the clickable one.
    parts.rect = [this](int row, int) {
        return SpeakerRowDelegate::voiceButtonRect(m_list->visualRect(m_rows->index(row)),
                                                   m_rows->row(row).actionTitle());
    };
    parts.press = [this](int row, int) { presentVoicePicker(row); };
    // The occurrence keeps identities distinct when the same speaker id stands in more than one
    // row.
    parts.identity = [this](int row) {
        return m_rows->row(row).speaker.id.toString() + QLatin1Char('#') +
               QString::number(m_rows->occurrenceOf(row));
    };
    m_list->setPaintedParts(std::move(parts));
    column->addWidget(m_list, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("SpeakersEmptyState"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(14, 18, 14, 18);
    empty->setSpacing(8);
    QLabel *emptyTitle = QuenlaDesign::textLabel(QStringLiteral("No speakers yet"), 12,
                                                 QFont::Medium, Foreground::secondary, m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    QLabel *emptyHint =
        QuenlaDesign::textLabel(QStringLiteral("Paste Speaker: blocks\nor type / to add one."), 11,
                                QFont::Normal, Foreground::tertiary, m_empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyHint);
    column->addWidget(m_empty);
    // When the list is hidden, this spacer takes the spare height and the empty state stays under
    // the header; when the list is visible, its stretch of 1 takes that height.
    column->addStretch(0);

    m_hoverFade = new QVariantAnimation(this);
    m_hoverFade->setDuration(kHoverFadeMs);
    m_hoverFade->setEasingCurve(QEasingCurve::InOutQuad);
    m_hoverFade->setStartValue(0.0);
    m_hoverFade->setEndValue(1.0);
    // One progress value serves both the row lighting up and the row fading out; hoverAmount()
    // derives each from it during the repaint.
    connect(m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverProgress = value.toDouble();
        m_list->viewport()->update();
    });

    connect(&m_model, &SpeakersPanelModel::changed, this, &SpeakersPanel::refresh);
    // Fills the widgets once by hand, since changed only reports later changes.
    refresh();
}

// Takes the hook that opens the picker. An empty hook is allowed: it hides the voice buttons, and
// presentVoicePicker() then does nothing.
void SpeakersPanel::setPresentVoicePicker(VoicePickerHook hook)
{
    m_presentPicker = std::move(hook);
    m_delegate->setShowsVoiceButton(bool(m_presentPicker));
    m_list->viewport()->update();
}

QListView *SpeakersPanel::listView() const
{
    return m_list;
}

// Brings every changing part of the panel in line with the model. The rows are set before the
// hover and rename checks, because both are judged against the new rows.
void SpeakersPanel::refresh()
{
    const SpeakersPanelModel::Badge badge = m_model.badge();
    m_badge->setText(badge.text);
    // An absent tooltip becomes an empty string, which clears the one left from an earlier state.
    m_badge->setToolTip(badge.tooltip.value_or(QString()));
    const bool warning = badge.tone == SpeakersPanelModel::Badge::Tone::warning;
    const QColor text = warning ? QuenlaDesign::Colors::warning()
                                : QuenlaDesign::foreground(Foreground::quaternary, palette());
    // The warning fill is the text's own colour at 12 percent opacity; the ordinary fill is the
    // primary foreground at 6 percent.
    const QColor fill = warning
                            ? QuenlaDesign::withOpacity(QuenlaDesign::Colors::warning(), 0.12)
                            : QuenlaDesign::withOpacity(
                                  QuenlaDesign::foreground(Foreground::primary, palette()), 0.06);
    m_badge->setStyleSheet(
        QStringLiteral(
            "QLabel { color: %1; background: %2; border-radius: 7px; padding: 1px 5px; }")
            .arg(QuenlaDesign::cssColor(text), QuenlaDesign::cssColor(fill)));
    m_needsVoices->setVisible(m_model.needsVoices());

    m_rows->setRows(m_model.rows());
    const bool any = m_rows->rowCount() > 0;
    // Exactly one of the list and the empty state is meant to show, so both follow the same flag.
    m_list->setVisible(any);
    m_empty->setVisible(!any);
    // A hovered row beyond the new end is forgotten: with row 4 hovered and only 3 rows left, the
    // hover becomes -1, meaning none.
    if (m_hoveredRow >= m_rows->rowCount())
        m_hoveredRow = -1;
    if (m_renamingID) {
        const int row = renamingRow();
        // The renamed speaker has left the rows, so the rename is dropped without touching the
        // model.
        if (row < 0) {
            m_renamingID.reset();
        } else if (!m_list->isPersistentEditorOpen(m_rows->index(row))) {
            // The rows were made again: the field stays open with what was typed.
            const QString draft = m_renameDraft;
            // The draft is copied first because beginRename() overwrites it with the speaker's
            // name. With the id cleared, the closeRenameField() call inside beginRename() returns
            // at once.
            m_renamingID.reset();
            beginRename(row);
            // Put back by hand: setText() does not emit textEdited, so the field's own connection
            // would not update the draft.
            m_renameDraft = draft;
            if (QLineEdit *field = renameField())
                field->setText(draft);
        }
    }
}

// Finds the renamed row afresh from id and occurrence, so it stays right when rows move. Gives -1
// when no rename is running or the row is gone.
int SpeakersPanel::renamingRow() const
{
    return m_renamingID ? m_rows->rowOf(*m_renamingID, m_renamingOccurrence) : -1;
}

QLineEdit *SpeakersPanel::renameField() const
{
    const int row = renamingRow();
    return row < 0 ? nullptr : qobject_cast<QLineEdit *>(m_list->indexWidget(m_rows->index(row)));
}

// Opens the name field on a row and records which speaker it belongs to. A row of -1, as rowOf()
// gives for a speaker who has left, is ignored. A rename already open elsewhere is closed without
// being committed.
void SpeakersPanel::beginRename(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    closeRenameField();
    m_renameDraft = m_rows->row(row).speaker.name;
    m_renamingID = m_rows->row(row).speaker.id;
    m_renamingOccurrence = m_rows->occurrenceOf(row);
    const QModelIndex index = m_rows->index(row);
    m_list->openPersistentEditor(index);
    auto *field = qobject_cast<QLineEdit *>(m_list->indexWidget(index));
    if (!field)
        return;
    field->setText(m_renameDraft);
    // The draft follows each keystroke, so refresh() can restore the typed text even after the
    // field itself is gone.
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_renameDraft = text; });
    // The field is asked for focus once it is laid out and shown, one turn later.
    QTimer::singleShot(0, field, [field] {
        // The field is also the timer's context object, so this does not run if the field is
        // destroyed before the turn comes.
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

// Ends the rename and hands the text to the model. Without a running rename it does nothing, so a
// repeated commit is harmless.
void SpeakersPanel::commitRename()
{
    if (!m_renamingID)
        return;
    // The field's text wins when the field can be reached; otherwise the last recorded draft is
    // used.
    if (QLineEdit *field = renameField())
        m_renameDraft = field->text();
    // Id and text are copied before closing, which clears the id. The model is called last, so a
    // refresh it sets off finds no rename to carry on.
    const QUuid id = *m_renamingID;
    const QString draft = m_renameDraft;
    // The field closes whatever the model makes of the text: a blank one keeps the old name.
    closeRenameField();
    m_model.renameSpeaker(id, draft);
}

void SpeakersPanel::cancelRename()
{
    closeRenameField();
}

// Closes the field without saving; commit, cancel and a new rename all pass through here.
void SpeakersPanel::closeRenameField()
{
    if (!m_renamingID)
        return;
    QLineEdit *field = renameField();
    // Field, focus and row are read before the id is cleared, because finding them depends on it.
    const bool hadFocus = field && field->hasFocus();
    const int row = renamingRow();
    // Cleared before the editor closes, so a commit or cancel signalled during the closing finds
    // no rename and returns.
    m_renamingID.reset();
    if (row >= 0)
        m_list->closePersistentEditor(m_rows->index(row));
    // Focus goes back to the list only if the field had it; otherwise closing would pull focus
    // away from another widget.
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
}

// The common way to the picker for clicks, keys, the row menu and the accessible button. It passes
// the speaker id and a rectangle in global coordinates: the cell's top left corner with the size
// of the row's content.
void SpeakersPanel::presentVoicePicker(int row)
{
    if (!m_presentPicker || row < 0 || row >= m_rows->rowCount())
        return;
    const QRect cell = m_list->visualRect(m_rows->index(row));
    const QRect anchor(m_list->viewport()->mapToGlobal(cell.topLeft()),
                       SpeakerRowDelegate::contentRect(cell).size());
    m_presentPicker(m_rows->row(row).speaker.id, anchor);
}

// Opens the menu of one row at a global position. A click below the last row arrives as -1 and
// opens nothing.
void SpeakersPanel::openRowMenu(int row, const QPoint &globalPosition)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    if (m_menu)
        m_menu->close();
    const QUuid id = m_rows->row(row).speaker.id;
    const int occurrence = m_rows->occurrenceOf(row);
    auto *menu = new QMenu(this);
    // Each opening makes a new menu, which deletes itself on closing instead of piling up under
    // the panel.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The row is found again when an item is chosen: the cast may have changed meanwhile.
    if (m_presentPicker)
        connect(menu->addAction(QStringLiteral("Choose Voice\u2026")), &QAction::triggered, this,
                [this, id, occurrence] { presentVoicePicker(m_rows->rowOf(id, occurrence)); });
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this,
            [this, id, occurrence] { beginRename(m_rows->rowOf(id, occurrence)); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Delete Speaker")), &QAction::triggered, this,
            [this, id, occurrence] { requestDelete(m_rows->rowOf(id, occurrence)); });
    m_menu = menu;
    // popup() returns at once, unlike exec(), so the handlers above run later and capture id and
    // occurrence rather than the row number.
    menu->popup(globalPosition);
}

QString SpeakersPanel::deletionMessage()
{
    return QStringLiteral("This removes the speaker from the shared project cast and removes their "
                          "speaker pills from every script. The spoken text stays, but its speaker "
                          "assignment changes. This cannot be undone.");
}

// Asks before deleting. The speaker is copied out of the row, so the title and the id used for the
// deletion no longer depend on the row staying where it is.
void SpeakersPanel::requestDelete(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    const Speaker speaker = m_rows->row(row).speaker;
    auto *alert = new QuenlaAlert(QStringLiteral("Delete ") + speaker.name + QStringLiteral("?"),
                                  deletionMessage(), this);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    alert->addButton(QStringLiteral("Delete"), QuenlaAlert::Role::destructive);
    m_alert = alert;
    QPointer<SpeakersPanel> self(this);
    // Only the destructive button deletes. Cancel, a null button or a panel destroyed in the
    // meantime leaves the cast as it is.
    alert->ask([self, alert, id = speaker.id](QAbstractButton *button) {
        if (self && button && alert->role(button) == QuenlaAlert::Role::destructive)
            self->m_model.deleteSpeaker(id);
    });
}

// Tells the delegate how strongly to light a row, from 0 to 1. Moving from row 1 to row 3, at
// progress 0.25 row 3 gets 0.25 and row 1 gets 0.75. Negative rows are answered first, because -1
// also stands for "no row" in the two members compared below.
double SpeakersPanel::hoverAmount(int row) const
{
    if (row < 0)
        return 0;
    if (row == m_hoveredRow)
        return m_hoverProgress;
    if (row == m_fadingRow)
        return 1 - m_hoverProgress;
    return 0;
}

// Moves the hover to another row, or to none with -1, and starts the cross-fade from the row left
// behind. Only the new and the previous row take part; a row still fading from an earlier move
// drops to 0 at once.
void SpeakersPanel::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_fadingRow = m_hoveredRow;
    m_hoveredRow = row;
    // start() has no effect on a running animation, so it is stopped first to begin again from 0.
    m_hoverFade->stop();
    if (DesignAnimation::motionEnabled()) {
        m_hoverProgress = 0;
        m_hoverFade->start();
    } else {
        // With motion off the fade counts as finished: the new row is fully lit and the old one is
        // at 0.
        m_hoverProgress = 1;
    }
    m_list->viewport()->update();
}

// Handles the events of the list and its viewport. It returns true, keeping the event from the
// list, for context menus and for keys that open the picker; hover and clicks are acted on and
// then passed along.
bool SpeakersPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list && watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ContextMenu: {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // A menu asked for by keyboard belongs to the current row, not to whatever lies under the
        // pointer, so it opens at that row's centre.
        if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
            const QModelIndex current = m_list->currentIndex();
            if (current.isValid())
                openRowMenu(current.row(),
                            m_list->viewport()->mapToGlobal(m_list->visualRect(current).center()));
        } else {
            // Mapped from the global position because the event may come from the list or from its
            // viewport, whose local coordinates can differ.
            const QPoint at = m_list->viewport()->mapFromGlobal(menuEvent->globalPos());
            openRowMenu(m_list->indexAt(at).row(), menuEvent->globalPos());
        }
        return true;
    }
    case QEvent::MouseMove:
        // Over empty space indexAt() gives row -1, which clears the hover just as leaving the
        // viewport does.
        if (watched == m_list->viewport())
            setHoveredRow(
                m_list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).row());
        break;
    case QEvent::Leave:
        if (watched == m_list->viewport())
            setHoveredRow(-1);
        break;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (watched != m_list->viewport() || mouse->button() != Qt::LeftButton)
            break;
        const QPoint at = mouse->position().toPoint();
        const int row = m_list->indexAt(at).row();
        if (row < 0)
            break;
        const QRect button = SpeakerRowDelegate::voiceButtonRect(
            m_list->visualRect(m_rows->index(row)), m_rows->row(row).actionTitle());
        // While renaming, only the capsule opens the picker: a click on the row is for the field.
        if (button.contains(at) || row != renamingRow())
            presentVoicePicker(row);
        break;
    }
    case QEvent::KeyPress: {
        const auto *press = static_cast<QKeyEvent *>(event);
        const int key = press->key();
        const QModelIndex current = m_list->currentIndex();
        // Ctrl+Return and its kin are the window's commands (Generate), not the row's.
        const bool plain = (press->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (watched == m_list && current.isValid() && current.row() != renamingRow() && plain &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            // Returning true afterwards keeps the list from also handling the key in its own way.
            presentVoicePicker(current.row());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
