/*
 * Drives a ProjectExportSheet with simulated clicks and keys over a shown window, and checks its
 * labels, its buttons and the files left on disk. A test prepares a fixture and a script, then
 * builds a SheetHost, which opens the sheet with the fixture's collaborators and counts closings
 * in f.dismissed. The fixture's panel stands in for the save dialog, so its answer has to be set
 * before an export starts. Hold can stop an export just before a clip is rendered, and it too must
 * be installed beforehand. Exports go on after the click returns, so results are awaited with
 * qWaitFor.
 */
#include "workspace/projects/export/ProjectExportTestSupport.h"

#include "support/TestEnvironment.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/projects/export/ProjectExportSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The sheet over a window of its own, closed by its onDismiss as the editor does.
struct SheetHost {
    ExportSheetFixture &f;
    QWidget window;
    // Turns null by itself once the sheet is destroyed, which is how a test can see that a
    // dismissed sheet is really gone.
    QPointer<ProjectExportSheet> sheet;

    // With ownQuestion the fixture's confirmReplace is emptied, and the sheet asks through its own
    // alert. Passing false keeps the fixture's callback, so no alert has to be clicked.
    SheetHost(ExportSheetFixture &fixture, const Script &script, bool ownQuestion = true)
        : f(fixture)
    {
        window.resize(600, 500);
        window.show();
        ProjectExportController::Collaborators collaborators = f.collaborators();
        if (ownQuestion)
            collaborators.confirmReplace = {};
        sheet = new ProjectExportSheet(
            script, f.projectID, std::move(collaborators),
            [this] {
                ++f.dismissed;
                // This callback can run from inside the sheet's own event handling, as with
                // Escape, so the sheet is deleted later and not while its methods are still on the
                // stack.
                if (sheet)
                    sheet->deleteLater();
            },
            &window);
        sheet->open();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    // Deletes the sheet while f and window, which its callback and parent link refer to, are still
    // alive. After a dismissal the pointer may already be null, and deleting null does nothing.
    ~SheetHost() { delete sheet; }
};

// A gate inside the export: held tells the test that rendering is about to begin, and release lets
// it go on. The hook captures this, so the object must stay in place for as long as an export can
// reach it.
struct Hold {
    bool held = false;
    bool release = false;
    void install(ProjectExportService &service)
    {
        service.setTestHooks({.beforeClipRender = [this]() -> QCoro::Task<void> {
                                  held = true;
                                  // Suspends between looks at release, so the event loop keeps
                                  // running and the test can press keys and take pictures
                                  // meanwhile.
                                  while (!release)
                                      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                              },
                              .beforeFolderReplace = {}});
    }
};

// On the indicator, where a user clicks a switch or a radio button.
void clickToggle(QAbstractButton *button)
{
    // The default click lands in the middle of the widget. In a row 300 pixels wide that is x =
    // 150, which may lie beyond a short label and toggle nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Looks once and does not wait, so callers poll it through qWaitFor. Hidden alerts are passed
// over, and null means that none is visible.
QuenlaAlert *shownAlert()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<QuenlaAlert *>(widget); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

} // namespace

TEST(ProjectExportSheet, withoutAudioItExplainsAndOffersNothingToExport)
{
    ExportSheetFixture f;
    Script script = makeScript(QStringLiteral("<b>Cold</b> open"));
    TimelineClip trimmed = makeClip(QStringLiteral("x.wav"));
    // The timeline is not empty: it holds one clip whose start is trimmed by 2 seconds, and the
    // sheet must still report that there is no audio.
    trimmed.inPointSeconds = 2;
    script.timeline.clips = {trimmed};
    SheetHost host(f, script);
    ProjectExportSheet &sheet = *host.sheet;

    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("Export <b>Cold</b> open"));
    // Plain text keeps the tags of the script name visible. Read as rich text, the title would
    // lose its <b> and show a bold word.
    EXPECT_EQ(sheet.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet.noticeRow()->isVisible());
    EXPECT_EQ(sheet.noticeLabel()->text(),
              QStringLiteral("There is no audio to export yet. Close this sheet, then Generate "
                             "Script or use Add Media in the timeline."));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_EQ(sheet.exportButton()->text(), QStringLiteral("Export\u2026"));
    EXPECT_TRUE(sheet.wavButton()->isChecked());
    EXPECT_EQ(sheet.wavButton()->parentWidget()->accessibleName(), QStringLiteral("Audio format"));
    EXPECT_TRUE(sheet.transcriptSwitch()->isChecked());
    EXPECT_FALSE(sheet.markersSwitch()->isEnabled());
    EXPECT_EQ(sheet.markersSwitch()->toolTip(), QStringLiteral("Add timeline markers first."));
    EXPECT_EQ(sheet.clipsSwitch()->toolTip(),
              QStringLiteral("Create a sibling folder with every clip rendered separately."));
    EXPECT_FALSE(sheet.errorLabel()->isVisible());
    EXPECT_EQ(sheet.cancelButton()->toolTip(), QStringLiteral("Close export"));
    EXPECT_FALSE(saveScreenshot(&sheet, QStringLiteral("export-sheet-no-audio")).isEmpty());

    // Return does nothing while the button is disabled; Escape closes.
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The panel was not even asked, so Return stopped at the disabled button and did not open a
    // save dialog that leads nowhere.
    EXPECT_FALSE(f.panel->asked);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(f.dismissed, 1);
}

TEST(ProjectExportSheet, whileItExportsItCannotBeClosedAndSaysWhy)
{
    ExportSheetFixture f;
    Script script = f.coldOpen();
    // One marker is enough to enable the markers switch, even at time 0.
    script.timeline.markers = {TimelineMarker{fixedUuid(30), QStringLiteral("Intro"), 0}};
    Hold hold;
    hold.install(*f.exporter);
    SheetHost host(f, script);
    ProjectExportSheet &sheet = *host.sheet;
    EXPECT_FALSE(sheet.noticeRow()->isVisible());
    EXPECT_TRUE(sheet.markersSwitch()->isEnabled());
    EXPECT_EQ(sheet.markersSwitch()->toolTip(), QStringLiteral("Export marker names and times."));
    EXPECT_FALSE(saveScreenshot(&sheet, QStringLiteral("export-sheet-idle")).isEmpty());

    clickToggle(sheet.m4aButton());
    clickToggle(sheet.markersSwitch());
    clickToggle(sheet.clipsSwitch());
    EXPECT_EQ(sheet.controller().format(), ProjectExportService::Format::m4a);
    EXPECT_TRUE(sheet.controller().includeMarkers());
    // Keeps the save panel open after it is asked, so the state between pressing Return and
    // choosing a file can be checked. Clearing hold below lets the answer through.
    f.panel->hold = true;
    f.panel->answer = f.path(QStringLiteral("Episode.m4a"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_TRUE(f.panel->asked);
    EXPECT_EQ(sheet.exportButton()->accessibleName(), QStringLiteral("Choose Location\u2026"));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_FALSE(sheet.formatGroup()->isEnabled());
    f.panel->hold = false;
    // The minute is only an upper limit, since the wait ends as soon as the hook sets held. From
    // here the export stands still until release is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held; }, 60000));

    EXPECT_EQ(sheet.exportButton()->accessibleName(), QStringLiteral("Exporting\u2026"));
    EXPECT_TRUE(sheet.noticeRow()->isVisible());
    EXPECT_EQ(sheet.noticeLabel()->text(),
              QStringLiteral("Saving your files. This sheet stays open until export finishes."));
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_EQ(sheet.cancelButton()->toolTip(),
              QStringLiteral("Export is writing your files. Close this sheet after it finishes."));
    EXPECT_FALSE(sheet.includeGroup()->isEnabled());
    EXPECT_FALSE(saveScreenshot(&sheet, QStringLiteral("export-sheet-exporting")).isEmpty());
    // Tries both ways out, the Escape key and a close of the window, and neither may hide the
    // sheet or reach onDismiss.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(f.dismissed, 0);

    hold.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.dismissed == 1; }, 60000));
    // The transcript is on from the start, while markers and clips were switched on above, so the
    // toast names all three.
    EXPECT_EQ(f.toastText(), QStringLiteral("Exported audio + transcript, markers, clips"));
    // The sheet was dismissed with deleteLater, so it disappears only after the event loop has
    // turned again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.sheet; }));
}

TEST(ProjectExportSheet, theReplaceQuestionNamesTheFilesAndCancelKeepsThem)
{
    ExportSheetFixture f;
    const Script script = f.coldOpen();
    writeFile(f.path(QStringLiteral("Episode-transcript.txt")), "mine");
    // Choosing Episode.wav leads to the sibling names Episode-transcript.txt and Episode-clips.
    // Both exist here while the audio file does not, so the question arises from the extra files
    // alone.
    writeFile(f.path(QStringLiteral("Episode-clips/01-old.wav")), "old");
    SheetHost host(f, script);
    ProjectExportSheet &sheet = *host.sheet;
    sheet.clipsSwitch()->click();
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));
    sheet.exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownAlert() != nullptr; }));
    QuenlaAlert *alert = shownAlert();
    EXPECT_EQ(alert, sheet.replaceQuestion());
    EXPECT_EQ(alert->title(), QStringLiteral("Replace existing files?"));
    // The folder is listed once by its own name, without the files in it and without a path.
    EXPECT_EQ(alert->message(), QStringLiteral("Episode-transcript.txt\nEpisode-clips"));
    ASSERT_NE(alert->button(QStringLiteral("Replace")), nullptr);
    EXPECT_EQ(alert->role(alert->button(QStringLiteral("Replace"))),
              QuenlaAlert::Role::destructive);
    EXPECT_FALSE(saveScreenshot(alert, QStringLiteral("export-sheet-replace-question")).isEmpty());
    QTest::mouseClick(alert->button(QStringLiteral("Cancel")), Qt::LeftButton);
    // Cancelling takes effect through the event loop, so the files are looked at only after the
    // controller is idle again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.controller().isIdle(); }));
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    // Nothing stood in the way of the audio, yet it is not written either: Cancel gives up the
    // whole export and not just the files in conflict.
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("Episode.wav"))));
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-transcript.txt"))), "mine");
    EXPECT_EQ(contents(f.path(QStringLiteral("Episode-clips/01-old.wav"))), "old");
}

TEST(ProjectExportSheet, theErrorLineIsPlainSelectableTextAndRevealsTheWrittenAudio)
{
    ExportSheetFixture f;
    Script script = f.coldOpen();
    script.timeline.markers = {TimelineMarker{fixedUuid(30), QStringLiteral("<i>Intro</i>"), 0}};
    // Creates a folder with the name the markers file needs, and puts a file in it so that it
    // cannot simply be replaced. The audio can be saved, but the markers cannot.
    writeFile(f.path(QStringLiteral("Episode-markers.csv/kept")), "x");
    // Answers the replace question with yes through the fixture's callback, which stays in place
    // because SheetHost gets false below.
    f.replace = true;
    SheetHost host(f, script, false);
    ProjectExportSheet &sheet = *host.sheet;
    sheet.markersSwitch()->click();
    f.panel->answer = f.path(QStringLiteral("Episode.wav"));
    sheet.exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.errorLabel()->isVisible(); }, 60000));
    EXPECT_TRUE(sheet.errorLabel()->text().startsWith(
        "Your audio was saved as Episode.wav, but an additional file could not be exported. "));
    EXPECT_EQ(sheet.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(sheet.errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    ASSERT_TRUE(sheet.revealButton()->isVisible());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(saveScreenshot(&sheet, QStringLiteral("export-sheet-error")).isEmpty());
    QTest::mouseClick(sheet.revealButton(), Qt::LeftButton);
    // Only the audio is revealed, as the file that was written. The sheet also stays open after
    // this failure, whereas a full success dismisses it.
    EXPECT_EQ(f.revealer->revealed, QStringList{f.path(QStringLiteral("Episode.wav"))});
    EXPECT_EQ(f.dismissed, 0);
}
