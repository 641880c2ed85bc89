/*
 * Checks the read-aloud path from end to end with separate processes: the program, a Python report
 * server and headless Chromium with a copy of the test extension. The program is started before
 * each test and has to register its host before the browser runs. The report server comes next,
 * because its port is written into the extension's worker, then the copy, then the browser.
 * Reports come back as lines of JSON on the server's standard output, and a test reads them until
 * it has what it needs. The child processes are kept in one list, which the cleanup kills and
 * empties.
 */
#include "support/ServiceLockProbe.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <csignal>
#include <unistd.h>

// A real browser, headless Chromium, loads the test extension, whose service worker talks to the
// read-aloud host that the program's launch registered, and reports every reply to a loopback
// server of the test.
class ReadAloudBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_environment = std::make_unique<quenla::test::IsolatedEnvironment>();
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (m_chromium.isEmpty())
            QSKIP("chromium is not installed (scripts/install-deps.sh installs it)");
        // The program's launch registers the host in the profile the browser will use.
        m_profile = m_environment->configHome() + QStringLiteral("/chromium");
        QVERIFY(QDir().mkpath(m_profile));
        startProgram();
        // Two separate conditions: Chromium finds the host through this file, and the held lock is
        // waited for after it, so the browser starts only once both are there.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(m_profile +
                              QStringLiteral("/NativeMessagingHosts/com.quenla.readaloud.json")),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(quenla::test::serviceLockHeld(), 30000);
    }
    // The processes are ended before the environment goes, since they work with files inside it.
    void cleanup()
    {
        for (QProcess *process : m_processes) {
            // Chromium starts helpers of its own, in the group it leads.
            if (process->processId() > 0)
                ::kill(-pid_t(process->processId()), SIGKILL);
            // The program and the report server lead no group of their own, so the call above
            // finds nothing for them and this one ends them.
            process->kill();
            process->waitForFinished(10000);
            delete process;
        }
        m_processes.clear();
        m_environment.reset();
    }

    void theExtensionReadsAloudThroughTheRegisteredHost()
    {
        // Must come before the copy is made, as it sets the port the copy contains.
        QProcess *reports = startReportServer();
        QVERIFY(reports);
        const QString extension = extensionCopy(QStringLiteral("extension"), true);
        startBrowser(m_profile, extension);
        // Keyed by the id of the reply, so the order of arrival does not matter and a repeated
        // reply is not counted twice. Three different ids end the wait: status, voices and speak.
        QHash<QString, QJsonObject> replies;
        QVERIFY2(collect(*reports,
                         [&](const QJsonObject &report) {
                             if (report.value("kind").toString() == QLatin1String("reply")) {
                                 const QJsonObject reply = report.value("value").toObject();
                                 replies.insert(reply.value("id").toString(), reply);
                             }
                             return replies.size() == 3;
                         }),
                 qPrintable(m_seen.join(u'\n')));

        // An id that never came yields an empty object, and the comparisons below then fail.
        const QJsonObject status = replies.value(QStringLiteral("status"));
        QCOMPARE(status.value("ok").toBool(), true);
        QCOMPARE(status.value("version").toString(), QStringLiteral("0.1.0"));
        const QJsonArray voices = replies.value(QStringLiteral("voices")).value("voices").toArray();
        QVERIFY(!voices.isEmpty());
        QVERIFY(!voices.at(0).toObject().value("id").toString().isEmpty());
        const QJsonObject spoken = replies.value(QStringLiteral("speak"));
        QCOMPARE(spoken.value("ok").toBool(), true);
        QCOMPARE(spoken.value("mime").toString(), QStringLiteral("audio/mp4"));
        // The report carries the start of the audio as numbers. An MP4 file opens with a four-byte
        // size followed by the box type, so positions 4 to 7 must be 102, 116, 121 and 112, which
        // spell "ftyp".
        const QJsonArray head = spoken.value("audio").toObject().value("head").toArray();
        QCOMPARE(head.size(), 16);
        QByteArray box;
        for (int i = 4; i < 8; ++i)
            box += char(head.at(i).toInt());
        QCOMPARE(box, QByteArray("ftyp"));
    }

    // Chromium lets an extension reach a native host only if the host's manifest lists its
    // identifier. The host is registered just as in the other test; only the extension's identity
    // differs.
    void anotherExtensionIsRefused()
    {
        QProcess *reports = startReportServer();
        QVERIFY(reports);
        // Without its key the extension gets an identifier of Chromium's choosing.
        startBrowser(m_profile, extensionCopy(QStringLiteral("other"), false));
        // Stays null until a disconnect report brings a text, which is what ends the wait.
        QString refusal;
        QVERIFY2(collect(*reports,
                         [&](const QJsonObject &report) {
                             if (report.value("kind").toString() == QLatin1String("disconnect"))
                                 refusal = report.value("value").toString();
                             return !refusal.isNull();
                         }),
                 qPrintable(m_seen.join(u'\n')));
        // This is Chromium's own wording, compared exactly, so it tells a refusal from a host that
        // is missing or has crashed.
        QCOMPARE(refusal,
                 QStringLiteral("Access to the specified native messaging host is forbidden."));
    }

private:
    // Hands the process over to cleanup, which deletes it; callers must not delete it themselves.
    // Returning the pointer lets creation and registration share one expression.
    QProcess *track(QProcess *process)
    {
        m_processes.append(process);
        return process;
    }

    void startProgram()
    {
        const QString config = m_environment->configHome();
        QSettings defaults(config + QStringLiteral("/Quenla/Quenla.conf"), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        defaults.setValue(
            QStringLiteral("com.quenla.settings"),
            QStringLiteral(R"({"automationEnabled":true,"defaultModelID":"kokoro"})"));
        // Needed because the settings object lives until the end of this function, after the
        // program has started; its destructor would write too late.
        defaults.sync();
        QProcess *program = track(new QProcess);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program->setProcessEnvironment(environment);
        // Nobody reads this program's output, and without a file it would pile up in the QProcess.
        program->setStandardOutputFile(QProcess::nullDevice());
        program->setStandardErrorFile(QProcess::nullDevice());
        program->start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenla"), {});
        QVERIFY(program->waitForStarted(10000));
    }

    // The first line the server prints is its port; the later ones are reports. Text that is not a
    // number converts to 0 and gives a null result, as does ten seconds of silence. The process
    // stays in the list either way.
    QProcess *startReportServer()
    {
        QProcess *server = track(new QProcess);
        server->start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins/report_server.py")});
        if (!server->waitForReadyRead(10000))
            return nullptr;
        m_port = server->readLine().trimmed().toInt();
        return m_port > 0 ? server : nullptr;
    }

    // Writes just the manifest and the worker, so a further file added to the fixture has to be
    // copied here as well. The files are closed when the function returns, before the browser can
    // read them.
    QString extensionCopy(const QString &name, bool withKey)
    {
        const QString fixture =
            QStringLiteral(QUENLA_TEST_SOURCE_DIR "/fixtures/read-aloud-extension");
        const QString copy = m_environment->root() + u'/' + name;
        QDir().mkpath(copy);
        QFile manifestFile(fixture + QStringLiteral("/manifest.json"));
        manifestFile.open(QIODevice::ReadOnly);
        QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        // The key fixes the extension's identifier wherever its folder lies.
        if (!withKey)
            manifest.remove(QStringLiteral("key"));
        QFile manifestCopy(copy + QStringLiteral("/manifest.json"));
        manifestCopy.open(QIODevice::WriteOnly);
        manifestCopy.write(QJsonDocument(manifest).toJson());
        QFile worker(fixture + QStringLiteral("/worker.js"));
        worker.open(QIODevice::ReadOnly);
        QByteArray script = worker.readAll();
        // With port 40123, each REPORT_PORT in the script becomes 40123.
        script.replace("REPORT_PORT", QByteArray::number(m_port));
        QFile workerCopy(copy + QStringLiteral("/worker.js"));
        workerCopy.open(QIODevice::WriteOnly);
        workerCopy.write(script);
        return copy;
    }

    void startBrowser(const QString &profile, const QString &extension)
    {
        QProcess *browser = track(new QProcess);
        // Its own process group, so that its helpers end with it.
        browser->setChildProcessModifier([] { ::setsid(); });
        browser->setStandardOutputFile(m_environment->root() + QStringLiteral("/chromium.log"));
        // Both channels share one log. Appending keeps this second opening from emptying the file.
        browser->setStandardErrorFile(m_environment->root() + QStringLiteral("/chromium.log"),
                                      QIODevice::Append);
        // The profile must be the one the program registered its host in. Chromium refuses to run
        // as root with its sandbox on, hence the switch that turns it off.
        browser->start(m_chromium,
                       {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                        QStringLiteral("--disable-gpu"),
                        QStringLiteral("--user-data-dir=") + profile,
                        QStringLiteral("--load-extension=") + extension,
                        QStringLiteral("--disable-extensions-except=") + extension,
                        QStringLiteral("--no-first-run"), QStringLiteral("about:blank")});
        QVERIFY(browser->waitForStarted(10000));
    }

    // Reads the extension's reports until `enough` says so; false after 90 s without.
    bool collect(QProcess &reports, const std::function<bool(const QJsonObject &)> &enough)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 90000) {
            // Only whole lines are taken; the start of an unfinished one stays buffered until the
            // rest arrives. A line that is not JSON reaches the callback as an empty object.
            while (reports.canReadLine()) {
                const QByteArray line = reports.readLine().trimmed();
                // Kept for the failure message, cut to 300 bytes so that long replies do not swamp
                // it.
                m_seen << QString::fromUtf8(line.left(300));
                if (enough(QJsonDocument::fromJson(line).object()))
                    return true;
            }
            reports.waitForReadyRead(1000);
        }
        return false;
    }

    std::unique_ptr<quenla::test::IsolatedEnvironment> m_environment;
    QString m_chromium;
    QString m_profile;
    QList<QProcess *> m_processes;
    // Zero until a report server has named its port.
    int m_port = 0;
    QStringList m_seen;
};

// The test needs no GUI application object, since windows and pages belong to the child processes.
QTEST_GUILESS_MAIN(ReadAloudBrowserTest)
#include "ReadAloudBrowserTest.moc"
