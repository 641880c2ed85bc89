/*
 * Exercises the projects home, its rename sheet and the root view that swaps the home for an
 * editor, mostly against a ProjectsService working on a folder in the test environment. A
 * controller joins the store and a file revealer to the view, so these are built in that order and
 * destroyed in reverse. Input arrives as clicks, keys, menu actions or accessibility calls, and
 * the outcome is read from the widgets, the store or the disk. Alerts, fades, bus calls and
 * background loading finish in the event loop, so the tests wait for them with a time limit.
 */
#include "projects/ProjectTestSupport.h"

#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "support/FileManagerStandIn.h"
#include "support/TestEnvironment.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectCardListModel.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/projects/home/RenameProjectSheet.h"
#include "workspace/history/FileRevealer.h"
#include "workspace/projects/home/ProjectsHomeController.h"
#include "workspace/projects/home/ProjectsRootController.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Fills the revealer argument in tests that do not reveal anything, so no file manager can be
// started by them.
struct NoRevealer : FileRevealer {
    void reveal(const QString &) override {}
};

// Asks for the data home on each call and keeps no copy, so the path follows the environment now
// in force. A data home of /tmp/t gives /tmp/t/Quenla/Projects.
QString projectsFolder()
{
    return QDir(currentEnvironment().dataHome()).filePath(QStringLiteral("Quenla/Projects"));
}

// Waits up to qWaitFor's default limit for a visible alert and returns null if none appears, so
// callers assert on the result. The loop does not stop at a match: with two alerts visible, the
// later one in the list is returned.
QuenlaAlert *openAlert()
{
    QuenlaAlert *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *alert = qobject_cast<QuenlaAlert *>(widget); alert && alert->isVisible())
                found = alert;
        }
        return found != nullptr;
    });
    return found;
}

// Makes a project folder whose project.json cannot be parsed. The text also contains tags, and it
// is on disk when the function returns because QFile closes in its destructor.
void writeGarbageProject(const QString &folder)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/project.json"));
    file.open(QIODevice::WriteOnly);
    file.write("<b>not</b> json");
}

} // namespace

TEST(ProjectsHomeView, showsTheRecoveryBannerAndAsksTheFileManagerForTheFolder)
{
    // A bus of its own keeps the reveal call away from the desktop session, where a real file
    // manager might answer. Without a dbus-daemon the test is skipped and does not fail.
    PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    const QString address = bus.address();
    {
        // Two named connections in one process: client belongs to the revealer under test, and
        // service plays the file manager that answers it.
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
        FileManagerStandIn manager;
        // The object is registered before the service name, so the name does not appear on the bus
        // with nothing behind it.
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                  &manager));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        // A folder named like markup, holding a file that is not JSON.
        const QString broken = QDir(projectsFolder()).filePath(QStringLiteral("<b>old &amp; new"));
        // The broken folder has to exist before the store is built, since the store finds it while
        // reading its folder.
        writeGarbageProject(broken);
        ProjectsService store(projectsFolder());
        store.createProject(QStringLiteral("Kept"), std::nullopt);
        FreedesktopFileRevealer revealer(client, [](const QUrl &) { return false; });
        ProjectsHomeController controller(store, revealer);
        ProjectsHomeView view(controller);
        view.resize(1000, 800);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        ASSERT_TRUE(view.loadIssuesBanner()->isVisible());
        QStringList texts;
        for (QLabel *label : view.loadIssuesBanner()->findChildren<QLabel *>()) {
            if (!label->text().isEmpty()) {
                texts << label->text();
                // Folder names come from the disk and may look like markup. As rich text this one
                // would show as "old & new" in bold, and the user could not match it with the real
                // folder.
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("1 project need recovery")));
        EXPECT_TRUE(texts.contains(QStringLiteral("<b>old &amp; new")));
        // Only "Kept" becomes a card; the unreadable folder shows up in the banner alone.
        EXPECT_EQ(view.projectCards()->rowCount(), 1);
        EXPECT_FALSE(saveScreenshot(&view, QStringLiteral("projects-recovery-banner")).isEmpty());

        QPushButton *reveal = nullptr;
        for (QPushButton *button : view.loadIssuesBanner()->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Show in file manager"))
                reveal = button;
        }
        ASSERT_NE(reveal, nullptr);
        QTest::mouseClick(reveal, Qt::LeftButton);
        // The call is delivered by the event loop, in which both ends of the bus connection live,
        // so it cannot be checked straight after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 5000));
        EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(broken).toString()});
        QFile left(broken + QStringLiteral("/project.json"));
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        // The damaged file must be unchanged byte for byte, because it is all the user has left to
        // recover from.
        EXPECT_EQ(left.readAll(), QByteArray("<b>not</b> json"));
    }
    // The block has ended, so its QDBusConnection objects are gone and dropping the names can
    // close the connections while the bus still exists.
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

TEST(ProjectsHomeView, asksBeforeDeletingAndKeepsTheSheetOpenOnAFailedRename)
{
    ProjectsService store(projectsFolder());
    const Project project = store.createProject(QStringLiteral("<b>Bold</b> plan"), std::nullopt);
    NoRevealer revealer;
    ProjectsHomeController controller(store, revealer);
    ProjectsHomeView view(controller);
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The delete question names the project as typed; Cancel keeps it.
    view.showCardMenu(0, view.mapToGlobal(QPoint(100, 100)));
    ASSERT_NE(view.cardMenu(), nullptr);
    // Triggers the action directly, so the popup needs no mouse. If no action had this text, no
    // alert would open and the assertion on it would fail.
    for (QAction *action : view.cardMenu()->actions()) {
        if (action->text() == QStringLiteral("Delete"))
            action->trigger();
    }
    // The alert may be deleted when it closes, so it is held by a QPointer and the wait below
    // accepts either a null pointer or a hidden alert.
    QPointer<QuenlaAlert> alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete \"<b>Bold</b> plan\"?"));
    EXPECT_EQ(alert->message(), QStringLiteral("This removes the project and all of its generated "
                                               "audio. This cannot be undone."));
    QTest::mouseClick(alert->button(QuenlaAlert::Role::cancel), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert || !alert->isVisible(); }));
    EXPECT_EQ(store.projects().size(), 1u);

    // A rename whose save fails leaves the sheet open under the error alert.
    const QString file =
        QDir(projectsFolder()).filePath(uuidText(project.id) + QStringLiteral("/project.json"));
    // Puts a folder that is not empty where project.json was, so writing the file fails. Unlike
    // taking away write permission, this also works when the tests run as root.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
    view.showCardMenu(0, view.mapToGlobal(QPoint(100, 100)));
    for (QAction *action : view.cardMenu()->actions()) {
        if (action->text() == QString::fromUtf8("Rename…"))
            action->trigger();
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.renameSheet() && view.renameSheet()->isVisible(); }));
    RenameProjectSheet *sheet = view.renameSheet();
    sheet->nameField()->setText(QStringLiteral("New name"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QPointer<QuenlaAlert> failure = openAlert();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title(), QStringLiteral("Project action failed"));
    QTest::mouseClick(failure->button(QuenlaAlert::Role::confirm), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failure || !failure->isVisible(); }));
    // The sheet keeps what was typed, so the user can try again. The store still gives the old
    // name, which shows that a failed save does not change the project in memory.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("New name"));
    EXPECT_EQ(store.projects().front().name, QStringLiteral("<b>Bold</b> plan"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.renameSheet(); }));
    // Removes the folder standing at project.json together with its content, so nothing is left
    // there to block a later save.
    QDir(file).removeRecursively();
}

TEST(RenameProjectSheet, reportsTheNameTrimmedOfSpacesOnlyAndRefusesBlanks)
{
    RenameProjectSheet sheet(QStringLiteral("Harbour"));
    QStringList saved;
    int cancelled = 0;
    // The callbacks write to local variables by reference, which lets the sheet be tested with
    // neither a store nor a controller.
    sheet.onSave = [&](const QString &name) { saved << name; };
    sheet.onCancel = [&] { ++cancelled; };
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Harbour"));
    EXPECT_EQ(sheet.width(), RenameProjectSheet::kWidth);

    // An empty name and one made of spaces and a tab. Return is pressed for both, because a
    // disabled Save button alone would not prove that the key is refused too.
    const std::pair<const char *, bool> rows[] = {{"", false}, {"   \t ", false}};
    for (const auto &[text, enabled] : rows) {
        sheet.nameField()->setText(QString::fromUtf8(text));
        EXPECT_EQ(sheet.saveButton()->isEnabled(), enabled) << text;
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    }
    EXPECT_TRUE(saved.isEmpty());
    // The em space and the space in front and the space and tab at the end are removed, while the
    // two spaces between the words stay, giving "Two  words".
    sheet.nameField()->setText(QString::fromUtf8("\u2003 Two  words \t"));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(saved, QStringList{QStringLiteral("Two  words")});
    // Line breaks do not count as spaces here. The text starts and ends with one, so trimming
    // stops at once and the spaces further in are kept as well.
    EXPECT_EQ(RenameProjectSheet::trimmedSpaces(QStringLiteral("\n name \n")),
              QStringLiteral("\n name \n"));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    // One call comes from Escape and one from the Cancel button. The list still holds its single
    // name, so neither of them saves.
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(saved.size(), 1);
}

TEST(ProjectsRootView, crossFadesBetweenTheHomeAndAnEditorAndBack)
{
    ProjectsService store(projectsFolder());
    NoRevealer revealer;
    // Keeps the onClose callback that the root hands to the editor, so the test can later close
    // the editor as the editor itself would.
    std::function<void()> close;
    int editorsMade = 0;
    ProjectsRootView root(store, revealer, [&](const Project &, std::function<void()> onClose) {
        ++editorsMade;
        close = std::move(onClose);
        // The root takes over this widget: after close() the test expects it to be destroyed.
        return new QWidget;
    });
    root.resize(900, 700);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    DesignAnimation::setMotionEnabled(true);
    // The motion setting is shared by the whole program, and a failed ASSERT leaves the test
    // early. The guard switches it off on every way out, so later tests do not run with
    // animations.
    auto motionOff = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });

    // A single click both creates a project and opens it, which is why the factory has run once
    // afterwards.
    QTest::mouseClick(root.home()->newProjectButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.editor() && root.editor()->isVisible(); }));
    EXPECT_EQ(editorsMade, 1);
    // A save of the open project keeps its editor.
    QPointer<QWidget> editor = root.editor();
    // Saving makes the store change under an open editor. If the root answered by building a new
    // one, root.editor() would no longer match the remembered pointer.
    store.save(store.projects().front());
    EXPECT_EQ(root.editor(), editor.data());
    // Both fades end, and their pictures and effects go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root.editor()->graphicsEffect(); }, 5000));
    // Called only once the first fade is over, so the way back starts from a settled screen.
    close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.home() && root.home()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor && !root.home()->graphicsEffect(); }, 5000));
    // The fade pictures are labels placed directly on the root. The search is limited to direct
    // children, as the home has labels of its own deeper down that are meant to stay.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return root.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
        },
        5000));
    EXPECT_EQ(root.controller().selectedProjectID(), std::nullopt);
}

TEST(ProjectsHomeView, reachesEveryControlAndCardByTheKeyboard)
{
    ProjectsService store(projectsFolder());
    store.createProject(QStringLiteral("Harbour"), std::nullopt);
    NoRevealer revealer;
    ProjectsHomeController controller(store, revealer);
    // Collects a copy of the project from every openRequested, so its size counts openings
    // whichever way they were asked for.
    std::vector<Project> opened;
    QObject::connect(&controller, &ProjectsHomeController::openRequested,
                     [&](const Project &project) { opened.push_back(project); });
    ProjectsHomeView view(controller);
    view.resize(1000, 800);
    view.show();
    // Being exposed is not enough here: without an active window there is no focus widget to send
    // the Tab keys to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.newProjectButton()->setFocus(Qt::TabFocusReason);

    QList<QWidget *> reached;
    // Sends Tab to whichever widget has the focus and notes where it goes. The limit of 12 ends
    // the walk even if the project grid cannot be reached.
    for (int i = 0; i < 12 && !reached.contains(view.projectGrid()); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    // The status segments are one stop, as radio buttons are; the arrows move between them.
    const QList<QWidget *> controls = {view.searchField(),   view.typeMenu(),
                                       view.statusButton(0), view.sortMenu(),
                                       view.templateGrid(),  view.projectGrid()};
    // Only membership is checked, so the controls may come in a different order as long as Tab
    // reaches them.
    for (QWidget *control : controls)
        EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString();

    // The arrow both moves to the next segment and selects it, which changes the filter at once.
    // The way back is therefore sent to button 1.
    QTest::keyClick(view.statusButton(0), Qt::Key_Right);
    EXPECT_EQ(controller.filters().scope, ProjectScopeFilter::archived);
    QTest::keyClick(view.statusButton(1), Qt::Key_Left);
    EXPECT_EQ(controller.filters().scope, ProjectScopeFilter::active);
    view.projectGrid()->setFocus(Qt::TabFocusReason);

    // On the grid the first card is current; Return opens it, the menu key offers its menu.
    ASSERT_EQ(QApplication::focusWidget(), view.projectGrid());
    EXPECT_EQ(view.projectGrid()->currentIndex().row(), 0);
    QTest::keyClick(view.projectGrid(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().name, QStringLiteral("Harbour"));
    QTest::keyClick(view.projectGrid(), Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.cardMenu() && view.cardMenu()->isVisible(); }));
    view.cardMenu()->close();

    // A screen reader hears each card by its name and facts, and presses it to open it.
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(view.projectGrid());
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->childCount(), 1);
    QAccessibleInterface *card = grid->child(0);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Harbour"));
    // Only the beginning is compared; what follows the last separator is left open.
    EXPECT_TRUE(
        card->text(QAccessible::Description).startsWith(QStringLiteral("Draft · 1 script · ")));
    EXPECT_TRUE(card->state().focused);
    ASSERT_NE(card->actionInterface(), nullptr);
    // The order of the actions counts in this comparison, with press first. A project card also
    // offers its menu, while the template card below has only the press action.
    EXPECT_EQ(card->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(),
                           QAccessibleActionInterface::showMenuAction()}));
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Pressing through accessibility raises the same signal as Return did, so this is the second
    // opening of the same project.
    EXPECT_EQ(opened.size(), 2u);

    QAccessibleInterface *templates = QAccessible::queryAccessibleInterface(view.templateGrid());
    ASSERT_EQ(templates->childCount(), 6);
    EXPECT_EQ(templates->child(3)->text(QAccessible::Name),
              QStringLiteral("Training, E-learning, courses"));
    EXPECT_EQ(templates->child(3)->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    // Child 3 is the fourth template. Pressing it opens a new project at once, named after the
    // template's content and not after its card.
    templates->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened.back().name, QStringLiteral("Welcome to the course"));
}

// A home opened while the store still reads its folder says so, and shows neither "No projects
// yet" nor a count, until the cards come.
TEST(ProjectsHomeView, saysItIsLoadingUntilTheStoreHasReadItsFolder)
{
    {
        // The inner block ends the first store before the second one is built, so the saved
        // project can only come from the disk.
        ProjectsService seed(projectsFolder());
        seed.createProject(QStringLiteral("Harbour"), std::nullopt);
    }
    // Loading in the background lets the constructor return before the cards are known, which
    // leaves time for the home to be shown without them.
    ProjectsService store(projectsFolder(), ProjectsService::Loading::inBackground);
    NoRevealer revealer;
    ProjectsHomeController controller(store, revealer);
    ProjectsHomeView view(controller);
    view.resize(1000, 800);
    view.show();
    // These checks follow show() without a wait, since a turn of the event loop could bring in the
    // cards and end the state they look at.
    EXPECT_TRUE(view.loadingState()->isVisible());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.projectCount()->isVisible());
    EXPECT_FALSE(view.projectGrid()->isVisible());
    // The grid becoming visible marks the end of loading. Only then are the count and the card
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.projectGrid()->isVisible(); }, 20000));
    EXPECT_FALSE(view.loadingState()->isVisible());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_EQ(view.projectCount()->text(), QStringLiteral("1"));
    EXPECT_EQ(view.projectCards()->card(0).displayName, QStringLiteral("Harbour"));
}
