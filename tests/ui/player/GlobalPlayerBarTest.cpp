/*
 * Checks the player bar against a real AudioPlayerManager running on a fake engine, and then the
 * save dialog used for exports. A track is written as a WAV file and loaded without starting; the
 * tests move the engine's time by hand and read the title, time and speed the bar shows. Control
 * runs both ways: clicks, drags and accessibility actions must reach the player, and changes made
 * on the player must show in the bar. The dialog tests start a task, work the open dialog as a
 * user would, and only then wait for the answer.
 */
#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/AudioExportFormat.h"
#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"
#include "ui/player/FileDialogExportSavePanel.h"
#include "ui/player/ShownExportDialog.h"
#include "ui/player/GlobalPlayerBar.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;

namespace {

QString tempPath(const QString &name)
{
    return QDir(test::currentEnvironment().tempDir()).filePath(name);
}

// Writes a quiet sine as a WAV file whose length sets the track's duration: 20 seconds at 8000
// samples a second are 160000 samples. A name used twice in one test is written over.
QString writeTone(const QString &name, double seconds)
{
    const int rate = 8000;
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.3 * std::sin(double(i) * 0.1));
    const QString path = tempPath(name);
    AudioExportService::writeWAV(samples, rate, path);
    return path;
}

struct PlayerBarFixture : ::testing::Test {
    // The order of these members matters. The bar holds a pointer to the player and its export
    // action counts in exports, so both must be built before the bar and destroyed after it. The
    // test keeps the engine factory as well, to move the playing time.
    std::shared_ptr<FakePlaybackEngineFactory> engines =
        std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player{engines};
    int exports = 0;
    GlobalPlayerBar bar{&player, [this] { ++exports; }};

    void load(const QString &text, double seconds = 20, std::optional<double> generation = 3.24,
              QString voice = QStringLiteral("Heart"), QString model = QStringLiteral("Kokoro"))
    {
        TrackMetadata metadata;
        metadata.text = text;
        metadata.voiceName = voice;
        metadata.modelName = model;
        metadata.generationDuration = generation;
        // Loaded this way the track is ready but paused, so a test that needs it running has to
        // start it.
        player.play(writeTone(QStringLiteral("track.wav"), seconds), metadata, std::nullopt,
                    std::nullopt, false);
    }

    QToolButton *button(const QString &name) const { return bar.findChild<QToolButton *>(name); }

    void show()
    {
        // The size is set before showing and the events are handled after it, so the layout is
        // done when a test reads widths or clicks at positions.
        bar.resize(720, GlobalPlayerBar::kHeight);
        bar.show();
        QApplication::processEvents();
    }
};

} // namespace

TEST(GlobalPlayerBarText, formatsSpeedsAndTimes)
{
    QStringList speeds;
    for (float value : GlobalPlayerBar::availableSpeeds())
        speeds << GlobalPlayerBar::formatSpeed(value);
    EXPECT_EQ(speeds.join(QLatin1Char(' ')), QStringLiteral("0.5x 0.75x 1x 1.2x 1.5x 2x"));

    // Part seconds are cut off, not rounded, so 59.999 stays at 0:59. Minutes do not turn into
    // hours: 3725 is 62 * 60 + 5. Negative, infinite and undefined times all read 0:00.
    const std::vector<std::pair<double, QString>> times = {
        {0, "0:00"},      {75.9, "1:15"},         {3725, "62:05"},   {-3, "0:00"},
        {59.999, "0:59"}, {std::nan(""), "0:00"}, {INFINITY, "0:00"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(GlobalPlayerBar::formatTime(seconds), text) << seconds;
}

TEST_F(PlayerBarFixture, showsSanitizedTitleSubtitleAndTime)
{
    load(QStringLiteral("[laugh]  Hello\n\n  world [sigh]"));
    EXPECT_EQ(bar.shownTitle(), QStringLiteral("Hello world"));
    EXPECT_EQ(bar.shownSubtitle(), QStringLiteral("Heart \u00B7 Kokoro \u00B7 3.2s gen"));
    EXPECT_EQ(bar.shownTime(), QStringLiteral("0:00 / 0:20"));
    EXPECT_EQ(bar.shownSpeed(), QStringLiteral("1x"));

    // Once the bracketed tags are gone nothing is left of this text, so the title falls back to a
    // fixed one; with no voice, model or generation time the subtitle does too.
    load(QStringLiteral("[laugh]  [sigh] "), 5, std::nullopt, QString(), QString());
    EXPECT_EQ(bar.shownTitle(), QStringLiteral("Ready to play"));
    EXPECT_EQ(bar.shownSubtitle(), QStringLiteral("Global playback"));
    EXPECT_EQ(bar.shownTime(), QStringLiteral("0:00 / 0:05"));

    // A single part stands alone, without the dots that join several.
    load(QStringLiteral("Only generation time"), 5, 3.24, QString(), QString());
    EXPECT_EQ(bar.shownSubtitle(), QStringLiteral("3.2s gen"));
}

TEST_F(PlayerBarFixture, followsThePlayerClockWhileShown)
{
    load(QStringLiteral("Clock"), 100);
    show();
    button(QStringLiteral("Play"))->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(bar.playPauseButton()->toolTip(), QStringLiteral("Pause"));
    engines->advance(75.9);
    // The player copies the position 30 times a second.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bar.shownTime() == QStringLiteral("1:15 / 1:40"); }, 2000))
        << bar.shownTime().toStdString();

    // Hidden, the bar stops following; the player still answers with the track's position,
    // and the bar shows it again as soon as it is back.
    bar.hide();
    QApplication::processEvents();
    engines->advance(10);
    {
        // A follower of the test's own makes the player copy the new position: the hidden bar
        // must not follow that copy.
        QSignalSpy copies(&player, &AudioPlayerManager::currentTimeChanged);
        // The wait shows that the player did send the new position, so the unchanged text below
        // means that the bar ignored it and not that nothing was sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !copies.isEmpty(); }, 2000));
        EXPECT_NEAR(copies.last().at(0).toDouble(), 85.9, 1e-9);
        EXPECT_EQ(bar.shownTime(), QStringLiteral("1:15 / 1:40"));
    }
    EXPECT_NEAR(player.currentTime(), 85.9, 1e-9);
    // The test's own follower is gone by now. The time is compared right after showing, without a
    // wait for the next copy: 75.9 + 10 = 85.9, shown as 1:25.
    show();
    EXPECT_EQ(bar.shownTime(), QStringLiteral("1:25 / 1:40"));
    engines->advance(5);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bar.shownTime() == QStringLiteral("1:30 / 1:40"); }, 2000))
        << bar.shownTime().toStdString();

    bar.playPauseButton()->click();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(bar.playPauseButton()->toolTip(), QStringLiteral("Play"));
    EXPECT_NEAR(player.currentTime(), 90.9, 1e-9);
}

TEST_F(PlayerBarFixture, skipsAndScrubsWithinTheTrack)
{
    load(QStringLiteral("Scrub"), 20);
    show();
    QWidget *strip = bar.progressStrip();
    const int width = strip->width();
    ASSERT_GT(width, 100);

    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(width / 4, 6));
    // The click lands on a whole pixel, so the expected time uses the same integer division. With
    // a width of 702 the click is at 175 and the time 4.986, not 5.
    EXPECT_NEAR(player.currentTime(), 20.0 * (width / 4) / width, 1e-9);

    // A drag past either end lands exactly on the ends; nothing else happens on release.
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(width / 2, 6));
    // The event is built by hand because it must say that the left button is still held, which is
    // what makes a move a drag. The first button argument is NoButton, since a move changes none.
    QMouseEvent beyond(QEvent::MouseMove, QPointF(width + 40, 6),
                       strip->mapToGlobal(QPointF(width + 40, 6)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(strip, &beyond);
    EXPECT_DOUBLE_EQ(player.currentTime(), 20.0);
    QMouseEvent before(QEvent::MouseMove, QPointF(-30, 6), strip->mapToGlobal(QPointF(-30, 6)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &before);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(-30, 6));
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    // Scrubbing moves the position but does not start a paused track.
    EXPECT_FALSE(player.isPlaying());

    button(QStringLiteral("Skip back 5 seconds"))->click();
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    player.seek(17);
    // 17 + 5 would be 22, past the end, so the skip stops at 20; the skip back then counts from
    // there and gives 15.
    button(QStringLiteral("Skip forward 5 seconds"))->click();
    EXPECT_DOUBLE_EQ(player.currentTime(), 20.0);
    button(QStringLiteral("Skip back 5 seconds"))->click();
    EXPECT_DOUBLE_EQ(player.currentTime(), 15.0);

    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(player.currentTime(), 10.0);
}

TEST_F(PlayerBarFixture, theProgressStripIsASliderWhoseValueIsTheTimeShown)
{
    load(QStringLiteral("Read aloud"), 75);
    show();
    QAccessibleInterface *strip = QAccessible::queryAccessibleInterface(bar.progressStrip());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::Slider);
    EXPECT_EQ(strip->text(QAccessible::Name), QStringLiteral("Playback progress"));
    player.seek(12);
    EXPECT_EQ(strip->text(QAccessible::Value), QStringLiteral("0:12 / 1:15"));
    QAccessibleValueInterface *value = strip->valueInterface();
    ASSERT_NE(value, nullptr);
    // The text is meant for reading aloud, but the value interface counts in plain seconds, from 0
    // to the track's length.
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 75.0);
    // A screen reader's increase and decrease step five seconds, as the arrow keys do.
    QAccessibleActionInterface *actions = strip->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(player.currentTime(), 17.0);
    EXPECT_EQ(strip->text(QAccessible::Value), QStringLiteral("0:17 / 1:15"));
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(player.currentTime(), 7.0);
    value->setCurrentValue(70.0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 70.0);
}

TEST_F(PlayerBarFixture, hoveringThickensTheLine)
{
    load(QStringLiteral("Hover"), 20);
    show();
    EXPECT_DOUBLE_EQ(bar.progressLineThickness(), 3.0);
    // Enter and leave are sent directly, so the result does not depend on where the real pointer
    // is. The thickness may take some time to change, hence the waits.
    QEnterEvent enter(QPointF(10, 6), QPointF(10, 6), QPointF(10, 6));
    QApplication::sendEvent(bar.progressStrip(), &enter);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::abs(bar.progressLineThickness() - 5.0) < 1e-6; }, 2000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar.progressStrip(), &leave);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::abs(bar.progressLineThickness() - 3.0) < 1e-6; }, 2000));
    EXPECT_EQ(bar.progressStrip()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(PlayerBarFixture, speedMenuVolumeExportAndDismiss)
{
    load(QStringLiteral("Controls"), 20);
    player.setSpeed(1.25f);
    EXPECT_EQ(bar.shownSpeed(), QStringLiteral("1.2x"));
    // Sent by hand so that whatever the menu prepares before it opens is done, without a popup on
    // the screen. The items are read only after it.
    emit bar.speedMenu()->aboutToShow();
    const QList<QAction *> items = bar.speedMenu()->actions();
    ASSERT_EQ(items.size(), 6);
    QStringList checked;
    // The current speed is marked by an icon on its item, so that is what is looked for here, not
    // the checked state.
    for (QAction *item : items)
        if (!item->icon().isNull())
            checked << item->text();
    EXPECT_EQ(checked, QStringList{QStringLiteral("1.2x")});
    items[5]->trigger();
    EXPECT_FLOAT_EQ(player.speed(), 2.0f);
    EXPECT_EQ(bar.shownSpeed(), QStringLiteral("2x"));

    // The slider has 1000 steps for a volume from 0 to 1, so 250 is 0.25, and 0.8 set on the
    // player brings the slider to 800.
    bar.volumeSlider()->setValue(250);
    EXPECT_FLOAT_EQ(player.volume(), 0.25f);
    player.setVolume(0.8f);
    EXPECT_EQ(bar.volumeSlider()->value(), 800);

    button(QStringLiteral("Export audio"))->click();
    EXPECT_EQ(exports, 1);
    button(QStringLiteral("Dismiss"))->click();
    EXPECT_FALSE(player.hasTrack());
}

TEST_F(PlayerBarFixture, screenshot)
{
    load(QStringLiteral("[warm] The quick brown fox jumps over the lazy dog near the river bank"),
         95);
    player.play();
    engines->advance(37);
    QWidget frame;
    frame.resize(760, GlobalPlayerBar::kHeight + 40);
    frame.setAutoFillBackground(true);
    bar.setParent(&frame);
    bar.setGeometry(20, 14, 720, GlobalPlayerBar::kHeight);
    frame.show();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bar.shownTime().startsWith(QStringLiteral("0:37")); }, 2000))
        << bar.shownTime().toStdString();
    QApplication::processEvents();
    EXPECT_FALSE(test::saveScreenshot(&frame, QStringLiteral("player-bar")).isEmpty());
    // The bar is a member of the fixture, not made with new. If it were still a child of the frame
    // here, the frame's destructor would delete it, and the fixture would destroy it a second
    // time. The checks above are EXPECTs, which do not return early, so this line is reached.
    bar.setParent(nullptr);
}

using test::shownExportDialog;

TEST(FileDialogExportSavePanel, answersTheChosenPathOrNothing)
{
    FileDialogExportSavePanel panel;
    const QString folder = test::currentEnvironment().tempDir();
    const QString chosen = QDir(folder).filePath(QStringLiteral("spoken.m4a"));
    for (bool accept : {true, false}) {
        // The task is kept and not awaited yet: it finishes when the dialog closes, so waiting
        // before the dialog is accepted or rejected below would not end.
        auto task = panel.chooseDestination(AudioExportFormat::m4a, folder,
                                            QStringLiteral("hello_world.m4a"));
        QFileDialog *dialog = shownExportDialog();
        ASSERT_NE(dialog, nullptr);
        // Both sides are made canonical because a temporary folder can be reached through a
        // symbolic link and then has two spellings.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("M4A audio (*.m4a)")});
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(),
                  QStringLiteral("hello_world.m4a"));
        if (accept) {
            dialog->selectFile(chosen);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        const std::optional<QString> answer = test::awaitTask(std::move(task));
        if (accept)
            EXPECT_EQ(answer, std::optional<QString>(chosen));
        else
            EXPECT_EQ(answer, std::nullopt);
    }
}

// A panel that every window shares opens over the window it names at each ask.
TEST(FileDialogExportSavePanel, opensOverTheWindowNamedWhenItIsAsked)
{
    QWidget first;
    QWidget second;
    QWidget *current = &first;
    FileDialogExportSavePanel panel([&current] { return current; }, nullptr);
    const QString folder = test::currentEnvironment().tempDir();
    for (QWidget *window : {&first, &second, static_cast<QWidget *>(nullptr)}) {
        current = window;
        auto task = panel.chooseDestination(AudioExportFormat::wav, folder, QStringLiteral("a"));
        // Changed right after asking, so the parent checked below shows that the window is taken
        // at the moment of the ask and not looked up later. A null window must give a dialog
        // without a parent.
        current = &first;
        QFileDialog *dialog = shownExportDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), window);
        dialog->reject();
        EXPECT_EQ(test::awaitTask(std::move(task)), std::nullopt);
    }
}

TEST(FileDialogExportSavePanel, theTypedNameKeepsItsFormatOrGetsTheOfferedExtension)
{
    const QString folder = test::currentEnvironment().tempDir();
    struct Case {
        AudioExportFormat offered;
        const char *typed;
        const char *answered;
    };
    // A name ending in m4a or wav, in any case, is kept even when the other format was offered.
    // Any other name gets the offered extension added at its end and nothing cut off, so talk.mp3
    // becomes talk.mp3.m4a and the 1 in chapter.1 is not taken for a format.
    const Case cases[] = {
        {AudioExportFormat::wav, "talk.m4a", "talk.m4a"},
        {AudioExportFormat::wav, "talk.M4A", "talk.M4A"},
        {AudioExportFormat::m4a, "Talk.Wav", "Talk.Wav"},
        {AudioExportFormat::wav, "talk", "talk.wav"},
        {AudioExportFormat::m4a, "talk.mp3", "talk.mp3.m4a"},
        {AudioExportFormat::wav, "chapter.1", "chapter.1.wav"},
    };
    for (const Case &c : cases) {
        FileDialogExportSavePanel panel;
        auto task = panel.chooseDestination(c.offered, folder, QStringLiteral("proposed"));
        QFileDialog *dialog = shownExportDialog();
        ASSERT_NE(dialog, nullptr);
        // Typed into the dialog's name field, as the user does, and confirmed with Return.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        // The field already holds the proposed name, so it is selected for the typing to replace
        // it.
        name->selectAll();
        QTest::keyClicks(name, QString::fromLatin1(c.typed));
        QTest::keyClick(name, Qt::Key_Return);
        const std::optional<QString> answer = test::awaitTask(std::move(task));
        ASSERT_TRUE(answer) << c.typed;
        EXPECT_EQ(QFileInfo(*answer).fileName(), QString::fromLatin1(c.answered)) << c.typed;
        // The format derived from the answer must agree with its extension, whatever was offered:
        // talk.M4A is m4a although wav was proposed.
        EXPECT_EQ(exportFormatForDestination(*answer, c.offered),
                  QFileInfo(*answer).suffix().toLower() == u"m4a" ? AudioExportFormat::m4a
                                                                  : AudioExportFormat::wav);
    }
}
