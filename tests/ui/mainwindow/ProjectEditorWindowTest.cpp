/*
 * Runs the project editor inside the real window and compares what it shows with the project.json
 * on disk. The window must be active for Ctrl+S to work, and a test begins by creating a blank
 * project from the Projects page. Edits start an autosave timer; the tests follow them to the file
 * through the timer, Ctrl+S, the banner's retry button and a termination signal. A save that fails
 * has to keep the user in the editor until a later one succeeds.
 */
#include "OpenProject.h"

#include "foundation/Uuid.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/projects/editor/EditorPointer.h"
#include "ui/projects/editor/CollapsedInspectorHandle.h"
#include "ui/projects/editor/InspectorDivider.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/editor/SaveFailureBanner.h"
#include "ui/projects/editor/ScriptListColumn.h"
#include "ui/projects/editor/ScriptListModel.h"
#include "ui/projects/editor/TimelineResizeHandle.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "workspace/QuenlaLifecycleDelegate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

using namespace quenla;

namespace {

// Adds navigation and access to the stored file to the active window. The helpers use EXPECT and
// may return null after a failure, so callers check the editor before using it.
struct EditorWindow : test::ActiveProjectsWindow {
    EditorWindow()
        : test::ActiveProjectsWindow(QSize(1280, 860))
    {
    }
    void click(NavigationItem item) const
    {
        QTest::mouseClick(view->sidebar()->navRow(item), Qt::LeftButton);
    }
    // Projects, then "New Project": the new blank project's editor.
    ProjectEditorView *openNewProject() const
    {
        // Both waits are needed: the home is made after the click on the sidebar, and the editor
        // after the click on the button.
        click(NavigationItem::projects);
        EXPECT_TRUE(QTest::qWaitFor([&] { return root() && root()->home(); }));
        QTest::mouseClick(root()->home()->newProjectButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor() && editor()->isVisible(); }));
        return editor();
    }
    // Takes the first project in the service, so a project must exist before this is called;
    // front() has no meaning on an empty list.
    QString projectFile() const
    {
        return QDir(ProjectsService::defaultProjectsDirectory())
            .filePath(uuidText(projects.projects().front().id) + QStringLiteral("/project.json"));
    }
    // Gives an empty array when the file cannot be opened. storedJson() then yields an empty
    // object, and a name read from it is an empty string and not an error.
    QByteArray stored() const
    {
        QFile file(projectFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject storedJson() const { return QJsonDocument::fromJson(stored()).object(); }
};

ScriptListColumn *scriptList(ProjectEditorView *editor)
{
    return editor->findChild<ScriptListColumn *>();
}

// The rectangle is in the coordinates of the list's viewport, so clicks and events that use it
// must be sent to the viewport and not to the list view.
QRect rowRect(ScriptListColumn *list, int row)
{
    return list->listView()->visualRect(list->rows()->index(row));
}

QAction *menuItem(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Sends the context menu event itself instead of a right click. sendEvent() returns after the
// event has been handled, so rowMenu() can be read straight away, and the event may live on the
// stack.
void openRowMenu(ScriptListColumn *list, int row)
{
    QWidget *viewport = list->listView()->viewport();
    const QPoint at = rowRect(list, row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
}

// Keeps the order of the stored array. A missing "scripts" key reads as an empty array and gives
// an empty list.
QStringList scriptNames(const QJsonObject &project)
{
    QStringList names;
    for (const QJsonValue &script : project.value(QStringLiteral("scripts")).toArray())
        names << script.toObject().value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

TEST(ProjectEditorWindow, editsAndSavesANewProjectThroughTheWindow)
{
    EditorWindow w;
    ProjectEditorView *editor = w.openNewProject();
    ASSERT_NE(editor, nullptr);
    ProjectEditorHeader *header = editor->header();
    ScriptListColumn *list = scriptList(editor);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(header->titleField()->text(), QStringLiteral("Untitled Project"));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Untitled Project \u2014 Untitled Script"));
    EXPECT_EQ(list->countBadge()->text(), QStringLiteral("1"));
    openRowMenu(list, 0);
    ASSERT_NE(list->rowMenu(), nullptr);
    // With a single script the menu has Rename and nothing else; Delete is looked up further down,
    // when there are two scripts.
    EXPECT_EQ(list->rowMenu()->actions().size(), 1);
    EXPECT_EQ(list->rowMenu()->actions().front()->text(), QStringLiteral("Rename"));
    list->rowMenu()->close();
    // The closed menu hands the keyboard back to the window.
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("project-editor-blank")).isEmpty());

    // Typing shows "Unsaved"; the file changes 0.8 s after the last key, once.
    const QByteArray before = w.stored();
    header->titleField()->setFocus();
    header->titleField()->selectAll();
    QTest::keyClicks(header->titleField(), QStringLiteral("Harbour"));
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    EXPECT_TRUE(header->unsavedMark()->isVisible());
    // The typed name must not be on disk yet, which shows that the write waits for the timer and
    // does not follow the keys.
    EXPECT_EQ(w.stored(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.stored() != before; }, 3000));
    // The clock starts slightly after the last key was handled, so the 800 ms may read a little
    // short: started 3 ms late, it shows 797. The lower bound leaves 10 ms for this, the upper one
    // leaves room for a slow machine.
    EXPECT_GE(sinceLastKey.elapsed(), 790);
    EXPECT_LE(sinceLastKey.elapsed(), 1300);
    EXPECT_EQ(w.storedJson().value("name").toString(), QStringLiteral("Harbour"));
    EXPECT_FALSE(header->unsavedMark()->isVisible());

    // Ctrl+S writes at once and leaves no autosave to follow.
    QTest::keyClicks(header->titleField(), QStringLiteral(" Lights"));
    // The cursor is still behind "Harbour", so the keys append to it. The file is read right after
    // the shortcut without a wait, so the save has to be finished when the key press returns.
    QTest::keyClick(header->titleField(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(w.storedJson().value("name").toString(), QStringLiteral("Harbour Lights"));
    EXPECT_FALSE(editor->editor().autosave().autosaveTimer().isActive());
    EXPECT_FALSE(header->saveButton()->isEnabled());

    // A new script, renamed in place, then deleted through the alert.
    QTest::mouseClick(list->addButton(), Qt::LeftButton);
    EXPECT_EQ(list->countBadge()->text(), QStringLiteral("2"));
    EXPECT_EQ(header->scriptNameLabel()->text(), QStringLiteral("Script 2"));
    // Adding a script is stored at once, with no pause for the autosave timer, and the new script
    // becomes the current one.
    EXPECT_EQ(scriptNames(w.storedJson()), (QStringList{"Untitled Script", "Script 2"}));
    test::doubleClick(list->listView()->viewport(), rowRect(list, 1).center());
    QLineEdit *field = list->renameField();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    // The spaces around the name must be gone after Return: "  Intro  " becomes "Intro" in the
    // header and the window title.
    QTest::keyClicks(field, QStringLiteral("  Intro  "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(header->scriptNameLabel()->text(), QStringLiteral("Intro"));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Harbour Lights \u2014 Intro"));
    openRowMenu(list, 1);
    ASSERT_NE(list->rowMenu(), nullptr);
    QAction *remove = menuItem(list->rowMenu(), QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->deleteAlert() && list->deleteAlert()->isVisible(); }));
    QTest::mouseClick(list->deleteAlert()->button(QStringLiteral("Delete Script")), Qt::LeftButton);
    // The deleted script was the current one, so the editor has to fall back to the one that is
    // left, in the header as well as in the file.
    EXPECT_EQ(list->countBadge()->text(), QStringLiteral("1"));
    EXPECT_EQ(header->scriptNameLabel()->text(), QStringLiteral("Untitled Script"));
    EXPECT_EQ(scriptNames(w.storedJson()), QStringList{"Untitled Script"});

    // The timeline grows with a drag up; the inspector goes with a drag to the right.
    test::drag(editor->resizeHandle(), QPoint(0, -100));
    EXPECT_EQ(editor->timelineSlot()->height(), 480);
    test::drag(editor->inspectorDivider(), QPoint(60, 0));
    // Laid out again: the handle stands at the trailing edge.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The handle's right edge is mapped into the editor: a handle 20 px wide at x = 1000 gives
        // 1020, which must equal the editor's width. Visibility alone would not do, as the handle
        // may show before the layout has moved it.
        CollapsedInspectorHandle *handle = editor->inspectorHandle();
        return handle->isVisible() &&
               handle->mapTo(editor, QPoint(handle->width(), 0)).x() == editor->width();
    }));
    EXPECT_FALSE(editor->inspectorSlot()->isVisible());
    EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("project-editor-inspector-collapsed"))
                     .isEmpty());

    // Back: the home again, with the project stored.
    QTest::mouseClick(header->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.root()->home() && !w.editor(); }));
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Quenla"));
    EXPECT_EQ(w.projects.projects().front().name, QStringLiteral("Harbour Lights"));
}

TEST(ProjectEditorWindow, aFailingSaveKeepsTheUserInTheProject)
{
    EditorWindow w;
    ProjectEditorView *editor = w.openNewProject();
    ASSERT_NE(editor, nullptr);
    const QString file = w.projectFile();
    // A folder now stands at the project file's path, so writing the file fails. The child folder
    // keeps it from being empty, so a plain removal of an empty folder cannot clear the way.
    QFile::remove(file);
    QDir().mkpath(file + QStringLiteral("/kept"));

    QLineEdit *title = editor->header()->titleField();
    title->setFocus();
    // End puts the cursor behind the existing title, so " draft" is appended; the check of the
    // stored name relies on that ending.
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral(" draft"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->banner()->isVisible(); }, 3000));
    EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("project-editor-banner")).isEmpty());

    // The sidebar's Create Speech is refused while the project cannot be saved.
    w.click(NavigationItem::tts);
    // The same editor object must still be open, not a new one made after a switch away and back.
    EXPECT_EQ(w.editor(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->banner()->isVisible());
    QTest::mouseClick(editor->header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(w.editor(), editor);
    // So is closing the window.
    EXPECT_FALSE(w.window.close());
    EXPECT_TRUE(editor->isVisible());

    // Clears the path together with the child folder, so the retry can write the file. The edit
    // was kept in the editor all along and reaches the disk now.
    QDir(file).removeRecursively();
    QTest::mouseClick(editor->banner()->retryButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->banner()->isVisible());
    EXPECT_TRUE(w.storedJson().value("name").toString().endsWith(QStringLiteral(" draft")));
    w.click(NavigationItem::tts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.editor(); }));
}

TEST(ProjectEditorWindow, anEditTypedJustBeforeATerminationSignalIsSaved)
{
    EditorWindow w;
    ProjectEditorView *editor = w.openNewProject();
    ASSERT_NE(editor, nullptr);
    QuenlaLifecycleDelegate lifecycle(w.registry);
    // The terminate action only sets a flag, so the test process lives on. It is set before the
    // handlers are installed and the signal is raised.
    bool ended = false;
    lifecycle.setTerminate([&] { ended = true; });
    ASSERT_TRUE(lifecycle.installSignalHandlers());

    QLineEdit *title = editor->header()->titleField();
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Last words"));
    // The edit is still pending here, so the save has to come from the handling of the signal.
    ASSERT_TRUE(editor->editor().autosave().autosaveTimer().isActive());
    ::raise(SIGTERM);
    // The wait runs the event loop, which lets the shutdown proceed after the signal. By the time
    // the terminate action is called, the title must already be in the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_EQ(w.storedJson().value("name").toString(), QStringLiteral("Last words"));
}
