// Generate All over a batch queue on the real engine manager (Kokoro, on espeak-ng), with the
// history the window attaches, as the queue workspace runs it:
//   bench_queue_generate TEXTS FOLDER   one queue of one block per line of TEXTS in FOLDER (made
//                                       anew), generated whole; the last line printed is the
//                                       milliseconds per block from Generate All to the end of
//                                       the run (the CPU of the process and of its GUI thread per
//                                       block go to the error stream before it). A queue of one
//                                       block goes first, so that loading the model is in no
//                                       figure.
//   bench_queue_generate               50 and then 500 blocks in this process, each with its time
//                                       per block
// bench/peers/queue_generate.sh runs it as whole processes beside espeak-ng and sox speaking the
// same lines one by one.
#include "queue_bench_support.h"

#include "audio/AudioPlayerManager.h"
#include "audio/HistoryService.h"
#include "audio/NullPlaybackEngine.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "queue/BatchQueueParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace quenla;

namespace {

class SilentEngines : public PlaybackEngineFactory {
public:
    std::unique_ptr<PlaybackEngine> openFile(const QString &) override
    {
        return std::make_unique<NullPlaybackEngine>(0.0);
    }
    std::unique_ptr<PlaybackEngine> openData(const QByteArray &) override
    {
        return std::make_unique<NullPlaybackEngine>(0.0);
    }
    std::unique_ptr<PlaybackEngine> openSamples(std::vector<float>, int) override
    {
        return std::make_unique<NullPlaybackEngine>(0.0);
    }
};

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The lines of a queue of `count`: "Item 1" to "Item 50" and over again, so that a line is the
// same work however long the queue is. Numbered on up to 500, a line of the long queue would say
// a longer number ("three hundred and forty-seven") and hold about a sixth more audio than one of
// a queue of 50, and the comparison of the two would time the words, not the queue.
QStringList benchTexts(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("Item %1: the narrator reads one more line aloud.").arg(i % 50 + 1);
    return texts;
}

// Milliseconds per block, or a negative figure when a block did not finish.
double generateAll(SpeechEngineManager &manager, const QString &folder, const QStringList &texts)
{
    QDir(folder).removeRecursively();
    const QString queueFolder = QDir(folder).filePath(QStringLiteral("Queue"));
    bench::writeQueue(queueFolder, texts, SpeechModelDescriptor::kokoro().id,
                      QStringLiteral("af_heart"));
    AudioPlayerManager player(std::make_shared<SilentEngines>());
    HistoryService history(std::nullopt, std::nullopt,
                           QDir(folder).filePath(QStringLiteral("History")));
    BatchQueueParts parts(manager, player, queueFolder);
    parts.runner.setHistoryService(&history);
    QEventLoop loop;
    QObject::connect(&parts.runner, &BatchQueueRunner::isProcessingChanged, &loop, [&] {
        if (!parts.runner.isProcessing())
            loop.quit();
    });
    QElapsedTimer clock;
    const double processStart = processCpuMs();
    const double threadStart = threadCpuMs();
    clock.start();
    parts.runner.generateAll();
    if (parts.runner.isProcessing())
        loop.exec();
    const double count = double(texts.size());
    const double perBlock = double(clock.nsecsElapsed()) / 1e6 / count;
    std::fprintf(stderr, "CPU per block: %.3f ms, of it the GUI thread %.3f ms\n",
                 (processCpuMs() - processStart) / count, (threadCpuMs() - threadStart) / count);
    if (parts.queue.completedCount() != int(texts.size())) {
        const TextBlock &first = parts.queue.blocks().front();
        std::fprintf(stderr, "%d of %lld blocks finished: %s\n", parts.queue.completedCount(),
                     qint64(texts.size()), qPrintable(first.errorMessage.value_or(QString())));
        return -1;
    }
    return perBlock;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    SpeechEngineManager manager{DefaultsStore::standard()};
    // The first generation loads the model; it is left out of every figure.
    QTemporaryDir warming;
    if (generateAll(manager, warming.path(), benchTexts(1)) < 0)
        return 1;
    if (argc == 3) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        const QStringList texts =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const double perBlock = generateAll(manager, QString::fromLocal8Bit(argv[2]), texts);
        if (perBlock < 0)
            return 1;
        std::printf("%.3f ms per block\n", perBlock);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [TEXTS FOLDER]\n", argv[0]);
        return 2;
    }
    QTemporaryDir folder;
    double figures[2] = {};
    const int counts[2] = {50, 500};
    for (int i = 0; i < 2; ++i) {
        figures[i] = generateAll(manager, folder.path(), benchTexts(counts[i]));
        if (figures[i] < 0)
            return 1;
        std::printf("Generate All over %d blocks: %.2f ms per block\n", counts[i], figures[i]);
    }
    std::printf("500 blocks against 50, per block: %.2f (goal <= 1.10)\n", figures[1] / figures[0]);
    return 0;
}
