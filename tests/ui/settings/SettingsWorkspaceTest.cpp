/*
 * Checks the settings view where it lives in the program: as a workspace of the main window,
 * reached from the sidebar and left with Back. MainWindow builds the services the shell needs,
 * hands them to makeMainWindowContent() with a factory for the settings page, and openSettings()
 * clicks through to it. The first test looks at layout, at what is written to the defaults file
 * and at how a visit starts over. The second needs no window: it takes the copied agent command,
 * runs it through a shell and talks to the client it starts.
 */
#include "ui/settings/SettingsView.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "domain/LanguageDetectionService.h"
#include "projects/ProjectsService.h"
#include "ui/design/ReduceMotion.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/mainwindow/WorkspacePages.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/SettingsLayout.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/WindowNavigation.h"

#include "settings/SettingsFixture.h"
#include "support/TestEnvironment.h"
#include "support/VoiceServices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The main window as the program builds it, with the Settings workspace on the fixture's
// services.
struct MainWindow {
    test::SettingsFixture &f;
    // Members are built in the order they are declared. The player, the toasts and the registry
    // come before the window because its constructor takes them, and the toasts also before the
    // voice services.
    AudioPlayerManager player{std::make_shared<FakePlaybackEngineFactory>()};
    ToastManager toasts;
    LanguageDetectionService detector;
    ProjectsService projects{ProjectsService::defaultProjectsDirectory()};
    WorkspaceCloseRegistry registry;
    ShellWindow window{&player, registry, toasts};
    test::VoiceServices voices{f.defaults, toasts};
    ReduceMotion motion;
    QPointer<ContentView> view;

    explicit MainWindow(test::SettingsFixture &fixture)
        : f(fixture)
    {
        window.setContent(makeMainWindowContent(
            window, {.engine = *f.engine,
                     .settings = f.settings,
                     .player = player,
                     .toasts = toasts,
                     .languageDetection = detector,
                     .catalogue = voices.catalogue,
                     .preview = voices.preview,
                     .motion = motion,
                     .firstClip = nullptr,
                     .projects = &projects,
                     .settingsPage = [this](QWidget *parent) -> QWidget * {
                         // Builds a view each time the window asks for the page, on the same
                         // fixture services, so settings outlast a visit while the chosen tab does
                         // not. It captures this, so a MainWindow must not be copied or moved.
                         return new SettingsView(f.collaborators(), {}, parent);
                     }}));
        view = qobject_cast<ContentView *>(window.content());
        // Wide enough that the workspace exceeds the settings sidebar and the widest column
        // together, which the layout test relies on.
        window.resize(1200, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::settleEvents();
    }
    // Opens the workspace by its navigation row and returns the page shown, or null if that page
    // is not a SettingsView.
    SettingsView *openSettings()
    {
        QTest::mouseClick(view->sidebar()->navRow(NavigationItem::settings), Qt::LeftButton);
        test::settleEvents();
        return qobject_cast<SettingsView *>(view->currentDetailPage());
    }
};

// A placeholder page, or a page whose only content is its title, showing anywhere.
bool showsPlaceholder(QWidget *root)
{
    for (PlaceholderPage *page : root->findChildren<PlaceholderPage *>())
        if (page->isVisible())
            return true;
    // The text alone is not enough, since a real label may read "Settings" too; the placeholder
    // colour role is what tells them apart.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisible() && label->text() == "Settings" &&
            label->foregroundRole() == QPalette::PlaceholderText)
            return true;
    return false;
}

} // namespace

TEST(SettingsWorkspace, theMainWindowShowsTheSettingsViewFillingTheWorkspaceWithBack)
{
    test::SettingsFixture f;
    MainWindow w(f);
    EXPECT_FALSE(w.view->placeholder(NavigationItem::settings));
    SettingsView *settings = w.openSettings();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(showsPlaceholder(&w.window));
    EXPECT_TRUE(w.view->backButton()->isVisible());
    EXPECT_EQ(settings->width(), w.view->currentDetailPage()->parentWidget()->width());
    // There has to be room to spare, or the next check could not tell a column that keeps its
    // maximum width from one that merely fills the space.
    EXPECT_GT(settings->width(), SettingsView::kSidebarWidth + SettingsView::kColumnMaximumWidth);
    // The column keeps its width and stands at the leading edge.
    EXPECT_EQ(settings->column()->width(), SettingsView::kColumnMaximumWidth);
    EXPECT_EQ(settings->column()->x(), 0);
    test::saveScreenshot(&w.window, "settings-workspace");

    // A General change is stored in the defaults file as the next start reads it.
    auto *general = qobject_cast<GeneralPane *>(settings->currentPane());
    ASSERT_TRUE(general);
    QTest::mouseClick(general->formatButton(1), Qt::LeftButton);
    // Opened separately on the same file, so this reads what was written and not what the store
    // holds in memory. The settings are one JSON text under a single key.
    QSettings stored(f.defaults.userFile(), QSettings::IniFormat);
    const QJsonObject value =
        QJsonDocument::fromJson(stored.value("com.quenla.settings").toString().toUtf8()).object();
    EXPECT_EQ(value["defaultExportFormat"].toString(), "m4a");

    // Leaving and coming back starts a new view, on General.
    settings->sidebarRow(SettingsTab::storage)->click();
    QTest::mouseClick(w.view->backButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(w.view->model()->navigation().selectedNav(), NavigationItem::tts);
    // The old page is gone after Back, so the pointer to it must not be used again; it is replaced
    // by what openSettings() returns.
    EXPECT_FALSE(w.view->settingsPage());
    settings = w.openSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->model().selectedTab(), SettingsTab::general);
}

TEST(SettingsWorkspace, theCopiedCodexCommandStartsTheClientsAgentMode)
{
    test::SettingsFixture f;
    // The client of this build, at a path with a space and a quote.
    const QString built = QStringLiteral(QUENLA_TEST_BINARY_DIR "/libexec/quenla/quenla");
    ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
    // The space would split an unquoted path, and the apostrophe would end a plainly single-quoted
    // one, so the command has to handle both.
    const QString folder = QDir(test::currentEnvironment().root()).filePath("My Apps/it's here");
    QDir().mkpath(folder);
    f.toolPath = folder + "/quenla";
    ASSERT_TRUE(QFile::copy(built, f.toolPath));
    auto model = f.makeModel();
    const QString command = model->agentCommands()[0].command;
    const QString prefix = "codex mcp add quenla -- ";
    ASSERT_TRUE(command.startsWith(prefix));

    // What Codex runs: the words after "--", as a shell reads them.
    QProcess server;
    server.setWorkingDirectory(test::currentEnvironment().home());
    // exec replaces the shell with the client, so the pipes and the exit seen by QProcess belong
    // to the client itself.
    server.start("/bin/sh", {"-c", "exec " + command.mid(prefix.size())});
    ASSERT_TRUE(server.waitForStarted(10000));
    // One request on one line; the newline ends the message, and without it the server would go on
    // waiting for the rest.
    server.write(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
        "\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Reads in slices of 100 ms until a whole line is there, for up to 20 seconds. A reply
            // that has arrived only in part does not count.
            server.waitForReadyRead(100);
            return server.canReadLine();
        },
        20000))
        << server.readAllStandardError().toStdString();
    const QJsonObject reply = QJsonDocument::fromJson(server.readLine()).object();
    EXPECT_EQ(reply["id"].toInt(), 1);
    EXPECT_EQ(reply["result"]["serverInfo"]["name"].toString(), "quenla");
    // Closing its input tells the server that no more requests will come; it must then exit by
    // itself within ten seconds.
    server.closeWriteChannel();
    EXPECT_TRUE(server.waitForFinished(10000));
}
