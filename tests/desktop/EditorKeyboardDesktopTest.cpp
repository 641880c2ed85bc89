// The project editor by keyboard on the test desktop: Tab walks it as it stands on the screen and
// reaches every control of the timeline and the lanes themselves, whose single keys then work; a
// control that works for a while (Generate, Take) keeps the focus; the wheel over the clip
// inspector scrolls it; "‹ Projects" comes back to the project's card.
//
// The cases share one program: the first generates the Podcast template's script, the others
// work on its clips, the last leaves the editor.
#include "desktop/ProjectSteps.h"
#include "support/DesktopTest.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::TestDesktop;

namespace {

class EditorKeyboardDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override
    {
        if (HasFailure()) {
            saveScreenshotOfFailure(QStringLiteral("editor-keyboard"));
            // The cases after a failed one start again from a new program.
            desktop().stopProgram();
        }
    }

    // The names of one Tab cycle, from the focused object until the focus comes back to it.
    QStringList tabCycle()
    {
        const AccessibleObject start = desktop().focused();
        QStringList names = {start.name};
        AccessibleObject at = start;
        for (int step = 0; step < 120; ++step) {
            at = desktop().tab(at);
            if (!at.isValid() || at.sameObject(start))
                break;
            names << at.name;
        }
        return names;
    }

    // The objects that report the focus, described, for failure messages.
    QString focusedNames()
    {
        QStringList names;
        for (const AccessibleObject &object : desktop().focusedObjects())
            names << object.describe();
        return names.join(QStringLiteral(", "));
    }

    static int countOf(const QByteArray &log, const QByteArray &line)
    {
        return int(log.count(line));
    }

    // The Podcast template opened from Projects by keyboard, its two speakers voiced through the
    // pickers their rows open; the first case generates its script.
    void openPodcast() { ASSERT_TRUE(quenla::test::openPodcastTemplate(desktop())); }

    // A generated clip's block in the lanes, clicked (twice: the clip inspector opens on it).
    AccessibleObject selectFirstClip(bool inspect = false)
    {
        // The lanes' children are the clips' blocks, named by their text.
        AccessibleObject block;
        (void)QTest::qWaitFor(
            [&] {
                const QList<AccessibleObject> all = desktop().tree();
                for (const AccessibleObject &object : all)
                    if (object.role == QLatin1String("push button") && object.parent >= 0 &&
                        all[object.parent].name == QLatin1String("Timeline lanes") &&
                        !object.extents.isEmpty()) {
                        block = object;
                        return true;
                    }
                return false;
            },
            10000);
        if (block.isValid() && inspect)
            desktop().doubleClick(block.extents.center());
        else if (block.isValid())
            desktop().click(block.extents.center());
        return block;
    }

    // The read-out beside the inspector's "Volume" title: "100%".
    AccessibleObject volumeReadout()
    {
        const QList<AccessibleObject> all = desktop().tree();
        AccessibleObject title;
        for (const AccessibleObject &object : all)
            if (object.role == QLatin1String("label") && object.name == QLatin1String("Volume"))
                title = object;
        for (const AccessibleObject &object : all)
            if (title.isValid() && object.role == QLatin1String("label") &&
                object.name.endsWith(u'%') && object.extents.left() > title.extents.left() &&
                std::abs(object.extents.center().y() - title.extents.center().y()) < 8)
                return object;
        return {};
    }

    // Waits until `object` stands still (the inspector slides in); the object as it then is, or
    // an invalid one when it did not come to rest.
    AccessibleObject settled(AccessibleObject object)
    {
        int still = 0;
        if (!object.isValid())
            return object;
        const bool rest = QTest::qWaitFor(
            [&] {
                const AccessibleObject now = desktop().refresh(object);
                still = now.extents == object.extents ? still + 1 : 0;
                object = now;
                return still >= 5;
            },
            5000);
        return rest ? object : AccessibleObject{};
    }

    // Whether `object` lies inside the object named `ancestor` in the accessibility tree.
    static bool isInside(const QList<AccessibleObject> &all, const AccessibleObject &object,
                         const QString &ancestor)
    {
        for (const AccessibleObject &candidate : all) {
            if (!candidate.sameObject(object))
                continue;
            for (int at = candidate.parent; at >= 0; at = all[at].parent)
                if (all[at].name == ancestor)
                    return true;
        }
        return false;
    }

    // What of the focused `control` of the clip inspector a user cannot see: the part outside
    // the window, the panel, or (for what it scrolls) the part of the panel's details in view.
    // Empty when it shows whole.
    QString hiddenPart(const AccessibleObject &control)
    {
        const QList<AccessibleObject> all = desktop().tree();
        const AccessibleObject now = desktop().refresh(control);
        QStringList hidden;
        const auto within = [&](const QString &what, const QRect &area) {
            if (!area.contains(now.extents))
                hidden << QStringLiteral("outside the %1 (%2,%3 %4×%5)")
                              .arg(what)
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
        };
        within(QStringLiteral("window"), desktop().windowGeometry());
        for (const AccessibleObject &object : all) {
            if (object.name == QLatin1String("Clip inspector") && !object.sameObject(now))
                within(QStringLiteral("panel"), object.extents);
            if (object.name == QLatin1String("Clip details") && !object.sameObject(now) &&
                isInside(all, now, object.name))
                within(QStringLiteral("panel's part in view"), object.extents);
        }
        return hidden.isEmpty() ? QString() : now.describe() + u' ' + hidden.join(u", ");
    }

    static inline bool s_generated = false;
};

// Tab follows the screen: the header, the script list, the speakers, the director bar, the
// script, the timeline, the transport, the inspector. Generate pressed by Space keeps the focus
// through its run, and a list row that lost the focus no longer says it has it.
TEST_F(EditorKeyboardDesktopTest, tabFollowsTheScreenAndGenerateKeepsTheFocus)
{
    openPodcast();
    ASSERT_FALSE(HasFatalFailure());
    QStringList cycle = tabCycle();
    const QStringList inOrder = {
        QStringLiteral("Keyboard shortcuts"), QStringLiteral("Scripts"),
        QStringLiteral("Speakers"),           QStringLiteral("Script"),
        QStringLiteral("Timeline height"),    QStringLiteral("Add Media"),
        QStringLiteral("Timeline lanes"),     QStringLiteral("Timeline position"),
        QStringLiteral("Hide inspector"),     QStringLiteral("Project details")};
    // From the header on: the cycle is read from its first stop.
    const qsizetype header = cycle.indexOf(QStringLiteral("Keyboard shortcuts"));
    ASSERT_GE(header, 0) << cycle.join(QStringLiteral(" | ")).toStdString();
    std::rotate(cycle.begin(), cycle.begin() + header, cycle.end());
    qsizetype last = 0;
    for (const QString &name : inOrder) {
        const qsizetype at = cycle.indexOf(name);
        EXPECT_GE(at, last) << name.toStdString() << " out of order in "
                            << cycle.join(QStringLiteral(" | ")).toStdString();
        last = std::max(last, at);
    }
    for (const QString &name : cycle)
        EXPECT_FALSE(name.trimmed().isEmpty())
            << "an unnamed stop in " << cycle.join(QStringLiteral(" | ")).toStdString();
    AccessibleObject at = tabTo(QStringLiteral("Generate Script"));
    ASSERT_EQ(at.name, QStringLiteral("Generate Script")) << at.describe().toStdString();
    // The script list's row said it had the focus while the list had it; the walk went on.
    EXPECT_EQ(desktop().focusedObjects().size(), 1) << focusedNames().toStdString();
    const AccessibleObject generate = at;
    const qsizetype from = desktop().logSize();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return countOf(desktop().log().mid(from), "Generated total") >= 2; }, 120000))
        << desktop().log().right(2000).constData();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desktop().refresh(generate).has(AccessibleState::sensitive) &&
                   desktop().refresh(generate).name == QStringLiteral("Generate Script");
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().focused().sameObject(generate); }, 3000))
        << "the focus is on " << desktop().focused().describe().toStdString();
    s_generated = true;
}

// With clips, Tab reaches every control of the timeline's header, the sidebar's Add Media and
// the lanes; in the lanes M adds a marker, I and O set a loop and L shuttles.
TEST_F(EditorKeyboardDesktopTest, tabReachesTheTimelineAndItsKeysWork)
{
    ASSERT_TRUE(s_generated && desktop().programRunning()) << "needs the generated project";
    ASSERT_TRUE(selectFirstClip().isValid());
    const QStringList cycle = tabCycle();
    for (const char *name :
         {"Ripple", "Gaps", "Regenerate", "Take", "Zoom to fit timeline", "Timeline lanes"})
        EXPECT_TRUE(cycle.contains(QLatin1String(name)))
            << name << " is not in " << cycle.join(QStringLiteral(" | ")).toStdString();
    // The zoom slider is the first to give way on a narrow header; while it shows, Tab reaches it.
    if (desktop().find(QStringLiteral("slider"), QStringLiteral("Timeline zoom"), 1000).isValid()) {
        EXPECT_TRUE(cycle.contains(QStringLiteral("Timeline zoom")))
            << cycle.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_EQ(cycle.count(QStringLiteral("Add Media")), 2)
        << "the header's and the sidebar's: " << cycle.join(QStringLiteral(" | ")).toStdString();

    AccessibleObject lanes = tabTo(QStringLiteral("Timeline lanes"));
    ASSERT_EQ(lanes.name, QStringLiteral("Timeline lanes"));
    EXPECT_EQ(lanes.role, QStringLiteral("panel"));
    EXPECT_EQ(desktop().focusedObjects().size(), 1) << focusedNames().toStdString();
    // K stops what plays; the read-out stands still until L shuttles forward.
    desktop().key(QStringLiteral("k"));
    const AccessibleObject readout =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Timeline position"));
    ASSERT_TRUE(readout.isValid());
    desktop().key(QStringLiteral("Home"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return desktop().refresh(readout).description.startsWith(QLatin1String("0:00 ")); },
        3000))
        << desktop().refresh(readout).description.toStdString();
    desktop().key(QStringLiteral("l"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !desktop().refresh(readout).description.startsWith(QLatin1String("0:00 ")); },
        5000))
        << "L did not move the playhead";
    desktop().key(QStringLiteral("k"));
    // I and O a second apart make the loop the transport's loop button then turns off.
    const auto at = [&](const char *time) {
        return QTest::qWaitFor(
            [&] { return desktop().refresh(readout).description.startsWith(QLatin1String(time)); },
            3000);
    };
    desktop().key(QStringLiteral("Home"));
    ASSERT_TRUE(at("0:00 "));
    desktop().key(QStringLiteral("Right"));
    ASSERT_TRUE(at("0:01 ")) << desktop().refresh(readout).description.toStdString();
    desktop().key(QStringLiteral("i"));
    desktop().key(QStringLiteral("Right"));
    ASSERT_TRUE(at("0:02 ")) << desktop().refresh(readout).description.toStdString();
    desktop().key(QStringLiteral("o"));
    EXPECT_TRUE(desktop()
                    .awaitObject(QStringLiteral("check box"),
                                 QStringLiteral("Turn off timeline loop"), 5000)
                    .isValid())
        << "I and O made no loop";
    // M adds a marker to the marker strip.
    const auto markers = [&] {
        const QList<AccessibleObject> all = desktop().tree();
        int count = 0;
        for (const AccessibleObject &object : all)
            count += object.parent >= 0 && all[object.parent].name == QLatin1String("Markers");
        return count;
    };
    const int before = markers();
    desktop().key(QStringLiteral("m"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return markers() == before + 1; }, 5000))
        << "M added no marker";
}

// Take pressed by Space keeps the focus while the take is made (or hands it to the lanes), and
// the Space after it presses no neighbour: no file dialog opens.
TEST_F(EditorKeyboardDesktopTest, takeKeepsTheFocusAndTheNextSpacePressesNoNeighbour)
{
    ASSERT_TRUE(s_generated && desktop().programRunning()) << "needs the generated project";
    ASSERT_TRUE(selectFirstClip().isValid());
    const AccessibleObject take = tabTo(QStringLiteral("Take"));
    ASSERT_EQ(take.name, QStringLiteral("Take")) << take.describe().toStdString();
    const qsizetype from = desktop().logSize();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop().awaitLog("Generated total", 120000, from));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return desktop().refresh(take).has(AccessibleState::sensitive); }, 10000));
    const AccessibleObject after = desktop().focused();
    EXPECT_TRUE(after.sameObject(take) || after.name == QLatin1String("Timeline lanes"))
        << "the focus is on " << after.describe().toStdString();
    const int windows = int(desktop().programWindows().size());
    desktop().key(QStringLiteral("space"));
    EXPECT_FALSE(desktop().awaitWindow(
        [&](const QList<QRect> &all) { return int(all.size()) > windows; }, 1500))
        << "Space after Take opened a window";
    if (int(desktop().programWindows().size()) > windows)
        desktop().key(QStringLiteral("Escape"));
}

// The wheel over the clip inspector scrolls it, also where the volume slider passes under the
// pointer; the slider takes the wheel only once it has the focus.
TEST_F(EditorKeyboardDesktopTest, theWheelScrollsTheInspectorAndLeavesTheVolumeAlone)
{
    ASSERT_TRUE(s_generated && desktop().programRunning()) << "needs the generated project";
    ASSERT_TRUE(selectFirstClip(true).isValid());
    // The inspector slides in; its controls are read once they stand still.
    const AccessibleObject slider =
        settled(desktop().awaitObject(QStringLiteral("slider"), QStringLiteral("Volume")));
    ASSERT_TRUE(slider.isValid());
    const AccessibleObject readout = volumeReadout();
    ASSERT_TRUE(readout.isValid());
    const QString volume = readout.name;
    // The pointer rests in the middle of the panel's part in view, above the slider; notch by
    // notch the panel scrolls until the slider stands under the pointer.
    const AccessibleObject details =
        desktop().awaitObject(QString(), QStringLiteral("Clip details"));
    ASSERT_TRUE(details.isValid());
    const QPoint pointer(slider.extents.center().x(), details.extents.center().y());
    ASSERT_LT(pointer.y(), slider.extents.top());
    const auto raiseSlider = [&] {
        for (int notch = 0; notch < 12 && desktop().refresh(slider).extents.top() > pointer.y();
             ++notch) {
            const int before = desktop().refresh(slider).extents.top();
            desktop().wheel(pointer, -1);
            (void)QTest::qWaitFor([&] { return desktop().refresh(slider).extents.top() != before; },
                                  2000);
        }
        return desktop().refresh(slider);
    };
    const AccessibleObject risen = raiseSlider();
    ASSERT_LE(risen.extents.top(), pointer.y()) << "the inspector did not scroll the slider up";
    EXPECT_EQ(desktop().refresh(readout).name, volume) << "the wheel changed the volume";
    // Right over the slider, a notch up scrolls the panel back, and the volume stays.
    desktop().wheel(risen.extents.center(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return desktop().refresh(slider).extents.top() > risen.extents.top(); }, 3000))
        << "the wheel over the slider did not scroll the inspector";
    EXPECT_EQ(desktop().refresh(readout).name, volume) << "the wheel changed the volume";

    // With the focus (Tab), the slider takes the wheel.
    const AccessibleObject focused = tabTo(QStringLiteral("Volume"));
    ASSERT_TRUE(focused.sameObject(slider)) << focused.describe().toStdString();
    const AccessibleObject shown = raiseSlider();
    ASSERT_LE(shown.extents.top(), pointer.y());
    const QString before = desktop().refresh(readout).name;
    desktop().wheel(shown.extents.center(), -2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().refresh(readout).name != before; }, 3000))
        << "the focused slider did not take the wheel";
}

// Every control of the clip inspector shows whole while it has the focus, at the default window
// size and the smallest: walked by Tab from the lanes, and by Shift+Tab from after the panel
// while the panel is scrolled to its top, so that the focus comes in from outside onto its last
// control, below the part in view.
TEST_F(EditorKeyboardDesktopTest, theFocusedInspectorControlShowsWhole)
{
    ASSERT_TRUE(s_generated && desktop().programRunning()) << "needs the generated project";
    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest ? "smallest window" : "default window");
        const QSize size = smallest ? desktop().windowMinimumSize() : QSize(1220, 760);
        ASSERT_TRUE(desktop().windowGeometry().size() == size || desktop().resizeWindow(size));
        ASSERT_TRUE(selectFirstClip(true).isValid());
        const AccessibleObject mute =
            settled(desktop().awaitObject(QStringLiteral("check box"), QStringLiteral("Mute")));
        ASSERT_TRUE(mute.isValid());
        const AccessibleObject details =
            desktop().awaitObject(QString(), QStringLiteral("Clip details"));
        ASSERT_TRUE(details.isValid()) << described();
        const auto inPanel = [&](const AccessibleObject &object) {
            return object.name == QLatin1String("Clip inspector") ||
                   isInside(desktop().tree(), object, QStringLiteral("Clip inspector"));
        };
        // Each stop of the panel shows whole once the focus is on it; the first stop after the
        // panel is given.
        const auto walk = [&](AccessibleObject at, bool backwards, QStringList &names) {
            for (int step = 0; step < 60; ++step) {
                at = desktop().tab(at, backwards);
                if (!inPanel(at)) {
                    if (!names.isEmpty())
                        return at;
                    continue;
                }
                names << at.name;
                QString hidden;
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return (hidden = hiddenPart(at)).isEmpty(); }, 2000))
                    << hidden.toStdString();
            }
            return AccessibleObject{};
        };
        AccessibleObject lanes = tabTo(QStringLiteral("Timeline lanes"));
        ASSERT_EQ(lanes.name, QStringLiteral("Timeline lanes"));
        QStringList forward;
        const AccessibleObject after = walk(lanes, false, forward);
        ASSERT_TRUE(after.isValid()) << forward.join(QStringLiteral(" | ")).toStdString();
        for (const char *name :
             {"Close clip inspector", "Mute", "Volume", "Fade Out 0", "Go to source segment"})
            EXPECT_TRUE(forward.contains(QLatin1String(name)))
                << name << " not reached: " << forward.join(QStringLiteral(" | ")).toStdString();
        for (const QString &name : forward)
            EXPECT_FALSE(name.trimmed().isEmpty())
                << "an unnamed stop: " << forward.join(QStringLiteral(" | ")).toStdString();
        // The walk left the panel at its end; the wheel brings its top back, the focus stays
        // where it is.
        const QPoint over = desktop().refresh(details).extents.center();
        for (int notch = 0; notch < 20 && desktop().refresh(mute).extents.top() <
                                              desktop().refresh(details).extents.top();
             ++notch) {
            const int before = desktop().refresh(mute).extents.top();
            desktop().wheel(over, 1);
            (void)QTest::qWaitFor([&] { return desktop().refresh(mute).extents.top() != before; },
                                  2000);
        }
        ASSERT_GE(desktop().refresh(mute).extents.top(), desktop().refresh(details).extents.top());
        ASSERT_TRUE(desktop().focused().sameObject(after))
            << desktop().focused().describe().toStdString();
        QStringList backward;
        EXPECT_TRUE(walk(after, true, backward).isValid());
        ASSERT_FALSE(backward.isEmpty());
        EXPECT_EQ(backward.front(), forward.back());
    }
    ASSERT_TRUE(desktop().resizeWindow(QSize(1220, 760)));
}

// At the default window size the timeline's default height has given way to the script; the
// "Timeline height" handle reads the height shown, and its Up and Down keys step from there.
TEST_F(EditorKeyboardDesktopTest, theTimelineHeightStepsFromTheHeightShown)
{
    ASSERT_TRUE(s_generated && desktop().programRunning()) << "needs the generated project";
    ASSERT_TRUE(desktop().windowGeometry().size() == QSize(1220, 760) ||
                desktop().resizeWindow(QSize(1220, 760)));
    const AccessibleObject handle = tabTo(QStringLiteral("Timeline height"));
    ASSERT_EQ(handle.name, QStringLiteral("Timeline height")) << handle.describe().toStdString();
    const AccessibleObject lanes =
        desktop().awaitObject(QStringLiteral("panel"), QStringLiteral("Timeline lanes"));
    ASSERT_TRUE(lanes.isValid());
    const double shown = desktop().value(handle);
    EXPECT_LT(shown, 380);
    EXPECT_GE(shown, 180);
    const int lanesHeight = desktop().refresh(lanes).extents.height();
    desktop().key(QStringLiteral("Up"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().value(handle) == shown + 40; }, 3000))
        << desktop().value(handle);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return desktop().refresh(lanes).extents.height() == lanesHeight + 40; }, 3000))
        << desktop().refresh(lanes).extents.height() << " after " << lanesHeight;
    desktop().key(QStringLiteral("Down"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().value(handle) == shown; }, 3000))
        << desktop().value(handle);
}

// "‹ Projects" pressed by Space goes back to the projects, where the focus is on the card of
// the project just left.
TEST_F(EditorKeyboardDesktopTest, backToProjectsLandsOnTheCardOfTheProjectLeft)
{
    if (!desktop().programRunning()) {
        openPodcast();
        ASSERT_FALSE(HasFatalFailure());
    }
    const QString window =
        desktop().find(QStringLiteral("text"), QStringLiteral("Project name")).isValid()
            ? desktop().text(desktop().find(QStringLiteral("text"), QStringLiteral("Project name")))
            : QString();
    ASSERT_FALSE(window.isEmpty());
    AccessibleObject at = desktop().focused();
    for (int step = 0; step < 90; ++step) {
        if (at.role == QLatin1String("push button") && at.name == QLatin1String("Projects") &&
            at.description == QLatin1String("Save and return to all projects"))
            break;
        at = desktop().tab(at);
    }
    ASSERT_EQ(at.description, QStringLiteral("Save and return to all projects"));
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("push button"), QStringLiteral("New Project"))
                    .isValid());
    // The grid has the focus, and its current card is the project's.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const AccessibleObject &object : desktop().focusedObjects())
                if (object.role == QLatin1String("list item") && object.name.startsWith(window))
                    return true;
            return false;
        },
        5000))
        << "the focus is on " << focusedNames().toStdString();
    EXPECT_EQ(desktop().focused().name, QStringLiteral("Projects"));
}

} // namespace
