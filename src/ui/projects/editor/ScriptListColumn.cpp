/*
 * Shows a list of scripts and turns clicks, menus and an inline name field into calls to the
 * owner's actions. Data comes in through setScripts, which fills the model, reopens a rename field
 * lost with its row and puts the view's selection back in line with the model. User input goes out
 * through the actions, and the rows change only when setScripts is called again. Work that spans
 * time, such as a rename, an open menu or a delete question, is held by script id, because row
 * numbers can shift in between.
 */
#include "ui/projects/editor/ScriptListColumn.h"

#include "foundation/Text.h"
#include "ui/design/DesignText.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/projects/editor/ScriptListModel.h"
#include "ui/projects/editor/ScriptRowDelegate.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;

ScriptListColumn::ScriptListColumn(Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("ScriptListColumn"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 10, 6);
    header->setSpacing(6);
    QLabel *caption = QuenlaDesign::textLabel(QStringLiteral("SCRIPTS"), 10.5, QFont::DemiBold,
                                              Foreground::tertiary, this);
    QFont spaced = caption->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    caption->setFont(spaced);
    header->addWidget(caption);
    m_count = QuenlaDesign::textLabel(QStringLiteral("0"), 10, QFont::Medium, this);
    m_count->setObjectName(QStringLiteral("ScriptCountBadge"));
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, palette());
    m_count->setStyleSheet(
        QStringLiteral(
            "QLabel { color: %1; background: %2; border-radius: 7px; padding: 0px 6px; }")
            .arg(
                QuenlaDesign::cssColor(QuenlaDesign::foreground(Foreground::quaternary, palette())),
                QuenlaDesign::cssColor(QuenlaDesign::withOpacity(primary, 0.06))));
    header->addWidget(m_count);
    header->addStretch(1);
    m_add = new QToolButton(this);
    m_add->setAutoRaise(true);
    m_add->setIcon(QuenlaIcons::icon(QStringLiteral("plus"),
                                     QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_add->setFixedSize(22, 22);
    m_add->setToolTip(QStringLiteral("New script"));
    m_add->setAccessibleName(QStringLiteral("New script"));
    connect(m_add, &QToolButton::clicked, this, [this] {
        // An action may be left empty, and calling an empty std::function throws, so each one is
        // tested before its call.
        if (m_actions.onAdd)
            m_actions.onAdd();
    });
    header->addWidget(m_add);
    column->addLayout(header);

    // A row says it has the focus only while the list has it, which a plain list's rows do not.
    auto *list = new PaintedRowsListView(this);
    // The identity function reads m_rows, which is made further down, so it must not run before
    // then.
    list->setPaintedParts({.count = {},
                           .role = {},
                           .name = {},
                           .value = {},
                           .enabled = {},
                           .rect = {},
                           .press = {},
                           .identity = [this](int row) { return m_rows->row(row).id.toString(); },
                           .rowRole = {}});
    m_list = list;
    m_list->setObjectName(QStringLiteral("ScriptList"));
    m_list->setAccessibleName(QStringLiteral("Scripts"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(true);
    // The view never opens an editor by itself; beginRename is the one way in, so the renaming id
    // and the draft are set with the field.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_rows = new ScriptListModel(this);
    m_delegate = new ScriptRowDelegate(this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    connect(m_delegate, &ScriptRowDelegate::renameCancelled, this, &ScriptListColumn::cancelRename);
    // Connected after setModel, because that call gives the view its selection model.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // syncSelection moves the current row too, and the flag keeps that from being
                // reported as a user's choice. The current index can also become invalid, as when
                // the rows are cleared.
                if (m_syncing || !current.isValid())
                    return;
                const QUuid id = m_rows->row(current.row()).id;
                if (id != m_rows->selectedID() && m_actions.onSelect)
                    m_actions.onSelect(id);
                // A refusal (a failed save) leaves the selection where the editor keeps it.
                syncSelection();
            });
    connect(m_list, &QListView::doubleClicked, this,
            [this](const QModelIndex &index) { beginRename(index.row()); });
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list, 1);
}

// The model is updated first, since the rename and selection steps below look up rows in it. An
// open field survives both a plain update and a reset of the rows.
void ScriptListColumn::setScripts(const std::vector<Script> &scripts, const QUuid &selectedID)
{
    m_rows->setScripts(scripts, selectedID);
    m_count->setText(QString::number(scripts.size()));
    if (m_renamingID) {
        const int row = m_rows->rowOf(*m_renamingID);
        // The script being renamed is gone, so the rename ends without a call to onRename.
        if (row < 0) {
            m_renamingID.reset();
        } else if (!m_list->isPersistentEditorOpen(m_rows->index(row))) {
            // The rows were made again (a script came or went): the field stays open.
            const QString draft = m_renameDraft;
            // beginRename starts from the stored name and overwrites m_renameDraft, hence the
            // copy. The draft is put back by hand because setText does not emit textEdited.
            beginRename(row);
            m_renameDraft = draft;
            if (QLineEdit *field = renameField())
                field->setText(draft);
        }
    }
    // A model reset clears the view's current row, so the selection is set again on every call.
    syncSelection();
}

QLineEdit *ScriptListColumn::renameField() const
{
    if (!m_renamingID)
        return nullptr;
    // The field is looked up from the id each time instead of being kept as a pointer, which could
    // dangle once the view drops its editors.
    const int row = m_rows->rowOf(*m_renamingID);
    return row < 0 ? nullptr : qobject_cast<QLineEdit *>(m_list->indexWidget(m_rows->index(row)));
}

QMenu *ScriptListColumn::rowMenu() const
{
    return m_menu;
}

QuenlaAlert *ScriptListColumn::deleteAlert() const
{
    return m_alert;
}

// Opens the name field on a row, ending any rename already open without committing it. A row out
// of range does nothing, which covers the -1 that rowOf gives for a script that has gone.
void ScriptListColumn::beginRename(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    closeRenameField();
    const ScriptListModel::Row &script = m_rows->row(row);
    m_renameDraft = script.name;
    m_renamingID = script.id;
    const QModelIndex index = m_rows->index(row);
    m_list->openPersistentEditor(index);
    auto *field = qobject_cast<QLineEdit *>(m_list->indexWidget(index));
    if (!field)
        return;
    field->setText(m_renameDraft);
    field->selectAll();
    // Each keystroke is kept in the draft, so the text can be restored if the rows are rebuilt
    // under the field.
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_renameDraft = text; });
    connect(field, &QLineEdit::returnPressed, this, &ScriptListColumn::commitRename);
    field->setFocus(Qt::OtherFocusReason);
}

// Sends the trimmed draft to onRename, then closes the field. Without an open rename it does
// nothing.
void ScriptListColumn::commitRename()
{
    if (!m_renamingID)
        return;
    if (QLineEdit *field = renameField())
        m_renameDraft = field->text();
    // The id and name are local copies, because onRename may lead back into setScripts, which can
    // change or clear the members.
    const QUuid id = *m_renamingID;
    const QString name = trimmedWhitespace(m_renameDraft);
    // An unchanged name is passed on like any other; a blank one closes the field.
    if (!name.isEmpty() && m_actions.onRename)
        m_actions.onRename(id, name);
    closeRenameField();
}

void ScriptListColumn::cancelRename()
{
    closeRenameField();
}

// Shared end of commit, cancel and a new rename.
void ScriptListColumn::closeRenameField()
{
    if (!m_renamingID)
        return;
    QLineEdit *field = renameField();
    // Read before closing, since the field and its focus are gone afterwards.
    const bool hadFocus = field && field->hasFocus();
    const int row = m_rows->rowOf(*m_renamingID);
    // Cleared before the editor closes, so a cancel raised by the closing itself returns at the
    // top.
    m_renamingID.reset();
    if (row >= 0)
        m_list->closePersistentEditor(m_rows->index(row));
    if (hadFocus)
        m_list->setFocus(Qt::OtherFocusReason);
}

void ScriptListColumn::openRowMenu(int row, const QPoint &globalPosition)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // One menu at a time. The menu deletes itself on close, and the QPointer then becomes null.
    if (m_menu)
        m_menu->close();
    const QUuid id = m_rows->row(row).id;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The row is found again when the item is chosen: the list may have changed meanwhile.
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this,
            [this, id] { beginRename(m_rows->rowOf(id)); });
    // The last remaining script is not offered for deletion.
    if (m_rows->rowCount() > 1) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this,
                [this, id] { requestDelete(m_rows->rowOf(id)); });
    }
    m_menu = menu;
    menu->popup(globalPosition);
}

// With "Intro" the text starts: "Intro" and its timeline will be removed. Without a name, This
// script stands in the quotes.
QString ScriptListColumn::deletionMessage(const std::optional<QString> &scriptName)
{
    return QStringLiteral("\"") + scriptName.value_or(QStringLiteral("This script")) +
           QStringLiteral("\" and its timeline will be removed from this project. This cannot be "
                          "undone. Other scripts and the shared cast stay unchanged.");
}

// Asks first and calls onDelete only from the answer. A row out of range does nothing.
void ScriptListColumn::requestDelete(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // A copy, not a reference: the model's rows may be replaced while the question is open, and
    // the answer must still apply to the script that was named.
    const ScriptListModel::Row pending = m_rows->row(row);
    auto *alert =
        new QuenlaAlert(QStringLiteral("Delete script?"), deletionMessage(pending.name), this);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    alert->addButton(QStringLiteral("Delete Script"), QuenlaAlert::Role::destructive);
    m_alert = alert;
    // The answer comes back later, when the column may already be destroyed; the QPointer is null
    // then.
    QPointer<ScriptListColumn> self(this);
    alert->ask([self, alert, pending](QAbstractButton *button) {
        // No button, or any button but the destructive one, leaves the script alone.
        if (!self || !button || alert->role(button) != QuenlaAlert::Role::destructive)
            return;
        if (self->m_actions.onDelete)
            self->m_actions.onDelete(pending.id);
    });
}

// Makes the view's current row match the model's selected id, with the handler for currentChanged
// silenced meanwhile. An id found in no row clears the selection.
void ScriptListColumn::syncSelection()
{
    m_syncing = true;
    const int row = m_rows->rowOf(m_rows->selectedID());
    if (row < 0)
        m_list->selectionModel()->clearSelection();
    else
        m_list->selectionModel()->setCurrentIndex(m_rows->index(row),
                                                  QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

// Handles context menu requests from both the list and its viewport, as either may receive them.
bool ScriptListColumn::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_list || watched == m_list->viewport()) &&
        event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
            // The menu key has no useful pointer position, so the menu opens at the centre of the
            // current row.
            const QModelIndex current = m_list->currentIndex();
            if (current.isValid())
                openRowMenu(current.row(),
                            m_list->viewport()->mapToGlobal(m_list->visualRect(current).center()));
        } else {
            const QPoint at = m_list->viewport()->mapFromGlobal(menuEvent->globalPos());
            // Below the last row indexAt gives an invalid index with row -1, and openRowMenu
            // ignores it.
            openRowMenu(m_list->indexAt(at).row(), menuEvent->globalPos());
        }
        // Taken even when no menu opened, so the request goes no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
