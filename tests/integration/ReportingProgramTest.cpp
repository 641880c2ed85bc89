#include "support/FirstFrameOutput.h"
#include "support/HttpRecorderStandIn.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>

#include <csignal>

#include <sys/types.h>

// The real program's usage events, in a private profile, against a loopback events service.
class ReportingProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_environment = std::make_unique<quenla::test::IsolatedEnvironment>();
        // These runs mean the main window: set-up is done.
        setDefault(QStringLiteral("com.quenla.setupComplete"), true);
    }
    void cleanup() { m_environment.reset(); }

    void theFirstRunSendsItsLaunchAndFirstLaunchWhenItQuits()
    {
        quenla::test::HttpRecorderStandIn recorder;
        QVERIFY(recorder.isRunning());
        setDefault(QStringLiteral("com.quenla.eventsBaseURL"), recorder.baseURL());

        runToFirstFrameAndQuit();
        QVERIFY(recorder.awaitRequests(QStringLiteral("/events"), 1, 2000));
        QStringList first = eventNames(recorder);
        QCOMPARE(first, (QStringList{"App.launched", "first_launch"}));
        const auto firstRequest = recorder.requestsTo(QStringLiteral("/events")).front();
        const QString device = firstRequest.json().value("device_id").toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$")).match(device).hasMatch());
        QCOMPARE(firstRequest.json().value("app_version").toString(), QStringLiteral("0.1.0"));

        runToFirstFrameAndQuit();
        QVERIFY(recorder.awaitRequests(QStringLiteral("/events"), 2, 2000));
        const auto requests = recorder.requestsTo(QStringLiteral("/events"));
        QCOMPARE(requests.size(), std::size_t(2));
        QStringList second;
        for (const QJsonValue &event : requests[1].json().value("events").toArray())
            second << event.toObject().value("name").toString();
        QCOMPARE(second, QStringList{"App.launched"});
        QCOMPARE(requests[1].json().value("device_id").toString(), device);
    }

    void withSharingOffNothingArrives()
    {
        quenla::test::HttpRecorderStandIn recorder;
        setDefault(QStringLiteral("com.quenla.eventsBaseURL"), recorder.baseURL());
        setDefault(QStringLiteral("com.quenla.usage.enabled"), false);
        runToFirstFrameAndQuit();
        QVERIFY(recorder.requests().empty());
        // The first launch was still noted, so a later run with sharing on sends none.
        QSettings defaults(defaultsFile(), QSettings::IniFormat);
        QCOMPARE(defaults.value(QStringLiteral("com.quenla.usage.firstLaunchSent")).toString(),
                 QStringLiteral("true"));
    }

    void withoutAnAddressTheProgramOpensNoNetworkConnection()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/strace")).isExecutable())
            QSKIP("needs strace to watch the program's connections");
        const QString trace = m_environment->root() + QStringLiteral("/connect.trace");
        runToFirstFrameAndQuit({QStringLiteral("/usr/bin/strace"), QStringLiteral("-f"),
                                QStringLiteral("-qq"), QStringLiteral("-e"),
                                QStringLiteral("trace=connect,sendto,sendmsg"),
                                QStringLiteral("-o"), trace});
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString calls = QString::fromUtf8(file.readAll());
        QVERIFY(!calls.isEmpty());
        for (const QString &line : calls.split(u'\n')) {
            QVERIFY2(!line.contains(QLatin1String("AF_INET")), qPrintable(line));
        }
    }

    // The reporting services are made before the window, but load QtNetwork only for their first
    // request and OpenSSL only to verify a download: whether their addresses are set or not,
    // neither library is loaded before the first frame. The dynamic loader says when it loads
    // each library, in order with the program's own output; the process's mappings, read once the
    // first frame has been told, would also show what came in just after it (Qt Multimedia, for
    // the sound output, brings QtNetwork along).
    void networkLibrariesAreNotLoadedBeforeTheFirstFrame_data()
    {
        QTest::addColumn<bool>("addressed");
        QTest::newRow("every address set") << true;
        QTest::newRow("no address set") << false;
    }

    void networkLibrariesAreNotLoadedBeforeTheFirstFrame()
    {
        QFETCH(bool, addressed);
        quenla::test::HttpRecorderStandIn recorder;
        QVERIFY(recorder.isRunning());
        if (addressed) {
            setDefault(QStringLiteral("com.quenla.eventsBaseURL"), recorder.baseURL());
            setDefault(QStringLiteral("com.quenla.surveyBaseURL"), recorder.baseURL());
            setDefault(QStringLiteral("com.quenla.updateFeedURL"),
                       recorder.url(QStringLiteral("/feed.xml")));
        }
        QByteArray beforeTheFirstFrame;
        runToFirstFrameAndQuit({},
                               [&](qint64, const QByteArray &output) {
                                   beforeTheFirstFrame =
                                       output.left(output.indexOf("first frame after"));
                               },
                               {QStringLiteral("LD_DEBUG=files")});
        // The loader names every library it loads, these among the ones the program needs.
        QVERIFY2(beforeTheFirstFrame.contains("file=libQt6Widgets.so"),
                 beforeTheFirstFrame.right(2000).constData());
        for (const char *library : {"libQt6Network.so", "libcrypto.so", "libssl.so"}) {
            QVERIFY2(!beforeTheFirstFrame.contains(QByteArray("file=") + library), library);
        }
    }

private:
    QString defaultsFile() const
    {
        return m_environment->configHome() + QStringLiteral("/Quenla/Quenla.conf");
    }

    void setDefault(const QString &key, const QVariant &value)
    {
        QSettings defaults(defaultsFile(), QSettings::IniFormat);
        defaults.setValue(key, value);
        defaults.sync();
    }

    static QStringList eventNames(const quenla::test::HttpRecorderStandIn &recorder)
    {
        QStringList names;
        for (const auto &request : recorder.requestsTo(QStringLiteral("/events")))
            for (const QJsonValue &event : request.json().value("events").toArray())
                names << event.toObject().value("name").toString();
        return names;
    }

    // Starts the program (under `wrapper` when one is given, with `variables` added to its
    // environment), waits for its first frame, ends it with SIGTERM and requires a clean exit
    // within 2 s; `atFirstFrame` is given the program's process while it shows its first frame,
    // and its output until then.
    void
    runToFirstFrameAndQuit(const QStringList &wrapper = {},
                           const std::function<void(qint64, const QByteArray &)> &atFirstFrame = {},
                           const QStringList &variables = {})
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quenla.app.App.info=true"));
        for (const QString &variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QProcess studio;
        studio.setProcessEnvironment(environment);
        studio.setProcessChannelMode(QProcess::MergedChannels);
        if (wrapper.isEmpty())
            studio.start(program, {});
        else
            studio.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
        QVERIFY(studio.waitForStarted(5000));
        QByteArray output = quenla::test::outputUntilFirstFrame(studio, 30000);
        QVERIFY2(output.contains("first frame after"), output.constData());
        if (atFirstFrame)
            atFirstFrame(studio.processId(), output);
        QElapsedTimer quitting;
        quitting.start();
        if (wrapper.isEmpty()) {
            studio.terminate();
        } else {
            // The program itself, under the tracer: the first process its trace names.
            const pid_t traced = tracedProgram(wrapper);
            QVERIFY(traced > 1 && traced != studio.processId());
            ::kill(traced, SIGTERM);
        }
        QVERIFY(studio.waitForFinished(10000));
        output += studio.readAll();
        if (wrapper.isEmpty())
            QVERIFY2(quitting.elapsed() < 2000, qPrintable(QString::number(quitting.elapsed())));
        QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
        QVERIFY2(studio.exitCode() == 0, output.constData());
    }

    static pid_t tracedProgram(const QStringList &wrapper)
    {
        QFile trace(wrapper.at(wrapper.indexOf(QStringLiteral("-o")) + 1));
        if (!trace.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray first = trace.readLine();
        return pid_t(first.left(first.indexOf(' ')).toInt());
    }

    std::unique_ptr<quenla::test::IsolatedEnvironment> m_environment;
};

QTEST_MAIN(ReportingProgramTest)
#include "ReportingProgramTest.moc"
