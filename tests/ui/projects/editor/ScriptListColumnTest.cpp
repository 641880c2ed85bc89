/*
 * Tests the script list column on its own, with Column in the editor's place: it holds the scripts
 * and the selection, hands both to the widget and logs what the widget asks for. A select or
 * delete changes this state and is pushed back, while an add or rename is only logged, so names
 * stay as they were. The tests act through clicks, keys and the row menu, then compare the log,
 * the selection and the open rename field.
 */
#include "projects/ProjectTestSupport.h"
#include "ui/projects/editor/EditorPointer.h"

#include "ui/design/QuenlaAlert.h"
#include "ui/projects/editor/ScriptListColumn.h"
#include "ui/projects/editor/ScriptListModel.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The column over scripts it is handed, with every action recorded; a select is carried out
// unless the editor is told to refuse.
struct Column {
    // The order here is the order of the rows, so row 1 shows scripts[1]. A change made directly
    // shows only after push().
    std::vector<Script> scripts;
    QUuid selected;
    bool refuseSelection = false;
    QStringList calls;
    // Declared last and so destroyed first, while the lists and the selection that its callbacks
    // use still exist.
    std::unique_ptr<ScriptListColumn> column;

    // Needs at least one name, because the first script becomes the selected one.
    explicit Column(QStringList names)
    {
        for (const QString &name : names)
            scripts.push_back(makeScript(name));
        selected = scripts.front().id;
        column = std::make_unique<ScriptListColumn>(ScriptListColumn::Actions{
            .onSelect =
                [this](const QUuid &id) {
                    // Logged before the refusal is looked at, so a refused choice appears in the
                    // calls as well.
                    calls << QStringLiteral("select ") + nameOf(id);
                    if (!refuseSelection)
                        selected = id;
                    // Pushed after a refusal too: the click may have moved the list's current row,
                    // and this sets it back to the selection held here.
                    push();
                },
            .onAdd = [this] { calls << QStringLiteral("add"); },
            .onRename =
                [this](const QUuid &id, const QString &name) {
                    calls << QStringLiteral("rename %1 to [%2]").arg(nameOf(id), name);
                },
            .onDelete =
                [this](const QUuid &id) {
                    // The name has to be looked up before the script is erased; afterwards nameOf
                    // would give "?".
                    calls << QStringLiteral("delete ") + nameOf(id);
                    std::erase_if(scripts, [&](const Script &s) { return s.id == id; });
                    push();
                }});
        column->resize(240, 400);
        push();
        column->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    }
    void push() { column->setScripts(scripts, selected); }
    QString nameOf(const QUuid &id) const
    {
        for (const Script &script : scripts) {
            if (script.id == id)
                return script.name;
        }
        return QStringLiteral("?");
    }
    QRect rowRect(int row) const
    {
        // The rectangle is in viewport coordinates, so clicks on a row go to the list's viewport
        // and not to the list itself.
        return column->listView()->visualRect(column->rows()->index(row));
    }
    QStringList menuItems(int row) const
    {
        // The menu is open when this call returns, which lets its actions be read and the menu
        // closed from the same function.
        column->openRowMenu(row, column->mapToGlobal(QPoint(10, 10)));
        QStringList items;
        for (QAction *action : column->rowMenu()->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        column->rowMenu()->close();
        return items;
    }
    // Triggers the item with exactly this text. If there is none, nothing happens, so the caller
    // has to check the effect.
    void choose(int row, const QString &item) const
    {
        column->openRowMenu(row, column->mapToGlobal(QPoint(10, 10)));
        for (QAction *action : column->rowMenu()->actions()) {
            if (action->text() == item)
                action->trigger();
        }
    }
    // Starts a rename the way a user does, by a double click on the row. The result is null when
    // no field opened, so it needs checking before use.
    QLineEdit *startRename(int row) const
    {
        doubleClick(column->listView()->viewport(), rowRect(row).center());
        return column->renameField();
    }
};

} // namespace

TEST(ScriptListColumn, showsTheScriptsAndTheirCountAndChoosesOneByClick)
{
    Column c({"Intro", "Middle", "End"});
    EXPECT_EQ(c.column->countBadge()->text(), QStringLiteral("3"));
    // Names are shown as typed, also in the tooltip, which would read markup.
    c.scripts[2].name = QStringLiteral("<b>End</b>");
    c.push();
    // The tooltip is parsed as rich text, as Qt would do when showing it. Only an escaped name
    // comes back with its angle brackets as plain characters.
    QTextDocument tooltip;
    tooltip.setHtml(c.column->rows()->index(2).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), QStringLiteral("<b>End</b>"));
    c.scripts[2].name = QStringLiteral("End");
    c.push();
    EXPECT_EQ(c.column->addButton()->toolTip(), QStringLiteral("New script"));
    EXPECT_EQ(c.column->addButton()->accessibleName(), QStringLiteral("New script"));
    QTest::mouseClick(c.column->addButton(), Qt::LeftButton);

    QTest::mouseClick(c.column->listView()->viewport(), Qt::LeftButton, {}, c.rowRect(1).center());
    EXPECT_EQ(c.selected, c.scripts[1].id);
    // The selected row reads as selected to assistive technologies, the others do not.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(c.column->listView());
    ASSERT_NE(list, nullptr);
    int selectedRows = 0;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        // A list may expose children other than its rows, so the role is checked before the
        // selected state counts.
        if (child->role() == QAccessible::ListItem && child->state().selected) {
            ++selectedRows;
            EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("Middle"));
        }
    }
    EXPECT_EQ(selectedRows, 1);

    // A refused choice keeps the selection where the editor holds it.
    c.refuseSelection = true;
    QTest::mouseClick(c.column->listView()->viewport(), Qt::LeftButton, {}, c.rowRect(2).center());
    EXPECT_EQ(c.column->listView()->currentIndex().row(), 1);
    // The whole log in order: the add, the accepted choice and the refused one. Selecting a row
    // must not be reported twice.
    EXPECT_EQ(c.calls, (QStringList{"add", "select Middle", "select End"}));
}

TEST(ScriptListColumn, renamesInPlaceWithTheDraftTrimmedOfSpacesAndTabs)
{
    struct Case {
        QString typed;
        Qt::Key key;
        QStringList calls;
    };
    // The first case ends as "Opening" once the spaces and the tab are trimmed. The second has
    // nothing left after trimming and so asks for no rename. The third is dropped by Escape,
    // although its text is valid.
    for (const Case &c : {Case{"  Opening", Qt::Key_Return, {"rename Intro to [Opening]"}},
                          Case{"   ", Qt::Key_Return, {}}, Case{"Elsewhere", Qt::Key_Escape, {}}}) {
        // A new column for each case, so the log starts empty and holds that case's calls alone.
        Column column({"Intro", "Middle"});
        QLineEdit *field = column.startRename(0);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("Intro"));
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Script name"));
        // The field receives the focus a little after it opens, so typing waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        // A tab and a space after the word, as pasted: the Tab key would move the focus.
        field->insert(QStringLiteral("\t "));
        QTest::keyClick(field, c.key);
        EXPECT_FALSE(column.column->renamingScriptID()) << c.typed.toStdString();
        EXPECT_EQ(column.calls, c.calls) << c.typed.toStdString();
        // The next rename starts from the name, not from an abandoned draft.
        field = column.startRename(0);
        ASSERT_NE(field, nullptr);
        // Column only logs a rename, so the name is still "Intro" after the first case too.
        EXPECT_EQ(field->text(), QStringLiteral("Intro"));
    }
}

// Losing the focus neither commits nor closes the field. Only one field is open at a time, and
// starting another rename, by double click or from the menu, drops the draft.
TEST(ScriptListColumn, anOpenFieldOutlastsFocusLossAndGivesWayToAnotherRename)
{
    Column c({"Intro", "Middle"});
    QLineEdit *field = c.startRename(0);
    ASSERT_NE(field, nullptr);
    // Return on an unchanged name still passes it on.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(c.calls.last(), QStringLiteral("rename Intro to [Intro]"));

    field = c.startRename(0);
    QTest::keyClicks(field, QStringLiteral("x"));
    c.column->addButton()->setFocus();
    EXPECT_TRUE(c.column->renamingScriptID());
    // The same widget, not a new one opened in its place, so the draft is still in it.
    EXPECT_EQ(c.column->renameField(), field);
    // A rename of the other row closes this one without a commit.
    QLineEdit *second = c.startRename(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), QStringLiteral("Middle"));
    EXPECT_EQ(*c.column->renamingScriptID(), c.scripts[1].id);
    EXPECT_FALSE(c.calls.last().contains(QStringLiteral("Introx")));
    c.choose(0, QStringLiteral("Rename"));
    EXPECT_EQ(*c.column->renamingScriptID(), c.scripts[0].id);
}

// Goes through Cancel and then the confirmed deletion, and ends with one script, for which the
// menu offers no deletion.
TEST(ScriptListColumn, deletesOnlyAfterTheConfirmationAndNeverTheLastScript)
{
    Column c({"Intro", "Middle"});
    EXPECT_EQ(c.menuItems(1), (QStringList{"Rename", "-", "Delete"}));
    c.choose(1, QStringLiteral("Delete"));
    QuenlaAlert *alert = c.column->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete script?"));
    EXPECT_EQ(
        alert->message(),
        QStringLiteral("\"Middle\" and its timeline will be removed from this project. This "
                       "cannot be undone. Other scripts and the shared cast stay unchanged."));
    QTest::mouseClick(alert->button(QStringLiteral("Cancel")), Qt::LeftButton);
    // The alert is not necessarily gone when the click returns, and the next deletion needs a
    // fresh one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.column->deleteAlert(); }));
    EXPECT_EQ(c.scripts.size(), 2u);

    c.choose(1, QStringLiteral("Delete"));
    ASSERT_NE(c.column->deleteAlert(), nullptr);
    QTest::mouseClick(c.column->deleteAlert()->button(QStringLiteral("Delete Script")),
                      Qt::LeftButton);
    EXPECT_EQ(c.calls.last(), QStringLiteral("delete Middle"));
    EXPECT_EQ(c.column->countBadge()->text(), QStringLiteral("1"));
    // With one script left, the separator goes together with Delete, so no stray line stays in the
    // menu.
    EXPECT_EQ(c.menuItems(0), QStringList{"Rename"});
    // Without a name the message speaks of "This script". Its 11 characters and the two quotation
    // marks make the 13 compared here.
    EXPECT_EQ(ScriptListColumn::deletionMessage(std::nullopt).left(13),
              QStringLiteral("\"This script\""));
}
