#include "workspace/voicelibrary/VoicePreviewService.h"

#include "foundation/AudioFocus.h"
#include "foundation/DefaultsStore.h"
#include "foundation/QuenlaError.h"
#include "support/CatalogueStandIn.h"
#include "support/ManualToastClock.h"
#include "support/PoolHold.h"
#include "support/TestEnvironment.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// An engine that plays nothing: it keeps what it was given and ends when the test says so.
class RecordingEngine : public PlaybackEngine {
public:
    RecordingEngine(size_t frames, int rate)
        : frames(frames)
        , rate(rate)
    {
    }
    double duration() const override { return double(frames) / rate; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    bool isPlaying() const override { return playing; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void stop() override { playing = false; }
    void setRate(float) override {}
    void setVolume(float) override {}
    void end() { emit finished(true); }

    size_t frames;
    int rate;
    bool playing = false;
};

using test::PoolHold;

struct PreviewFixture {
    PreviewFixture()
        : toasts(clock)
        , service(
              [this](std::vector<float> samples, int rate) -> std::unique_ptr<PlaybackEngine> {
                  ++opened;
                  if (failOpen)
                      throw QuenlaError(QStringLiteral("Audio"), 1,
                                        QStringLiteral("The output refused the format."));
                  return std::make_unique<RecordingEngine>(samples.size(), rate);
              },
              toasts)
    {
    }
    RecordingEngine *engine() const
    {
        return static_cast<RecordingEngine *>(service.engineForTesting());
    }
    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !service.isLoading(); }, 20000);
    }
    QString file(const QString &name, double seconds, int rate = 16000)
    {
        const QString path = test::currentEnvironment().tempDir() + u'/' + name;
        QProcess sox;
        sox.start(QStringLiteral("sox"), {"-n", "-r", QString::number(rate), "-c", "1", path,
                                          "synth", QString::number(seconds), "sine", "300"});
        EXPECT_TRUE(sox.waitForFinished(30000) && sox.exitCode() == 0);
        return path;
    }

    test::ManualToastClock clock;
    ToastManager toasts;
    int opened = 0;
    bool failOpen = false;
    VoicePreviewService service;
};

TEST(VoicePreviewService, playsTheClampedExcerptAndReturnsToIdleWhenPlayedBack)
{
    PreviewFixture f;
    const QString path = f.file("twenty.wav", 20);
    QSignalSpy playback(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback);
    f.service.play(path, QStringLiteral("A"), 12);
    // The global player is told to stop before anything loads.
    EXPECT_EQ(playback.count(), 1);
    EXPECT_TRUE(f.service.isLoading());
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), QStringLiteral("A"));
    EXPECT_TRUE(f.service.isActive(QStringLiteral("A")));
    ASSERT_TRUE(f.waitIdle());
    ASSERT_NE(f.engine(), nullptr);
    EXPECT_EQ(f.engine()->frames, size_t(12 * 16000));
    EXPECT_TRUE(f.engine()->playing);
    EXPECT_TRUE(f.service.isPlaying());
    f.engine()->end();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.service.isPlaying(); }, 5000));
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), std::nullopt);
    EXPECT_EQ(f.engine(), nullptr);
    EXPECT_FALSE(f.toasts.currentToast().has_value());
}

// Of two requests in a row only the second plays; the first one's result changes nothing.
TEST(VoicePreviewService, aNewerRequestDropsTheOlderOnesResultAndEnd)
{
    PreviewFixture f;
    const QString longer = f.file("long.wav", 30);
    const QString shorter = f.file("short.wav", 2);
    f.service.play(longer, QStringLiteral("A"), 20);
    f.service.play(shorter, QStringLiteral("B"), 20);
    ASSERT_TRUE(f.waitIdle());
    // The first request's decoding ends too, and its result arrives.
    ASSERT_TRUE(test::finishBackgroundWork());
    EXPECT_EQ(f.opened, 1);
    ASSERT_NE(f.engine(), nullptr);
    EXPECT_EQ(f.engine()->frames, size_t(2 * 16000));
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), QStringLiteral("B"));

    // A missing file first, then a good one: the failure of the first is never reported. The
    // pool is held while both are asked for, so that the first one's failure cannot come back
    // before the second request is made (it would then be the current preview's failure).
    {
        PoolHold hold;
        f.service.play(test::currentEnvironment().tempDir() + "/missing.wav", QStringLiteral("C"),
                       12);
        f.service.play(shorter, QStringLiteral("D"), 12);
    }
    ASSERT_TRUE(f.waitIdle());
    ASSERT_TRUE(test::finishBackgroundWork());
    EXPECT_EQ(f.service.errorMessage(), std::nullopt);
    EXPECT_FALSE(f.toasts.currentToast().has_value());

    // stop() while decoding: the late buffer is dropped.
    f.service.play(longer, QStringLiteral("E"), 12);
    f.service.stop();
    ASSERT_TRUE(test::finishBackgroundWork());
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), std::nullopt);
    EXPECT_FALSE(f.service.isPlaying());
    EXPECT_EQ(f.engine(), nullptr);
}

TEST(VoicePreviewService, reportsEachFailureOnceAndKeepsItUntilTheNextPreview)
{
    PreviewFixture f;
    const QString tmp = test::currentEnvironment().tempDir();
    QFile pointer(tmp + "/pointer.wav");
    ASSERT_TRUE(pointer.open(QIODevice::WriteOnly));
    pointer.write("version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 1\n");
    pointer.close();
    struct Case {
        QString path;
        QString message;
    };
    QSignalSpy playback(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback);
    for (const Case &c :
         {Case{pointer.fileName(),
               "Couldn't load this preview. This bundled preview sample was not downloaded "
               "with the app assets."},
          Case{tmp + "/nothing.wav",
               "Couldn't load this preview. The file \u201Cnothing.wav\u201D couldn\u2019t be "
               "opened: No such file or directory"}}) {
        f.service.play(c.path, QStringLiteral("X"), 12);
        ASSERT_TRUE(f.waitIdle());
        ASSERT_TRUE(f.service.errorMessage().has_value());
        EXPECT_EQ(*f.service.errorMessage(), c.message);
        EXPECT_EQ(f.service.failedVoiceID(), QStringLiteral("X"));
        ASSERT_TRUE(f.toasts.currentToast().has_value());
        EXPECT_EQ(f.toasts.currentToast()->type, ToastType::error);
        EXPECT_EQ(f.toasts.currentToast()->message, *f.service.errorMessage());
        EXPECT_EQ(f.toasts.currentToast()->duration, 5.0);
        EXPECT_EQ(f.service.currentlyPlayingVoiceId(), std::nullopt);
    }
    // Posted at every start, also when the preview then fails.
    EXPECT_EQ(playback.count(), 2);

    f.service.stop();
    EXPECT_TRUE(f.service.errorMessage().has_value());
    EXPECT_EQ(f.service.failedVoiceID(), QStringLiteral("X"));

    // A new preview clears the kept failure before it starts. The load can end before `play`
    // returns (its future may be done when it is awaited), so the order of the changes is what
    // is checked, not the state right after the call.
    std::vector<std::optional<QString>> errors;
    std::vector<std::optional<QString>> failedVoices;
    QObject::connect(&f.service, &VoicePreviewService::errorMessageChanged, &f.service,
                     [&] { errors.push_back(f.service.errorMessage()); });
    QObject::connect(&f.service, &VoicePreviewService::failedVoiceIDChanged, &f.service,
                     [&] { failedVoices.push_back(f.service.failedVoiceID()); });
    f.failOpen = true;
    f.service.play(f.file("ok.wav", 1), QStringLiteral("Y"), 12);
    ASSERT_TRUE(f.waitIdle());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), std::nullopt);
    ASSERT_FALSE(failedVoices.empty());
    EXPECT_EQ(failedVoices.front(), std::nullopt);
    EXPECT_EQ(f.service.errorMessage(),
              QStringLiteral("Couldn't play this preview. The output refused the format."));
    EXPECT_EQ(f.service.failedVoiceID(), QStringLiteral("Y"));
}

// One sound source at a time: the track and timeline players silence the preview, and an end
// of an earlier preview does not end the current one.
TEST(VoicePreviewService, stopsWhenAPlayerStartsAndIgnoresStaleEnds)
{
    PreviewFixture f;
    const QString path = f.file("tone.wav", 3);
    f.service.play(path, QStringLiteral("A"), 12);
    ASSERT_TRUE(f.waitIdle());
    // The first preview's engine is gone with it: its end can never reach the second.
    QPointer<PlaybackEngine> first = f.service.engineForTesting();
    f.service.play(path, QStringLiteral("B"), 12);
    ASSERT_TRUE(f.waitIdle());
    EXPECT_TRUE(f.service.isPlaying());
    EXPECT_TRUE(first.isNull());

    AudioFocus::instance().postStopAllAudioPreview(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.service.isPlaying(); }, 2000));
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), std::nullopt);
    EXPECT_EQ(f.service.errorMessage(), std::nullopt);
}

// Community previews fetch the voice's sample through the catalogue client first.
struct CommunityPreviewFixture : PreviewFixture {
    explicit CommunityPreviewFixture(const QStringList &faults)
        : catalogue(faults)
    {
        EXPECT_TRUE(catalogue.isRunning());
        defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
    }
    static CommunityVoice voice(const QString &id, std::optional<QString> audioFile = "a.mp3")
    {
        CommunityVoice v;
        v.modelId = id;
        v.name = QStringLiteral("Voice ") + id;
        v.audioFile = std::move(audioFile);
        return v;
    }
    QStringList audioRequests() const
    {
        return catalogue.requests().filter(QStringLiteral("/audio"));
    }
    test::CatalogueStandIn catalogue;
    DefaultsStore defaults{test::currentEnvironment().root() + "/Quenla.conf",
                           test::currentEnvironment().root() + "/no-policy.conf"};
    VoiceExplorerService explorer{test::currentEnvironment().dataHome() + "/Quenla/CommunityVoices",
                                  nullptr, defaults};
};

TEST(VoicePreviewService, aCommunityVoicePlaysFifteenSecondsOfItsDownloadedSample)
{
    // About 20 s of 24 kHz audio.
    CommunityPreviewFixture f({"audio_bytes=960044"});
    f.service.toggleCommunityVoice(f.voice("voice_1-a"), f.explorer);
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), QStringLiteral("voice_1-a"));
    EXPECT_TRUE(f.service.isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service.isPlaying(); }, 20000));
    ASSERT_NE(f.engine(), nullptr);
    EXPECT_EQ(f.engine()->frames, size_t(15 * f.engine()->rate));
    EXPECT_EQ(f.audioRequests(), QStringList{"/voices/voice_1-a/audio"});

    // The same voice again stops it.
    f.service.toggleCommunityVoice(f.voice("voice_1-a"), f.explorer);
    EXPECT_FALSE(f.service.isPlaying());
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), std::nullopt);
    EXPECT_FALSE(f.toasts.currentToast().has_value());
}

TEST(VoicePreviewService, aSecondToggleDuringTheDownloadCancelsItWithoutAToast)
{
    CommunityPreviewFixture f({"stall=/voices/slow", "stall_seconds=20"});
    f.service.toggleCommunityVoice(f.voice("slow"), f.explorer);
    ASSERT_TRUE(f.catalogue.awaitLogLine("GET /voices/slow/audio"));
    EXPECT_TRUE(f.service.isLoading());
    f.service.toggleCommunityVoice(f.voice("slow"), f.explorer);
    EXPECT_FALSE(f.service.isLoading());
    // The catalogue sees the client go away only after the download was abandoned, and whatever
    // the abandoned download would report comes before that.
    ASSERT_TRUE(f.catalogue.awaitLogLine("ABORTED /voices/slow/audio"));
    EXPECT_EQ(f.service.currentlyPlayingVoiceId(), std::nullopt);
    EXPECT_EQ(f.service.errorMessage(), std::nullopt);
    EXPECT_FALSE(f.toasts.currentToast().has_value());
    EXPECT_EQ(f.opened, 0);
}

TEST(VoicePreviewService, aCommunityVoiceWithoutASampleOrWithAFailedDownloadIsReported)
{
    CommunityPreviewFixture f({"audio_404=gone"});
    const QString sounding = f.file("sounding.wav", 5);
    f.service.play(sounding, QStringLiteral("other"), 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service.isPlaying(); }, 20000));
    f.service.toggleCommunityVoice(f.voice("blank", QStringLiteral("  ")), f.explorer);
    // The sounding preview stops, nothing is asked of the catalogue.
    EXPECT_FALSE(f.service.isPlaying());
    EXPECT_EQ(f.service.errorMessage(),
              QStringLiteral("Voice blank doesn't have a sample available right now."));
    EXPECT_EQ(f.service.failedVoiceID(), QStringLiteral("blank"));
    ASSERT_TRUE(f.toasts.currentToast());
    EXPECT_EQ(f.toasts.currentToast()->message, *f.service.errorMessage());
    EXPECT_TRUE(f.audioRequests().isEmpty());

    f.service.toggleCommunityVoice(f.voice("gone"), f.explorer);
    EXPECT_EQ(f.service.errorMessage(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service.errorMessage().has_value(); }, 20000));
    EXPECT_TRUE(
        f.service.errorMessage()->startsWith(QStringLiteral("Couldn't preview Voice gone. ")))
        << f.service.errorMessage()->toStdString();
    EXPECT_EQ(f.service.failedVoiceID(), QStringLiteral("gone"));
    EXPECT_FALSE(f.service.isLoading());
}

} // namespace
} // namespace quenla
