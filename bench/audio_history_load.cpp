// Loads a History folder and exits, printing the record count and, on the last line, the
// milliseconds the load itself took inside the process (the peer script compares that figure with
// python3 doing the same work in-process, so neither side's start-up is counted).
#include "audio/HistoryService.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        // bench/run.sh starts every program bare; the folder is made by the peer script.
        std::printf("usage: %s HISTORY_FOLDER (timed by bench/peers/audio_history.sh)\n", argv[0]);
        return 0;
    }
    QElapsedTimer clock;
    clock.start();
    const quenla::HistoryService history(std::nullopt, std::nullopt,
                                         QString::fromLocal8Bit(argv[1]));
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%zu records\n%.3f ms\n", history.records().size(), elapsed);
    return history.records().empty() ? 1 : 0;
}
