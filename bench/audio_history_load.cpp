// Loads a History folder and exits: the whole-process time of a history load, in a program that
// links only the store (the browser's program also loads the window system).
#include "audio/HistoryService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HISTORY_FOLDER\n", argv[0]);
        return 2;
    }
    quenla::HistoryService history(std::nullopt, std::nullopt, QString::fromLocal8Bit(argv[1]));
    std::printf("%zu records\n", history.records().size());
    return history.records().empty() ? 1 : 0;
}
