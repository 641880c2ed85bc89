#include "OpenTimeline.h"

#include "audio/FloatWAVWriter.h"
#include "foundation/DefaultsStore.h"
#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/projects/editor/EditorTipsStrip.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/timeline/KeyboardShortcutSheet.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineTransportBar.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineShortcuts.h"
#include "workspace/timeline/TimelineTransport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace quenla;

namespace {

// The clips of the script as the project's file holds them now.
std::vector<TimelineClip> storedClips(ProjectEditor &editor)
{
    if (!QTest::qWaitFor([&] { return !editor.autosave().isDirty(); }))
        return {};
    ProjectsService fresh(ProjectsService::defaultProjectsDirectory());
    return fresh.projects().front().scripts.front().timeline.clips;
}

QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The bar under the timeline of the three-clip project, opened from the Projects page, once it
// shows; none when a step fails (and the test with it).
TimelineTransportBar *openTransportBar(test::ProgramWindow &w, test::OpenedTimeline &opened)
{
    opened = test::openThreeClipProject(w);
    EXPECT_TRUE(opened.editorView);
    TimelineTransportBar *bar = opened.editorView ? opened.editorView->transportBar() : nullptr;
    if (!bar || !QTest::qWaitFor([&] { return bar->isVisible(); }))
        return nullptr;
    return bar;
}

} // namespace

// A project of three clips (0-2, 4.5-6.5 and 9-11 s) opened through the Projects page: the bar
// under its timeline takes a typed time, refuses a wrong one with its hint, splits the clip under
// the playhead into the stored project, leaves Ctrl+Z to the focused title field and undoes the
// split from its button.
TEST(TimelineTransportInTheWindow, typedTimeSplitAndUndoReachTheStoredProject)
{
    test::ProgramWindow w({}, QSize(1280, 860));
    test::OpenedTimeline opened;
    TimelineTransportBar *bar = openTransportBar(w, opened);
    ASSERT_TRUE(bar);
    ProjectEditorView &editorView = *opened.editorView;
    TimelinePlayer &player = *editorView.editor().timelinePlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.totalDuration() > 10; }));
    EXPECT_EQ(bar->readoutButton()->text(), QStringLiteral("0:00 / 0:11"));
    EXPECT_EQ(accessibleName(bar->readoutButton()), QStringLiteral("Timeline position"));
    EXPECT_EQ(accessibleName(bar->playPauseButton()), QStringLiteral("Play timeline"));
    EXPECT_EQ(bar->projectCheckButton()->toolTip().contains(QLatin1String("issue")),
              !bar->transport().preflightIssues().empty());
    // The generate button speaks for the editor's generation of the current script.
    QPushButton *generate = bar->generateButton();
    EXPECT_TRUE(generate->isVisible());
    EXPECT_EQ(bar->generateTitle(), QStringLiteral("Generate Untitled Script"));
    EXPECT_EQ(accessibleName(generate), QStringLiteral("Generate Untitled Script"));
    const std::optional<QString> blocked = editorView.editor().generation().generationBlockReason();
    EXPECT_EQ(generate->isEnabled(), !blocked);
    EXPECT_EQ(generate->toolTip(),
              blocked.value_or(QStringLiteral("Generate audio for Untitled Script")));
    test::saveScreenshot(bar, QStringLiteral("transport-with-clips"));
    test::saveScreenshot(&w.window, QStringLiteral("transport-in-the-editor"));

    // The read-out becomes a field holding the playhead's time; a wrong time keeps it open.
    QTest::mouseClick(bar->readoutButton(), Qt::LeftButton);
    QLineEdit *field = bar->timecodeField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isVisible() && field->hasFocus(); }));
    EXPECT_EQ(field->text(), QStringLiteral("0:00"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("1:60"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(w.toasts.manager.currentToast());
    EXPECT_EQ(w.toasts.manager.currentToast()->message,
              QStringLiteral("Enter a nonnegative time in seconds, m:ss, or h:mm:ss."));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("1:60"));
    EXPECT_EQ(player.playheadTime(), 0);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("0:05.5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isVisible());
    EXPECT_DOUBLE_EQ(player.playheadTime(), 5.5);
    EXPECT_EQ(bar->readoutButton()->text(), QStringLiteral("0:06 / 0:11"));

    // Nothing is selected, so the scissors split whichever clip the playhead is in.
    QTest::mouseClick(bar->splitButton(), Qt::LeftButton);
    std::vector<TimelineClip> clips = storedClips(editorView.editor());
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[1].id, opened.stored.clips[1].id);
    EXPECT_DOUBLE_EQ(clips[1].outPointSeconds, 1);
    EXPECT_DOUBLE_EQ(clips[2].startTime, 5.5);
    EXPECT_DOUBLE_EQ(clips[2].inPointSeconds, 1);
    EXPECT_TRUE(bar->undoButton()->isEnabled());

    // Ctrl+Z while the project's title is being typed undoes the typing alone.
    QLineEdit *title = editorView.header()->titleField();
    title->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->hasFocus(); }));
    const QString name = title->text();
    title->end(false);
    QTest::keyClicks(title, QStringLiteral(" II"));
    QTest::keyClick(title, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(title->text(), name);
    EXPECT_EQ(editorView.editor().editingController().canUndo(), true);
    EXPECT_EQ(bar->transport().editor().script().timeline.clips.size(), 4u);

    // The button always acts on the timeline.
    QTest::mouseClick(bar->undoButton(), Qt::LeftButton);
    clips = storedClips(editorView.editor());
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1].outPointSeconds, opened.stored.clips[1].outPointSeconds);
    EXPECT_TRUE(bar->redoButton()->isEnabled());
    test::saveScreenshot(bar, QStringLiteral("transport-after-undo"));
}

// The loop, the selection and the clip options of the bar over the same project, and the editor's
// Ctrl+Z on the timeline when no text field has focus.
TEST(TimelineTransportInTheWindow, loopSelectionAndClipOptions)
{
    test::ProgramWindow w({}, QSize(1280, 860));
    test::OpenedTimeline opened;
    TimelineTransportBar *bar = openTransportBar(w, opened);
    ASSERT_TRUE(bar);
    ProjectEditorView &editorView = *opened.editorView;
    TimelineEditingController &controller = editorView.editor().editingController();

    // Nothing selected: the loop spans the timeline; pressed again it is gone.
    QTest::mouseClick(bar->loopButton(), Qt::LeftButton);
    ASSERT_TRUE(controller.loopRegion());
    EXPECT_EQ(*controller.loopRegion(), std::pair(0.0, 11.0));
    EXPECT_EQ(accessibleName(bar->loopButton()), QStringLiteral("Turn off timeline loop"));
    QTest::mouseClick(bar->loopButton(), Qt::LeftButton);
    EXPECT_FALSE(controller.loopRegion());

    controller.setSelection({opened.stored.clips[2].id, opened.stored.clips[1].id},
                            opened.stored.clips[2].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->clipOptionsButton()->isVisible(); }));
    QTest::mouseClick(bar->loopButton(), Qt::LeftButton);
    EXPECT_EQ(*controller.loopRegion(), std::pair(4.5, 11.0));
    test::saveScreenshot(bar, QStringLiteral("transport-selection-and-loop"));

    // Clip options: the volume preset and mute reach both selected clips, one undo step each.
    QMenu *menu = bar->clipOptionsMenu();
    emit menu->aboutToShow();
    QAction *volume = nullptr;
    QAction *mute = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->menu() && action->text() == QStringLiteral("Volume"))
            volume = action;
        if (action->text() == QStringLiteral("Mute"))
            mute = action;
    }
    ASSERT_TRUE(volume && mute);
    QStringList presets;
    for (QAction *preset : volume->menu()->actions())
        presets << preset->text();
    EXPECT_EQ(presets, (QStringList{"25%", "50%", "75%", "100%", "125%", "150%"}));
    volume->menu()->actions().at(1)->trigger();
    mute->trigger();
    std::vector<TimelineClip> clips = storedClips(editorView.editor());
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].volume, 1);
    EXPECT_FALSE(clips[0].isMuted);
    for (size_t i : {1, 2}) {
        EXPECT_EQ(clips[i].volume, 0.5) << i;
        EXPECT_TRUE(clips[i].isMuted) << i;
    }
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Unmute"));

    // Ctrl+Z from the timeline takes back the mute, not the volume.
    TimelineLanesView *lanes = editorView.timelineView()->lanes();
    lanes->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lanes->hasFocus(); }));
    QTest::keyClick(lanes, Qt::Key_Z, Qt::ControlModifier);
    clips = storedClips(editorView.editor());
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_FALSE(clips[1].isMuted);
    EXPECT_EQ(clips[1].volume, 0.5);
    QTest::keyClick(lanes, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    clips = storedClips(editorView.editor());
    EXPECT_TRUE(clips[1].isMuted);
}

// The shortcut sheet from the header's button and from the tips strip: its rows, the keys it
// names answered by the timeline's and the editor's shortcuts, and its switch for the tips strip
// written to the configuration at once.
TEST(TimelineTransportInTheWindow, theShortcutSheetAndTheTipsStrip)
{
    test::ProgramWindow w({}, QSize(1280, 860));
    test::OpenedTimeline opened;
    ASSERT_TRUE(openTransportBar(w, opened));
    ProjectEditorView &editorView = *opened.editorView;

    QToolButton *button = editorView.header()->shortcutsButton();
    EXPECT_EQ(accessibleName(button), QStringLiteral("Keyboard shortcuts"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editorView.shortcutSheet() && editorView.shortcutSheet()->isVisible(); }));
    KeyboardShortcutSheet *sheet = editorView.shortcutSheet();
    EXPECT_EQ(sheet->size(), QSize(420, 560));
    size_t rows = 0;
    const QList<QWidget *> widgets = sheet->findChildren<QWidget *>();
    for (const TimelineShortcuts::Section &section : TimelineShortcuts::sections()) {
        for (const TimelineShortcuts::Shortcut &row : section.rows) {
            const QString name = row.keyText + QStringLiteral(": ") + row.action;
            const bool shown = std::any_of(widgets.begin(), widgets.end(), [&](QWidget *widget) {
                return widget->accessibleName() == name;
            });
            EXPECT_TRUE(shown) << name.toStdString();
            rows += shown;
            // Every key the sheet names with modifiers has its shortcut where it says.
            QList<QKeySequence> bound;
            if (row.handler == TimelineShortcuts::Handler::timelineShortcut) {
                for (QAction *action : editorView.timelineView()->actions())
                    bound += action->shortcuts();
            } else if (row.handler == TimelineShortcuts::Handler::editorShortcut) {
                for (QShortcut *shortcut : editorView.findChildren<QShortcut *>())
                    bound += shortcut->key();
            } else {
                continue;
            }
            EXPECT_TRUE(bound.contains(row.keys)) << row.keyText.toStdString();
        }
    }
    EXPECT_EQ(rows, 35u);
    test::saveScreenshot(sheet, QStringLiteral("keyboard-shortcut-sheet"));

    // Unticked, the strip goes at once and the configuration says so; ticked, it comes back.
    EditorTipsStrip *tips = editorView.tipsStrip();
    ASSERT_TRUE(tips->isVisible());
    ASSERT_TRUE(sheet->tipsCheckBox()->isChecked());
    QTest::mouseClick(sheet->tipsCheckBox(), Qt::LeftButton);
    EXPECT_FALSE(tips->isVisible());
    const auto storedDismissed = [] {
        return QSettings(DefaultsStore::defaultUserFile(), QSettings::IniFormat)
            .value(QStringLiteral("quenla_tips_dismissed"))
            .toString();
    };
    EXPECT_EQ(storedDismissed(), QStringLiteral("true"));
    QTest::mouseClick(sheet->tipsCheckBox(), Qt::LeftButton);
    EXPECT_TRUE(tips->isVisible());
    EXPECT_EQ(storedDismissed(), QStringLiteral("false"));

    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editorView.shortcutSheet(); }));
    EXPECT_FALSE(editorView.editor().showKeyboardCheatsheet());

    // The strip's last tip opens it too; its close button closes it.
    QTest::mouseClick(tips->shortcutsTip(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorView.shortcutSheet(); }));
    QTest::mouseClick(editorView.shortcutSheet()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editorView.shortcutSheet(); }));
    EXPECT_FALSE(editorView.editor().showKeyboardCheatsheet());
    EXPECT_EQ(storedDismissed(), QStringLiteral("false"));
}

// The bar's other looks over the real editor: the shuttle's speed, a generation's progress with
// its speaker and line, and the empty timeline that offers nothing to play.
TEST(TimelineTransportInTheWindow, shuttleProgressAndAnEmptyTimeline)
{
    // Wide enough for every read-out beside the check's sentence, which the status shows once
    // the mix is made.
    test::ProgramWindow w({}, QSize(1800, 860));
    test::OpenedTimeline opened;
    TimelineTransportBar *bar = openTransportBar(w, opened);
    ASSERT_TRUE(bar);
    ProjectEditorModel &model = opened.editorView->model();
    TimelineTransport &transport = bar->transport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.player().isRendering(); }, 10000));
    const auto shownText = [bar](const QString &text) {
        const QList<QLabel *> labels = bar->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
            return label->isVisible() && label->text() == text;
        });
    };

    // The main action wears the prominent look, enabled or not: its white symbol and title stand
    // on the accent's warm fill, also where the bar has room for the symbol alone (a grey
    // button left the symbol white on white).
    const auto warmShare = [](QPushButton *button) {
        const QImage look = button->grab().toImage();
        qsizetype warm = 0;
        for (int y = 0; y < look.height(); ++y)
            for (int x = 0; x < look.width(); ++x) {
                const QColor pixel = look.pixelColor(x, y);
                warm += pixel.red() - pixel.blue() > 24;
            }
        return double(warm) / double(look.width() * look.height());
    };
    QPushButton *generate = bar->generateButton();
    EXPECT_GT(warmShare(generate), 0.4) << "enabled " << generate->isEnabled();
    const bool wasEnabled = generate->isEnabled();
    generate->setEnabled(!wasEnabled);
    EXPECT_GT(warmShare(generate), 0.4) << "enabled " << generate->isEnabled();
    generate->setEnabled(wasEnabled);
    opened.editorView->editor().editingController().setJklSpeed(2);
    // Once the editor has its final width, which leaves the bar room for every read-out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownText(QStringLiteral("2x▶")); }));
    // Each read-out's value reaches the screen reader, not only its name.
    const auto described = [bar](const QString &name) {
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (label->accessibleName() == name)
                return label->accessibleDescription();
        }
        return QStringLiteral("(no such label)");
    };
    EXPECT_EQ(described(QStringLiteral("Shuttle speed")), QStringLiteral("2 times forward"));
    TimelineEditingController &controller = opened.editorView->editor().editingController();
    controller.setLoopInPoint(1.0);
    controller.setLoopOutPoint(4.0);
    EXPECT_EQ(described(QStringLiteral("Loop region")), QStringLiteral("0:01-0:04"));
    EXPECT_TRUE(bar->readoutButton()->accessibleDescription().endsWith(
        QLatin1String("Press to enter a timecode")));
    controller.setLoopInPoint(std::nullopt);
    controller.setLoopOutPoint(std::nullopt);
    test::saveScreenshot(bar, QStringLiteral("transport-shuttle"));
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    EXPECT_EQ(opened.editorView->editor().editingController().jklSpeed(), 0);
    EXPECT_FALSE(shownText(QStringLiteral("2x▶")));
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);

    TimelineTransport::Generation generation = transport.generation();
    generation.isGenerating = true;
    generation.progress = std::pair(2, 5);
    generation.speakerName = QStringLiteral("Ann");
    generation.textPreview = QStringLiteral("The morning light came through the studio window.");
    transport.setGeneration(generation);
    EXPECT_TRUE(shownText(QStringLiteral("2/5")));
    EXPECT_TRUE(shownText(QStringLiteral("· Ann")));
    EXPECT_EQ(bar->generateTitle(), QStringLiteral("Generating..."));
    EXPECT_FALSE(bar->generateButton()->isEnabled());
    // The layout settles on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    test::saveScreenshot(bar, QStringLiteral("transport-generating"));

    // Every clip deleted: nothing to play, no levels, loop or check, and the undo stays.
    Script script = model.scriptBinding()->value();
    opened.editorView->editor().editingController().pushUndoSnapshot(script.timeline);
    script.timeline.clips.clear();
    model.scriptBinding()->write(script);
    transport.setGeneration({});
    EXPECT_FALSE(bar->playPauseButton()->isEnabled());
    EXPECT_FALSE(bar->loopButton()->isVisible());
    EXPECT_FALSE(bar->projectCheckButton()->isVisible());
    EXPECT_TRUE(bar->undoButton()->isVisible() && bar->undoButton()->isEnabled());
    EXPECT_EQ(bar->playPauseButton()->parentWidget()->toolTip(),
              QStringLiteral("Generate audio or add media before playing the timeline."));
    test::saveScreenshot(bar, QStringLiteral("transport-without-clips"));
}

// Played through the program's own sound output on a private PulseAudio server: the read-out
// follows the playhead and the levels row shows the mix's loudness and peak.
TEST(TimelineTransportInTheWindow, playingThroughTheSoundOutputFillsTheReadOutAndTheLevels)
{
    test::PrivatePulseServer server;
    if (!test::useSoundServer(server))
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    // Wide enough that no read-out gives way.
    test::ProgramWindow w({}, QSize(2000, 900));
    test::OpenedTimeline opened;
    TimelineTransportBar *bar = openTransportBar(w, opened);
    ASSERT_TRUE(bar);
    TimelinePlayer &player = *opened.editorView->editor().timelinePlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.totalDuration() > 10; }, 10000));

    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 10000));
    EXPECT_EQ(accessibleName(bar->playPauseButton()), QStringLiteral("Pause timeline"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar->readoutButton()->text().startsWith(QLatin1String("0:02")); }, 10000))
        << bar->readoutButton()->text().toStdString();
    ASSERT_TRUE(bar->transport().metering().integratedLUFS()) << "the renderer measured the mix";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    const auto lufs = std::find_if(labels.begin(), labels.end(), [](QLabel *label) {
        return label->isVisible() && label->text() == QLatin1String("LUFS");
    });
    EXPECT_NE(lufs, labels.end()) << "the levels of the installed mix";
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }));
    EXPECT_GE(player.playheadTime(), 1.5) << "a pause keeps the playhead";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    test::saveScreenshot(bar, QStringLiteral("transport-after-playing"));

    // Speech > Stop silences the timeline as well as the speech player.
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 10000));
    w.window.stopAction()->trigger();
    EXPECT_FALSE(player.isPlaying());
}

// A ten-minute timeline (one ten-second take sixty times over), split through the bar so that its
// mix must be made again, then played from the bar: the sound starts while the render is still
// writing the mix, and plays on through the finished file.
TEST(TimelineTransportInTheWindow, aLongTimelineSoundsBeforeItsMixIsFinished)
{
    test::PrivatePulseServer server;
    if (!test::useSoundServer(server))
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    test::ProgramWindow w({}, QSize(2000, 900));
    Project project = w.projects.createProject(QStringLiteral("Long read"), std::nullopt);
    const QString folder = w.projects.audioDirectory(project.id);
    QDir().mkpath(folder);
    {
        FloatWAVWriter writer(QDir(folder).filePath(QStringLiteral("take.wav")), 24000);
        writer.write(std::vector<float>(240000, 0.2f));
        writer.close();
    }
    for (int i = 0; i < 60; ++i) {
        TimelineClip clip = test::speech(QStringLiteral("take.wav"), 24000, 10, i * 10.0);
        clip.takes.front().createdAt = QDateTime::currentDateTimeUtc();
        project.scripts.front().timeline.clips.push_back(clip);
    }
    project = w.projects.save(project);
    ProjectEditorView *editorView = test::openOnlyProject(w);
    ASSERT_TRUE(editorView);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorView->transportBar()->isVisible(); }, 10000));
    TimelineTransportBar *bar = editorView->transportBar();
    TimelinePlayer &player = *editorView->editor().timelinePlayer();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.totalDuration() == 600 && !player.isRendering(); }, 20000));

    QTest::mouseClick(bar->readoutButton(), Qt::LeftButton);
    QLineEdit *field = bar->timecodeField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isVisible() && field->hasFocus(); }));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("0:05"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::mouseClick(bar->splitButton(), Qt::LeftButton);
    ASSERT_EQ(bar->transport().editor().script().timeline.clips.size(), 61u);

    std::optional<bool> renderingAtTheStart;
    std::optional<TimelineTransport::Status> statusAtTheStart;
    QObject::connect(&player, &TimelinePlayer::isPlayingChanged, &player, [&] {
        if (player.isPlaying() && !renderingAtTheStart) {
            renderingAtTheStart = player.isRendering();
            statusAtTheStart = bar->transport().status();
        }
    });
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 10000));
    ASSERT_TRUE(renderingAtTheStart);
    EXPECT_TRUE(*renderingAtTheStart) << "the sound waited for the whole mix";
    EXPECT_EQ(statusAtTheStart, TimelineTransport::Status::ready)
        << "no \u201cPreparing playback\u201d over a mix that sounds";
    EXPECT_EQ(accessibleName(bar->playPauseButton()), QStringLiteral("Pause timeline"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isRendering(); }, 20000));
    EXPECT_TRUE(player.isPlaying()) << "the finished mix plays on without a restart";
    EXPECT_TRUE(bar->transport().metering().integratedLUFS()) << "the finished mix's levels";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar->readoutButton()->text().startsWith(QLatin1String("0:07")); }, 10000))
        << bar->readoutButton()->text().toStdString();
    QTest::mouseClick(bar->playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }));
    EXPECT_GE(player.playheadTime(), 6.5) << "the read-out rounds to whole seconds";
}
