// The batch queue's restore and mix on a queue folder made by bench/peers/queue_mix.sh:
// "--restore DIR" only builds the queue from DIR (every result read into memory), "--play DIR"
// then plays the whole queue as one mix, which writes the mix file. Whole-process runs of the two
// beside sox give the restore's and the mix's cost; the program also prints the mix's own time.
#include "audio/AudioPlayerManager.h"
#include "audio/NullPlaybackEngine.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "queue/BatchQueueParts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <exception>

using namespace quenla;

namespace {

// Plays nothing: a track's length from its WAV header, so that opening the mix costs no decode.
class SilentEngines : public PlaybackEngineFactory {
public:
    std::unique_ptr<PlaybackEngine> openFile(const QString &path) override
    {
        return std::make_unique<NullPlaybackEngine>(double(QFileInfo(path).size() - 44) / 48000.0);
    }
    std::unique_ptr<PlaybackEngine> openData(const QByteArray &data) override
    {
        return std::make_unique<NullPlaybackEngine>(double(data.size() - 44) / 48000.0);
    }
    std::unique_ptr<PlaybackEngine> openSamples(std::vector<float> samples, int sampleRate) override
    {
        return std::make_unique<NullPlaybackEngine>(double(samples.size()) /
                                                    std::max(1, sampleRate));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3 ||
        (std::strcmp(argv[1], "--restore") != 0 && std::strcmp(argv[1], "--play") != 0)) {
        std::fprintf(stderr, "usage: %s --restore|--play QUEUE_FOLDER\n", argv[0]);
        return 2;
    }
    SpeechEngineManager manager{DefaultsStore::standard()};
    AudioPlayerManager player(std::make_shared<SilentEngines>());
    QElapsedTimer restoring;
    restoring.start();
    BatchQueueParts parts(manager, player, QString::fromLocal8Bit(argv[2]));
    const BatchQueue &queue = parts.queue;
    const double restoreSeconds = double(restoring.nsecsElapsed()) / 1e9;
    if (queue.persistenceError()) {
        std::fprintf(stderr, "%s\n", qPrintable(*queue.persistenceError()));
        return 1;
    }
    if (std::strcmp(argv[1], "--restore") == 0) {
        std::printf("restored %d finished blocks in %.3f s\n", queue.completedCount(),
                    restoreSeconds);
        return queue.completedCount() > 0 ? 0 : 1;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    QElapsedTimer clock;
    clock.start();
    auto run = [&]() -> QCoro::Task<> {
        try {
            auto playing = parts.player.playAll();
            co_await std::move(playing);
        } catch (...) {
            failure = std::current_exception();
        }
        loop.quit();
    };
    auto task = run();
    if (!task.isReady())
        loop.exec();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", qPrintable(userFacingDescription(error)));
        }
        return 1;
    }
    std::printf("mix written and opened in %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
    return 0;
}
