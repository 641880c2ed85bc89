// Adds recordings of random lengths to the History folder named on the command line, one after
// another, until it is killed. Prints "added" after each stored recording.

#include "audio/HistoryService.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

using namespace quenla;

namespace {

QCoro::Task<void> addForever(HistoryService &history)
{
    for (int n = 0;; ++n) {
        SpeechGenerationRequest request;
        request.text = QStringLiteral("Recording %1 of a run that ends with a kill").arg(n);
        request.modelID = QStringLiteral("kokoro");
        request.voiceID = QStringLiteral("af_heart");
        SpeechGenerationResult result;
        // Between a tenth of a second and four seconds of audio, so that kills land in every
        // step: the WAV, the text, the sidecar and the index.
        const auto frames = QRandomGenerator::global()->bounded(2400, 96000);
        result.samples.assign(size_t(frames), 0.125f);
        result.sampleRate = 24000;
        result.modelID = QStringLiteral("kokoro");
        result.modelName = QStringLiteral("Kokoro");
        result.voiceLabel = QStringLiteral("Heart");
        auto added = co_await history.addRecord(std::move(request), std::move(result), 0.5);
        if (added) {
            std::printf("added\n");
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_kill_child <history folder>\n");
        return 2;
    }
    HistoryService history({}, {}, QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, &application, [&history] { addForever(history); });
    return application.exec();
}
