// The Settings workspace on the test desktop: its panes chosen with a real mouse and keyboard,
// and read back as a screen reader hears them.
#include "support/DesktopTest.h"

#include <QTest>
#include <iostream>

#include <gtest/gtest.h>

using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::DesktopTest;
using quenla::test::TestDesktop;

namespace {

class SettingsDesktopTest : public DesktopTest {
protected:
    void TearDown() override { desktop().stopProgram(); }

    // Opens the Settings workspace from the main window's sidebar.
    static void openSettings()
    {
        ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString();
        const QRect window = desktop().windowGeometry();
        AccessibleObject entry;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const AccessibleObject &object : desktop().tree())
                    if (object.role == u"push button" && object.name == u"Settings" &&
                        object.extents.left() < window.left() + 260)
                        entry = object;
                return entry.isValid();
            },
            10000));
        desktop().click(entry.extents.center());
        ASSERT_TRUE(
            desktop().awaitObject(QStringLiteral("check box"), QStringLiteral("Models")).isValid())
            << described();
    }
};

// Each section clicked shows its pane under a title a screen reader reads as shown, and Tab goes
// from the section's row straight to a named control of the pane, with no silent stop between.
TEST_F(SettingsDesktopTest, eachPaneIsHeardByItsTitleAndTabGoesStraightIntoIt)
{
    openSettings();
    for (const char *section : {"General", "Models", "Automation", "Storage", "Updates"}) {
        SCOPED_TRACE(section);
        const QString name = QLatin1String(section);
        const AccessibleObject row = desktop().awaitObject(QStringLiteral("check box"), name);
        ASSERT_TRUE(row.isValid()) << described();
        desktop().click(row.extents.center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return desktop().refresh(row).has(AccessibleState::checked); }, 10000))
            << desktop().saveScreenshot(QStringLiteral("settings-") + name).toStdString();
        const AccessibleObject heading = desktop().awaitObject(QStringLiteral("label"), name, 5000);
        EXPECT_TRUE(heading.isValid()) << described();
        EXPECT_TRUE(desktop().awaitFocusOn(row));
        // Down the sidebar's rows and on into the pane: each stop is named, and the first one
        // past the sidebar is a control of the pane.
        AccessibleObject at = row;
        for (int stop = 0; stop < 6 && at.extents.left() <= row.extents.right(); ++stop) {
            at = desktop().tab(at);
            EXPECT_FALSE(at.name.trimmed().isEmpty()) << at.describe().toStdString();
        }
        EXPECT_GT(at.extents.left(), row.extents.right()) << at.describe().toStdString();
        EXPECT_GT(at.extents.top(), heading.extents.top()) << at.describe().toStdString();
    }
}

// After Install the command-line row says, and is named, "CLI installed".
TEST_F(SettingsDesktopTest, theInstalledRowIsNamedByWhatItNowSays)
{
    openSettings();
    const AccessibleObject row =
        desktop().awaitObject(QStringLiteral("check box"), QStringLiteral("Automation"));
    ASSERT_TRUE(row.isValid()) << described();
    desktop().click(row.extents.center());
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("filler"), QStringLiteral("Install the Quenla CLI"))
                    .isValid())
        << described();
    const AccessibleObject install =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Install"));
    ASSERT_TRUE(install.isValid()) << described();
    desktop().click(install.extents.center());
    EXPECT_TRUE(
        desktop().awaitObject(QStringLiteral("label"), QStringLiteral("CLI installed")).isValid())
        << described();
    EXPECT_TRUE(
        desktop().awaitObject(QStringLiteral("filler"), QStringLiteral("CLI installed")).isValid())
        << described();
    EXPECT_FALSE(desktop()
                     .find(QStringLiteral("filler"), QStringLiteral("Install the Quenla CLI"), 500)
                     .isValid());
}

// In the Settings window, as narrow as it opens, every pane stands beside the scroll bar with the
// column's padding on its right: nothing of it runs under the bar or past the window's edge.
TEST_F(SettingsDesktopTest, everyPaneOfTheSettingsWindowFitsBesideItsScrollBar)
{
    ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString();
    const int windows = int(desktop().programWindows().size());
    desktop().key(QStringLiteral("Ctrl+,"));
    ASSERT_TRUE(desktop().awaitWindow([&](const QList<QRect> &all) { return all.size() > windows; },
                                      10000));
    for (const char *section : {"General", "Models", "Automation", "Storage", "Updates"}) {
        SCOPED_TRACE(section);
        // The settings window's own row: the main window shows none.
        AccessibleObject row;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                row = desktop().find(QStringLiteral("check box"), QLatin1String(section), 1000);
                return row.isValid();
            },
            10000));
        desktop().click(row.extents.center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return desktop().refresh(row).has(AccessibleState::checked); }, 10000));
        const QList<AccessibleObject> objects = desktop().tree();
        const auto rootOf = [&](int index) {
            while (objects[index].parent >= 0)
                index = objects[index].parent;
            return index;
        };
        int rowIndex = -1;
        for (int i = 0; i < objects.size(); ++i)
            if (objects[i].sameObject(row))
                rowIndex = i;
        ASSERT_GE(rowIndex, 0) << described();
        const int root = rootOf(rowIndex);
        const QRect window = objects[root].extents;
        QRect bar;
        for (int i = 0; i < objects.size(); ++i)
            if (rootOf(i) == root && objects[i].role == u"scroll bar")
                bar = objects[i].extents;
        // With a pane shorter than the window there is no bar: the window's edge bounds it.
        const int edge = bar.isNull() ? window.right() : bar.left() - 1;
        for (int i = 0; i < objects.size(); ++i) {
            const AccessibleObject &object = objects[i];
            // The pane's objects: inside the column's padding beside the sidebar (the page and
            // the scroll area holding the bar begin at the sidebar's edge).
            if (rootOf(i) != root || object.extents.isEmpty() ||
                object.extents.left() <= row.extents.right() + 32 ||
                (!bar.isNull() && object.extents.intersects(bar)))
                continue;
            // The column's padding of 32 stays clear on the right, as on the left.
            EXPECT_LE(object.extents.right(), edge - 32) << object.describe().toStdString();
        }
        desktop().saveScreenshot(QStringLiteral("settings-window-") + QLatin1String(section),
                                 window);
    }
}

} // namespace
