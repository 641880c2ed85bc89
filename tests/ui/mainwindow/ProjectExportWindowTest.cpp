#include "OpenProject.h"

#include "audio/TestFiles.h"
#include "ColdOpenProject.h"
#include "support/FileManagerStandIn.h"
#include "ui/player/ShownExportDialog.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/SaveFailureBanner.h"
#include "ui/projects/export/ProjectExportSheet.h"

#include "foundation/Uuid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace quenla;
using test::shownExportDialog;

namespace {

// Clicks 8 pixels in from the left edge at mid-height, where the indicator sits. QTest would
// otherwise click the centre, which a check box or radio button stretched wider than its label
// does not accept as a hit.
void clickToggle(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

} // namespace

// The header's Export on a project with clips: refused while the project cannot be saved (the
// banner says why), and while a generation runs; then the sheet exports M4A with every extra
// file through the real save dialog, toasts, and the desktop's file manager shows the audio.
TEST(ProjectExportInTheWindow, exportsThroughTheSaveDialogAndShowsTheFile)
{
    // Declared first so that it is destroyed last, after the window and the connection that use
    // it.
    test::PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    // Qt opens its shared session connection once and keeps it, so the address has to be set
    // before anything in the window asks for that bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fm"));
    test::FileManagerStandIn manager;
    // The object is registered before the service name, so a caller that can see the name also
    // finds the object behind it.
    ASSERT_TRUE(
        service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    test::ProgramWindow w({}, QSize(1280, 860));
    Project project = test::coldOpenProject(w.projects);
    // The second marker carries quotes and a fractional time to exercise the CSV output checked at
    // the end.
    project.scripts.front().timeline.markers = {
        TimelineMarker{test::fixedUuid(30), QStringLiteral("Intro"), 0},
        TimelineMarker{test::fixedUuid(31), QStringLiteral("Part \"B\""), 1.5}};
    project = w.projects.save(project);
    ProjectEditorView *editor = test::openOnlyProject(w);
    ASSERT_TRUE(editor);
    QPushButton *exportButton = editor->header()->exportButton();
    ASSERT_TRUE(exportButton->isEnabled());
    EXPECT_EQ(exportButton->text(), QStringLiteral("Export"));
    EXPECT_EQ(exportButton->toolTip(), QStringLiteral("Export the timeline to WAV or M4A"));

    // The flag is set by hand and no speech is rendered; the button has to follow it at once, as
    // nothing waits in between.
    editor->editor().generation().setGenerationInFlight(true);
    EXPECT_FALSE(exportButton->isEnabled());
    editor->editor().generation().setGenerationInFlight(false);
    EXPECT_TRUE(exportButton->isEnabled());

    // The store cannot write the project: no sheet, the banner.
    const QString file = QDir(w.projects.projectsDirectory())
                             .filePath(uuidText(project.id) + QStringLiteral("/project.json"));
    const QByteArray stored = test::contents(file);
    // A non-empty directory now occupies the path of project.json, so a file can be neither
    // written there nor renamed over it. Unlike a permission change, this also holds when the
    // tests run as root.
    QFile::remove(file);
    QDir().mkpath(file + QStringLiteral("/kept"));
    QLineEdit *title = editor->header()->titleField();
    title->setFocus();
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral("!"));
    QTest::mouseClick(exportButton, Qt::LeftButton);
    EXPECT_TRUE(editor->banner()->isVisible());
    EXPECT_EQ(editor->exportSheet(), nullptr);
    EXPECT_FALSE(editor->editor().showExportSheet());

    // Clears the path again. The typed title edit is still unsaved, so the next click has
    // something to write, and the comparison with the stored bytes shows that it did.
    QDir(file).removeRecursively();
    QTest::mouseClick(exportButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return editor->exportSheet() && editor->exportSheet()->isVisible(); }));
    EXPECT_FALSE(editor->banner()->isVisible());
    EXPECT_NE(test::contents(file), stored);
    ProjectExportSheet *sheet = editor->exportSheet();
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Export Cold open"));
    // These clicks flip the controls, so they rely on markers and clips being off when the sheet
    // opens. The transcript is left alone yet expected below, so it has to start switched on.
    clickToggle(sheet->m4aButton());
    clickToggle(sheet->markersSwitch());
    clickToggle(sheet->clipsSwitch());
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);

    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownExportDialog()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Cold open"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("M4A audio (*.m4a)")});
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(),
              QStringLiteral("Cold open.m4a"));
    const QString folder = test::currentEnvironment().tempDir() + QStringLiteral("/Exports");
    QDir().mkpath(folder);
    // This is the object name inside Qt's own file dialog; a native dialog would have no such
    // child and the test would stop here.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // The user goes to the folder, then types a name without its extension.
    dialog->setDirectory(folder);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Episode"));
    QTest::keyClick(name, Qt::Key_Return);

    const QString done = QStringLiteral("Exported audio + transcript, markers, clips");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.toasts.messages().contains(done); }, 60000))
        << w.toasts.messages().join(u'|').toStdString() << " dialog shown "
        << (shownExportDialog() != nullptr) << " error "
        << (editor->exportSheet()
                ? editor->exportSheet()->controller().errorMessage().value_or("none").toStdString()
                : "no sheet")
        << " idle " << (editor->exportSheet() && editor->exportSheet()->controller().isIdle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->exportSheet(); }));
    EXPECT_FALSE(editor->editor().showExportSheet());
    const QString audio = folder + QStringLiteral("/Episode.m4a");
    EXPECT_TRUE(QFileInfo::exists(audio));
    EXPECT_EQ(test::contents(folder + QStringLiteral("/Episode-transcript.txt")),
              QByteArray("1. Host: Welcome back.\n\n2. Guest: Glad to be here."));
    // Times get three decimals, so 1.5 becomes 1.500, and inner quotes are doubled inside the
    // quoted name, so Part "B" becomes "Part ""B""".
    EXPECT_EQ(test::contents(folder + QStringLiteral("/Episode-markers.csv")),
              QByteArray("time_seconds,name\n0.000,\"Intro\"\n1.500,\"Part \"\"B\"\"\""));
    // Each name is a two-digit position and the line's words in lower case joined by hyphens:
    // "Welcome back." gives 01-welcome-back. The extension follows the chosen format.
    EXPECT_EQ(QDir(folder + QStringLiteral("/Episode-clips")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("01-welcome-back.m4a"),
                           QStringLiteral("02-glad-to-be-here.m4a")}));
    // The request crosses the bus and is delivered by the event loop, so it can arrive after the
    // toast.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(audio).toString()});
    QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
}
