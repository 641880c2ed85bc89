// The player bar on the test desktop, as a keyboard and screen-reader user meets it: a long
// recording from the history played and exported, the export's progress on the screen and its
// Cancel, and what the bus reads of the bar.
#include "support/DesktopTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::TestDesktop;

namespace {

// Long enough that writing it as M4A takes many seconds on any machine. The recording is
// white noise: silence costs the encoder next to nothing, and twenty silent minutes were
// written in about a second, a race with the progress the test reads.
constexpr int kRecordingSeconds = 1200;

class PlayerDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override { endProgram(QStringLiteral("player")); }

    // The studio over a history of one long recording, the way the studio keeps it.
    void startWithALongRecording()
    {
        TestDesktop::Launch launch;
        launch.prepareProfile = [](TestDesktop &desktop) {
            QProcess maker;
            maker.setProcessChannelMode(QProcess::ForwardedChannels);
            maker.start(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../bench/peers/audio_make_history.py"),
                 desktop.profileFolder(QStringLiteral("data")) + QStringLiteral("/Quenla/History"),
                 QStringLiteral("1"), QString::number(kRecordingSeconds), QStringLiteral("noise")});
            ASSERT_TRUE(maker.waitForFinished(60000));
            ASSERT_EQ(maker.exitCode(), 0);
        };
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
        // The walk starts where a user's does: in the composer's text, which has the focus.
        const AccessibleObject text =
            desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Text to speak"));
        ASSERT_TRUE(text.isValid());
        ASSERT_TRUE(desktop().awaitFocusOn(text));
    }

    // Plays the history's recording by keyboard: Tab to the list, Space.
    void playTheRecording()
    {
        const AccessibleObject list = tabTo(QStringLiteral("Recent history"));
        ASSERT_EQ(list.name, QStringLiteral("Recent history")) << list.describe().toStdString();
        ASSERT_EQ(list.role, QStringLiteral("list"));
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(desktop()
                        .awaitObject(QStringLiteral("push button"), QStringLiteral("Export audio"))
                        .isValid());
    }
};

TEST_F(PlayerDesktopTest, aLongExportShowsItsProgressAndCancelLeavesNoFile)
{
    startWithALongRecording();
    playTheRecording();
    // Pause, so that the export is the only work.
    const AccessibleObject pause = tabTo(QStringLiteral("Pause"));
    if (pause.name == QStringLiteral("Pause"))
        desktop().key(QStringLiteral("space"));
    const AccessibleObject exportButton = tabTo(QStringLiteral("Export audio"));
    ASSERT_EQ(exportButton.name, QStringLiteral("Export audio"));
    desktop().key(QStringLiteral("space"));

    const QString folder = desktop().profileFolder(QStringLiteral("home")) + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/long recording.m4a");
    ASSERT_NO_FATAL_FAILURE(saveThroughDialog(QStringLiteral("Export Audio"), path));

    // The sheet names the file and shows how far the writing has come; the number moves while
    // the window answers.
    const AccessibleObject sheet =
        desktop().awaitObject(QStringLiteral("dialog"), QStringLiteral("Exporting Audio"));
    ASSERT_TRUE(sheet.isValid()) << desktop().log().right(3000).constData();
    EXPECT_TRUE(desktop()
                    .awaitObject(QStringLiteral("label"), QStringLiteral("long recording.m4a"))
                    .isValid());
    const AccessibleObject bar =
        desktop().awaitObject(QStringLiteral("progress bar"), QStringLiteral("Export progress"));
    ASSERT_TRUE(bar.isValid());
    double first = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            first = desktop().value(bar);
            return first > 0;
        },
        30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop().value(bar) > first; }, 30000))
        << "the progress stood at " << first;
    EXPECT_LT(desktop().value(bar), 100);
    desktop().saveScreenshot(QStringLiteral("player-export-progress"));

    // Cancel has the focus: Space presses it, the sheet goes and nothing is left in the folder.
    const AccessibleObject cancel = desktop().focused();
    ASSERT_EQ(cancel.name, QStringLiteral("Cancel")) << cancel.describe().toStdString();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !desktop()
                        .find(QStringLiteral("dialog"), QStringLiteral("Exporting Audio"), 500)
                        .isValid();
        },
        30000));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    EXPECT_FALSE(desktop().log().contains("Audio exported"));
    // The window is the user's again: the focus is back in it.
    EXPECT_TRUE(desktop().awaitFocusOn(exportButton));
}

TEST_F(PlayerDesktopTest, aScreenReaderReadsTheBarsProgressAsASliderWithItsTime)
{
    startWithALongRecording();
    playTheRecording();
    const AccessibleObject strip = tabTo(QStringLiteral("Playback progress"));
    ASSERT_EQ(strip.name, QStringLiteral("Playback progress")) << strip.describe().toStdString();
    EXPECT_EQ(strip.role, QStringLiteral("slider"));
    // The arrow keys move five seconds; the bus reads the new position.
    const AccessibleObject pause =
        desktop().find(QStringLiteral("push button"), QStringLiteral("Pause"), 2000);
    if (pause.isValid())
        desktop().doAction(pause);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desktop()
                .find(QStringLiteral("push button"), QStringLiteral("Play"), 500)
                .isValid();
        },
        5000));
    ASSERT_TRUE(desktop().awaitFocusOn(strip));
    const double before = desktop().value(strip);
    ASSERT_FALSE(std::isnan(before));
    desktop().key(QStringLiteral("Right"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(desktop().value(strip) - (before + 5)) < 0.01; }, 5000))
        << desktop().value(strip) << " after " << before;
}

// The bar sits under the workspace and comes after it in the keyboard order, also after a
// workspace whose controls are made only when it first shows: Voice design, opened by keyboard
// while a line is in the player.
TEST_F(PlayerDesktopTest, tabReachesVoiceDesignsControlsBeforeTheBar)
{
    ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString();
    ASSERT_NO_FATAL_FAILURE(speakInTheComposer(QStringLiteral("A line in the player.")));
    const AccessibleObject entry = tabTo(QStringLiteral("Voice design"));
    ASSERT_EQ(entry.name, QStringLiteral("Voice design")) << described();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("text"), QStringLiteral("Voice description"))
                    .isValid())
        << described();
    ASSERT_TRUE(desktop().awaitFocusOn(entry));
    QStringList stops;
    AccessibleObject at = entry;
    for (int stop = 0;
         stop < 20 && at.name != u"Voice description" && at.name != u"Playback progress"; ++stop) {
        at = desktop().tab(at);
        stops << at.name;
    }
    EXPECT_EQ(at.name, QStringLiteral("Voice description"))
        << "Tab from the sidebar went " << stops.join(QStringLiteral(" > ")).toStdString();
}

} // namespace
