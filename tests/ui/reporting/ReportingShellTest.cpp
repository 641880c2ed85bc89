#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "foundation/DefaultsStore.h"
#include "reporting/OnboardingSurveyService.h"
#include "reporting/ServiceAddress.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UpdateService.h"
#include "reporting/UsageEventService.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/ReduceMotion.h"
#include "ui/reporting/ReportingShell.h"
#include "ui/shell/QuenlaApp.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include "support/FileManagerStandIn.h"
#include "support/HttpRecorderStandIn.h"
#include "support/SignedFeed.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using namespace std::chrono_literals;

namespace {

QuenlaAlert *openAlert(QWidget *window, const char *name)
{
    // The search covers the window's descendants at every depth, and the visibility test skips an
    // alert that exists but is hidden. A null result makes the waits below keep polling.
    for (QuenlaAlert *alert : window->findChildren<QuenlaAlert *>()) {
        if (alert->objectName() == QLatin1String(name) && alert->isVisible())
            return alert;
    }
    return nullptr;
}

} // namespace

// The update road as the program puts it together: the service starts its updater with the
// program, the scheduled check finds the newer signed package on the feed the defaults name, its
// windows open over the main window, and the verified file is shown through the desktop's file
// manager.
TEST(ReportingShell, aScheduledCheckOffersTheUpdateOverTheMainWindowAndShowsTheVerifiedFile)
{
    // Declared first, so it is destroyed last and the bus outlives everything in the test that
    // talks over it.
    PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    // The shell asks the session bus only when a file is to be shown; this process has not
    // asked it yet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fm"));
    FileManagerStandIn fileManager;
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                              &fileManager));
    // The name is claimed only once the object is registered, so a caller that finds the name on
    // the bus also finds something that answers.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    const QString feedPath = currentEnvironment().tempDir() + QStringLiteral("/feed.xml");
    const QString packagePath = currentEnvironment().tempDir() + QStringLiteral("/package.deb");
    const QByteArray package = randomBytes(256 * 1024);
    writeFile(QStringLiteral("package.deb"), package);
    // Each entry joins a request path and a file path with "=". The feed can only be written
    // later, because it has to contain this server's own address.
    HttpRecorderStandIn recorder(
        {.served = {"/feed.xml=" + feedPath, "/quenla_0.2.0_amd64.deb=" + packagePath}});
    ASSERT_TRUE(recorder.isRunning());
    Signer signer;
    FeedItem item;
    item.url = recorder.url(QStringLiteral("/quenla_0.2.0_amd64.deb"));
    item.length = package.size();
    // The signature is made from the file on disk, so the package has to be written before this
    // line and stay unchanged after it.
    item.signature = signer.sign(packagePath);
    writeFile(QStringLiteral("feed.xml"), feedDocument({item}));

    DefaultsStore defaults(currentEnvironment().configHome() + QStringLiteral("/Quenla.conf"),
                           currentEnvironment().root() + QStringLiteral("/policy.conf"));
    // The shell's own options below carry no feed address, so this value has to be stored before
    // the shell is built.
    defaults.setValue(QString::fromLatin1(ServiceAddress::kUpdateFeedURLKey),
                      recorder.url(QStringLiteral("/feed.xml")));
    AudioPlayerManager player(std::make_shared<FakePlaybackEngineFactory>());
    WorkspaceCloseRegistry registry;
    ToastManager toasts;
    ReduceMotion motion;
    QuenlaApp app(defaults, &player, registry, toasts, motion);
    app.setMainContentFactory([](ShellWindow &) { return new QLabel(QStringLiteral("Quenla")); });
    // No events or survey address: nothing but the update feed is asked for.
    UsageEventService usage({.defaults = defaults,
                             .session = ServiceRequest::sharedSession,
                             .endpoint = std::nullopt,
                             .appVersion = {}});
    OnboardingSurveyService survey({.defaults = defaults,
                                    .session = ServiceRequest::sharedSession,
                                    .endpoint = std::nullopt,
                                    .appVersion = {}});
    // With a delay of 0 ms the first scheduled check is due at once, and nothing in this test asks
    // for one by hand. The shell is declared last of the objects it is given, so it is destroyed
    // before them.
    ReportingShell shell(app, *qApp, defaults, usage, survey,
                         {.publicKey = signer.publicKey, .firstCheckDelay = 0ms});
    ShellWindow *window = app.openMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(shell.updateService().automaticUpdateChecks());

    // The predicate assigns as it tests, so the pointer that ends the wait is the one used below.
    QuenlaAlert *found = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (found = openAlert(window, "UpdateFoundAlert")); }, 15000));
    EXPECT_EQ(found->title(), QStringLiteral("A new version of Quenla is available"));
    saveScreenshot(found, QStringLiteral("program-update-found"));
    QTest::mouseClick(found->button(QStringLiteral("Download")), Qt::LeftButton);

    QuenlaAlert *downloaded = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (downloaded = openAlert(window, "UpdateDownloadedAlert")); }, 15000));
    EXPECT_EQ(downloaded->title(),
              QStringLiteral("Quenla 0.2.0 has been downloaded and verified."));
    saveScreenshot(downloaded, QStringLiteral("program-update-downloaded"));
    QTest::mouseClick(downloaded->button(QStringLiteral("Show in File Manager")), Qt::LeftButton);
    // The request crosses the bus and is answered by an object in this same process, so the event
    // loop has to run before the path appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 5000));
    // The stored file is named after version 0.2.0 and build 7, not after the
    // quenla_0.2.0_amd64.deb it was served as.
    EXPECT_TRUE(
        fileManager.shown.front().endsWith(QStringLiteral("/Quenla/Updates/quenla-0.2.0-7.deb")))
        << fileManager.shown.front().toStdString();
}
