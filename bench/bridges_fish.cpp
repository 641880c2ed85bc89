// Whole-process programs for the Fish Audio S2 Pro peers (bench/peers/bridges_fish.sh):
//   --sha256 FILE                 the digest the install checks, as it computes it (8 MiB reads);
//                                 prints the 64 hex digits
//   --download HUB OWNER TABLE    the install's download of the files in TABLE (the JSON file
//                                 table) from the loopback hub, curl polled every 0.5 s, into a
//                                 private profile; prints the ms from the install's start to its
//                                 first "Checking" record (the download alone) on the last line
//   --decode FILE SPEED RUNS      the reply decoder and the speed change on a WAV read into memory
//                                 beforehand; prints the sample count, then the median ms
#include "bridges/BridgeRuntimeProfile.h"
#include "bridges/FishS2Audio.h"
#include "bridges/FishS2Service.h"
#include "domain/SpeechModelDescriptor.h"
#include "foundation/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace quenla;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int sha256(const QString &path)
{
    std::printf("%s\n", qPrintable(FishS2Service::sha256(path)));
    return 0;
}

QCoro::Task<int> download(QString hub, QString owner, QString tablePath)
{
    // A fresh private profile per run, unless QUENLA_BENCH_PROFILE names one to keep (a resumed
    // download continues in it).
    QTemporaryDir temporary;
    const QString root = qEnvironmentVariableIsSet("QUENLA_BENCH_PROFILE")
                             ? qEnvironmentVariable("QUENLA_BENCH_PROFILE")
                             : temporary.path();
    QDir().mkpath(root);
    const QDir profile(root);
    qputenv("XDG_DATA_HOME", QFile::encodeName(profile.filePath(QStringLiteral("data"))));
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(tablePath));
        co_return 1;
    }
    DefaultsStore settings(profile.filePath(QStringLiteral("Quenla.conf")), QString());
    settings.setValue(QString::fromLatin1(kModelHubSetting), hub);
    settings.setValue(QString::fromLatin1(kFishS2OwnerSetting), owner);
    settings.setValue(QString::fromLatin1(kFishS2FilesSetting), QString::fromUtf8(table.readAll()));
    // Install refuses to download for an engine that is not there; any executable file will do.
    settings.setValue(QString::fromLatin1(kFishS2ExecutableSetting), QStringLiteral("/bin/true"));
    FishS2Service service(FishS2Service::Dependencies{settings});
    SpeechModelDescriptor model;
    model.id = QStringLiteral("fish-s2-pro");
    model.displayName = QStringLiteral("Fish Audio S2 Pro");
    QElapsedTimer timer;
    double downloaded = -1;
    timer.start();
    auto install = service.install(model, [&](const BridgeInstallProgress &record) {
        if (downloaded < 0 && record.message.startsWith(QStringLiteral("Checking")))
            downloaded = double(timer.nsecsElapsed()) / 1e6;
    });
    try {
        co_await std::move(install);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "install failed: %s\n", error.what());
        co_return 1;
    }
    std::printf("%.1f\n", downloaded);
    co_return downloaded < 0 ? 1 : 0;
}

int decode(const QString &path, double speed, int runs)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray wav = file.readAll();
    std::vector<double> times;
    size_t count = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<float> samples =
            FishS2Audio::adjustSpeed(FishS2Audio::samplesFromWAV(wav), speed);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        count = samples.size();
    }
    std::printf("%zu samples\n%.2f\n", count, median(times));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--sha256" && argc == 3)
        return sha256(QString::fromLocal8Bit(argv[2]));
    if (mode == "--decode" && argc == 5)
        return decode(QString::fromLocal8Bit(argv[2]), std::atof(argv[3]), std::atoi(argv[4]));
    if (mode != "--download" || argc != 5) {
        std::fprintf(
            stderr,
            "usage: %s --sha256 FILE | --download HUB OWNER TABLE | --decode FILE SPEED RUNS\n",
            argv[0]);
        return 2;
    }
    const QString hub = QString::fromLocal8Bit(argv[2]);
    const QString owner = QString::fromLocal8Bit(argv[3]);
    const QString table = QString::fromLocal8Bit(argv[4]);
    QTimer::singleShot(0, &app, [&] {
        [](QString h, QString o, QString t) -> QCoro::Task<void> {
            auto task = download(std::move(h), std::move(o), std::move(t));
            const int status = co_await std::move(task);
            QCoreApplication::exit(status);
        }(hub, owner, table);
    });
    return app.exec();
}
