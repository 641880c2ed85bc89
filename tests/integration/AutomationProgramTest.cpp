#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>

#include <sys/stat.h>

// The real program serving the automation spool, driven by a client that knows only the spool's
// file contract (tests/standins/spool_client.py), in a private profile with set-up done and
// automation switched on.
class AutomationProgramTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_environment = std::make_unique<quenla::test::IsolatedEnvironment>(); }
    void cleanup()
    {
        for (QProcess *program : m_programs) {
            program->kill();
            program->waitForFinished(5000);
            delete program;
        }
        m_programs.clear();
        m_environment.reset();
    }

    void servesTheSpoolWhileItRuns()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        QProcess *program = startProgram(environment);
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const QString root = m_environment->dataHome() + QStringLiteral("/Quenla/Automation");
        for (const char *folder : {"", "/requests", "/processing", "/jobs", "/cancellations"}) {
            struct stat info {};
            QCOMPARE(::lstat(QFile::encodeName(root + QLatin1String(folder)).constData(), &info),
                     0);
            QCOMPARE(int(info.st_mode & 07777), 0700);
        }

        const QJsonObject status = request(environment, QStringLiteral("status"));
        QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));
        const QJsonObject record = status.value(QStringLiteral("status")).toObject();
        QCOMPARE(record.value(QStringLiteral("setupComplete")).toBool(), true);
        QCOMPARE(record.value(QStringLiteral("automationEnabled")).toBool(), true);
        QCOMPARE(record.value(QStringLiteral("appVersion")).toString(), QStringLiteral("0.1.0"));

        const QJsonObject models = request(environment, QStringLiteral("models"));
        const QJsonArray list = models.value(QStringLiteral("models")).toArray();
        QVERIFY(!list.isEmpty());
        const QJsonObject kokoro = list.at(0).toObject();
        QCOMPARE(kokoro.value(QStringLiteral("id")).toString(), QStringLiteral("kokoro"));
        QCOMPARE(kokoro.value(QStringLiteral("installationState")).toString(),
                 QStringLiteral("bundled"));
        QCOMPARE(kokoro.value(QStringLiteral("isDefault")).toBool(), true);

        // Two hundred requests at once are each answered once.
        const QList<QByteArray> ids =
            client(environment,
                   {QStringLiteral("drop"), QStringLiteral("status"), QStringLiteral("200")})
                .split('\n');
        QStringList waitFor{QStringLiteral("wait"), QStringLiteral("--timeout"),
                            QStringLiteral("60")};
        for (const QByteArray &id : ids)
            if (!id.isEmpty())
                waitFor << QString::fromLatin1(id);
        QCOMPARE(waitFor.size(), 203);
        const QList<QByteArray> answers = client(environment, waitFor).trimmed().split('\n');
        QCOMPARE(answers.size(), 200);
        QVERIFY(QDir(root + QStringLiteral("/requests")).isEmpty());
        QVERIFY(QDir(root + QStringLiteral("/processing")).isEmpty());

        program->terminate();
        QVERIFY(program->waitForFinished(15000));
        QCOMPARE(client(environment, {QStringLiteral("lock-state")}).trimmed(), QByteArray("free"));
    }

    void aSecondProgramOnTheSameSpoolServesNothingUntilTheFirstQuits()
    {
        const QProcessEnvironment first = seededEnvironment(m_environment->configHome());
        QProcess *firstProgram = startProgram(first);
        QTRY_COMPARE_WITH_TIMEOUT(client(first, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);

        // Its own settings and single-instance socket, so that it does not hand over.
        const QString otherConfig = m_environment->root() + QStringLiteral("/config-2");
        const QString otherRuntime = m_environment->root() + QStringLiteral("/runtime-2");
        QVERIFY(QDir().mkpath(otherRuntime));
        QFile::setPermissions(otherRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        QProcessEnvironment second = seededEnvironment(otherConfig);
        second.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
        QProcess *secondProgram = startProgram(second);
        QVERIFY(waitForFirstFrame(*secondProgram));
        QCOMPARE(secondProgram->state(), QProcess::Running);

        for (int i = 0; i < 10; ++i)
            QCOMPARE(
                request(first, QStringLiteral("status")).value(QStringLiteral("state")).toString(),
                QStringLiteral("succeeded"));

        firstProgram->terminate();
        QVERIFY(firstProgram->waitForFinished(15000));
        QElapsedTimer takeOver;
        takeOver.start();
        QCOMPARE(request(first, QStringLiteral("status")).value(QStringLiteral("state")).toString(),
                 QStringLiteral("succeeded"));
        qInfo("the second program answered %lld ms after the first one quit",
              static_cast<long long>(takeOver.elapsed()));
        QCOMPARE(secondProgram->state(), QProcess::Running);
    }

    void aHolderOfTheLockKeepsTheProgramFromServing()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        QProcess holder;
        holder.setProcessEnvironment(environment);
        holder.start(QStringLiteral("/usr/bin/python3"),
                     {spoolClient(), QStringLiteral("hold-lock")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("holding"));

        QProcess *program = startProgram(environment);
        QVERIFY(waitForFirstFrame(*program));
        // A request dropped while another process holds the lock stays where it is.
        const QByteArray id = client(environment, {QStringLiteral("drop"), QStringLiteral("status"),
                                                   QStringLiteral("1")})
                                  .trimmed();
        QTest::qWait(1000);
        const QString requests = m_environment->dataHome() +
                                 QStringLiteral("/Quenla/Automation/requests/") +
                                 QString::fromLatin1(id) + QStringLiteral(".json");
        QVERIFY(QFileInfo::exists(requests));

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        const QByteArray answer =
            client(environment, {QStringLiteral("wait"), QString::fromLatin1(id)});
        QVERIFY2(answer.contains("\"succeeded\""), answer.constData());
        QCOMPARE(program->state(), QProcess::Running);
    }

private:
    static QString spoolClient()
    {
        return QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins/spool_client.py");
    }

    QProcessEnvironment seededEnvironment(const QString &configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quenla.app.App.info=true"));
        QSettings defaults(configHome + QStringLiteral("/Quenla/Quenla.conf"),
                           QSettings::IniFormat);
        defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        defaults.setValue(
            QStringLiteral("com.quenla.settings"),
            QStringLiteral(R"({"automationEnabled":true,"defaultModelID":"kokoro"})"));
        defaults.sync();
        return environment;
    }

    QProcess *startProgram(const QProcessEnvironment &environment)
    {
        auto *program = new QProcess;
        m_programs.append(program);
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenla"), {});
        program->waitForStarted(5000);
        return program;
    }

    static bool waitForFirstFrame(QProcess &program)
    {
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        while (!output.contains("first frame after") && program.state() == QProcess::Running &&
               timer.elapsed() < 20000) {
            program.waitForReadyRead(200);
            output += program.readAll();
        }
        return output.contains("first frame after");
    }

    static QByteArray client(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/usr/bin/python3"), QStringList{spoolClient()} + arguments);
        if (!process.waitForFinished(90000))
            return {};
        return process.readAllStandardOutput();
    }

    static QJsonObject request(const QProcessEnvironment &environment, const QString &command)
    {
        const QByteArray line = client(environment, {QStringLiteral("request"), command});
        return QJsonDocument::fromJson(line).object();
    }

    std::unique_ptr<quenla::test::IsolatedEnvironment> m_environment;
    QList<QProcess *> m_programs;
};

QTEST_GUILESS_MAIN(AutomationProgramTest)
#include "AutomationProgramTest.moc"
