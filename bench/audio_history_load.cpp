// Loads a History folder and exits: the whole-process time of a history load, in a program that
// links only the store (the browser's program also loads the window system).
#include "audio/HistoryService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        // bench/run.sh starts every program bare; the folder is made by the peer script.
        std::printf("usage: %s HISTORY_FOLDER (timed by bench/peers/audio_history.sh)\n", argv[0]);
        return 0;
    }
    quenla::HistoryService history(std::nullopt, std::nullopt, QString::fromLocal8Bit(argv[1]));
    std::printf("%zu records\n", history.records().size());
    return history.records().empty() ? 1 : 0;
}
