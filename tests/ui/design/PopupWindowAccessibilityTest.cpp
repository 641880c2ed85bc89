#include "ui/design/PopupWindowAccessibility.h"

#include "ui/design/PillPopover.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The objects a screen reader finds among the application's children.
QList<QObject *> applicationChildren()
{
    QList<QObject *> children;
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; i < application->childCount(); ++i) {
        QAccessibleInterface *child = application->child(i);
        EXPECT_NE(child, nullptr);
        if (!child)
            continue;
        EXPECT_EQ(application->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), application);
        children << child->object();
    }
    return children;
}

} // namespace

TEST(PopupWindowAccessibility, anExposedPopupIsOneOfTheApplicationsWindowsWhileItShows)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *popover = new QFrame(&window, Qt::Popup);
    exposePopupWindow(popover, QStringLiteral("Style"));
    auto *column = new QVBoxLayout(popover);
    column->addWidget(new QPushButton(QStringLiteral("Calm"), popover));
    // A menu that is not shown is nowhere; a popup nobody exposed stays as Qt lists it.
    QMenu menu(&window);
    menu.addAction(QStringLiteral("Copy"));
    QFrame plain(&window, Qt::Popup);

    EXPECT_FALSE(applicationChildren().contains(popover));
    popover->show();
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const QList<QObject *> shown = applicationChildren();
    EXPECT_TRUE(shown.contains(&window));
    EXPECT_TRUE(shown.contains(popover));
    EXPECT_FALSE(shown.contains(&plain));
    EXPECT_FALSE(shown.contains(&menu));

    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(popover);
    EXPECT_EQ(read->role(), QAccessible::Dialog);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Style"));
    ASSERT_EQ(read->childCount(), 1);
    EXPECT_EQ(read->child(0)->text(QAccessible::Name), QStringLiteral("Calm"));

    popover->hide();
    EXPECT_FALSE(applicationChildren().contains(popover));
    delete popover;
    EXPECT_EQ(applicationChildren().size(), shown.size() - 1);
}

// A pill popover is exposed as any other popup: both show among the application's windows at
// once, and the popover with no name of its own is read by its content's.
TEST(PopupWindowAccessibility, aPillPopoverAndAnExposedPopupShowTogether)
{
    QWidget window;
    window.resize(300, 200);
    auto *pill = new QPushButton(QStringLiteral("Style"), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QFrame picker(&window, Qt::Popup);
    exposePopupWindow(&picker, QStringLiteral("Model"));
    auto *content = new QPushButton(QStringLiteral("Calm"));
    content->setAccessibleName(QStringLiteral("Voices"));
    auto *popover = new PillPopover(content, pill, PillPopover::Placement::below);

    picker.show();
    popover->present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const QList<QObject *> shown = applicationChildren();
    EXPECT_TRUE(shown.contains(&picker));
    EXPECT_TRUE(shown.contains(popover));

    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(popover);
    EXPECT_EQ(read->role(), QAccessible::Dialog);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Voices"));
    popover->setAccessibleName(QStringLiteral("Style"));
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Style"));
    delete popover;
}

// A menu a button opens hangs under nothing Qt lists, so it is one of the application's windows
// while it shows, read as the menu it is; a menu of the menu bar and a submenu are read under the
// item that opens them, and are not listed twice.
TEST(PopupWindowAccessibility, aButtonsMenuIsReadWhileItShowsAndAMenuBarsUnderItsBar)
{
    // As the program does at its start; no popup is exposed here by name.
    installPopupWindowAccessibility();
    QMainWindow window;
    window.resize(300, 200);
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Open"));
    auto *button = new QToolButton(&window);
    auto *speed = new QMenu(button);
    speed->addAction(QStringLiteral("1.5x"));
    QMenu *more = speed->addMenu(QStringLiteral("More"));
    more->addAction(QStringLiteral("2x"));
    button->setMenu(speed);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const qsizetype before = applicationChildren().size();
    speed->popup(window.mapToGlobal(QPoint(20, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(speed));
    more->popup(window.mapToGlobal(QPoint(120, 40)));
    file->popup(window.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(more));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    const QList<QObject *> shown = applicationChildren();
    EXPECT_EQ(shown.size(), before + 1);
    EXPECT_TRUE(shown.contains(speed));
    EXPECT_FALSE(shown.contains(more));
    EXPECT_FALSE(shown.contains(file));

    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(speed);
    EXPECT_EQ(read->role(), QAccessible::PopupMenu);
    ASSERT_EQ(read->childCount(), 2);
    EXPECT_EQ(read->child(0)->text(QAccessible::Name), QStringLiteral("1.5x"));

    more->hide();
    file->hide();
    speed->hide();
    EXPECT_EQ(applicationChildren().size(), before);
}
