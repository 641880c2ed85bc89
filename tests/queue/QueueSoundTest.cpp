/*
 * Plays a generated queue through the real audio path and measures what comes out. A fixture
 * generates two blocks, a second set of queue parts loads them from the folder and plays their
 * mix, and a recording of the null sink is searched for loud and quiet stretches. Without parec or
 * a PulseAudio server the test is skipped, not failed.
 */
#include "QueueFixture.h"

#include "../audio/playback/PrivatePulseServer.h"
#include "audio/FFmpegPlaybackEngine.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

// The mix through the real playback engine into a private PulseAudio null sink: the monitor
// hears both blocks with half a second of silence between them.
TEST(BatchQueueSound, theMixIsHeardOnTheSoundServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    PrivatePulseServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    // Set before the first use of QMediaDevices, so that Qt connects to the private server and not
    // to the user's own.
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());

    QueueFixture f;
    f.bridge->replies["first"].seconds = 0.6;
    f.bridge->replies["second"].seconds = 0.6;
    // A different rate from the first block, so the mix has to bring both to one rate; otherwise
    // the length measured below would be off.
    f.bridge->replies["second"].sampleRate = 44100;
    f.add("first");
    f.add("second");
    f.runner->generateAll();
    ASSERT_TRUE(f.waitIdle());

    AudioPlayerManager speaker(std::make_shared<DefaultPlaybackEngineFactory>());
    BatchQueueParts queue(*f.manager, speaker, QueueFixture::folder());
    ASSERT_EQ(queue.queue.completedCount(), 2);
    NullSinkRecording recording(server,
                                QDir(currentEnvironment().tempDir()).filePath("capture.raw"));
    // Recording starts before playback so that the beginning of the first block is not lost.
    ASSERT_TRUE(recording.start());
    auto playing = queue.player.playAll();
    // The task ends once playback has begun, hence the separate wait for its end.
    awaitTask(std::move(playing));
    ASSERT_TRUE(speaker.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!speaker.isPlaying(), 8000);
    const std::vector<int16_t> capture = recording.stop();

    // Loud samples mark the speech; the longest quiet stretch between them is the pause.
    size_t first = capture.size(), last = 0, quiet = 0, longestQuiet = 0;
    for (size_t i = 0; i < capture.size(); ++i) {
        if (std::abs(int(capture[i])) > 2000) {
            if (first == capture.size())
                first = i;
            last = i;
            longestQuiet = std::max(longestQuiet, quiet);
            quiet = 0;
        } else if (first != capture.size()) {
            ++quiet;
        }
    }
    ASSERT_LT(first, last) << "nothing was heard on the null sink";
    // 0.6 + 0.5 + 0.6 seconds.
    EXPECT_NEAR(double(last - first) / kCaptureRate, 1.7, 0.08);
    EXPECT_NEAR(double(longestQuiet) / kCaptureRate, 0.5, 0.05);
}
