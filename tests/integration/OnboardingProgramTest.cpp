/*
 * Runs the built program as a child process on a private X display and checks it from outside: by
 * its log, its settings file, the HTTP requests it sends and the size of its window. The display
 * and the window manager are started once and shared, while the profile is new for each test. The
 * settings have to be on disk before a launch, because the program gets the recorder's address
 * from them. Starting a program empties the collected log and waiting for a line fills it, so
 * checks on the log concern the latest launch.
 */
#include "support/FirstFrameOutput.h"
#include "support/HttpRecorderStandIn.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real program on a fresh profile, on a display of its own with a window manager, driven by
// the keys a user presses (xdotool): through the first-run flow into Create Speech, with the
// survey and the usage events sent to a loopback recorder.
class OnboardingProgramTest : public QObject {
    Q_OBJECT

private slots:
    // A skip or failure here keeps the test functions from running at all. Xvfb comes first, as
    // openbox needs the number of its display.
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("needs %1").arg(QLatin1String(tool))));
        QVERIFY(m_work.isValid());
        const QString displayFile = m_work.filePath(QStringLiteral("display"));
        // Xvfb writes the number of the display it found free to the descriptor it is given.
        m_xvfb.setStandardOutputFile(displayFile);
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(m_xvfb.waitForStarted(5000));
        // The file exists but is empty until Xvfb has picked a display, so its size is the signal.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(displayFile).size() > 0, 10000);
        QFile number(displayFile);
        QVERIFY(number.open(QIODevice::ReadOnly));
        // A file holding "7" and a line break gives ":7", the form DISPLAY takes.
        m_display = QStringLiteral(":") + QString::fromLatin1(number.readAll().trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_openbox.setProcessEnvironment(environment);
        m_openbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A window mapped while the window manager is still starting can be lost to it: its map
        // request is never answered and the window never shows. The programs start once openbox
        // runs the command it runs when it has started.
        const QString ready = m_work.filePath(QStringLiteral("window-manager-ready"));
        // The inner quotes keep the path one word when the command is split, even if the temporary
        // folder's name holds a space.
        m_openbox.start(QStringLiteral("openbox"),
                        {QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(ready)});
        QVERIFY(m_openbox.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 30000);
    }

    // The window manager goes before the display it is a client of. A process that never started
    // costs no time here, since waitForFinished returns at once when nothing runs.
    void cleanupTestCase()
    {
        for (QProcess *process : {&m_openbox, &m_xvfb}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    void init() { m_environment = std::make_unique<quenla::test::IsolatedEnvironment>(); }
    void cleanup() { m_environment.reset(); }

    // Two launches share one profile: the first starts without the setup flag and has to set it,
    // the second has to find it.
    void aFreshProfileWalksTheFlowAndTheNextLaunchOpensTheStudio()
    {
        quenla::test::HttpRecorderStandIn recorder;
        QVERIFY(recorder.isRunning());
        {
            // The inner scope matters: QSettings writes its file at the latest when destroyed,
            // which here is before the program starts.
            QSettings defaults(defaultsFile(), QSettings::IniFormat);
            defaults.setValue(QStringLiteral("com.quenla.eventsBaseURL"), recorder.baseURL());
            defaults.setValue(QStringLiteral("com.quenla.surveyBaseURL"), recorder.baseURL());
        }
        QProcess studio;
        start(studio);
        QVERIFY2(awaitOutput(studio, "first frame after"), m_output.constData());
        QVERIFY(m_output.contains("showing the first-run flow"));
        // With --sync the search blocks until a visible window matches, up to the time limit of
        // the helper. It prints one window id per line and the first is taken; no match leaves an
        // empty string, which the next check catches.
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                        QStringLiteral("Quenla")})
                                   .split(u'\n')
                                   .value(0);
        QVERIFY(!window.isEmpty());
        QVERIFY(xdotool({QStringLiteral("getwindowgeometry"), window})
                    .contains(QStringLiteral("Geometry: 1220x760")));
        // The key presses below name no window and go to whichever has the focus, so the studio's
        // window must be active first.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        screenshot(QStringLiteral("program-setup-1-welcome"));

        // Four times Return: voices, your turn, about you (whose answers go out as not
        // completed) and ready.
        xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("400"),
                 QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("Return"),
                 QStringLiteral("Return")});
        QVERIFY(recorder.awaitRequests(QStringLiteral("/onboarding/survey"), 1, 10000));
        screenshot(QStringLiteral("program-setup-5-ready"));
        // Once the shipped model is loaded, Return leaves the flow.
        QVERIFY2(awaitOutput(studio, "Kokoro TTS model loaded"), m_output.constData());
        QElapsedTimer waiting;
        waiting.start();
        // Return is pressed again only after two seconds without the flag, and no more once the
        // flag is set, so that no spare key press reaches the page behind the flow.
        while (!setupComplete() && waiting.elapsed() < 20000) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            if (QTest::qWaitFor([&] { return setupComplete(); }, 2000))
                break;
        }
        QVERIFY(setupComplete());
        QVERIFY(recorder.awaitRequests(QStringLiteral("/onboarding/survey"), 2, 10000));
        QTest::qWait(800); // the cross-fade, for the picture only
        screenshot(QStringLiteral("program-setup-6-create-speech"));

        studio.terminate();
        QVERIFY(studio.waitForFinished(15000));
        QCOMPARE(studio.exitCode(), 0);
        // Counted after the program has exited, so a survey sent while it was closing would be
        // counted too.
        const auto surveys = recorder.requestsTo(QStringLiteral("/onboarding/survey"));
        QCOMPARE(surveys.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            // QJsonObject returns its keys sorted, so the list must be alphabetical. Comparing the
            // whole list also fails on any additional field. By position, survey 0 must say false
            // and survey 1 true.
            QCOMPARE(surveys[i].json().keys(), (QStringList{"app_version", "completed"}));
            QCOMPARE(surveys[i].json().value(QStringLiteral("completed")).toBool(), i == 1);
        }
        QVERIFY(recorder.awaitRequests(QStringLiteral("/events"), 1, 5000));
        // Flattens the requests, each with an array of events, into one list in the order
        // received. An event onboarding_step with the step "voices" becomes
        // "onboarding_step:voices"; one without a step keeps its bare name.
        QStringList names;
        for (const auto &request : recorder.requestsTo(QStringLiteral("/events")))
            for (const QJsonValue &event : request.json().value("events").toArray()) {
                const QJsonObject object = event.toObject();
                const QString step =
                    object.value("props").toObject().value(QStringLiteral("step")).toString();
                names << object.value("name").toString() +
                             (step.isEmpty() ? QString() : u':' + step);
            }
        // Exactly one of each: a missing event and a repeated one both fail. Other events may be
        // in the list.
        for (const char *expected :
             {"onboarding_step:voices", "onboarding_step:yourTurn", "onboarding_step:about",
              "onboarding_step:ready", "onboarding_completed", "first_clip_prefilled"})
            QVERIFY2(
                names.count(QLatin1String(expected)) == 1,
                qPrintable(QLatin1String(expected) + QStringLiteral(" in ") + names.join(u' ')));
        // Both names are known to be present by now, so neither index can be -1.
        QVERIFY(names.indexOf(QStringLiteral("onboarding_completed")) <
                names.indexOf(QStringLiteral("first_clip_prefilled")));

        // The next launch opens on the studio itself.
        QProcess again;
        // Starting empties m_output, without which the first launch's message would still be found
        // below. In the first launch that message had arrived by the first frame, so its absence
        // at the same point means something.
        start(again);
        QVERIFY2(awaitOutput(again, "first frame after"), m_output.constData());
        QVERIFY(!m_output.contains("showing the first-run flow"));
        again.terminate();
        QVERIFY(again.waitForFinished(15000));
    }

private:
    QString defaultsFile() const
    {
        return m_environment->configHome() + QStringLiteral("/Quenla/Quenla.conf");
    }

    bool setupComplete() const
    {
        // A new QSettings object on each call picks up what the other process has written since. A
        // missing file or key reads as false.
        QSettings defaults(defaultsFile(), QSettings::IniFormat);
        return defaults.value(QStringLiteral("com.quenla.setupComplete")).toBool();
    }

    // Needs m_display, so it is of use only after initTestCase. The logging rules, separated by a
    // semicolon, turn on the info messages from which the test follows the program's progress.
    QProcessEnvironment displayEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quenla.app.App.info=true;"
                                          "com.quenla.app.KokoroTTS.info=true"));
        return environment;
    }

    void start(QProcess &studio)
    {
        m_output.clear();
        studio.setProcessEnvironment(displayEnvironment());
        // Qt logs to standard error by default; merging the channels lets readAll return those
        // lines as well.
        studio.setProcessChannelMode(QProcess::MergedChannels);
        studio.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenla"), {});
        QVERIFY(studio.waitForStarted(5000));
    }

    // Searches all output since the start, not just the newest piece, so a line split over two
    // reads is found and one that came earlier returns true at once. Gives up when the program
    // ends or after 60 seconds.
    bool awaitOutput(QProcess &studio, const QByteArray &line)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_output.contains(line) && studio.state() == QProcess::Running &&
               timer.elapsed() < 60000) {
            studio.waitForReadyRead(200);
            m_output += studio.readAll();
        }
        if (m_output.contains(line))
            return true;
        // The failure's message is the output: it carries where a program that stopped stands.
        m_output += quenla::test::threadStacksOf(studio);
        return false;
    }

    // Blocks until the tool ends and returns what it printed, trimmed. A failure shows only as
    // missing output, so callers check the text where they depend on it.
    QString xdotool(const QStringList &arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(displayEnvironment());
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(30000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The whole screen, for a person to look at.
    void screenshot(const QString &name) const
    {
        // Pictures are taken only when this variable names a folder; otherwise the test runs the
        // same without them.
        const QString folder = qEnvironmentVariable("QUENLA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QProcess import;
        import.setProcessEnvironment(displayEnvironment());
        import.start(QStringLiteral("import"),
                     {QStringLiteral("-window"), QStringLiteral("root"),
                      QDir(folder).filePath(name + QStringLiteral(".png"))});
        import.waitForFinished(30000);
    }

    // Declared before the processes and so destroyed after them: the folder with their files is
    // removed last.
    QTemporaryDir m_work;
    QProcess m_xvfb;
    QProcess m_openbox;
    QString m_display;
    QByteArray m_output;
    std::unique_ptr<quenla::test::IsolatedEnvironment> m_environment;
};

QTEST_MAIN(OnboardingProgramTest)
#include "OnboardingProgramTest.moc"
