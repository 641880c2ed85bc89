// Whole-process programs for the bridge start-up peers (bench/peers/bridges_start.sh):
//   --ready STANDINS RUNS        a Torch bridge's start against the listener stand-in that binds
//                                1.2 s after its launch; prints the median ms from its bind to
//                                "ready"
//   --prepare RUNS               the preparation of the ready runtime seeded under
//                                $XDG_DATA_HOME (marker and cold probe), paired with a direct run
//                                of the same probe; prints one "ours direct" pair of ms a run
#include "bridges/ManagedCondaRuntime.h"
#include "bridges/TorchBridgeProfile.h"
#include "bridges/TorchBridgeRuntime.h"
#include "bridges/TorchBridgeService.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenla;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Creates missing parent folders and replaces old contents; empty data leaves an empty file, which
// is all a bare marker needs.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

QCoro::Task<int> ready(QString standins, int runs)
{
    const TorchBridgeProfile &profile = TorchBridgeProfile::chatterbox();
    std::vector<double> delays;
    for (int run = 0; run < runs; ++run) {
        // Each run gets a name of its own, bench.ready0, then bench.ready1, and the listener is
        // given the same one as its instance id below. Keep the two in step.
        qputenv("QUENLA_BRIDGE_NAMESPACE", QStringLiteral("bench.ready%1").arg(run).toUtf8());
        const QString root = SpeechStorage::torchBridgeRoot(profile.containerName);
        const QString python = QDir(root).filePath(QStringLiteral("venv/bin/python"));
        QDir().mkpath(QFileInfo(python).path());
        // QFile::copy does not overwrite, so an interpreter left by an earlier launch has to go
        // first.
        QFile::remove(python);
        QFile::copy(QDir(standins).filePath(QStringLiteral("fake_python.sh")), python);
        QFile::setPermissions(python, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::WriteOwner);
        writeFile(QDir(root).filePath(QStringLiteral("venv/.quenla-environment-complete")), {});
        // The identifier comes from the profile itself, so the marker follows when the profile
        // changes.
        writeFile(QDir(root).filePath(QStringLiteral("runtime.marker")),
                  profile.runtimeIdentifier().toUtf8());
        const QString state = QDir(root).filePath(QStringLiteral("fake-state"));
        const QString bindLog = QDir(root).filePath(QStringLiteral("bind.log"));
        // Clears the bind time of an earlier launch, which would otherwise be mistaken for this
        // run's.
        QFile::remove(bindLog);
        qputenv("QUENLA_FAKE_PYTHON_STATE", QFile::encodeName(state));
        // The first arg call fills %1 and %2 together; the later ones each fill the lowest place
        // left, %3 and then %4, so their order matters.
        writeFile(
            QDir(state).filePath(QStringLiteral("config")),
            QStringLiteral("SERVER_MODE=command\nSERVER_COMMAND=\"/usr/bin/python3 %1 --http "
                           "--health-version %2 --instance-id bench.ready%3 --bind-delay 1.2 "
                           "--bind-log %4\"\n")
                .arg(QDir(standins).filePath(QStringLiteral("listener.py")), profile.scriptVersion)
                .arg(run)
                .arg(bindLog)
                .toUtf8());
        // Both objects are new in each run, so no service carries a started server over from the
        // run before.
        ManagedCondaRuntime conda(QString(), DefaultsStore::standard());
        TorchBridgeService bridge(profile, {.settings = DefaultsStore::standard(), .conda = conda});
        auto start = bridge.ensureServerRunning({});
        co_await std::move(start);
        // Wall-clock time is needed because the bind is stamped by another process. It is taken
        // before the log is read, to keep the reading out of the delay.
        const double readyAt = double(QDateTime::currentMSecsSinceEpoch());
        QFile log(bindLog);
        log.open(QIODevice::ReadOnly);
        // The log holds seconds and the delay is in milliseconds, so 12.5 becomes 12500.
        // Subtracting the bind time leaves the listener's deliberate 1.2 s wait out: bound at 1.2
        // s and ready at 1.35 s counts as 150 ms.
        const double boundAt = log.readAll().trimmed().toDouble() * 1000.0;
        delays.push_back(readyAt - boundAt);
        bridge.quit();
    }
    std::printf("%.0f\n", median(delays));
    co_return 0;
}

QCoro::Task<int> prepare(int runs)
{
    const TorchBridgeProfile &profile = TorchBridgeProfile::chatterbox();
    ManagedCondaRuntime conda(QString(), DefaultsStore::standard());
    TorchBridgeService bridge(profile, {.settings = DefaultsStore::standard(), .conda = conda});
    TorchBridgeRuntime runtime(profile, bridge.runtimeContext(), conda, QString());
    std::vector<double> ours;
    std::vector<double> direct;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto ready = runtime.prepare({}, {});
        co_await std::move(ready);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.restart();
        QProcess probe;
        // Python's -I isolates the interpreter from its environment variables and the user's site
        // folder. This side's time covers the whole process, from launch to exit.
        probe.start(runtime.venvPython(),
                    {QStringLiteral("-I"), QStringLiteral("-c"), runtime.validationProgram(false)});
        probe.waitForFinished(60000);
        direct.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Checked after the clock is read, so the check costs nothing in the figures. One failed
        // probe ends the program with status 1 before any pair is printed.
        if (!probe.readAllStandardOutput().contains(TorchBridgeRuntime::kProbeWord)) {
            std::fprintf(stderr, "the probe did not pass: %s\n",
                         probe.readAllStandardError().constData());
            co_return 1;
        }
    }
    // One pair a line, for the side-by-side script's common summary.
    for (size_t run = 0; run < ours.size(); ++run)
        std::printf("%.2f %.2f\n", ours[run], direct[run]);
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // Stays empty unless both the mode and its argument count match, which is what leads to the
    // usage text and status 2.
    std::function<QCoro::Task<int>()> work;
    if (mode == "--ready" && argc == 4)
        work = [&] { return ready(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3])); };
    else if (mode == "--prepare" && argc == 3)
        work = [&] { return prepare(std::atoi(argv[2])); };
    if (!work) {
        std::fprintf(stderr, "usage: %s --ready STANDINS RUNS | --prepare RUNS\n", argv[0]);
        return 2;
    }
    // Waits until the event loop runs: QCoreApplication::exit does nothing before exec, so work
    // that finished without suspending would leave the program running for ever.
    QTimer::singleShot(0, &app, [&] {
        // The function is passed as a parameter, not captured, because the coroutine's frame keeps
        // its parameters while this temporary lambda is gone after the first suspension.
        [](std::function<QCoro::Task<int>()> run) -> QCoro::Task<void> {
            auto task = run();
            const int status = co_await std::move(task);
            QCoreApplication::exit(status);
        }(work);
    });
    return app.exec();
}
