/*
 * Checks how a voice recording is inspected and how it is rewritten as a mono 32-bit float WAV at
 * 24 kHz. The tests build their inputs in the environment's temporary directory, pass them to the
 * blocking calls inspectNow or convertNow, and compare the thrown error, the returned measurements
 * or the written file. Converted files are judged from outside: by probing their properties,
 * reading their header bytes or decoding their samples. A header without frames is used on both
 * sides, since the validator and the converter must each refuse it as empty.
 */
#include "voices/ReferenceAudioConverter.h"
#include "voices/ReferenceAudioValidator.h"

#include "audio/AudioDecoder.h"
#include "support/ResidentMemory.h"
#include "support/TestEnvironment.h"
#include "voices/VoiceFixtures.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace quenla {
namespace {

using Case = ReferenceAudioValidationError::Case;

QString dir()
{
    return test::currentEnvironment().tempDir();
}

// A WAV header that declares 16-bit mono PCM at 24 kHz and no frames.
QByteArray zeroFrameWAV()
{
    QByteArray header("RIFF");
    // Appends the value's bytes as they lie in memory. RIFF fields are little-endian, so the
    // header is only right on a little-endian machine.
    auto u32 = [&](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 8 + 16 for the format chunk and 8
    // for the data chunk's own header make 36, with no samples to add.
    u32(36);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(24000);
    // Bytes per second: 24000 frames of 2 bytes each. It has to agree with the block size of 2 and
    // the 16 bits below.
    u32(48000);
    u16(2);
    u16(16);
    header.append("data");
    u32(0);
    return header;
}

// The magnitude of one frequency in a signal (Goertzel), normalised to a sine's amplitude.
double amplitudeAt(const std::vector<float> &samples, double frequency, int rate)
{
    // Correlates the signal with a cosine and a sine of the frequency. A sine of amplitude A over
    // N samples sums to about A * N / 2, so the factor 2 / N gives A back. Without samples the
    // result is 0 / 0, which is not a number.
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(w * double(i));
        im -= samples[i] * std::sin(w * double(i));
    }
    return 2 * std::hypot(re, im) / double(samples.size());
}

// One input that must be refused. The file is made by a function, not in the table, so it comes
// into being only when its case runs.
struct Refusal {
    const char *name;
    std::function<QString()> make;
    Case expected;
    const char *sentence;
};

// Each input is meant to be stopped by one particular check. The size limit is pinned from both
// sides: 32 * 1024 * 1024 = 33,554,432 bytes get as far as the decoder, and one byte more is too
// large.
TEST(ReferenceAudioValidator, refusesInTheOrderOfItsChecksWithTheFixedSentences)
{
    const std::vector<Refusal> cases = {
        {"nothing there", [] { return dir() + "/none.wav"; }, Case::missing,
         "The selected voice sample is missing. Re-import it in My Voices."},
        {"a folder", [] { return dir(); }, Case::notAFile,
         "The selected voice sample is not a local audio file."},
        {"a link to a good file",
         [] {
             // The target is a playable tone, so the refusal can only come from the link itself.
             const QString target = test::soxTone(dir() + "/tone.wav", 4);
             QFile::link(target, dir() + "/link.wav");
             return dir() + "/link.wav";
         },
         Case::notAFile, "The selected voice sample is not a local audio file."},
        {"zero bytes", [] { return test::writeBytes(dir() + "/empty.wav", {}); }, Case::empty,
         "The selected voice sample contains no audio."},
        {"a header with no frames",
         [] { return test::writeBytes(dir() + "/zero.wav", zeroFrameWAV()); }, Case::empty,
         "The selected voice sample contains no audio."},
        {"one byte over 32 MiB", [] { return test::sparseFile(dir() + "/big.wav", 33'554'433); },
         Case::tooLarge, "The selected voice sample is larger than 32MB."},
        {"exactly 32 MiB passes the size check and fails to decode",
         [] { return test::sparseFile(dir() + "/limit.wav", 33'554'432); }, Case::unreadable,
         "The selected voice sample could not be decoded. Re-import a clean WAV, MP3, M4A, or "
         "FLAC file."},
        {"text named .wav",
         [] { return test::writeBytes(dir() + "/notes.wav", "these are not sounds\n"); },
         Case::unreadable,
         "The selected voice sample could not be decoded. Re-import a clean WAV, MP3, M4A, or "
         "FLAC file."},
        {"a Git LFS pointer",
         [] {
             return test::writeBytes(
                 dir() + "/pointer.wav",
                 "version https://git-lfs.github.com/spec/v1\noid sha256:"
                 "4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n");
         },
         Case::unreadable,
         "The selected voice sample could not be decoded. Re-import a clean WAV, MP3, M4A, or "
         "FLAC file."},
    };
    for (const Refusal &refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const QString path = refusal.make();
        // A call that returns is a failure too. An exception of another type is not caught here
        // and ends the whole test, leaving the later cases unchecked.
        try {
            ReferenceAudioValidator::inspectNow(path, ReferenceAudioValidator::kMaximumFileSize);
            ADD_FAILURE() << "accepted";
        } catch (const ReferenceAudioValidationError &error) {
            EXPECT_EQ(error.errorCase(), refusal.expected);
            EXPECT_EQ(error.description(), QString::fromUtf8(refusal.sentence));
            // The sentence for an undecodable file is the same whatever went wrong, so the detail
            // has to be in the failure reason.
            if (refusal.expected == Case::unreadable) {
                EXPECT_FALSE(error.failureReason().isEmpty());
            }
        }
    }
}

// The tolerance of 0.03 s leaves room for roughly one frame of codec padding: 1152 MP3 samples at
// 44.1 kHz last 26 ms. Rate and channel count must be those of the source, not of the converted
// format.
TEST(ReferenceAudioValidator, measuresTheDecodedLengthOfEachContainer)
{
    struct Measure {
        const char *name;
        QString path;
        double seconds;
        double rate;
        uint32_t channels;
    };
    QString flac = dir() + "/stereo.flac";
    test::run("sox", {"-n", "-r", "48000", "-c", "2", flac, "synth", "1", "sine", "440"});
    const std::vector<Measure> cases = {
        {"MP3 at 128 kbit/s", test::speech(dir() + "/five.mp3", 5, {"-b:a", "128k"}), 5.0, 44100,
         1},
        {"AAC in M4A", test::speech(dir() + "/thirty.m4a", 30, {"-c:a", "aac", "-b:a", "96k"}),
         30.0, 44100, 1},
        {"stereo FLAC", flac, 1.0, 48000, 2},
        {"WAV", test::soxTone(dir() + "/three.wav", 3.0), 3.0, 24000, 1},
    };
    for (const Measure &measure : cases) {
        SCOPED_TRACE(measure.name);
        const ReferenceAudioInspection inspection = ReferenceAudioValidator::inspectNow(
            measure.path, ReferenceAudioValidator::kMaximumFileSize);
        EXPECT_NEAR(inspection.durationSeconds, measure.seconds, 0.03);
        EXPECT_EQ(inspection.sampleRate, measure.rate);
        EXPECT_EQ(inspection.channelCount, measure.channels);
        // The size is that of the encoded file on disk, not of the decoded samples.
        EXPECT_EQ(inspection.fileSizeBytes, QFileInfo(measure.path).size());
    }
}

TEST(ReferenceAudioConverter, writesMonoFloat24kHzWAVFromEveryContainer)
{
    struct Source {
        const char *name;
        QString path;
        double seconds;
    };
    // The WAV source is stereo at 44.1 kHz, so even the container that matches the output needs
    // both a channel and a rate conversion.
    const std::vector<Source> cases = {
        {"MP3", test::speech(dir() + "/five.mp3", 5, {"-b:a", "128k"}), 5.0},
        {"M4A", test::speech(dir() + "/thirty.m4a", 30, {"-c:a", "aac", "-b:a", "96k"}), 30.0},
        {"FLAC", test::speech(dir() + "/two.flac", 2, {"-c:a", "flac"}), 2.0},
        {"WAV", test::soxTone(dir() + "/three.wav", 3.0, 44100, 2), 3.0},
    };
    for (const Source &source : cases) {
        SCOPED_TRACE(source.name);
        const QString out = dir() + "/out-" + source.name + ".wav";
        ReferenceAudioConverter::convertNow(source.path, out);
        EXPECT_EQ(test::probe(out, "codec_name"), "pcm_f32le");
        EXPECT_EQ(test::probe(out, "channels"), "1");
        EXPECT_EQ(test::probe(out, "sample_rate"), "24000");
        EXPECT_NEAR(test::probe(out, "duration").toDouble(), source.seconds, 0.03);
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(64);
        // The format tag follows 12 bytes of RIFF header and 8 of chunk header, so it starts at
        // byte 20, low byte first. This holds only while the format chunk is the first one in the
        // file.
        EXPECT_EQ(quint8(header[20]), 3) << "IEEE float format tag";
        EXPECT_TRUE(header.contains("fact"));
        // Nothing is left beside the result.
        EXPECT_EQ(QDir(dir()).entryList({".out-*"}, QDir::Hidden | QDir::Files).size(), 0);
    }
}

// A recording is converted block by block: ten minutes (115 MB of decoded samples, 58 MB of
// output) raise the peak memory of the process by far less than either.
TEST(ReferenceAudioConverter, convertsALongRecordingInFlatMemory)
{
    // 600 s * 48000 * 4 bytes are 115.2 MB once decoded; at 24 kHz the output takes 57.6 MB, hence
    // the lower bound of 57,000,000 bytes below.
    const QString source = test::soxTone(dir() + "/long.wav", 600.0, 48000, 1);
    const QString out = dir() + "/long-out.wav";
    // Resets the peak to the current size, so that the peak after the conversion is its own.
    if (!test::resetPeakResidentMemory())
        GTEST_SKIP() << "the peak memory of the process cannot be reset here";
    // Taken after the reset and just before the conversion, so the difference to the peak is what
    // the conversion added. The check for a positive value catches a status that could not be
    // read.
    const qint64 before = test::statusKilobytes("VmRSS:");
    ASSERT_GT(before, 0);
    ReferenceAudioConverter::convertNow(source, out);
    // Read before the checks below, so that their own allocations do not count.
    const qint64 peak = test::statusKilobytes("VmHWM:");
    EXPECT_NEAR(test::probe(out, "duration").toDouble(), 600.0, 0.05);
    EXPECT_GT(QFileInfo(out).size(), 57'000'000);
    EXPECT_LT(peak - before, 24 * 1024) << "peak grew by " << (peak - before) << " kB";
    QFile::remove(source);
    QFile::remove(out);
}

TEST(ReferenceAudioConverter, keepsTheFirstChannelInsteadOfMixing)
{
    // Left: a 440 Hz tone; right: a loud 1 kHz tone that a downmix would carry into the result.
    const QString left = test::soxTone(dir() + "/left.wav", 1, 48000);
    const QString right = dir() + "/right.wav";
    ASSERT_TRUE(test::run("sox", {"-n", "-r", "48000", "-c", "1", right, "synth", "1", "sine",
                                  "1000", "vol", "0.5"}));
    // Merging puts the inputs into channels in the order given, so the 440 Hz tone becomes the
    // first channel.
    const QString flac = dir() + "/stereo.flac";
    ASSERT_TRUE(test::run("sox", {"-M", left, right, flac}));
    const QString out = dir() + "/mono.wav";
    ReferenceAudioConverter::convertNow(flac, out);
    const DecodedAudio decoded = decodeAudioFile(out);
    ASSERT_EQ(decoded.sampleRate, 24000);
    // 48 samples are 2 ms, room for the edges of the resampling.
    EXPECT_NEAR(double(decoded.samples.size()), 24000, 48);
    EXPECT_GT(amplitudeAt(decoded.samples, 440, 24000), 0.5);
    // An averaging downmix would leave the 1 kHz tone at about 0.25, fifty times this limit. Over
    // one second both tones complete whole cycles, so the 440 Hz tone adds next to nothing here.
    EXPECT_LT(amplitudeAt(decoded.samples, 1000, 24000), 0.005);
}

TEST(ReferenceAudioConverter, replacesAnExistingFileAndLeavesNothingOnFailure)
{
    const QString source = test::soxTone(dir() + "/tone.wav", 3.0);
    // The target already holds text, so the probe below succeeds only if the old contents were
    // replaced.
    const QString out = test::writeBytes(dir() + "/existing.wav", "old contents");
    ReferenceAudioConverter::convertNow(source, out);
    EXPECT_EQ(test::probe(out, "codec_name"), "pcm_f32le");

    // A missing parent folder is an error, and the converter must not create it on the way.
    EXPECT_ANY_THROW(ReferenceAudioConverter::convertNow(source, dir() + "/missing/out.wav"));
    EXPECT_FALSE(QFileInfo::exists(dir() + "/missing"));

    const QString zero = test::writeBytes(dir() + "/zero.wav", zeroFrameWAV());
    try {
        ReferenceAudioConverter::convertNow(zero, dir() + "/none.wav");
        ADD_FAILURE() << "converted a recording without frames";
    } catch (const ReferenceAudioValidationError &error) {
        EXPECT_EQ(error.errorCase(), Case::empty);
    }
    EXPECT_FALSE(QFileInfo::exists(dir() + "/none.wav"));
}

} // namespace
} // namespace quenla
