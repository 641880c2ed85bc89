/*
 * Checks the files FloatWAVWriter produces, byte by byte at fixed header offsets and through
 * ffprobe and sox as independent readers. The writer is given a path where nothing exists yet and
 * a positive rate, takes samples in any number of writes, and is then closed or simply destroyed;
 * both ends must leave sizes in the header that match the data. The remaining cases cover targets
 * it has to refuse, where files already there must keep their contents.
 */
#include "audio/AudioErrors.h"
#include "audio/FloatWAVWriter.h"
#include "support/TestEnvironment.h"
#include "WAVBytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using namespace quenla;
using quenla::test::readAll;
using quenla::test::u16;
using quenla::test::u32;

namespace {

QString tempPath(const QString &name)
{
    return QDir(test::currentEnvironment().tempDir()).filePath(name);
}

// The product starts with a double, so i / rate is never an integer division, which would give 0
// for the whole first second. The peak of 0.8 stays inside the normal range.
std::vector<float> sine(int count, int rate, double hertz = 440)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = float(0.8 * std::sin(2 * std::numbers::pi * hertz * i / rate));
    return samples;
}

// Copies the raw bytes after the header into floats, with no conversion, so callers can compare
// for exact equality. The file must be at least as long as the header: a shorter one would turn
// the negative difference into a huge unsigned size.
std::vector<float> dataFloats(const QByteArray &file)
{
    std::vector<float> samples(size_t(file.size() - FloatWAVWriter::kHeaderSize) / 4);
    std::memcpy(samples.data(), file.constData() + FloatWAVWriter::kHeaderSize, samples.size() * 4);
    return samples;
}

// Joins standard output and standard error, so callers can search the text without knowing which
// of the two a tool writes to.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

TEST(FloatWAVWriter, writesAFormatThreeFileThatOtherReadersAccept)
{
    for (const int rate : {24000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const QString path = tempPath(QStringLiteral("sine-%1.wav").arg(rate));
        // Half a second of sound, for example 12000 samples at 24000.
        const std::vector<float> samples = sine(rate / 2, rate);
        FloatWAVWriter writer(path, rate);
        writer.write(samples);
        writer.close();

        const QByteArray file = readAll(path);
        ASSERT_EQ(file.size(), FloatWAVWriter::kHeaderSize + qsizetype(samples.size()) * 4);
        EXPECT_EQ(file.left(4), "RIFF");
        // The RIFF size leaves out its own first eight bytes, the tag and the size field.
        EXPECT_EQ(u32(file, 4), uint32_t(file.size() - 8));
        EXPECT_EQ(file.mid(8, 8), "WAVEfmt ");
        // 18 rather than the 16 of plain PCM, because two bytes for the length of an extension
        // follow the usual fields. That is why the next chunk starts at 20 + 18 = 38.
        EXPECT_EQ(u32(file, 16), 18u);
        EXPECT_EQ(u16(file, 20), 3); // IEEE float
        EXPECT_EQ(u16(file, 22), 1); // channels
        EXPECT_EQ(u32(file, 24), uint32_t(rate));
        // Bytes per second are rate times one channel times four bytes, so 24000 gives 96000; the
        // next two fields hold the four bytes per frame and the 32 bits per sample.
        EXPECT_EQ(u32(file, 28), uint32_t(rate * 4));
        EXPECT_EQ(u16(file, 32), 4);
        EXPECT_EQ(u16(file, 34), 32);
        EXPECT_EQ(file.mid(38, 4), "fact");
        // The fact chunk counts frames while the data size below counts bytes, four times as many
        // for one channel.
        EXPECT_EQ(u32(file, 46), uint32_t(samples.size()));
        EXPECT_EQ(file.mid(50, 4), "data");
        EXPECT_EQ(u32(file, 54), uint32_t(samples.size() * 4));
        EXPECT_EQ(dataFloats(file), samples);

        const QString probe =
            run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-show_streams"), path});
        EXPECT_TRUE(probe.contains(QStringLiteral("codec_name=pcm_f32le"))) << probe.toStdString();
        // The line break in the search text keeps a value such as channels=10 from matching.
        EXPECT_TRUE(probe.contains(QStringLiteral("channels=1\n")));
        EXPECT_TRUE(probe.contains(QStringLiteral("sample_rate=%1\n").arg(rate)));

        const QString info = run(QStringLiteral("sox"), {QStringLiteral("--i"), path});
        EXPECT_TRUE(info.contains(QStringLiteral("Floating Point PCM"))) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("%1 samples").arg(samples.size())));
    }
}

TEST(FloatWAVWriter, joinsSmallAndLargeChunksInOrder)
{
    const QString path = tempPath(QStringLiteral("chunks.wav"));
    const std::vector<float> samples = sine(200003, 48000, 97);
    FloatWAVWriter writer(path, 48000);
    size_t offset = 0;
    // Pieces that straddle the writer's internal buffer in every way: tiny, odd and larger than it.
    for (size_t piece : {size_t(1), size_t(7), size_t(65536), size_t(3), size_t(100000)}) {
        // Keeps a piece from running past the end of the samples, since subspan needs offset plus
        // count to stay within the span.
        piece = std::min(piece, samples.size() - offset);
        writer.write(std::span(samples).subspan(offset, piece));
        offset += piece;
    }
    // The pieces above add up to 165547, so this write carries the remaining 34456 of the 200003
    // samples.
    writer.write(std::span(samples).subspan(offset));
    EXPECT_EQ(writer.frameCount(), samples.size());
    writer.close();
    EXPECT_EQ(dataFloats(readAll(path)), samples);
}

TEST(FloatWAVWriter, leavesAReadablePartialFileWhenDestroyedUnclosed)
{
    const QString path = tempPath(QStringLiteral("partial.wav"));
    {
        // The block ends without close, so the destructor alone has to bring the sizes in the
        // header up to date.
        FloatWAVWriter writer(path, 24000);
        writer.write(sine(1000, 24000));
    }
    const QByteArray file = readAll(path);
    ASSERT_EQ(file.size(), FloatWAVWriter::kHeaderSize + 4000);
    EXPECT_EQ(u32(file, 4), uint32_t(file.size() - 8));
    EXPECT_EQ(u32(file, 46), 1000u);
    EXPECT_EQ(u32(file, 54), 4000u);

    const QString empty = tempPath(QStringLiteral("empty.wav"));
    // No samples at all still make a complete file: just the header, with a data size of 0.
    FloatWAVWriter(empty, 24000).close();
    const QByteArray header = readAll(empty);
    ASSERT_EQ(header.size(), FloatWAVWriter::kHeaderSize);
    EXPECT_EQ(u32(header, 54), 0u);
}

TEST(FloatWAVWriter, refusesExistingFilesLinksAndImpossibleRates)
{
    const QString existing = tempPath(QStringLiteral("existing.wav"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    EXPECT_THROW(FloatWAVWriter(existing, 24000), AudioFileError);
    // The refusal must come before anything is truncated, so the old contents are still there.
    EXPECT_EQ(readAll(existing), "keep me");

    // A link planted where the render goes must not redirect the write to its target.
    const QString target = tempPath(QStringLiteral("target.txt"));
    const QString link = tempPath(QStringLiteral("link.wav"));
    const QString dangling = tempPath(QStringLiteral("dangling.wav"));
    QFile::copy(existing, target);
    ASSERT_TRUE(QFile::link(target, link));
    // An existence test follows links and reports a dangling one as absent, so that test alone
    // would not notice this case; writing through it would create nowhere.txt.
    ASSERT_TRUE(QFile::link(tempPath(QStringLiteral("nowhere.txt")), dangling));
    EXPECT_THROW(FloatWAVWriter(link, 24000), AudioFileError);
    EXPECT_THROW(FloatWAVWriter(dangling, 24000), AudioFileError);
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("nowhere.txt"))));

    for (const int rate : {0, -1}) {
        EXPECT_THROW(FloatWAVWriter(tempPath(QStringLiteral("rate.wav")), rate), AudioFileError);
        // The rate has to be rejected before the file is created, otherwise a useless empty file
        // would stay behind.
        EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("rate.wav"))));
    }

    try {
        FloatWAVWriter(tempPath(QStringLiteral("missing/folder/x.wav")), 24000);
        FAIL() << "a missing folder was accepted";
    } catch (const AudioFileError &error) {
        // The message has to name the file, so that the user can tell which path failed.
        EXPECT_TRUE(error.description().contains(QStringLiteral("x.wav")))
            << error.description().toStdString();
    }
}
