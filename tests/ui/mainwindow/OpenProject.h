#pragma once

#include "ProgramWindow.h"

#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectCardListModel.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"

#include <QTest>

namespace quenla::test {

inline ProjectsRootView *projectsRoot(const ProgramWindow &w)
{
    return qobject_cast<ProjectsRootView *>(w.view->projectsPage());
}

// The open project's editor; none while the Projects page shows its home.
inline ProjectEditorView *projectEditor(const ProgramWindow &w)
{
    ProjectsRootView *root = projectsRoot(w);
    return root ? qobject_cast<ProjectEditorView *>(root->editor()) : nullptr;
}

// The window in front, as it is for the user (Ctrl+S and the window's other shortcuts reach the
// active window only), with the Projects page's root and open editor at hand.
struct ActiveProjectsWindow : ProgramWindow {
    explicit ActiveProjectsWindow(QSize size)
        : ProgramWindow({}, size)
    {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ProjectsRootView *root() const { return projectsRoot(*this); }
    ProjectEditorView *editor() const { return projectEditor(*this); }
};

// Opens the only stored project from the Projects page by keyboard, as a user does, and returns
// its editor once the timeline player is made; none when a step fails (and the test with it).
inline ProjectEditorView *openOnlyProject(ProgramWindow &w)
{
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::projects), Qt::LeftButton);
    auto *root = qobject_cast<ProjectsRootView *>(w.view->projectsPage());
    EXPECT_TRUE(root);
    if (!root || !QTest::qWaitFor([&] { return root->home() && root->home()->isVisible(); }))
        return nullptr;
    ProjectsHomeView *home = root->home();
    EXPECT_EQ(home->projectCards()->rowCount(), 1);
    home->projectGrid()->setFocus(Qt::TabFocusReason);
    home->projectGrid()->setCurrentIndex(home->projectCards()->index(0));
    QTest::keyClick(home->projectGrid(), Qt::Key_Return);
    auto editorView = [&] { return qobject_cast<ProjectEditorView *>(root->editor()); };
    if (!QTest::qWaitFor([&] { return editorView() && editorView()->isVisible(); }))
        return nullptr;
    ProjectEditorView *view = editorView();
    if (!QTest::qWaitFor([&] { return view->editor().timelinePlayer() != nullptr; }))
        return nullptr;
    return view;
}

} // namespace quenla::test
