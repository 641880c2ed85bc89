/*
 * Checks AudioFileReader against files made during the run, in the environment's temporary
 * directory. WAV files are compared with the values their coding can hold, compressed ones with
 * what the ffmpeg tool decodes from the same file, so ffmpeg must be installed with its MP3
 * encoder. Beyond plain reading, the tests cover seeking, mixing to mono, files cut short, a file
 * still being written, and input that is no audio at all.
 */
#include "audio/AudioErrors.h"
#include "audio/AudioFileReader.h"
#include "audio/FloatWAVWriter.h"
#include "support/TestEnvironment.h"

#include "AudioFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <span>

using namespace quenla;
using namespace quenla::test;

namespace {

QString tempPath(const QString &name)
{
    return QDir(currentEnvironment().tempDir()).filePath(name);
}

// Takes a read shorter than the block as the end of the file. With 70001 frames and blocks of
// 4099, 17 full reads give 69683 frames and the 18th gives the last 318. A length that is an exact
// multiple costs one more read, which returns 0.
std::vector<float> readEverything(AudioFileReader &reader, int64_t block)
{
    std::vector<float> all;
    std::vector<float> buffer(size_t(block * reader.channelCount()));
    for (;;) {
        const int64_t got = reader.read(block, buffer.data());
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * reader.channelCount());
        if (got < block)
            return all;
    }
}

} // namespace

TEST(AudioFileReader, readsEveryWAVCodingExactly)
{
    struct Case {
        WAVCoding coding;
        int rate;
        int channels;
        bool extensible;
        bool junk;
    };
    // Each coding appears at least once, and the extensible header and the odd-sized extra chunk
    // each occur with both an integer and a float coding.
    const Case cases[] = {
        {WAVCoding::PCM16, 24000, 1, false, false},  {WAVCoding::PCM16, 44100, 2, false, true},
        {WAVCoding::PCM24, 48000, 1, false, false},  {WAVCoding::PCM24, 48000, 2, true, false},
        {WAVCoding::PCM32, 44100, 1, false, false},  {WAVCoding::Float32, 24000, 2, false, true},
        {WAVCoding::Float32, 48000, 1, true, false}, {WAVCoding::Float64, 44100, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.coding) << " " << c.rate << " " << c.channels
                     << (c.extensible ? " extensible" : "") << (c.junk ? " junk" : ""));
        const int64_t frames = 70001; // more than one internal block, and odd
        std::vector<float> samples = sineSamples(frames, c.rate, 330, c.channels);
        // Values near full scale test the rounding: in PCM16, -1.0 is stored as -32767 and reads
        // back as -32767/32768, not as -1.
        samples[0] = -1.0f;
        samples[1] = 0.999f;
        const QString path = tempPath(QStringLiteral("coding.wav"));
        writeTestWAV(path, c.rate, c.channels, c.coding, samples, c.extensible, c.junk);

        AudioFileReader reader(path);
        EXPECT_EQ(reader.sampleRate(), c.rate);
        EXPECT_EQ(reader.channelCount(), c.channels);
        EXPECT_EQ(reader.frameCount(), frames);
        const std::vector<float> read = readEverything(reader, 4099);
        ASSERT_EQ(read.size(), samples.size());
        // Equality is exact because storedValue() repeats the rounding of the fixture. ASSERT
        // stops at the first difference instead of printing thousands.
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(read[i], storedValue(c.coding, samples[i])) << "sample " << i;
        // At the end a further read gives 0 frames; 20 floats would hold 10 frames of two
        // channels.
        EXPECT_EQ(reader.read(10, std::vector<float>(20).data()), 0);
        QFile::remove(path);
    }
}

TEST(AudioFileReader, countsCompressedFramesFromTheDecodedStream)
{
    const QString source = tempPath(QStringLiteral("source.wav"));
    {
        // The inner scope destroys the writer before ffmpeg opens the file. The source is 66150
        // mono frames, one and a half seconds.
        FloatWAVWriter writer(source, 44100);
        writer.write(sineSamples(44100 * 3 / 2, 44100, 220));
    }
    struct Case {
        const char *name;
        QStringList options;
        int channels;
    };
    // The source is mono, so "-ac 2" is what brings a two-channel decoded file into the table. The
    // 8-bit WAV stands here because the WAV fixture has no such coding.
    const Case cases[] = {
        {"x.mp3",
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
          QStringLiteral("128k")},
         1},
        {"x.m4a",
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ac"),
          QStringLiteral("2")},
         2},
        {"x.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, 1},
        {"x8.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_u8")}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tempPath(QString::fromLatin1(c.name));
        encodeWithFFmpeg(source, path, c.options);
        // A lossy codec changes the samples and may change their number, so the reference is the
        // decoded file and not the source.
        const std::vector<float> expected = decodeWithFFmpeg(path);

        AudioFileReader reader(path);
        EXPECT_EQ(reader.sampleRate(), 44100);
        ASSERT_EQ(reader.channelCount(), c.channels);
        // The decoded vector counts floats over all channels, hence the division to get frames.
        EXPECT_EQ(reader.frameCount(), int64_t(expected.size()) / c.channels);
        EXPECT_EQ(reader.position(), 0) << "counting must not move the reader";
        const std::vector<float> read = readEverything(reader, 1000);
        ASSERT_EQ(read.size(), expected.size());
        for (size_t i = 0; i < read.size(); ++i)
            ASSERT_NEAR(read[i], expected[i], 1e-6) << "sample " << i;

        // Frame-exact seeks in both directions, and past the end.
        std::vector<float> buffer(size_t(500 * c.channels));
        // The reader stands at the end here, so the first three targets go backwards and the last
        // goes forward from frame 500. Even 60001 leaves more than the 500 frames read below.
        for (const int64_t target : {int64_t(30000), int64_t(1234), int64_t(0), int64_t(60001)}) {
            reader.seek(target);
            EXPECT_EQ(reader.position(), target);
            ASSERT_EQ(reader.read(500, buffer.data()), 500);
            // A target is in frames but the vector is interleaved: with two channels, frame 30000
            // starts at index 60000.
            for (size_t i = 0; i < buffer.size(); ++i)
                ASSERT_NEAR(buffer[i], expected[size_t(target * c.channels) + i], 1e-6)
                    << "seek to " << target;
        }
        // Seeking beyond the end is allowed, and the next read then gives nothing.
        reader.seek(reader.frameCount() + 10);
        EXPECT_EQ(reader.read(500, buffer.data()), 0);
    }
}

TEST(AudioFileReader, seeksWAVFilesAndMixesChannelsToMono)
{
    const QString path = tempPath(QStringLiteral("stereo.wav"));
    std::vector<float> samples;
    // The left channel is constant and the right one repeats every 100 frames, so a wrong position
    // shows up in the mix.
    for (int i = 0; i < 40000; ++i) {
        samples.push_back(0.5f);
        samples.push_back(float(i % 100) / -400.0f);
    }
    writeTestWAV(path, 48000, 2, WAVCoding::Float32, samples);
    AudioFileReader reader(path);
    reader.seek(39990);
    // The filler lies outside the range of the samples, so an entry left unwritten would fail the
    // comparison.
    std::vector<float> mono(20, -9.0f);
    // Only 10 of the 40000 frames remain after frame 39990, so a request for 20 is cut to 10.
    ASSERT_EQ(reader.readMono(20, mono.data()), 10);
    // The mix is the mean of both channels: frame 39990 has 0.5 and 90 / -400 = -0.225, which
    // gives 0.1375.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(mono[size_t(i)], (0.5f + float((39990 + i) % 100) / -400.0f) / 2.0f);
    reader.seek(2);
    ASSERT_EQ(reader.readMono(1, mono.data()), 1);
    EXPECT_FLOAT_EQ(mono[0], (0.5f - 0.005f) / 2);
}

TEST(AudioFileReader, readsWhatATruncatedWAVHolds)
{
    const QString path = tempPath(QStringLiteral("cut.wav"));
    writeTestWAV(path, 24000, 1, WAVCoding::PCM16, sineSamples(1000, 24000, 100));
    QFile file(path);
    // Of 2000 data bytes 1499 remain, which is 749 whole frames and one stray byte, while the
    // header still promises 1000 frames.
    ASSERT_TRUE(file.resize(file.size() - 501)); // half a frame and 250 whole frames gone
    AudioFileReader reader(path);
    EXPECT_EQ(reader.frameCount(), 749);
    std::vector<float> buffer(1000);
    EXPECT_EQ(reader.read(1000, buffer.data()), 749);
}

TEST(AudioFileReader, followsAWAVFileWhileItsWriterFillsIt)
{
    const QString path = tempPath(QStringLiteral("growing.wav"));
    const std::vector<float> samples = sineSamples(3000, 24000, 100);
    FloatWAVWriter writer(path, 24000);
    writer.write(std::span(samples.data(), 1000));
    // The reader opens the file separately, so the samples must have left the writer's buffer
    // first.
    writer.flush();
    AudioFileReader reader(path);
    EXPECT_EQ(reader.frameCount(), 0) << "the header counts nothing yet";
    // The count comes from the caller, who knows how far the writer is, and takes the place of the
    // header's figure.
    ASSERT_TRUE(reader.setWrittenFrameCount(1000));
    EXPECT_EQ(reader.frameCount(), 1000);
    std::vector<float> got(3000);
    EXPECT_EQ(reader.read(3000, got.data()), 1000) << "no further than the writer has got";

    writer.write(std::span(samples.data() + 1000, 2000));
    writer.close();
    ASSERT_TRUE(reader.setWrittenFrameCount(3000));
    // Reading goes on at frame 1000, where the earlier short read stopped, so reaching the end
    // once must not be final.
    EXPECT_EQ(reader.read(3000, got.data() + 1000), 2000);
    EXPECT_EQ(got, samples);

    // A decoded file cannot be followed this way.
    const QString mp3 = tempPath(QStringLiteral("growing.mp3"));
    // The writer is closed by now, so ffmpeg gets a finished file to encode.
    encodeWithFFmpeg(path, mp3, {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    AudioFileReader decoded(mp3);
    EXPECT_FALSE(decoded.setWrittenFrameCount(10));
}

TEST(AudioFileReader, reportsMissingAndUndecodableFiles)
{
    // A path that is absent or names a directory raises AudioFileError, whereas a file that opens
    // but holds no audio raises AudioDecodeError.
    EXPECT_THROW(AudioFileReader(tempPath(QStringLiteral("absent.wav"))), AudioFileError);
    EXPECT_THROW(AudioFileReader(currentEnvironment().tempDir()), AudioFileError);

    const QString text = tempPath(QStringLiteral("notes.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("These are not samples, only words in a file named like audio.\n");
    file.close();
    // Braces are needed: with parentheses the statement would declare a variable called text
    // instead of building a reader.
    EXPECT_THROW(AudioFileReader{text}, AudioDecodeError);

    const QString empty = tempPath(QStringLiteral("empty.wav"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_THROW(AudioFileReader{empty}, AudioDecodeError);
}

// A download or a copy cut short leaves a file whose container promises more than it holds: the
// reader gives what is there or refuses the file, and never reads past what it was given.
TEST(AudioFileReader, readsOrRefusesCompressedFilesCutShort)
{
    const QString source = tempPath(QStringLiteral("whole.wav"));
    {
        FloatWAVWriter writer(source, 44100);
        writer.write(sineSamples(44100, 44100, 330));
    }
    const std::pair<const char *, QStringList> encodings[] = {
        {"cut.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}},
        {"cut.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}},
        {"cut.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
    };
    for (const auto &[name, options] : encodings) {
        const QString whole = tempPath(QString::fromLatin1(name));
        encodeWithFFmpeg(source, whole, options);
        QFile wholeFile(whole);
        ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = wholeFile.readAll();
        // The shares run from little more than the file's beginning to nearly all of it; of 10000
        // bytes, 0.02 keeps 200.
        for (const double kept : {0.02, 0.3, 0.6, 0.97}) {
            SCOPED_TRACE(std::string(name) + " kept " + std::to_string(kept));
            const QString cut = tempPath(QStringLiteral("short-") + QString::fromLatin1(name));
            QFile file(cut);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes.left(qsizetype(double(bytes.size()) * kept)));
            file.close();
            // Only AudioDecodeError counts as a refusal; any other exception leaves the block and
            // fails the test.
            try {
                AudioFileReader reader(cut);
                const std::vector<float> read = readEverything(reader, 777);
                // An upper bound, not equality, because a cut file may yield fewer frames than the
                // reader counted.
                EXPECT_LE(int64_t(read.size()), reader.frameCount() * reader.channelCount());
                std::vector<float> buffer(size_t(64 * reader.channelCount()));
                // Seeking into a damaged file must also end in a normal return or a refusal; how
                // many frames the read gives is left open.
                reader.seek(reader.frameCount() / 2);
                reader.read(64, buffer.data());
            } catch (const AudioDecodeError &) {
                // Refusing the file is as good an answer as reading what it holds.
            }
        }
    }
}
