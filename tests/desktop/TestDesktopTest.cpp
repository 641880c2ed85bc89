/*
 * Checks the desktop harness itself against a small probe window, so that a failure in the other
 * desktop tests can be told from one in the tools they share. A case starts the probe, finds a
 * control through the accessibility tree, sends real input at its centre and then waits for the
 * outcome. That outcome is read from the probe's log, from the accessible text and focus, from the
 * recorded sink or from the screen. The cases share one desktop, and its log and recording are
 * read from a mark taken before the action where older content could match.
 */
#include "support/DesktopTest.h"

#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::TestDesktop;

namespace {

// One desktop for every case; each case starts the probe window afresh.
class TestDesktopTest : public quenla::test::DesktopTest {
protected:
    // Runs after a failed assertion too, so a case that breaks off leaves no probe window for the
    // next one.
    void TearDown() override { desktop().stopProgram(); }

    // An ASSERT that fails in here returns from this helper alone; the caller runs on to its own
    // checks.
    void startProbe(const QStringList &arguments = {})
    {
        ASSERT_TRUE(
            desktop().startProgram({.program = QStringLiteral(QUENLA_DESKTOP_PROBE),
                                    .arguments = arguments,
                                    .freshProfile = false,
                                    .settings = {},
                                    .awaitLine = QStringLiteral("first frame after probe start"),
                                    .timeoutMs = 30000}))
            << desktop().failure().toStdString();
    }

    // Returns a value, so it can't use ASSERT, which needs a void function. A miss is recorded
    // here, and callers assert isValid() before they click the extents.
    AccessibleObject object(const QString &role, const QString &name)
    {
        AccessibleObject found = desktop().awaitObject(role, name);
        EXPECT_TRUE(found.isValid()) << "no " << role.toStdString() << " " << name.toStdString();
        return found;
    }

    // Waits for the key's effect to be over: once the program has answered a later shortcut,
    // it has handled everything sent before it.
    bool settled()
    {
        // Marked before the key is sent, so that a "shortcut fired" from an earlier call can't
        // answer for this one.
        const qsizetype from = desktop().logSize();
        desktop().key(QStringLiteral("Ctrl+Shift+K"));
        return desktop().awaitLog("shortcut fired", 10000, from);
    }
};

TEST_F(TestDesktopTest, aRealDoubleClickReachesTheWindow)
{
    startProbe();
    const AccessibleObject target =
        object(QStringLiteral("label"), QStringLiteral("Double-click target"));
    ASSERT_TRUE(target.isValid());
    desktop().doubleClick(target.extents.center());
    EXPECT_TRUE(desktop().awaitLog("double click", 10000));
}

TEST_F(TestDesktopTest, aPopupOpenedByTheFirstPressTakesTheSecond)
{
    // What synthetic double-click events cannot show: the second press goes to the popup.
    startProbe({QStringLiteral("--popup")});
    const AccessibleObject target =
        object(QStringLiteral("label"), QStringLiteral("Double-click target"));
    ASSERT_TRUE(target.isValid());
    desktop().doubleClick(target.extents.center());
    ASSERT_TRUE(desktop().awaitLog("popup hidden", 10000));
    // An absence proves something only once the input is used up: both presses must have been
    // handled before the log is searched for a double click.
    ASSERT_TRUE(settled());
    EXPECT_FALSE(desktop().log().contains("double click"));
}

TEST_F(TestDesktopTest, aShortcutFiresOnTheRealKeyboardMapAndATwinIsAmbiguous)
{
    startProbe();
    EXPECT_TRUE(settled());
    startProbe({QStringLiteral("--doubled")});
    desktop().key(QStringLiteral("Ctrl+Shift+K"));
    EXPECT_TRUE(desktop().awaitLog("Ambiguous shortcut", 10000)) << desktop().log().constData();
}

TEST_F(TestDesktopTest, typedTextArrivesAsTyped)
{
    startProbe();
    const AccessibleObject first = object(QStringLiteral("text"), QStringLiteral("First"));
    ASSERT_TRUE(first.isValid());
    desktop().click(first.extents.center());
    const QString typed = QStringLiteral("Hello, World! (1+2) <a_b> \"q\"?");
    desktop().type(typed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().text(first) == typed; }, 10000))
        << desktop().text(first).toStdString();
}

TEST_F(TestDesktopTest, tabWalksTheFieldsInOrderAndShiftTabWalksBack)
{
    startProbe();
    const AccessibleObject first = object(QStringLiteral("text"), QStringLiteral("First"));
    ASSERT_TRUE(first.isValid());
    desktop().click(first.extents.center());
    // The walk counts from First, so the click's focus must have arrived before the first Tab.
    ASSERT_TRUE(desktop().awaitFocusOn(first));
    AccessibleObject at = first;
    // `at` is captured by reference and carries over between calls: four Tabs go round the four
    // controls back to First, where the Shift+Tab walk then begins.
    auto walk = [&](const QString &key) {
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            at = desktop().pressForFocus(key, at);
            names << at.name;
        }
        return names;
    };
    EXPECT_EQ(walk(QStringLiteral("Tab")), (QStringList{"Second", "Third", "Play", "First"}));
    EXPECT_EQ(walk(QStringLiteral("Shift+Tab")), (QStringList{"Play", "Third", "Second", "First"}));
    const auto focused = desktop().focusedObjects();
    ASSERT_EQ(focused.size(), 1);
    EXPECT_EQ(focused.constFirst().name, QStringLiteral("First"));
}

TEST_F(TestDesktopTest, aToneIsHeardOnTheSink)
{
    startProbe();
    ASSERT_TRUE(desktop().startRecording());
    // Taken before the click, so the tone's beginning lies after the mark however soon it sounds.
    const qsizetype before = desktop().recordedSamples();
    // Nothing plays yet: the monitor gives silence.
    const AccessibleObject play = object(QStringLiteral("push button"), QStringLiteral("Play"));
    ASSERT_TRUE(play.isValid());
    desktop().click(play.extents.center());
    EXPECT_TRUE(desktop().awaitSound(before, 20000, 0.2f, 300));
    EXPECT_TRUE(desktop().awaitLog("tone played", 10000));
    desktop().stopRecording();
}

TEST_F(TestDesktopTest, theWindowIsOnTheScreenshotAndCanBeResized)
{
    startProbe();
    const QRect window = desktop().windowGeometry();
    ASSERT_FALSE(window.isEmpty());
    const QImage picture = desktop().screenshot(window);
    ASSERT_EQ(picture.size(), window.size());
    // A window draws its controls, not one flat colour.
    QSet<QRgb> colours;
    // Every third pixel each way is enough: a 400x300 picture gives 134 x 100 = 13,400 reads
    // instead of 120,000.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    EXPECT_TRUE(desktop().resizeWindow(QSize(400, 300)));
    desktop().saveScreenshot(QStringLiteral("desktop-probe"));
}

} // namespace
