/*
 * Runs the clone editor's preview through a real playback engine into a private PulseAudio server
 * and judges the result by recorded samples. A keeper stream and a recorder on the sink's monitor
 * start first; then a dropped tone is imported, previewed, and interrupted by a separate
 * application player. Two positions in the growing capture file, taken before the preview starts
 * and before the player starts, split the recording into a part that must be loud and a part that
 * must be quiet. The test is skipped where the recording tool or the server is not available.
 */
#include "ui/voiceclone/VoiceCloneView.h"

#include "audio/AudioExportService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/FFmpegPlaybackEngine.h"
#include "audio/playback/PrivatePulseServer.h"
#include "support/TestEnvironment.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "voices/VoiceFixtures.h"
#include "workspace/ToastManager.h"
#include "workspace/voiceclone/VoiceCloneController.h"
#include "workspace/window/adapters/ReportingWindowAnalytics.h"

#include <QApplication>
#include <QDropEvent>
#include <QMediaDevices>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

namespace quenla {
namespace {

// Peak of the half-open range [from, to), with `to` cut back to the end of the capture; an empty
// range gives 0. Samples are widened to int before abs, because -32768 has no positive counterpart
// in 16 bits.
double loudest(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

// The editor's own preview is heard on the output device, and goes quiet as soon as the
// application's player starts.
TEST(ClonePreviewSound, playsOnTheOutputUntilTheGlobalPlayerTakesOver)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "parec is not installed";
    test::PrivatePulseServer server;
    if (!server.start())
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();
    // Set ahead of the first QMediaDevices query in this test, so the default output is looked up
    // on the private server.
    qputenv("PULSE_SERVER", server.serverAddress().toLocal8Bit());
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());
    const QString tmp = test::currentEnvironment().tempDir();
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QDir().mkpath(tmp + "/runtime");
    ::chmod(QFile::encodeName(tmp + "/runtime").constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp + "/runtime"));

    // The child processes get the server address through their own environment copy, which stays
    // as it is when this process changes its variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server.serverAddress());
    // Both clients use signed 16-bit mono, which makes one sample two bytes; `mark` divides the
    // file size by 2 on that ground.
    auto startClient = [&](QProcess &process, const QString &program, const QString &device) {
        process.setProcessEnvironment(environment);
        process.start(program,
                      {QStringLiteral("--device=") + device, QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=%1").arg(test::kCaptureRate),
                       QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        return process.waitForStarted(3000);
    };
    // A quiet stream keeps the null sink rendering in short blocks, as a real device does.
    QProcess keeper;
    // /dev/zero has no end, so the keeper plays until it is terminated, and its zeros add nothing
    // to the measured level.
    keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
    ASSERT_TRUE(startClient(keeper, QStringLiteral("pacat"), QStringLiteral("quenla_test")));
    const QString capturePath = tmp + "/capture.raw";
    QProcess recorder;
    recorder.setStandardOutputFile(capturePath);
    ASSERT_TRUE(
        startClient(recorder, QStringLiteral("parec"), QStringLiteral("quenla_test.monitor")));
    // The sink renders in short blocks once the block it slept in when the keeper came has ended.
    ASSERT_TRUE(test::awaitSteadyCapture(capturePath));
    // Where the capture is now, in samples: the time line that what was heard is placed on.
    auto mark = [&] { return size_t(QFileInfo(capturePath).size() / 2); };

    ReferenceVoiceProfileStore store;
    ToastManager toasts;
    ReportingWindowAnalytics analytics;
    // The real engine factory is needed here: a fake player would put no sound on the sink.
    DefaultPlaybackEngineFactory players;
    VoiceCloneController controller({.store = store,
                                     .toasts = toasts,
                                     .analytics = analytics,
                                     .players = players,
                                     .publishProfiles = {},
                                     .physicalMemoryBytes = 0});
    const VoiceCloneDraft &draft = controller.draft();
    VoiceCloneView view(controller, VoiceCloneView::standardDialogs());
    view.resize(900, 900);
    view.show();
    QMimeData data;
    // The tone lasts 8 seconds, longer than the 1.5 captured before the hand-over plus the 5
    // allowed for the stop, so its natural end is not mistaken for the player taking over.
    data.setUrls({QUrl::fromLocalFile(test::soxTone(tmp + "/tone.wav", 8, 48000))});
    QDragEnterEvent enter(view.dropZone()->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(view.dropZone(), &enter);
    QDropEvent drop(view.dropZone()->rect().center(), Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(view.dropZone(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !draft.isImporting(); }, 20000));
    ASSERT_TRUE(draft.sourceAudioURL()) << draft.saveError().value_or(QString()).toStdString();

    // Taken before the click, so the beginning of the preview falls inside the loud range. A
    // capture file of 96000 bytes would give position 48000.
    const size_t startAt = mark();
    QTest::mouseClick(view.playButton(), Qt::LeftButton);
    ASSERT_TRUE(view.isPlayingPreview()) << draft.saveError().value_or(QString()).toStdString();
    // The capture needs a stretch with the preview sounding.
    ASSERT_TRUE(test::awaitCapturedSeconds(capturePath, 1.5));
    const size_t switchAt = mark();

    const QString silence = tmp + "/silence.wav";
    // Three seconds of zeros: the player really plays, yet whatever is still audible after the
    // switch can be put down to the preview.
    AudioExportService::writeWAV(std::vector<float>(24000 * 3, 0.0f), 24000, silence);
    AudioPlayerManager player(std::make_shared<DefaultPlaybackEngineFactory>());
    player.play(silence, TrackMetadata{QStringLiteral("quiet")}, {}, {}, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isPlayingPreview(); }, 5000));
    // The capture needs a stretch after the hand-over to show the preview silent.
    ASSERT_TRUE(test::awaitCapturedSeconds(capturePath, 1.5));
    // The recorder is stopped before its file is read, so the capture is no longer growing while
    // it is measured.
    recorder.terminate();
    recorder.waitForFinished(3000);
    keeper.terminate();
    keeper.waitForFinished(3000);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);

    const std::vector<int16_t> capture = test::readCapture(capturePath);
    const size_t rate = size_t(test::kCaptureRate);
    // On a 16-bit scale 5000 is about 15 percent of full level and 300 is under 1 percent, which
    // leaves a wide gap between sounding and silent.
    EXPECT_GT(loudest(capture, startAt, switchAt), 5000) << "the preview was heard";
    // The first half second after the mark is left out, since the player starts after the mark and
    // sound already buffered may still drain.
    EXPECT_LT(loudest(capture, switchAt + rate / 2, capture.size()), 300)
        << "the preview went quiet when the player started";
}

} // namespace
} // namespace quenla
