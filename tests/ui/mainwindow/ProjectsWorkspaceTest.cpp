/*
 * Drives the projects workspace with simulated mouse and keyboard input in the program's window,
 * then compares what is on screen with the models behind it and with the project.json on disk. The
 * fixture looks up the home and the editor anew on each call, because pages come and go with
 * navigation. The first test is one long story: create, go back, archive, filter, rename and open,
 * where each step relies on the filters and the single project left by the steps before. The
 * second creates a project from a template and reads its card.
 */
#include "ProgramWindow.h"

#include "foundation/Uuid.h"
#include "ui/composer/ComposerView.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectCardDelegate.h"
#include "ui/projects/home/ProjectCardListModel.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/projects/home/RenameProjectSheet.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "workspace/projects/home/ProjectsHomeController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

struct ProjectsWindow : test::ProgramWindow {
    ProjectsWindow()
        : test::ProgramWindow({}, QSize(1200, 860))
    {
    }
    ProjectsRootView *root() const
    {
        // The cast gives null when the projects page is absent or of another type. home() and
        // editorSlot() pass that null on, so wait conditions can poll them before the page exists.
        return qobject_cast<ProjectsRootView *>(view->projectsPage());
    }
    ProjectsHomeView *home() const { return root() ? root()->home() : nullptr; }
    ProjectEditorView *editorSlot() const
    {
        return root() ? qobject_cast<ProjectEditorView *>(root()->editor()) : nullptr;
    }
    void click(NavigationItem item) const
    {
        QTest::mouseClick(view->sidebar()->navRow(item), Qt::LeftButton);
    }
    // Waits until the home is the page on screen.
    bool homeShown() const
    {
        // home() is tested first: with no home and no current page, the comparison alone would
        // hold for two nulls and the visibility call would then go through a null pointer.
        return QTest::qWaitFor(
            [&] { return home() && root()->currentPage() == home() && home()->isVisible(); });
    }
    QMenu *openCardMenu(int row) const
    {
        // The home is used here without a null check, so callers must have waited for homeShown().
        CardGridView *grid = home()->projectGrid();
        const QRect card = grid->cardRect(row);
        // The menu button's place is computed from the card's rectangle in viewport coordinates,
        // so the click goes to the viewport and not to a button widget.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          ProjectCardDelegate::menuButtonRect(card).center());
        // A timeout here records a failure but does not leave the function, so the returned menu
        // can be null.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return home()->cardMenu() && home()->cardMenu()->isVisible(); }));
        return home()->cardMenu();
    }
    void choose(QMenu *menu, const QString &text) const
    {
        // Compares the whole text, so "Rename…" needs its ellipsis character. The click goes to
        // the middle of the item's geometry, the way a user would choose it, and the loop ends at
        // once because the choice may close the menu.
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
    }
    QStringList menuItems(QMenu *menu) const
    {
        QStringList items;
        // Separators become "-", so one list comparison checks labels, order and grouping
        // together.
        for (QAction *action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return items;
    }
};

// Reads the file itself and not the service's memory. A file that can't be opened or parsed gives
// an empty object, so a caller's lookup finds no value and its check fails without a crash.
QJsonObject storedJson(const QUuid &id)
{
    QFile file(QDir(ProjectsService::defaultProjectsDirectory())
                   .filePath(uuidText(id) + QStringLiteral("/project.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

} // namespace

TEST(ProjectsWorkspace, createsFindsArchivesRenamesAndOpensAProjectThroughTheWindow)
{
    ProjectsWindow w;
    w.click(NavigationItem::projects);
    ASSERT_TRUE(w.homeShown());
    ProjectsHomeView *home = w.home();
    // With no project stored the empty state shows; the no-matches state is for projects that the
    // filters hide, as after archiving below.
    EXPECT_TRUE(home->emptyState()->isVisible());
    EXPECT_FALSE(home->noMatchesState()->isVisible());
    EXPECT_FALSE(home->clearFiltersButton()->isVisible());
    EXPECT_EQ(home->sectionTitle()->text(), QStringLiteral("RECENT PROJECTS"));
    EXPECT_EQ(home->projectCount()->text(), QStringLiteral("0"));
    EXPECT_EQ(home->templateGrid()->model()->rowCount(), 6);
    EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("projects-empty-home")).isEmpty());

    // "New Project" stores a blank project and opens its editor slot.
    QTest::mouseClick(home->newProjectButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.editorSlot() && w.editorSlot()->isVisible(); }));
    // Must stop the test on failure, since front() on an empty list is undefined. The id taken
    // next finds the project's file for the rest of the test.
    ASSERT_EQ(w.projects.projects().size(), 1u);
    const QUuid id = w.projects.projects().front().id;
    const QJsonArray scripts = storedJson(id).value("scripts").toArray();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].toObject().value("name").toString(), QStringLiteral("Untitled Script"));
    EXPECT_EQ(w.editorSlot()->header()->backButton()->text(), QStringLiteral("Projects"));
    EXPECT_EQ(w.editorSlot()->header()->backButton()->toolTip(),
              QStringLiteral("Save and return to all projects"));

    // Back on the home, the card reads as a draft of one script.
    QTest::mouseClick(w.editorSlot()->header()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(w.homeShown());
    // Fetched again because the editor has been on screen since the old pointer was taken, and the
    // home may have been rebuilt meanwhile.
    home = w.home();
    ASSERT_EQ(home->projectCards()->rowCount(), 1);
    const ProjectCardValues card = home->projectCards()->card(0);
    EXPECT_EQ(card.statusChip, QStringLiteral("Draft"));
    const QModelIndex first = home->projectCards()->index(0);
    EXPECT_TRUE(first.data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .startsWith(QStringLiteral("Draft · 1 script · ")));
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Untitled Project"));

    // The card menu archives it: under Active nothing matches.
    QMenu *menu = w.openCardMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(w.menuItems(menu), QStringList({"Open", QString::fromUtf8("Rename…"), "Duplicate",
                                              "Archive", "-", "Delete"}));
    w.choose(menu, QStringLiteral("Archive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->noMatchesState()->isVisible(); }));
    // Archiving keeps the project on disk and marks it with this key. The count label follows the
    // filtered cards, so it reads 0 although one project is stored.
    EXPECT_TRUE(storedJson(id).contains("archivedAt"));
    EXPECT_EQ(home->projectCount()->text(), QStringLiteral("0"));
    // The button is offered although no filter has been touched: the starting filter alone hides
    // the archived project.
    EXPECT_TRUE(home->clearFiltersButton()->isVisible());

    // Status "All" shows it again, archived; "Archived" names the section so.
    QTest::mouseClick(home->statusButton(1), Qt::LeftButton);
    EXPECT_EQ(home->sectionTitle()->text(), QStringLiteral("ARCHIVED PROJECTS"));
    EXPECT_EQ(home->projectCards()->rowCount(), 1);
    EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("projects-archived")).isEmpty());
    QTest::mouseClick(home->statusButton(2), Qt::LeftButton);
    ASSERT_EQ(home->projectCards()->rowCount(), 1);
    EXPECT_TRUE(home->projectCards()->card(0).archived);
    EXPECT_TRUE(w.menuItems(w.openCardMenu(0)).contains(QStringLiteral("Restore")));
    // Opened only to read its items. A popup left open could take the key presses meant for the
    // search field.
    home->cardMenu()->close();

    // A search without hits, then "Clear Filters".
    EXPECT_FALSE(home->clearSearchButton()->isVisible());
    QTest::keyClicks(home->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(home->clearSearchButton()->isVisible());
    EXPECT_TRUE(home->noMatchesState()->isVisible());
    QTest::mouseClick(home->clearFiltersButton(), Qt::LeftButton);
    EXPECT_TRUE(home->searchField()->text().isEmpty());
    // Clearing empties the search and leaves All checked, so the archived card is listed. It is
    // not a return to the filter of a fresh home, which would hide the card again.
    EXPECT_TRUE(home->statusButton(2)->isChecked());
    EXPECT_EQ(home->projectCards()->rowCount(), 1);

    // Rename through the sheet: typed with blanks, stored trimmed.
    w.choose(w.openCardMenu(0), QString::fromUtf8("Rename…"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return home->renameSheet() && home->renameSheet()->isVisible(); }));
    RenameProjectSheet *sheet = home->renameSheet();
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Untitled Project"));
    // Keyboard focus can arrive after the sheet is visible, so it is awaited before typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->nameField()->hasFocus(); }));
    sheet->nameField()->selectAll();
    QTest::keyClick(sheet->nameField(), Qt::Key_Backspace);
    // An empty name can't be saved; the button has to be disabled as soon as the last character is
    // gone.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  Harbour lights "));
    EXPECT_FALSE(test::saveScreenshot(sheet, QStringLiteral("projects-rename-sheet")).isEmpty());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    // The home giving up its sheet is the sign that renaming is done. The local sheet pointer must
    // not be used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->renameSheet(); }));
    // Read without a further wait, so the new name must already be on disk when the sheet is gone.
    EXPECT_EQ(storedJson(id).value("name").toString(), QStringLiteral("Harbour lights"));
    EXPECT_EQ(home->projectCards()->card(0).displayName, QStringLiteral("Harbour lights"));

    // Return on the focused card opens it; Create Speech and back shows the home again.
    home->projectGrid()->setFocus(Qt::TabFocusReason);
    // Return acts on the current card, so the grid needs both focus and a current index first. The
    // project is still archived here and opens all the same.
    home->projectGrid()->setCurrentIndex(home->projectCards()->index(0));
    QTest::keyClick(home->projectGrid(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.editorSlot() && w.editorSlot()->isVisible(); }));
    w.click(NavigationItem::tts);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.view->currentDetailPage() == static_cast<QWidget *>(w.view->composer()); }));
    w.click(NavigationItem::projects);
    ASSERT_TRUE(w.homeShown());
    // Leaving with the editor open and coming back drops the editor. The filters are the defaults
    // again, so the choice of All made earlier is not carried over.
    EXPECT_EQ(w.editorSlot(), nullptr);
    EXPECT_EQ(w.home()->controller().filters(), ProjectFilters{});
}

TEST(ProjectsWorkspace, startsATrainingCourseFromItsTemplate)
{
    ProjectsWindow w;
    w.click(NavigationItem::projects);
    ASSERT_TRUE(w.homeShown());
    CardGridView *templates = w.home()->templateGrid();
    // Training is the fourth template.
    QTest::mouseClick(templates->viewport(), Qt::LeftButton, {}, templates->cardRect(3).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.editorSlot() && w.editorSlot()->isVisible(); }));
    ASSERT_EQ(w.projects.projects().size(), 1u);
    EXPECT_EQ(w.projects.projects().front().name, QStringLiteral("Welcome to the course"));
    QTest::mouseClick(w.editorSlot()->header()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(w.homeShown());
    const ProjectCardValues card = w.home()->projectCards()->card(0);
    EXPECT_EQ(card.kindLabel, QStringLiteral("TRAINING"));
    // The blank project in the test above read "Draft"; this one comes with a speaker and reads
    // "Needs Voice" instead.
    EXPECT_EQ(card.statusChip, QStringLiteral("Needs Voice"));
    // The pieces are worked out against the current time, so only the leading part, the script and
    // speaker counts, is compared.
    EXPECT_TRUE(card.metadataPieces(QDateTime::currentDateTimeUtc())
                    .join(QStringLiteral(" · "))
                    .startsWith(QStringLiteral("3 scripts · 1 speaker · ")));
    EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("projects-template-home")).isEmpty());
}
