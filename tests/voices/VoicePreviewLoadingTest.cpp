/*
 * Loads preview excerpts from real audio files and checks their length, rate, level and errors.
 * The files are made in the test's temporary directory by espeak-ng, sox and ffmpeg, so these
 * programs must be installed. The clamp on the requested seconds is tested by itself and then
 * shows again in the decoded excerpts, whose frame count is the rate times the clamped seconds, or
 * the whole file when that is shorter. Failures are told apart by the domain and code of the
 * QuenlaError.
 */
#include "voices/VoicePreviewLoading.h"

#include "audio/AudioErrors.h"
#include "support/TestEnvironment.h"
#include "voices/VoiceFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenla {
namespace {

// The extension in the name matters: sox and ffmpeg choose the output format from it.
QString tempPath(const QString &name)
{
    return test::currentEnvironment().tempDir() + u'/' + name;
}

TEST(VoicePreviewLoading, clampsTheSecondsToOneToSixtyAndTwelveForNonFiniteRequests)
{
    struct Case {
        double requested;
        double seconds;
    };
    // Infinity is not treated as a very large number: it gives 12, not 60, and minus infinity
    // gives 12, not 1. The check for finite values thus has to win over the clamp.
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case &c : {Case{0.3, 1}, Case{-5, 1}, Case{1, 1}, Case{12, 12}, Case{59.9, 59.9},
                          Case{90, 60}, Case{std::nan(""), 12}, Case{inf, 12}, Case{-inf, 12}})
        EXPECT_DOUBLE_EQ(clampedPreviewSeconds(c.requested), c.seconds) << c.requested;
}

// Only the excerpt is decoded, at the file's own rate, mixed to one channel; a short request
// gets at least a second and a file shorter than the request plays whole.
TEST(VoicePreviewLoading, decodesOnlyTheExcerptAtTheFilesRate)
{
    const QString wav = test::speech(tempPath("speech.wav"), 20, {"-ar", "24000"});
    const QString flac = test::soxTone(tempPath("stereo.flac"), 3, 48000, 2);
    struct Case {
        QString path;
        double requested;
        int rate;
        size_t frames;
    };
    // A request for 90 seconds is clamped to 60, but the speech ends at 20, giving 480000 frames.
    // The FLAC gives 3 * 48000 = 144000; samples left interleaved in two channels would give twice
    // that.
    for (const Case &c :
         {Case{wav, 12, 24000, 12 * 24000}, Case{wav, 0.3, 24000, 24000},
          Case{wav, 90, 24000, 20 * 24000}, Case{wav, std::nan(""), 24000, 12 * 24000},
          Case{flac, 12, 48000, 3 * 48000}}) {
        const VoicePreviewBuffer buffer = loadPreviewBuffer(c.path, c.requested);
        EXPECT_EQ(buffer.sampleRate, c.rate) << c.path.toStdString();
        EXPECT_EQ(buffer.samples.size(), c.frames) << c.path.toStdString() << " " << c.requested;
    }
    // The stereo tone is heard, not cancelled out by the mix.
    const VoicePreviewBuffer stereo = loadPreviewBuffer(flac, 1);
    float peak = 0;
    for (float sample : stereo.samples)
        peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.3f);
}

TEST(VoicePreviewLoading, refusesPointersEmptyFilesAndNonAudioWithTheirOwnErrors)
{
    const QString pointer = test::writeBytes(
        tempPath("pointer.wav"),
        "version https://git-lfs.github.com/spec/v1\n"
        "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\n"
        "size 12345\n");
    // A pointer line alone, without the rest: still the head of a pointer file.
    const QString bareLine =
        test::writeBytes(tempPath("bare.wav"), "version https://git-lfs.github.com/spec/v1");
    const QString emptyMP3 = tempPath("empty.mp3");
    ASSERT_TRUE(
        test::run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono",
                             "-frames:a", "0", "-c:a", "libmp3lame", emptyMP3}));
    const QString text = test::writeBytes(tempPath("notes.wav"), "just some words, not audio");

    // Reduces a load to its error's domain and code; an empty domain with 0 means that nothing was
    // thrown.
    auto codeOf = [](const QString &path) {
        try {
            loadPreviewBuffer(path, 12);
        } catch (const QuenlaError &error) {
            return std::make_pair(error.domain(), error.code());
        }
        return std::make_pair(QString(), 0);
    };
    EXPECT_EQ(codeOf(pointer), std::make_pair(QStringLiteral("VoicePreviewService"), -3));
    EXPECT_EQ(codeOf(bareLine), std::make_pair(QStringLiteral("VoicePreviewService"), -3));
    EXPECT_EQ(codeOf(emptyMP3), std::make_pair(QStringLiteral("VoicePreviewService"), -1));
    // Plain text must fail, hence not the empty domain, but with an error that comes from outside
    // the preview service's own domain.
    EXPECT_NE(codeOf(text).first, QStringLiteral("VoicePreviewService"));
    EXPECT_NE(codeOf(text).first, QString());
    EXPECT_THROW(loadPreviewBuffer(tempPath("missing.wav"), 12), AudioFileError);

    // The codes above already show that these loads throw, so only the sentences are compared
    // here.
    try {
        loadPreviewBuffer(emptyMP3, 12);
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("The selected voice sample is empty."));
    }
    try {
        loadPreviewBuffer(pointer, 12);
    } catch (const QuenlaError &error) {
        EXPECT_EQ(
            error.description(),
            QStringLiteral("This bundled preview sample was not downloaded with the app assets."));
    }
}

} // namespace
} // namespace quenla
