#include "support/DesktopTest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using quenla::test::AccessibleObject;
using quenla::test::TestDesktop;

namespace {

// The studio on the test desktop serving a client: what a client sees when the studio quits under
// its running job, and when the studio cannot use its spool folder.
class AutomationDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override { desktop().stopProgram(); }

    // The studio with automation on; `before` runs in a shell in the new profile first.
    void startStudio(const QString &before = {})
    {
        TestDesktop::Launch launch;
        launch.settings = {
            {QStringLiteral("com.quenla.settings"),
             QStringLiteral(R"({"automationEnabled":true,"defaultModelID":"kokoro"})")}};
        if (!before.isEmpty()) {
            launch.program = QStringLiteral("/bin/sh");
            launch.arguments = {QStringLiteral("-c"), before + QStringLiteral(" && exec \"$0\""),
                                QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/quenla")};
        }
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
    }

    static QString spool(const QString &folder = {})
    {
        return desktop().profileFolder(QStringLiteral("data/Quenla/Automation")) +
               (folder.isEmpty() ? QString() : u'/' + folder);
    }

    // The client as the user runs it in the studio's profile, from its home folder.
    static void startClient(QProcess &client, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), desktop().profileFolder(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           desktop().profileFolder(QStringLiteral("data")));
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(desktop().profileFolder(QStringLiteral("home")));
        client.start(QStringLiteral(QUENLA_TEST_BINARY_DIR "/libexec/quenla/quenla"), arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    static QByteArray clientError(const QStringList &arguments)
    {
        QProcess client;
        startClient(client, arguments);
        EXPECT_TRUE(client.waitForFinished(30000));
        EXPECT_EQ(client.exitCode(), 1);
        return client.readAllStandardError();
    }

    // The snapshot that says `marker` while its job runs; empty if none does in time.
    static QString awaitRunningJob(const QByteArray &marker)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                const QDir jobs(spool(QStringLiteral("jobs")));
                for (const QString &name : jobs.entryList({QStringLiteral("*.json")})) {
                    QFile file(jobs.filePath(name));
                    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : "";
                    if (data.contains(marker) && data.contains("\"running\""))
                        found = jobs.filePath(name);
                }
                return !found.isEmpty();
            },
            60000);
        return found;
    }
};

TEST_F(AutomationDesktopTest, aJobRunningAsTheStudioQuitsEndsCancelledBeforeTheStudioHasGone)
{
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+Q" : "SIGTERM");
        startStudio();
        QFile text(desktop().profileFolder(QStringLiteral("home/long.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2000; ++i)
            text.write("The quick brown fox jumps over the lazy dog again and again. ");
        text.close();
        QProcess client;
        startClient(client, {QStringLiteral("generate"), QStringLiteral("--input"),
                             QStringLiteral("long.txt"), QStringLiteral("--output"),
                             QStringLiteral("long.wav"), QStringLiteral("--json")});
        const QString job = awaitRunningJob("Generating with");
        ASSERT_FALSE(job.isEmpty()) << desktop().log().right(4000).toStdString();

        if (byKey) {
            desktop().key(QStringLiteral("Ctrl+Q"));
            ASSERT_TRUE(QTest::qWaitFor([] { return !desktop().programRunning(); }, 20000));
        } else {
            ASSERT_EQ(desktop().stopProgram(20000), 0);
        }
        // The studio has ended: what it left behind is all a client will ever read.
        QFile snapshot(job);
        ASSERT_TRUE(snapshot.open(QIODevice::ReadOnly));
        const QJsonObject ended = QJsonDocument::fromJson(snapshot.readAll()).object();
        EXPECT_EQ(ended.value(QStringLiteral("state")).toString().toStdString(), "cancelled");
        EXPECT_EQ(ended.value(QStringLiteral("message")).toString().toStdString(),
                  "The operation was cancelled.");
        EXPECT_TRUE(QDir(spool(QStringLiteral("processing"))).isEmpty());
        EXPECT_TRUE(QDir(spool(QStringLiteral("cancellations"))).isEmpty());

        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(client.exitCode(), 1);
        EXPECT_EQ(client.readAllStandardError(),
                  QByteArray("Error: The operation was cancelled.\n"));
    }
}

TEST_F(AutomationDesktopTest, aSpoolFolderItCannotUseIsSaidInTheLogInSettingsAndByTheClient)
{
    startStudio(QStringLiteral("mkdir -p \"$XDG_DATA_HOME/Quenla/Automation\" && ln -s \"$HOME\" "
                               "\"$XDG_DATA_HOME/Quenla/Automation/requests\""));
    const QString why = QStringLiteral("The automation folder %1 could not be used: it must be a "
                                       "folder of this user, not a link.")
                            .arg(spool(QStringLiteral("requests")));
    EXPECT_TRUE(desktop().awaitLog("Automation cannot be served: " + why.toUtf8()))
        << desktop().log().right(4000).toStdString();

    EXPECT_EQ(clientError({QStringLiteral("status")}),
              "Error: Quenla is open but cannot serve automation. " + why.toUtf8() +
                  " See Settings > Automation.\n");

    desktop().key(QStringLiteral("Ctrl+,"));
    const QString shown = QStringLiteral("Automation is not available. ") + why +
                          QStringLiteral(" Mend the folder and open Quenla again.");
    // The settings' sections are checkable rows of the sidebar. The row reaches the bus as the
    // window maps, and the window manager may still place the window after that, so a click on
    // the row's first extents can land beside it: the row is read again for each click.
    bool paneShown = false;
    for (int attempt = 0; attempt < 5 && !paneShown; ++attempt) {
        const AccessibleObject tab =
            desktop().awaitObject(QStringLiteral("check box"), QStringLiteral("Automation"), 20000);
        ASSERT_TRUE(tab.isValid());
        desktop().click(tab.extents.center());
        paneShown = desktop().awaitObject(QStringLiteral("label"), shown, 4000).isValid();
    }
    EXPECT_TRUE(paneShown)
        << desktop().saveScreenshot(QStringLiteral("automation-refusal")).toStdString();

    desktop().stopProgram();
    EXPECT_EQ(clientError({QStringLiteral("status")}),
              QByteArray("Error: Quenla is not open. Open Quenla and try again.\n"));
}

} // namespace
