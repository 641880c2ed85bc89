#include "QueueFixture.h"

#include "queue/QueueAudioFiles.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Lengths of the runs of exact zeros in the samples.
std::vector<size_t> zeroRuns(const std::vector<float> &samples)
{
    // A run is pushed when a non-zero sample ends it, so one reaching the last sample is pushed
    // after the loop. For {0.2, 0, 0, 0.1, 0} the answer is {2, 1}.
    std::vector<size_t> runs;
    size_t run = 0;
    for (float sample : samples) {
        if (sample == 0.0f) {
            ++run;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run)
        runs.push_back(run);
    return runs;
}

// A queue of its own: whatever an earlier queue of the same test saved is gone first.
struct Finished : QueueFixture {
    Finished()
        : QueueFixture(false)
    {
        // A queue loads what its folder holds when it is made, so the folder has to go before
        // makeQueueNow() runs.
        QDir(folder()).removeRecursively();
        makeQueueNow();
    }

    // Generates one block per (text, seconds, rate).
    std::vector<QUuid> generate(const std::vector<std::tuple<QString, double, int>> &blocks)
    {
        // Replies are looked up by text, so the texts of one call must differ: two blocks with the
        // same text would share the last length and rate set. They are all in place before the run
        // starts.
        std::vector<QUuid> ids;
        for (const auto &[text, seconds, rate] : blocks) {
            bridge->replies[text].seconds = seconds;
            bridge->replies[text].sampleRate = rate;
            ids.push_back(add(text));
        }
        runner->generateAll();
        EXPECT_TRUE(waitIdle());
        return ids;
    }
    void playAll()
    {
        auto playing = queuePlayer->playAll();
        awaitTask(std::move(playing));
    }
    void playBlock(const QUuid &id)
    {
        auto playing = queuePlayer->playBlock(id);
        awaitTask(std::move(playing));
    }
    QString mix() const
    {
        // Mixes are recognised by what lies in the temp directory, so exactly one may exist when
        // this is called. With none, the expectation fails and the path is empty.
        const QStringList files = mixFiles();
        EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
        return files.isEmpty() ? QString() : QDir(QDir::tempPath()).filePath(files.front());
    }
};

} // namespace

TEST(BatchQueuePlayback, theMixJoinsTheResultsWithHalfASecondBetweenThem)
{
    Finished f;
    f.generate({{"one", 1.0, 24000}, {"two", 2.0, 24000}, {"three", 1.5, 24000}});
    f.playAll();
    const QString path = f.mix();
    // 1.0 + 0.5 + 2.0 + 0.5 + 1.5 = 5.5 seconds: gaps stand between results, with none before the
    // first or after the last. All rates agree, so the length is exact.
    EXPECT_EQ(runTool("soxi", {"-D", path}).toDouble(), 5.5);
    EXPECT_EQ(runTool("soxi", {"-r", path}), "24000");
    // Half a second at 24000 Hz is 12000 samples, and three results leave two gaps.
    EXPECT_EQ(zeroRuns(QueueAudioFiles::readSamples(path)), (std::vector<size_t>{12000, 12000}));

    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_EQ(f.player.trackText(), "one");
    EXPECT_EQ(f.player.trackVoiceName(), "Batch Queue");
    EXPECT_EQ(f.player.trackModelName(), "Mixed models");
    EXPECT_EQ(f.player.suggestedExportFilename(), "quenla_queue_mix.wav");
    // A mix belongs to no single block or history record, so neither id may be set.
    EXPECT_FALSE(f.player.playingQueueBlockId());
    EXPECT_FALSE(f.player.playingRecordId());
    EXPECT_EQ(f.playback->lastEngine()->source(), path);
}

TEST(BatchQueuePlayback, theMixTakesTheRateOfTheFirstResult)
{
    // One pair converts the second result up to the first rate, the other converts it down.
    for (const auto &[first, second] : {std::pair{44100, 24000}, std::pair{24000, 44100}}) {
        SCOPED_TRACE(first);
        Finished f;
        f.generate({{"first", 1.0, first}, {"second", 1.0, second}});
        f.playAll();
        const QString path = f.mix();
        EXPECT_EQ(runTool("soxi", {"-r", path}), QString::number(first));
        // 1.0 + 0.5 + 1.0 = 2.5 seconds. Converting the second result may shift its length by some
        // samples, hence the tolerance.
        EXPECT_NEAR(runTool("soxi", {"-D", path}).toDouble(), 2.5, 0.002);
        f.closeQueue();
        EXPECT_TRUE(mixFiles().isEmpty()) << "the queue deletes its mixes when it ends";
    }
}

TEST(BatchQueuePlayback, theMixIsReusedUntilTheQueueChanges)
{
    Finished f;
    f.generate({{"one", 0.5, 24000}, {"two", 0.5, 24000}});
    f.playAll();
    const QString first = f.mix();
    // The same name alone would not rule out a rewrite in place, so the modification time is
    // compared too.
    const QDateTime written = QFileInfo(first).lastModified();
    f.player.pause();
    f.playAll();
    EXPECT_EQ(f.mix(), first);
    EXPECT_EQ(QFileInfo(first).lastModified(), written);
    EXPECT_TRUE(f.player.isPlaying());
    // The file is reused but the track is not: the second playAll() opens the engine again.
    EXPECT_EQ(f.playback->openCount(), 2);

    // A change drops the mix; the file stays until the next mix is built.
    f.add("three");
    EXPECT_TRUE(QFile::exists(first));
    f.playAll();
    const QString second = f.mix();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFile::exists(first));

    // Deleted from outside: built again.
    QFile::remove(second);
    f.playAll();
    EXPECT_NE(f.mix(), second);
}

TEST(BatchQueuePlayback, theMixSkipsEmptyResultsAndFailsWithoutAudio)
{
    {
        Finished f;
        f.generate({{"silent", 0.0, 24000}, {"spoken", 1.0, 24000}});
        f.playAll();
        // The silent result brings no gap with it either, or the length would be 1.5.
        EXPECT_EQ(runTool("soxi", {"-D", f.mix()}).toDouble(), 1.0);
        // Two completed blocks, one of them silent: the details of a mix.
        EXPECT_EQ(f.player.trackText(), "silent");
        EXPECT_EQ(f.player.trackVoiceName(), "Batch Queue");
    }

    Finished g;
    g.generate({{"silent", 0.0, 24000}});
    auto playing = g.queuePlayer->playAll();
    try {
        awaitTask(std::move(playing));
        ADD_FAILURE() << "a mix without audio played";
    } catch (const std::exception &error) {
        EXPECT_EQ(userFacingDescription(error), "No audio data to export.");
    }
    EXPECT_TRUE(mixFiles().isEmpty());
}

TEST(BatchQueuePlayback, oneFinishedBlockShowsItsOwnVoiceAndModel)
{
    Finished f;
    // The later "waiting" block stays pending, so just one block is completed and its own voice
    // and model are shown.
    f.generate({{"only", 0.5, 24000}});
    f.add("waiting");
    f.playAll();
    EXPECT_EQ(f.player.trackText(), "only");
    EXPECT_EQ(f.player.trackVoiceName(), "Calm");
    EXPECT_EQ(f.player.trackModelName(), "Stand-in Speech");
}

TEST(BatchQueuePlayback, playBlockPlaysFromMemoryAndTogglesItsOwnTrack)
{
    Finished f;
    const std::vector<QUuid> ids = f.generate({{"first", 0.5, 24000}, {"second", 0.5, 44100}});
    const QUuid waiting = f.add("waiting");
    const int opened = f.playback->openCount();
    // A block without a result opens nothing, and the call still finishes normally.
    f.playBlock(waiting);
    EXPECT_EQ(f.playback->openCount(), opened);

    f.playBlock(ids[1]);
    EXPECT_EQ(f.player.playingQueueBlockId(), ids[1]);
    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_EQ(f.player.trackText(), "second");
    EXPECT_EQ(f.player.trackVoiceName(), "Calm");
    EXPECT_EQ(f.player.trackModelName(), "Stand-in Speech");
    EXPECT_EQ(f.player.suggestedExportFilename(),
              "quenla_queue_" + uuidText(ids[1]).left(8) + ".wav");
    EXPECT_EQ(f.player.duration(), 0.5);
    EXPECT_TRUE(mixFiles().isEmpty()) << "a single block writes no file";

    // The same block again pauses, and a third call resumes. The open count stays at one more than
    // at the start, so the position is not lost to a reload.
    f.playBlock(ids[1]);
    EXPECT_FALSE(f.player.isPlaying());
    EXPECT_EQ(f.playback->openCount(), opened + 1);
    f.playBlock(ids[1]);
    EXPECT_TRUE(f.player.isPlaying());
    EXPECT_EQ(f.playback->openCount(), opened + 1);

    f.playBlock(ids[0]);
    EXPECT_EQ(f.player.playingQueueBlockId(), ids[0]);
    EXPECT_EQ(f.playback->openCount(), opened + 2);
}
