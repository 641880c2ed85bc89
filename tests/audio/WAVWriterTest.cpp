/*
 * Checks WAV export by writing files into the test environment's temporary folder, reading the
 * bytes back and comparing header fields and samples with values worked out by hand. The sample
 * conversion is also called directly, first one value at a time and then over a long run, and
 * later serves as the reference for a long file written through the export service. The remaining
 * tests cover resampling, joining several results, error texts and generated names. Failure cases
 * also look at what stays on disk: the old contents, and no temporary files.
 */
#include "audio/AudioExportService.h"
#include "audio/WAVStreamWriter.h"
#include "domain/AudioExportFormat.h"
#include "domain/SpeechGenerationResult.h"
#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"
#include "WAVBytes.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;
using quenla::test::readAll;
using quenla::test::u16;
using quenla::test::u32;

namespace {

// Relies on the samples starting at byte 44, so it fits only files with the plain 44-byte header.
// A shorter file gives an empty list, and an odd last byte is ignored because both bytes of a
// sample must be present.
std::vector<int16_t> dataSamples(const QByteArray &file)
{
    std::vector<int16_t> samples;
    for (int offset = 44; offset + 1 < file.size(); offset += 2)
        samples.push_back(qFromLittleEndian<int16_t>(file.constData() + offset));
    return samples;
}

QStringList leftovers(const QString &folder)
{
    // The names start with a dot, so without QDir::Hidden the listing would omit them on Unix and
    // the checks for an empty list would pass whatever was left behind.
    return QDir(folder).entryList(
        {QStringLiteral(".*.incomplete"), QStringLiteral(".quenla-export-*")},
        QDir::Files | QDir::Hidden);
}

QString tempPath(const QString &name)
{
    return QDir(test::currentEnvironment().tempDir()).filePath(name);
}

} // namespace

TEST(WAVStreamWriter, writesClippedTruncatedSamplesUnderTheCanonicalHeader)
{
    const QString path = tempPath(QStringLiteral("take.wav"));
    AudioExportService::writeWAV({1.5f, 1.0f, 0.5f, -0.5f, -1.0f, -2.0f}, 24000, path);

    const QByteArray file = readAll(path);
    ASSERT_EQ(file.size(), 44 + 12);
    EXPECT_EQ(file.left(4), "RIFF");
    // The RIFF size leaves out its own 8-byte preamble: 44 + 12 - 8 = 48, the same as 12 + 36.
    EXPECT_EQ(u32(file, 4), 12u + 36u);
    EXPECT_EQ(file.mid(8, 4), "WAVE");
    EXPECT_EQ(file.mid(12, 4), "fmt ");
    EXPECT_EQ(u32(file, 16), 16u);
    EXPECT_EQ(u16(file, 20), 1);
    EXPECT_EQ(u16(file, 22), 1);
    EXPECT_EQ(u32(file, 24), 24000u);
    // Bytes per second: 24000 frames of one 2-byte sample.
    EXPECT_EQ(u32(file, 28), 48000u);
    EXPECT_EQ(u16(file, 32), 2);
    EXPECT_EQ(u16(file, 34), 16);
    EXPECT_EQ(file.mid(36, 4), "data");
    EXPECT_EQ(u32(file, 40), 12u);
    // Input is limited to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so
    // 16383, while -2.0 stops at -32767, never -32768.
    EXPECT_EQ(dataSamples(file),
              (std::vector<int16_t>{32767, 32767, 16383, -16383, -32767, -32767}));
    EXPECT_TRUE(leftovers(QFileInfo(path).absolutePath()).isEmpty());
}

TEST(WAVStreamWriter, convertsEdgeValuesTowardZero)
{
    struct Case {
        float in;
        int16_t out;
    };
    // NaN of either sign becomes silence and infinities clip. The small values tell truncation
    // from rounding: 0.99999 scales to about 32766.67 and gives 32766, -0.00002 to about -0.66 and
    // gives 0.
    const Case cases[] = {
        {0.0f, 0},
        {std::nanf(""), 0},
        {-std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        {0.99999f, 32766},
        {-0.00002f, 0},
        {0.00004f, 1},
    };
    for (const Case &c : cases) {
        // No case expects 99, so a conversion that writes nothing is noticed.
        int16_t out = 99;
        convertToPCM16(std::span<const float>(&c.in, 1), &out);
        EXPECT_EQ(qFromLittleEndian(out), c.out) << c.in;
    }

    // Long runs are converted several samples at a time: each value again at every position of
    // such a step and in the one-by-one tail, with a filler that moves it along by one per round.
    std::vector<float> run;
    std::vector<int16_t> expected;
    // Eight cases and the filler make a period of 9. Against a step of 8, for example, the first
    // case lands on positions 0, 1, 2 and so on in successive rounds.
    for (int round = 0; round < 9; ++round) {
        for (const Case &c : cases) {
            run.push_back(c.in);
            expected.push_back(c.out);
        }
        run.push_back(-0.5f);
        expected.push_back(-16383);
    }
    std::vector<int16_t> converted(run.size(), 99);
    convertToPCM16(run, converted.data());
    // The converter's output is little-endian, so it is brought to host order before comparing; on
    // a little-endian machine this changes nothing.
    for (auto &value : converted)
        value = qFromLittleEndian(value);
    EXPECT_EQ(converted, expected);
}

TEST(WAVStreamWriter, putsSilenceOnlyBetweenSegmentsAndStreamsLongSegmentsInChunks)
{
    const std::vector<float> three = {0.1f, 0.2f, 0.3f};
    const QString two = tempPath(QStringLiteral("two.wav"));
    WAVStreamWriter(two, 8000).write({three, three}, 2);
    const auto twoData = dataSamples(readAll(two));
    // 3 + 2 + 3 samples: the gap is at indexes 3 and 4, and a nonzero last sample shows that no
    // silence follows the final segment.
    ASSERT_EQ(twoData.size(), 8u);
    EXPECT_EQ(twoData[3], 0);
    EXPECT_EQ(twoData[4], 0);
    EXPECT_NE(twoData[7], 0);

    const QString threePath = tempPath(QStringLiteral("three.wav"));
    WAVStreamWriter(threePath, 8000).write({three, three, three}, 2);
    // Three segments have two gaps: 9 + 4 = 13 samples of 2 bytes each.
    EXPECT_EQ(u32(readAll(threePath), 40), 13u * 2);

    const QString empty = tempPath(QStringLiteral("empty.wav"));
    WAVStreamWriter(empty, 24000).write({std::span<const float>()}, 0);
    const QByteArray emptyFile = readAll(empty);
    EXPECT_EQ(emptyFile.size(), 44);
    EXPECT_EQ(u32(emptyFile, 4), 36u);
    EXPECT_EQ(u32(emptyFile, 40), 0u);

    // 16385 is 16384 + 1, so any power-of-two chunk size from 2 to 16384 leaves a final chunk of a
    // single sample. The expected values come from one unbroken conversion, which makes a sample
    // lost or repeated at a chunk border show up.
    std::vector<float> longSegment(16385);
    for (size_t i = 0; i < longSegment.size(); ++i)
        longSegment[i] = std::sin(float(i) * 0.01f) * 0.8f;
    const QString chunked = tempPath(QStringLiteral("chunked.wav"));
    AudioExportService::writeWAV(longSegment, 24000, chunked);
    std::vector<int16_t> expected(longSegment.size());
    convertToPCM16(longSegment, expected.data());
    for (auto &value : expected)
        value = qFromLittleEndian(value);
    EXPECT_EQ(dataSamples(readAll(chunked)), expected);
}

TEST(WAVStreamWriter, replacesAnExistingFileAndLeavesItUnchangedOnFailure)
{
    const QString path = tempPath(QStringLiteral("over.wav"));
    {
        // The inner scope closes the file, flushing the old contents before the export replaces
        // them.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    AudioExportService::writeWAV({0.5f}, 24000, path);
    EXPECT_EQ(readAll(path).size(), 46);

    // The destination is a folder that cannot be replaced by a file: the rename fails.
    const QString folder = tempPath(QStringLiteral("folder.wav"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    EXPECT_ANY_THROW(AudioExportService::writeWAV({0.5f}, 24000, folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A rate the header cannot hold fails before anything is written.
    const QByteArray before = readAll(path);
    EXPECT_THROW(AudioExportService::writeWAV({0.5f}, 0, path), AudioExportService::ExportError);
    EXPECT_EQ(readAll(path), before);
    // Covers both failed exports above, the refused rename and the refused rate.
    EXPECT_TRUE(leftovers(test::currentEnvironment().tempDir()).isEmpty());

    // A folder that does not exist cannot take the temporary file.
    EXPECT_ANY_THROW(AudioExportService::writeWAV({0.5f}, 24000, tempPath("missing/x.wav")));
}

TEST(AudioExportService, errorsCarryTheirUserFacingTexts)
{
    EXPECT_EQ(
        AudioExportService::ExportError::conversionFailed("Invalid sample rate").description(),
        QStringLiteral("Audio conversion failed: Invalid sample rate"));
    EXPECT_EQ(AudioExportService::ExportError::saveFailed("x").description(),
              QStringLiteral("Failed to save file: x"));
    EXPECT_EQ(AudioExportService::ExportError::noAudioData().description(),
              QStringLiteral("No audio data to export."));
}

TEST(AudioExportService, resamplesAndRefusesInvalidRates)
{
    const std::vector<float> input(24000, 0.25f);
    EXPECT_EQ(AudioExportService::resample(input, 24000, 24000), input);
    EXPECT_TRUE(AudioExportService::resample({}, 24000, 48000).empty());
    // Empty input with valid rates returns empty, so a throw here shows that the rates are checked
    // even when there is nothing to resample.
    try {
        AudioExportService::resample({}, 0, 48000);
        FAIL() << "expected a throw";
    } catch (const AudioExportService::ExportError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Audio conversion failed: Invalid sample rate"));
    }
    const auto doubled = AudioExportService::resample(input, 24000, 48000);
    EXPECT_NEAR(double(doubled.size()), 48000.0, 64.0);
    // The middle of the output lies far from both ends, where a resampling filter may distort the
    // constant level.
    EXPECT_NEAR(doubled[24000], 0.25f, 0.01f);
}

TEST(AudioExportService, joinsResultsWithSilenceAndDropsEmptyOnes)
{
    auto result = [](std::vector<float> samples, int rate) {
        SpeechGenerationResult r;
        r.samples = std::move(samples);
        r.sampleRate = rate;
        return r;
    };
    const QString path = tempPath(QStringLiteral("joined.wav"));
    AudioExportService service(24000);
    test::awaitTask(service.exportConcatenated(
        {result({0.5f, 0.5f}, 24000), result({}, 24000), result({0.5f}, 24000)}, 0.5,
        AudioExportFormat::wav, path));
    const auto samples = dataSamples(readAll(path));
    // Half a second at 24000 Hz is 12000 samples. The empty result must be dropped before gaps are
    // placed, or a second gap would add another 12000.
    ASSERT_EQ(samples.size(), 2u + 12000u + 1u);
    EXPECT_EQ(samples[1], 16383);
    EXPECT_EQ(samples[2], 0);
    EXPECT_EQ(samples[12001], 0);
    EXPECT_EQ(samples[12002], 16383);

    // A negative or NaN gap counts as none, leaving just the two samples.
    for (double silence : {-1.0, double(std::nanf(""))}) {
        test::awaitTask(service.exportConcatenated({result({0.5f}, 24000), result({0.5f}, 24000)},
                                                   silence, AudioExportFormat::wav, path));
        EXPECT_EQ(dataSamples(readAll(path)).size(), 2u);
    }

    EXPECT_THROW(test::awaitTask(service.exportConcatenated(
                     {result({}, 24000)}, 0.5, AudioExportFormat::wav, tempPath("none.wav"))),
                 AudioExportService::ExportError);
    EXPECT_FALSE(QFile::exists(tempPath("none.wav")));
}

TEST(AudioExportService, generatedFilenamesKeepThePrefixUnchanged)
{
    // With an empty prefix the name still begins with the underscore, so no default prefix is put
    // in its place.
    const QRegularExpression pattern(
        QStringLiteral("^_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}$"));
    EXPECT_TRUE(pattern.match(AudioExportService::generateFilename({})).hasMatch());
    EXPECT_TRUE(AudioExportService::generateFilename(QStringLiteral("My Take"))
                    .startsWith(QStringLiteral("My Take_")));
}
