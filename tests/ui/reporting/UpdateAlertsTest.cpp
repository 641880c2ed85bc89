/*
 * Checks the update windows together with the real updater and service, from a manual check to the
 * alert that ends it. A test first publishes a feed item, which the fixture completes and signs,
 * then starts the check and answers each alert through its buttons or the keyboard. The updater
 * reports through the alerts object, which opens its windows over the fixture's window and hands a
 * file to be shown to a callback that records the path. One test follows a successful download to
 * its end, the other the outcomes that stop earlier.
 */
#include "foundation/DefaultsStore.h"
#include "reporting/FeedUpdater.h"
#include "reporting/ServiceRequest.h"
#include "reporting/UpdateService.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/reporting/UpdateAlerts.h"

#include "support/HttpRecorderStandIn.h"
#include "support/SignedFeed.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// A main window, the real update windows over it, and the real updater and service against a
// loopback feed: the user checks as from the Updates pane and answers with the mouse.
struct Fixture {
    // The recorder can use both paths here because they are declared above it and are therefore
    // already initialized.
    Fixture()
        : recorder({.served = {"/feed.xml=" + feedPath, "/quenla_0.2.0_amd64.deb=" + packagePath}})
    {
        writeFile("package.deb", package);
        window.resize(1000, 640);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Quenla")));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Completes an item and writes the feed. The address and length are always replaced with those
    // of the served package, but a signature is made only when the caller gave none, which is how
    // a case can publish a wrong one.
    void publish(FeedItem item)
    {
        item.url = recorder.url("/quenla_0.2.0_amd64.deb");
        item.length = package.size();
        if (item.signature.isEmpty())
            item.signature = signer.sign(packagePath);
        writeFile("feed.xml", feedDocument({item}));
    }

    // Waits up to 15 seconds for the open alert to be visible and to bear this name. On a timeout
    // it records a failure and returns whatever was open last, which may be null or another alert,
    // so callers check the pointer before using it.
    QuenlaAlert *awaitAlert(const char *name)
    {
        QuenlaAlert *found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                found = alerts.openAlert();
                return found && found->objectName() == QLatin1String(name) && found->isVisible();
            },
            15000))
            << name;
        return found;
    }

    // The assertion on a missing button leaves this helper only; the calling test goes on and
    // fails at its next wait.
    void click(QuenlaAlert *alert, const QString &text)
    {
        QPushButton *button = alert->button(text);
        ASSERT_TRUE(button) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The order of these members matters: each one uses only those above it. The updater needs the
    // recorder's address, the signer's key and the alerts, and the service needs the updater.
    // Destruction runs the other way, so the service and the updater go before what they refer to.
    QString feedPath = currentEnvironment().tempDir() + QStringLiteral("/feed.xml");
    QString packagePath = currentEnvironment().tempDir() + QStringLiteral("/package.deb");
    QByteArray package = randomBytes(64 * 1024);
    Signer signer;
    HttpRecorderStandIn recorder;
    DefaultsStore defaults{DefaultsStore::defaultUserFile(), QString()};
    QWidget window;
    QStringList revealed;
    // The window is asked for through a callback, and a path to be shown ends up in the list
    // above, so these tests need no file manager and no session bus.
    UpdateAlerts alerts{[this] { return &window; },
                        [this](const QString &path) { revealed << path; }};
    FeedUpdater updater{{.defaults = defaults,
                         .session = ServiceRequest::sharedSession,
                         .feed = QUrl(recorder.url("/feed.xml")),
                         .publicKey = signer.publicKey,
                         .downloadFolder = currentEnvironment().root() + "/cache/Quenla/Updates",
                         .shortVersion = "0.1.0",
                         .build = "5",
                         .prompts = alerts}};
    // The service and the updater are each told the running version, and the two have to agree:
    // 0.1.0, build 5.
    UpdateService service{
        {.defaults = defaults, .updater = updater, .shortVersion = "0.1.0", .build = "5"}};
};

} // namespace

TEST(UpdateAlerts, aFoundUpdateIsDownloadedVerifiedAndShownInTheFileManager)
{
    Fixture f;
    // An item left at its defaults stands for version 0.2.0, build 7, which is newer than the
    // running build 5.
    f.publish({});
    ASSERT_TRUE(f.service.canCheckForUpdates());
    f.service.checkForUpdates();
    QuenlaAlert *found = f.awaitAlert("UpdateFoundAlert");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), QStringLiteral("A new version of Quenla is available"));
    EXPECT_EQ(found->message(),
              QStringLiteral("Quenla 0.2.0 (build 7) is available. You have 0.1.0 (build 5)."));
    EXPECT_EQ(found->parentWidget(), &f.window);
    // "Later" has the focus, so that Return does not start a download by accident.
    EXPECT_EQ(QApplication::focusWidget(), found->button(QStringLiteral("Later")));
    saveScreenshot(found, QStringLiteral("update-found"));
    f.click(found, QStringLiteral("Download"));

    QuenlaAlert *downloaded = f.awaitAlert("UpdateDownloadedAlert");
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->title(),
              QStringLiteral("Quenla 0.2.0 has been downloaded and verified."));
    EXPECT_EQ(downloaded->message(),
              QStringLiteral("Install it with your package manager, then restart Quenla."));
    saveScreenshot(downloaded, QStringLiteral("update-downloaded"));
    f.click(downloaded, QStringLiteral("Show in File Manager"));
    // Nothing is waited for here: the click itself has to call the callback before it returns.
    ASSERT_EQ(f.revealed.size(), 1);
    EXPECT_TRUE(f.revealed[0].endsWith(QStringLiteral("/Quenla/Updates/quenla-0.2.0-7.deb")));
    // The check ends some time after the last alert is answered. The update must still count as
    // available then, since downloading the package does not install it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.service.isCheckingForUpdates(); }, 5000));
    EXPECT_TRUE(f.service.updateAvailable());
}

TEST(UpdateAlerts, saysWhenNothingIsNewerAndWhenAStepFails)
{
    // When download is true, the found alert comes first and has to be answered before the alert
    // named here can open.
    struct Case {
        const char *name;
        std::function<void(Fixture &)> publish;
        const char *alert;
        const char *title;
        const char *message;
        bool download;
    };
    // The first case changes only the build, so the item still says 0.2.0 but counts as no newer
    // than the running build 5: the build decides, not the version text. The second case removes
    // the feed file, which the server answers with 404. The third puts 64 random bytes where the
    // signature belongs, which is noticed only after the download, so the update is offered first.
    const Case cases[] = {
        {"up to date", [](Fixture &f) { f.publish({.build = "5"}); }, "UpToDateAlert",
         "Quenla is up to date.", "You have the newest version, 0.1.0 (build 5).", false},
        {"no feed", [](Fixture &f) { QFile::remove(f.feedPath); }, "UpdateCheckFailedAlert",
         "The update check failed.", "The update server answered with status 404.", false},
        {"a wrong signature", [](Fixture &f) { f.publish({.signature = randomBytes(64)}); },
         "UpdateDownloadFailedAlert", "The update could not be downloaded.",
         "The update's signature is not valid.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, key, updater and windows, so an alert or a finished check
        // cannot carry over into the next.
        Fixture f;
        c.publish(f);
        f.service.checkForUpdates();
        if (c.download) {
            QuenlaAlert *found = f.awaitAlert("UpdateFoundAlert");
            ASSERT_TRUE(found);
            f.click(found, QStringLiteral("Download"));
        }
        QuenlaAlert *alert = f.awaitAlert(c.alert);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QLatin1String(c.title));
        EXPECT_EQ(alert->message(), QLatin1String(c.message));
        saveScreenshot(alert, QStringLiteral("update-") + QLatin1String(c.alert));
        // Escape closes it, as any alert.
        QTest::keyClick(alert, Qt::Key_Escape);
        // The close is given time to reach the alerts object, so the fixture is not torn down with
        // an alert still open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.alerts.openAlert(); }, 5000));
    }
}
