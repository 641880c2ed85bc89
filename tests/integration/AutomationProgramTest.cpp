/*
 * Runs the built quenla program, the command-line client and a Python spool helper as child
 * processes, and judges them by their answers, exit codes, output and the files they leave. init()
 * makes a profile, seededEnvironment() or programEnvironment() describes it to a child process,
 * and startProgram() launches the program in it. client() and request() then reach the spool
 * through the helper, while runClient() goes through the command-line client. A started process is
 * not yet a serving one, so a test that needs prompt answers first polls the helper's lock-state
 * until it reads "held". Started programs stay in m_programs until cleanup() ends them, whether or
 * not the test passed.
 */
#include "support/FirstFrameOutput.h"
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

#include <csignal>

#include <sys/stat.h>

// The real program serving the automation spool, driven by a client that knows only the spool's
// file contract (tests/standins/spool_client.py), in a private profile with set-up done and
// automation switched on.
class AutomationProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, so settings, spool and lock left by one test
    // are not met by the next.
    void init() { m_environment = std::make_unique<quenla::test::IsolatedEnvironment>(); }
    // Runs after each test function, also when a failed check made it return early. That is why
    // the tests can leave their programs running.
    void cleanup()
    {
        // kill() rather than terminate(), so that a program that no longer reacts to SIGTERM
        // cannot stall the tests that follow. Waiting before the delete reaps the process.
        for (QProcess *program : m_programs) {
            program->kill();
            program->waitForFinished(5000);
            delete program;
        }
        // The pointers are dangling by now, and the list is used again by the next test.
        m_programs.clear();
        // The profile goes last, when the programs started in it have been ended.
        m_environment.reset();
    }

    // The plain case from start to end: private folders, status and models answered, a burst of
    // requests worked off, and the lock given up on SIGTERM.
    void servesTheSpoolWhileItRuns()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        QProcess *program = startProgram(environment);
        // The macro evaluates its expression again on each try, so each poll starts a new helper
        // process. Nothing is sent before "held", since a request could otherwise meet a program
        // still starting up.
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const QString root = m_environment->dataHome() + QStringLiteral("/Quenla/Automation");
        for (const char *folder : {"", "/requests", "/processing", "/jobs", "/cancellations"}) {
            struct stat info {};
            // lstat() does not follow links: a symbolic link in the place of a folder would be
            // judged by its own mode and not by that of its target.
            QCOMPARE(::lstat(QFile::encodeName(root + QLatin1String(folder)).constData(), &info),
                     0);
            // The mask keeps the setuid, setgid and sticky bits besides the nine permission bits,
            // so 02700 fails here as surely as 0755 does.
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
        // Must come before at(0), which may not be called on an empty list. A failed check returns
        // from the test.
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
        // The helper's 60 s limit lies below the 90 s that client() allows, so a slow burst ends
        // with the helper's own result and not with a killed helper.
        QStringList waitFor{QStringLiteral("wait"), QStringLiteral("--timeout"),
                            QStringLiteral("60")};
        for (const QByteArray &id : ids)
            if (!id.isEmpty())
                waitFor << QString::fromLatin1(id);
        // Three words of the command and 200 ids make 203. A missing id is caught here, before the
        // long wait.
        QCOMPARE(waitFor.size(), 203);
        const QList<QByteArray> answers = client(environment, waitFor).trimmed().split('\n');
        // One line is expected for each request. Without trimmed() the newline at the end would
        // add an empty piece and make it 201.
        QCOMPARE(answers.size(), 200);
        // Answered requests must be gone from both folders. The loop above has already shown that
        // the folders exist, so an empty result means no entries and not a missing folder.
        QVERIFY(QDir(root + QStringLiteral("/requests")).isEmpty());
        QVERIFY(QDir(root + QStringLiteral("/processing")).isEmpty());

        // terminate() sends SIGTERM, which leaves the program the chance to shut down by itself.
        // The lock is looked at only after the process has ended.
        program->terminate();
        QVERIFY(program->waitForFinished(15000));
        QCOMPARE(client(environment, {QStringLiteral("lock-state")}).trimmed(), QByteArray("free"));
    }

    // A profile that has not finished set-up opens on the first-run flow; the spool is served all
    // the same, and what needs the studio is answered with the set-up still to finish.
    void duringTheFirstRunFlowAutomationAsksToFinishSetup()
    {
        // With false the set-up key is left out of the file, while automation is still switched
        // on. The refusal below therefore comes from the set-up and not from automation being off.
        const QProcessEnvironment environment =
            seededEnvironment(m_environment->configHome(), false);
        QProcess *program = startProgram(environment);
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const QJsonObject status = request(environment, QStringLiteral("status"));
        QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));
        // The default of true makes a missing field fail: only a false that is really in the
        // answer passes.
        QCOMPARE(status.value(QStringLiteral("status"))
                     .toObject()
                     .value(QStringLiteral("setupComplete"))
                     .toBool(true),
                 false);
        const QJsonObject models = request(environment, QStringLiteral("models"));
        QCOMPARE(models.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
        // The whole answer is searched as text, so the check does not depend on which field
        // carries the sentence.
        const QByteArray answer = QJsonDocument(models).toJson(QJsonDocument::Compact);
        QVERIFY2(answer.contains("Finish Quenla setup before using automation."),
                 answer.constData());
        program->terminate();
        QVERIFY(program->waitForFinished(15000));
        // The log can be read after the end because QProcess keeps what it has received, and in
        // this one stream because startProgram() merges both channels.
        QVERIFY(program->readAll().contains("showing the first-run flow"));
    }

    // A FIFO in the place of the settings file is no settings file: the program neither waits
    // on it nor replaces it, opens on the first-run flow, serves the spool and ends on SIGTERM
    // at once.
    void aFifoInPlaceOfTheSettingsFileHoldsNothingUp()
    {
        // Uses programEnvironment() and not seededEnvironment(), which would write a regular
        // settings file at the very path the FIFO has to take.
        const QString configHome = m_environment->configHome();
        // mkfifo() does not create parent folders.
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/Quenla")));
        const QByteArray settingsFile = QFile::encodeName(configHome + "/Quenla/Quenla.conf");
        // Opening a FIFO for reading normally blocks until a writer opens it, and no writer ever
        // comes here. A program that opened it that way would hang at start-up and not reach
        // "held".
        QCOMPARE(::mkfifo(settingsFile.constData(), 0600), 0);
        const QProcessEnvironment environment = programEnvironment(configHome);
        QProcess *program = startProgram(environment);
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const QJsonObject status = request(environment, QStringLiteral("status"));
        QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));

        program->terminate();
        // Far tighter than the 15 s in other tests, because a thread stuck on the FIFO would show
        // up as a slow end.
        QVERIFY2(program->waitForFinished(2000), "the program did not end within 2 s of SIGTERM");
        // Qt reports a process killed by a signal as CrashExit. NormalExit thus shows that the
        // program caught SIGTERM and left by its own path.
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        struct stat info {};
        QCOMPARE(::lstat(settingsFile.constData(), &info), 0);
        // lstat() looks at the entry itself, so a regular file written or renamed over the FIFO
        // would be noticed.
        QVERIFY(S_ISFIFO(info.st_mode));
    }

    // The two environments differ only in XDG_CONFIG_HOME and XDG_RUNTIME_DIR. The data home, and
    // with it the spool and its lock, is shared, which is what makes the programs compete.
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
        // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700, while
        // mkpath() leaves the mode to the umask.
        QFile::setPermissions(otherRuntime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
        QProcessEnvironment second = seededEnvironment(otherConfig);
        second.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
        QProcess *secondProgram = startProgram(second);
        // Polling lock-state would prove nothing here, since the first program already holds the
        // lock. The first frame shows that the second one is up.
        QVERIFY(waitForFirstFrame(*secondProgram));
        QCOMPARE(secondProgram->state(), QProcess::Running);

        // Several requests, so that a second program interfering with the spool has more than one
        // chance to spoil an answer.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(
                request(first, QStringLiteral("status")).value(QStringLiteral("state")).toString(),
                QStringLiteral("succeeded"));

        firstProgram->terminate();
        QVERIFY(firstProgram->waitForFinished(15000));
        QElapsedTimer takeOver;
        takeOver.start();
        // The first program has exited by now, so a success can only come from the second one,
        // which must have taken the lock over.
        QCOMPARE(request(first, QStringLiteral("status")).value(QStringLiteral("state")).toString(),
                 QStringLiteral("succeeded"));
        // The time is only logged. What limits the take-over is the time request() gives the
        // helper.
        qInfo("the second program answered %lld ms after the first one quit",
              static_cast<long long>(takeOver.elapsed()));
        QCOMPARE(secondProgram->state(), QProcess::Running);
    }

    // The same contest for the lock, but with the helper as holder, so the test decides exactly
    // when the lock is let go.
    void aHolderOfTheLockKeepsTheProgramFromServing()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        // A local QProcess: if a check fails and the test returns, its destructor kills the
        // helper, and the lock does not outlive the test.
        QProcess holder;
        holder.setProcessEnvironment(environment);
        holder.start(QStringLiteral("/usr/bin/python3"),
                     {spoolClient(), QStringLiteral("hold-lock")});
        // The helper must report that it holds the lock before the program starts, or the program
        // could win it.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("holding"));

        QProcess *program = startProgram(environment);
        // "held" would be read here whatever the program does, because the helper holds the lock.
        // The first frame is the sign that the program is running.
        QVERIFY(waitForFirstFrame(*program));
        // A request dropped while another process holds the lock stays where it is.
        const QByteArray id = client(environment, {QStringLiteral("drop"), QStringLiteral("status"),
                                                   QStringLiteral("1")})
                                  .trimmed();
        // A fixed span on purpose: the program retries the lock on its own clock (every 250 ms)
        // and a refused attempt leaves no trace to wait for, so what is checked is that four of
        // them leave the request where it is.
        QTest::qWait(1000);
        // A request lies in a file named after its id, as <id>.json. If the program had taken it,
        // the file would have left this folder.
        const QString requests = m_environment->dataHome() +
                                 QStringLiteral("/Quenla/Automation/requests/") +
                                 QString::fromLatin1(id) + QStringLiteral(".json");
        QVERIFY(QFileInfo::exists(requests));

        // The end of its standard input is what tells the helper to finish and let go of the lock.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        // Waits for the request dropped earlier, not for a new one, so the program must also pick
        // up what was in the spool before it began to serve.
        const QByteArray answer =
            client(environment, {QStringLiteral("wait"), QString::fromLatin1(id)});
        QVERIFY2(answer.contains("\"succeeded\""), answer.constData());
        QCOMPARE(program->state(), QProcess::Running);
    }

    // Follows the client through its exit codes: 1 with no program open, 2 for wrong usage, 0 for
    // an answer. The first two need that no program is started yet, so their order matters.
    void theCommandLineClientAsksTheRunningProgram()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        // Nothing runs yet: the client says so and writes nothing.
        CommandLineRun closed = runClient(environment, {QStringLiteral("status")});
        QCOMPARE(closed.exitCode, 1);
        QCOMPARE(closed.error,
                 QByteArray("Error: Quenla is not open. Open Quenla and try again.\n"));
        // The spool folder must not even be created, or a request could lie there for a program
        // opened later.
        QVERIFY(!QFileInfo::exists(m_environment->dataHome() +
                                   QStringLiteral("/Quenla/Automation/requests")));
        // --speed lacks its value. The 2 instead of the 1 above shows that usage is judged before
        // the client reports a closed program.
        CommandLineRun usage =
            runClient(environment, {QStringLiteral("generate"), QStringLiteral("--speed")});
        QCOMPARE(usage.exitCode, 2);
        QVERIFY(usage.error.startsWith("Error: "));
        QVERIFY(usage.output.isEmpty());

        startProgram(environment);
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const CommandLineRun json =
            runClient(environment, {QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject snapshot = QJsonDocument::fromJson(json.output).object();
        QCOMPARE(snapshot.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));
        QCOMPARE(snapshot.value(QStringLiteral("status"))
                     .toObject()
                     .value(QStringLiteral("appVersion"))
                     .toString(),
                 QStringLiteral("0.1.0"));

        // The window program hands the client's words on, with no display to be had.
        QProcessEnvironment headless = environment;
        // programEnvironment() has set the offscreen platform. It is taken out along with both
        // display variables, so that a program that set up a window system first would fail here.
        headless.remove(QStringLiteral("DISPLAY"));
        headless.remove(QStringLiteral("WAYLAND_DISPLAY"));
        headless.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess windowProgram;
        windowProgram.setProcessEnvironment(headless);
        windowProgram.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenla"),
                            {QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY(windowProgram.waitForFinished(30000));
        QCOMPARE(windowProgram.exitCode(), 0);
        const QJsonObject handedOn =
            QJsonDocument::fromJson(windowProgram.readAllStandardOutput()).object();
        // Only the field names are compared, not the values. keys() returns them sorted, so the
        // order in the printed text has no influence.
        QCOMPARE(handedOn.keys(), snapshot.keys());
        QCOMPARE(handedOn.value(QStringLiteral("message")).toString(),
                 QStringLiteral("Quenla status is ready."));

        const CommandLineRun plain = runClient(environment, {QStringLiteral("status")});
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.output, QByteArray("Quenla status is ready.\nappRunning: true\n"
                                          "setupComplete: true\nautomationEnabled: true\n"
                                          "defaultModelID: kokoro\nappVersion: 0.1.0\n"));
        const CommandLineRun models = runClient(environment, {QStringLiteral("models")});
        QCOMPARE(models.exitCode, 0);
        const QList<QByteArray> lines = models.output.split('\n');
        QCOMPARE(lines.at(0), QByteArray("Model list is ready."));
        QCOMPARE(lines.at(1), QByteArray("kokoro\tbundled\tKokoro"));
        const CommandLineRun voices = runClient(environment, {QStringLiteral("voices")});
        QCOMPARE(voices.exitCode, 0);
        // The leading newline ties af_heart to the start of a line. The text ends at the tab after
        // "female", which leaves the last column open.
        QVERIFY2(voices.output.contains("\naf_heart\tpreset\tEnglish (US)\tfemale\t"),
                 voices.output.constData());
        const CommandLineRun unknown = runClient(
            environment, {QStringLiteral("voices"), QStringLiteral("--model"), QString()});
        QCOMPARE(unknown.exitCode, 0);
        QCOMPARE(unknown.output, QByteArray("Voice list is ready.\n"));
    }

    // Checks both ways out of waiting for a request nobody takes: the client is told to stop, or
    // the lock holder goes away. In both, the client must take its request file back.
    void aWaitingClientLeavesNoRequestBehind()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        // This test starts no program, so it makes the folder itself.
        QDir().mkpath(m_environment->dataHome() + QStringLiteral("/Quenla/Automation/requests"));
        const QString requests =
            m_environment->dataHome() + QStringLiteral("/Quenla/Automation/requests");
        // Written in lower case on purpose: the request must carry it in upper case, and as a
        // referenceProfileID in place of a voiceID.
        const QString profile = QStringLiteral("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a");
        for (const bool signalled : {true, false}) {
            // A holder of the lock stands in for a program that never takes the request.
            QProcess holder;
            holder.setProcessEnvironment(environment);
            holder.start(QStringLiteral("/usr/bin/python3"),
                         {spoolClient(), QStringLiteral("hold-lock")});
            QVERIFY(holder.waitForReadyRead(10000));

            QProcess cli;
            cli.setProcessEnvironment(environment);
            // The text "-x" looks like an option. It must still be taken as the value of --text.
            cli.start(commandLineClient(),
                      {QStringLiteral("generate"), QStringLiteral("--text"), QStringLiteral("-x"),
                       QStringLiteral("--voice"), profile, QStringLiteral("--output"),
                       QStringLiteral("out.wav")});
            // The request file has to be there before the client is stopped, or an empty folder at
            // the end would prove nothing.
            QTRY_COMPARE_WITH_TIMEOUT(QDir(requests).entryList(QDir::Files).size(), 1, 10000);
            const QString file = QDir(requests).filePath(QDir(requests).entryList(QDir::Files)[0]);
            QFile written(file);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QJsonObject request = QJsonDocument::fromJson(written.readAll()).object();
            QCOMPARE(request.value(QStringLiteral("text")).toString(), QStringLiteral("-x"));
            QCOMPARE(request.value(QStringLiteral("referenceProfileID")).toString(),
                     profile.toUpper());
            QVERIFY(!request.contains(QStringLiteral("voiceID")));
            // Read with a default of true, so that a request without the field fails as well.
            QCOMPARE(request.value(QStringLiteral("force")).toBool(true), false);

            QElapsedTimer ended;
            ended.start();
            if (signalled)
                cli.terminate();
            else
                holder.closeWriteChannel();
            QVERIFY(cli.waitForFinished(5000));
            // The wait above allows 5 s so that a slow end can be told from a hang, but only an
            // end within 2 s passes.
            QVERIFY(ended.elapsed() < 2000);
            const QByteArray error = cli.readAllStandardError();
            if (signalled) {
                // 128 + 15 = 143, the code a shell gives for a process ended by SIGTERM. The
                // client returns it itself after printing its message.
                QCOMPARE(cli.exitCode(), 128 + SIGTERM);
                QCOMPARE(error, QByteArray("Error: Cancelled.\n"));
            } else {
                // The lock became free while the request still lay untouched, and the client takes
                // that as the program having quit.
                QCOMPARE(cli.exitCode(), 1);
                QCOMPARE(error, QByteArray("Error: Quenla quit before it took the request.\n"));
            }
            QVERIFY(QDir(requests).entryList(QDir::Files).isEmpty());
            // Needed in the signalled round, where the holder still runs. In the other round the
            // channel is closed already.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(10000));
        }
    }

    // Real speech, from the command line to a WAV file, and then the refusal to overwrite that
    // file.
    void theClientSpeaksThroughTheProgramsOwnEngine()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        startProgram(environment);
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const QString workspace = m_environment->root() + QStringLiteral("/W");
        QVERIFY(QDir().mkpath(workspace));
        QProcess cli;
        cli.setProcessEnvironment(environment);
        // hello.wav is a relative name, and it must end up in the client's working folder, not in
        // that of the program that does the speaking.
        cli.setWorkingDirectory(workspace);
        cli.start(commandLineClient(), {QStringLiteral("generate"), QStringLiteral("--text"),
                                        QStringLiteral("Hello from Quenla"),
                                        QStringLiteral("--output"), QStringLiteral("hello.wav")});
        QVERIFY(cli.waitForFinished(60000));
        // Compared before the exit code, so that a failure prints the client's own error text.
        QCOMPARE(cli.readAllStandardError(), QByteArray());
        QCOMPARE(cli.exitCode(), 0);
        // The client is expected to print a path with links resolved, so the workspace is resolved
        // too before the name is added.
        const QString path = QDir(workspace).canonicalPath() + QStringLiteral("/hello.wav");
        QCOMPARE(cli.readAllStandardOutput(), ("Audio created.\n" + path + "\n").toUtf8());
        QFile audio(path);
        QVERIFY(audio.open(QIODevice::ReadOnly));
        // The first 44 bytes are the usual length of a plain WAV header, with "RIFF" at offset 0
        // and "WAVE" at offset 8.
        const QByteArray header = audio.read(44);
        QVERIFY(header.startsWith("RIFF"));
        QCOMPARE(header.mid(8, 4), QByteArray("WAVE"));
        // More than 24000 bytes must follow the header, so a file with a header and hardly any
        // sound fails.
        QVERIFY(audio.size() > 44 + 24000);

        // Again without --force: refused.
        cli.start(commandLineClient(), {QStringLiteral("generate"), QStringLiteral("--text"),
                                        QStringLiteral("Hello again"), QStringLiteral("--output"),
                                        QStringLiteral("hello.wav")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 1);
        QCOMPARE(cli.readAllStandardError(),
                 ("Error: Output already exists at " + path + ". Pass --force to replace it.\n")
                     .toUtf8());
    }

    // SIGTERM to the client must reach the work in the program: the job ends as cancelled, no
    // audio or temporary file stays behind, and the program goes on serving.
    void aTerminatedClientCancelsItsRunningGeneration()
    {
        const QProcessEnvironment environment = seededEnvironment(m_environment->configHome());
        startProgram(environment);
        QTRY_COMPARE_WITH_TIMEOUT(client(environment, {QStringLiteral("lock-state")}).trimmed(),
                                  QByteArray("held"), 20000);
        const QString workspace = m_environment->root() + QStringLiteral("/W");
        QVERIFY(QDir().mkpath(workspace));
        QFile text(workspace + QStringLiteral("/long.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // 2000 sentences of 61 bytes make 122000 bytes, enough speech that the job is still
        // running when the client is stopped.
        for (int i = 0; i < 2000; ++i)
            text.write("The quick brown fox jumps over the lazy dog again and again. ");
        // Closing writes out what QFile still buffers, before the client reads the file.
        text.close();

        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.setWorkingDirectory(workspace);
        cli.start(commandLineClient(), {QStringLiteral("generate"), QStringLiteral("--input"),
                                        QStringLiteral("long.txt"), QStringLiteral("--output"),
                                        QStringLiteral("long.wav"), QStringLiteral("--json")});
        const QString jobs = m_environment->dataHome() + QStringLiteral("/Quenla/Automation/jobs");
        // Running once the engine has it: the snapshot names the model it speaks with.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // The lambda is called on each try and lists the folder anew. A file that cannot
                // be opened at that moment is simply looked at on the next try.
                for (const QString &name : QDir(jobs).entryList({QStringLiteral("*.json")})) {
                    QFile job(QDir(jobs).filePath(name));
                    if (job.open(QIODevice::ReadOnly) && job.readAll().contains("Generating with"))
                        return true;
                }
                return false;
            }(),
            20000);
        QElapsedTimer stopping;
        stopping.start();
        cli.terminate();
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 128 + SIGTERM);
        // The program ends the job as cancelled soon after the marker appears.
        QByteArray final;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Keeps the text of the last job file read. With the single job of this test that
                // is its newest snapshot, which is also used after the loop.
                for (const QString &name : QDir(jobs).entryList({QStringLiteral("*.json")})) {
                    QFile job(QDir(jobs).filePath(name));
                    if (job.open(QIODevice::ReadOnly))
                        final = job.readAll();
                }
                return final.contains("\"cancelled\"");
            }(),
            10000);
        qInfo("the job was cancelled %lld ms after the client was told to stop",
              static_cast<long long>(stopping.elapsed()));
        const QJsonObject snapshot = QJsonDocument::fromJson(final).object();
        QCOMPARE(snapshot.value(QStringLiteral("message")).toString(),
                 QStringLiteral("The operation was cancelled."));
        // A cancelled job is an outcome of its own and must not be reported as an error.
        QVERIFY(!snapshot.contains(QStringLiteral("error")));
        // The marker that asked for the cancellation must be cleared away once it has been acted
        // on.
        QVERIFY(QDir(m_environment->dataHome() + QStringLiteral("/Quenla/Automation/cancellations"))
                    .isEmpty());
        QVERIFY(!QFileInfo::exists(workspace + QStringLiteral("/long.wav")));
        // QDir::Hidden is needed because names that begin with a dot are left out of a listing by
        // default.
        QCOMPARE(
            QDir(workspace).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")),
            QStringList());
        QCOMPARE(request(environment, QStringLiteral("status"))
                     .value(QStringLiteral("state"))
                     .toString(),
                 QStringLiteral("succeeded"));
    }

private:
    // exitCode stays -1 when the client did not finish in time. A process that exits by itself
    // gives 0 to 255 on Unix, so the two cannot be confused.
    struct CommandLineRun {
        int exitCode = -1;
        QByteArray output;
        QByteArray error;
    };

    // The client has the same file name as the window program but lies in libexec, next to the
    // folder of the test binary. startProgram() uses the other one.
    static QString commandLineClient()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/quenla/quenla");
    }

    // Blocks for up to 30 s. On a timeout the untouched result goes back, and the destructor of
    // the local QProcess kills the client.
    static CommandLineRun runClient(const QProcessEnvironment &environment,
                                    const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(commandLineClient(), arguments);
        CommandLineRun run;
        if (!process.waitForFinished(30000))
            return run;
        run.exitCode = process.exitCode();
        run.output = process.readAllStandardOutput();
        run.error = process.readAllStandardError();
        return run;
    }

    // QUENLA_TEST_SOURCE_DIR must be defined by the build as a string literal, since it is joined
    // to the path at compile time.
    static QString spoolClient()
    {
        return QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins/spool_client.py");
    }

    // Starts from the environment of the test process and changes three variables, so everything
    // else set there is passed on to the children.
    static QProcessEnvironment programEnvironment(const QString &configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Info messages of this one category are switched on, because tests look for log lines in
        // the program's output.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quenla.app.App.info=true"));
        return environment;
    }

    // Writes the settings file as well as returning the environment, so it has to be called before
    // the program that reads the file is started.
    QProcessEnvironment seededEnvironment(const QString &configHome, bool setupComplete = true)
    {
        const QProcessEnvironment environment = programEnvironment(configHome);
        QSettings defaults(configHome + QStringLiteral("/Quenla/Quenla.conf"),
                           QSettings::IniFormat);
        if (setupComplete)
            defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        // The settings are one JSON text under a single key, while the set-up flag has a key of
        // its own.
        defaults.setValue(
            QStringLiteral("com.quenla.settings"),
            QStringLiteral(R"({"automationEnabled":true,"defaultModelID":"kokoro"})"));
        // Puts the file on disk now, before a program can be started with it.
        defaults.sync();
        return environment;
    }

    // The returned pointer belongs to m_programs, and callers must not delete it. It is added
    // before the start, so cleanup() sees it whatever happens next.
    QProcess *startProgram(const QProcessEnvironment &environment)
    {
        auto *program = new QProcess;
        m_programs.append(program);
        program->setProcessEnvironment(environment);
        // Log lines and ordinary output arrive in one stream, which a single readAll() returns.
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenla"), {});
        program->waitForStarted(5000);
        return program;
    }

    // False when the output ended or the wait ran out without the marker text in it.
    static bool waitForFirstFrame(QProcess &program)
    {
        return quenla::test::outputUntilFirstFrame(program).contains("first frame after");
    }

    // Runs the helper once and returns its standard output. After 90 s the result is empty, which
    // matches none of the expected texts, so the caller's check fails.
    static QByteArray client(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/usr/bin/python3"), QStringList{spoolClient()} + arguments);
        if (!process.waitForFinished(90000))
            return {};
        return process.readAllStandardOutput();
    }

    // Output that is not a JSON object gives an empty object. Its fields then read as empty
    // strings, and the comparison with "succeeded" fails.
    static QJsonObject request(const QProcessEnvironment &environment, const QString &command)
    {
        const QByteArray line = client(environment, {QStringLiteral("request"), command});
        return QJsonDocument::fromJson(line).object();
    }

    std::unique_ptr<quenla::test::IsolatedEnvironment> m_environment;
    // Owning raw pointers, deleted only in cleanup().
    QList<QProcess *> m_programs;
};

// Creates a QCoreApplication without any GUI, so the test itself needs no display, yet
// applicationDirPath() works.
QTEST_GUILESS_MAIN(AutomationProgramTest)
#include "AutomationProgramTest.moc"
