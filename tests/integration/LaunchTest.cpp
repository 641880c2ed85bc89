#include "foundation/AppPaths.h"
#include "foundation/SingleInstance.h"

#include "support/FirstFrameOutput.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

#include <memory>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenla;
using quenla::test::outputUntilFirstFrame;

// Starts the real program twice in one private profile: the second launch must hand over to the
// first and leave at once, without opening a second window or touching the stores.
class LaunchTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_environment = std::make_unique<test::IsolatedEnvironment>();
        // These launches mean the main window: set-up is done.
        QSettings defaults(m_environment->configHome() + QStringLiteral("/Quenla/Quenla.conf"),
                           QSettings::IniFormat);
        defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
    }
    void cleanup() { m_environment.reset(); }

    void secondLaunchHandsOverAndExits()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program, {});
        QVERIFY(first.waitForStarted(5000));

        // The first instance is ready once its socket accepts connections.
        const QString socket = SingleInstance().socketPath();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 15000);

        QProcess second;
        QElapsedTimer timer;
        timer.start();
        second.start(program, {});
        QVERIFY(second.waitForFinished(10000));
        qInfo("second launch returned after %lld ms", static_cast<long long>(timer.elapsed()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished(5000);
    }

    // Start after start in one profile, each to its first frame and then asked to quit: what a
    // launch does beside the application's set-up must never break it (a start that crashed one
    // time in five once went unseen, since a second try worked).
    void everyLaunchReachesItsFirstFrame()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quenla.app.App.info=true"));
        // On a real X display where one can be had: the desktop's set-up is the longer one, and
        // the window a user sees.
        QProcess display;
        const auto stopDisplay = qScopeGuard([&] {
            display.kill();
            display.waitForFinished(5000);
        });
        if (QFileInfo(QStringLiteral("/usr/bin/Xvfb")).isExecutable()) {
            display.start(QStringLiteral("/usr/bin/Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
            QByteArray number;
            while (!number.contains('\n') && display.waitForReadyRead(10000))
                number += display.readAllStandardOutput();
            bool named = false;
            number.trimmed().toInt(&named);
            QVERIFY2(named, "Xvfb named no display");
            environment.insert(QStringLiteral("DISPLAY"),
                               QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        for (int launch = 1; launch <= 25; ++launch) {
            QProcess studio;
            studio.setProcessEnvironment(environment);
            studio.setProcessChannelMode(QProcess::MergedChannels);
            studio.start(program, {});
            QVERIFY(studio.waitForStarted(5000));
            const QByteArray output = outputUntilFirstFrame(studio);
            QVERIFY2(output.contains("first frame after"),
                     qPrintable(QStringLiteral("launch %1 ended (%2, exit %3) before its first "
                                               "frame:\n%4")
                                    .arg(launch)
                                    .arg(studio.exitStatus() == QProcess::CrashExit
                                             ? QStringLiteral("crashed")
                                             : QStringLiteral("normally"))
                                    .arg(studio.exitCode())
                                    .arg(QString::fromLocal8Bit(output))));
            studio.terminate();
            QVERIFY(studio.waitForFinished(10000));
            QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
        }
    }

    // Another local user squats the names in the shared temporary folder, with XDG_RUNTIME_DIR
    // unset: a socket at the old predictable name and a folder of our fallback name with a
    // socket inside. The studio starts anyway, never connects to them, and a second launch still
    // finds the first.
    void aSquatterOfAnotherUserNeitherStopsNorHearsTheStudio()
    {
        if (::getuid() != 0 || !QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
            QSKIP("needs root and setpriv to act as a second user");
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");

        QByteArray sharedName = QByteArrayLiteral("/tmp/quenla-squat-XXXXXX");
        QVERIFY(::mkdtemp(sharedName.data()));
        const QString shared = QString::fromLocal8Bit(sharedName);
        QVERIFY(::chmod(sharedName.constData(), 01777) == 0);
        const auto removeShared = qScopeGuard([&] { QDir(shared).removeRecursively(); });

        const QString name = SingleInstance::socketFileName();
        const QString log = QDir(shared).filePath(QStringLiteral("squatter.log"));
        const QString script = QStringLiteral(R"(
import os, select, socket, sys
shared, name, old, log = sys.argv[1:5]
folder = os.path.join(shared, "quenla-0")
os.mkdir(folder)
os.chmod(folder, 0o777)
listeners = []
for path in (os.path.join(folder, name), os.path.join(shared, old)):
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    os.chmod(path, 0o777)
    s.listen(8)
    listeners.append(s)
open(log, "w").close()
print("ready", flush=True)
while True:
    ready, _, _ = select.select(listeners, [], [])
    for s in ready:
        c, _ = s.accept()
        c.settimeout(1)
        try:
            data = c.recv(100)
        except OSError:
            data = b""
        with open(log, "a") as f:
            f.write("connection %r" % data + chr(10))
        c.close()
)");
        QProcess squatter;
        squatter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        squatter.setWorkingDirectory(shared);
        squatter.start(QStringLiteral("/usr/bin/setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                        QStringLiteral("-c"), script, shared, name,
                        QStringLiteral("quenla-0-") + name.mid(7), log});
        QVERIFY(squatter.waitForReadyRead(10000));
        QVERIFY(squatter.readAll().contains("ready"));
        const auto stopSquatter = qScopeGuard([&] {
            squatter.kill();
            squatter.waitForFinished(5000);
        });

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), shared);
        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program, {});
        QVERIFY(first.waitForStarted(5000));
        const auto stopFirst = qScopeGuard([&] {
            first.kill();
            first.waitForFinished(5000);
        });
        // The folder of the fallback name is another user's, so the socket lives in our own.
        const QString socket = QDir(test::currentEnvironment().dataHome())
                                   .filePath(QStringLiteral("Quenla/.instance/") + name);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 15000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(program, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        QFile heard(log);
        QVERIFY(heard.open(QIODevice::ReadOnly));
        QCOMPARE(heard.readAll(), QByteArray());
    }

    // What earlier runs left behind, a queue write that a crash cut short and a timeline mix, goes
    // once the window is up.
    void leftoversOfEarlierRunsGoOnceTheWindowIsUp()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenla");
        const QString queue = QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Queue"));
        QVERIFY(QDir().mkpath(queue));
        const QString id = QStringLiteral("0A1B2C3D-1234-4ABC-8DEF-0123456789AB");
        const QString write =
            QDir(queue).filePath(QStringLiteral(".clip.wav.") + id + QStringLiteral(".incomplete"));
        const QString mix =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("quenla-timeline-") + id + QStringLiteral(".wav"));
        for (const QString &path : {write, mix}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
            QVERIFY(file.flush());
            // Last changed two hours ago: long past any write still under way.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200),
                                     QFileDevice::FileModificationTime));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quenla.app.App.info=true"));
        QProcess studio;
        studio.setProcessEnvironment(environment);
        studio.setProcessChannelMode(QProcess::MergedChannels);
        studio.start(program, {});
        QVERIFY(studio.waitForStarted(5000));
        const auto stopStudio = qScopeGuard([&] {
            studio.kill();
            studio.waitForFinished(5000);
        });
        const QByteArray output = outputUntilFirstFrame(studio);
        QVERIFY2(output.contains("first frame after"), output.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(write), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(mix), 15000);
        QCOMPARE(studio.state(), QProcess::Running);
    }

private:
    std::unique_ptr<test::IsolatedEnvironment> m_environment;
};

QTEST_GUILESS_MAIN(LaunchTest)
#include "LaunchTest.moc"
