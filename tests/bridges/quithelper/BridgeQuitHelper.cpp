// Stands for the program in the quit tests: it starts one bridge's server on the profile of its
// environment, prints the server's pid, and quits its event loop when a line arrives on standard
// input, the way the program ends.
#include "bridges/ManagedCondaRuntime.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/OmniVoiceBridgeService.h"
#include "bridges/TorchBridgeProfile.h"
#include "bridges/TorchBridgeService.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "foundation/QuenlaError.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace quenla;

namespace {

QCoro::Task<void> start(BridgeService &bridge)
{
    try {
        auto running = bridge.ensureServerRunning({});
        co_await std::move(running);
        std::printf("%lld\n", static_cast<long long>(bridge.serverProcessId().value_or(0)));
        std::fflush(stdout);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "start failed: %s\n", qPrintable(userFacingDescription(error)));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The program's own stores and installers, as the engine manager hands them to its bridges.
    const DefaultsStore &settings = DefaultsStore::standard();
    ManagedPythonRuntime python(QString(), settings);
    ManagedCondaRuntime conda(QString(), settings);
    std::unique_ptr<BridgeService> bridge;
    if (which == QLatin1String("omnivoice")) {
        bridge = std::make_unique<OmniVoiceBridgeService>(
            SpeechStorage::omniVoicePort(),
            BridgeService::Dependencies{.settings = settings, .managedPython = &python});
    } else if (const std::optional<TorchBridgeProfile> profile =
                   TorchBridgeProfile::profile(which)) {
        bridge = std::make_unique<TorchBridgeService>(
            *profile, TorchBridgeDependencies{.settings = settings, .conda = conda});
    } else {
        std::fprintf(stderr, "usage: %s omnivoice|<Torch model id>\n", argv[0]);
        return 2;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &app, [&] { start(*bridge); });
    return app.exec();
}
