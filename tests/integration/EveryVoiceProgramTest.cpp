/*
 * Starts the built program on a new profile, lists its voices with the command-line client and has
 * each of them speak four texts, one client process per text. Poor results are collected and
 * reported together at the end of a round, while the death of the program stops the test at once
 * with the end of its log. The client is run through runClient(), which turns a timeout or a crash
 * into exit code -1, and seededEnvironment() must have written the settings before the program
 * starts.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <memory>

// The real program, on a fresh profile each round, asked by the command-line client to speak a
// few English texts with every built-in voice in turn: every file is written and the program is
// still running at the end. A voice of one language reading another's text once took the studio
// down inside libespeak-ng (a Spanish voice on "shivers"), more often on a loaded machine.
// QUENLA_EVERY_VOICE_ROUNDS sets the number of rounds (1 unless set; a round takes a minute or
// two, so more need QTEST_FUNCTION_TIMEOUT raised too).
class EveryVoiceProgramTest : public QObject {
    Q_OBJECT

private slots:
    void everyVoiceSpeaksTheTextsAndTheProgramLives()
    {
        const int rounds = qEnvironmentVariableIsSet("QUENLA_EVERY_VOICE_ROUNDS")
                               ? qEnvironmentVariableIntValue("QUENLA_EVERY_VOICE_ROUNDS")
                               : 1;
        // Three short sentences, and a fourth text that joins them in another order, so that a
        // voice also has to get through several sentences in one request.
        const QStringList texts = {
            QStringLiteral("And the person on the other end said what?"),
            QStringLiteral("What changed your mind?"), QStringLiteral("That gives me shivers."),
            QStringLiteral("What changed your mind? That gives me shivers. And the person on the "
                           "other end said what?")};
        for (int round = 1; round <= rounds; ++round) {
            // Declared before the program, and so destroyed after it: when a failed check returns
            // early, the process is killed while its profile still exists.
            quenla::test::IsolatedEnvironment environment;
            const QProcessEnvironment seeded = seededEnvironment(environment.configHome());
            QProcess program;
            program.setProcessEnvironment(seeded);
            program.setProcessChannelMode(QProcess::MergedChannels);
            // Into a file: a pipe nobody reads fills, and the program then waits on its own log.
            const QString log = environment.tempDir() + QStringLiteral("/program.log");
            program.setStandardOutputFile(log);
            program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenla"), {});
            QVERIFY(program.waitForStarted(5000));
            // Each try runs the client anew. It exits with 0 only once the program answers, which
            // makes this the sign that speaking can begin.
            QTRY_COMPARE_WITH_TIMEOUT(runClient(seeded, {QStringLiteral("status")}).exitCode, 0,
                                      30000);

            const Run listed = runClient(seeded, {QStringLiteral("voices")});
            QCOMPARE(listed.exitCode, 0);
            QStringList voices;
            for (const QByteArray &line : listed.output.split('\n')) {
                // The headline has no tab and is skipped. In the other lines the id is what stands
                // before the first tab, such as af_heart.
                if (line.contains('\t'))
                    voices << QString::fromUtf8(line.left(line.indexOf('\t')));
            }
            // A fixed number, so that a voice missing from the list fails the test instead of
            // quietly shortening it. 53 voices with 4 texts make 212 files a round.
            QCOMPARE(voices.size(), 53);

            const QString folder = environment.tempDir() + QStringLiteral("/spoken");
            QVERIFY(QDir().mkpath(folder));
            QStringList failures;
            for (const QString &voice : voices) {
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    const QString output =
                        folder + QStringLiteral("/%1-%2.wav").arg(voice).arg(i + 1);
                    const Run spoken =
                        runClient(seeded, {QStringLiteral("generate"), QStringLiteral("--voice"),
                                           voice, QStringLiteral("--text"), texts[i],
                                           QStringLiteral("--output"), output});
                    // A size of 44 bytes is a bare WAV header without sound. A file that does not
                    // exist has size 0 and is caught by the same test.
                    if (spoken.exitCode != 0 || QFileInfo(output).size() <= 44)
                        failures << voice + QStringLiteral(" ") + QString::number(i + 1) +
                                        QStringLiteral(": ") +
                                        QString::fromUtf8(spoken.error.trimmed());
                    // Looked at after each text, so the message names the voice that was speaking
                    // when the program ended. Going on would only add a failure for each remaining
                    // text.
                    if (program.state() != QProcess::Running)
                        QFAIL(qPrintable(QStringLiteral("Round %1: the program ended at %2 "
                                                        "(exit status %3, code %4):\n%5")
                                             .arg(round)
                                             .arg(voice)
                                             .arg(int(program.exitStatus()))
                                             .arg(program.exitCode())
                                             .arg(QString::fromUtf8(tail(log)))));
                }
            }
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
            QCOMPARE(program.state(), QProcess::Running);
            // Asks for an orderly end first and kills only after 10 s, so the next round does not
            // start beside a program still running.
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
    }

private:
    // The last 4000 bytes are enough to show how the program ended without flooding the test
    // report. An unreadable log gives an empty text.
    static QByteArray tail(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().right(4000);
    }

    struct Run {
        int exitCode = -1;
        QByteArray output;
        QByteArray error;
    };

    static Run runClient(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../libexec/quenla/quenla"),
                      arguments);
        Run run;
        if (!process.waitForFinished(120000))
            return run;
        // exitCode() means something only after a normal exit, so a crashed client is reported as
        // -1 and cannot pass for a success.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = process.readAllStandardOutput();
        run.error = process.readAllStandardError();
        return run;
    }

    // Set-up done and automation on, in the profile under `configHome`.
    static QProcessEnvironment seededEnvironment(const QString &configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QSettings defaults(configHome + QStringLiteral("/Quenla/Quenla.conf"),
                           QSettings::IniFormat);
        defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        defaults.setValue(
            QStringLiteral("com.quenla.settings"),
            QStringLiteral(R"({"automationEnabled":true,"defaultModelID":"kokoro"})"));
        // The file must be complete on disk before the caller starts the program with this
        // environment.
        defaults.sync();
        return environment;
    }
};

QTEST_GUILESS_MAIN(EveryVoiceProgramTest)
#include "EveryVoiceProgramTest.moc"
