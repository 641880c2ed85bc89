/*
 * Exports generated tones to M4A and reads them back, once through ffprobe as an independent judge
 * and once through the project's own decoder. It also checks that a failed export leaves an
 * existing file alone and that no extra files stay behind. The last test covers the decoder by
 * itself, with WAV data from a file and from memory, and with input it must refuse.
 */
#include "audio/AudioDecoder.h"
#include "audio/AudioErrors.h"
#include "audio/AudioExportService.h"
#include "domain/AudioExportFormat.h"
#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;

namespace {

QString tempPath(const QString &name)
{
    return QDir(test::currentEnvironment().tempDir()).filePath(name);
}

// A sine at half amplitude, well clear of clipping. The sample count is cut to a whole number, so
// checks compare with samples.size() and not with the seconds asked for.
std::vector<float> tone(double seconds, int rate, double frequency = 440.0)
{
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(2 * M_PI * frequency * double(i) / rate));
    return samples;
}

// If ffprobe fails or prints no JSON, the object is empty and the caller's comparisons fail on
// default values.
QJsonObject probe(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"),
                   path});
    EXPECT_TRUE(process.waitForFinished(20000));
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Hidden files are listed too, so a staging file whose name starts with a dot would show up.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(M4AExport, writesMonoAACAtTheSourceRateWithTheWAVDuration)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    struct Case {
        int rate;
        double seconds;
    };
    for (const Case c : {Case{24000, 1.234}, Case{44100, 0.3}, Case{22050, 2.0}}) {
        const QString folder = tempPath(QStringLiteral("out%1").arg(c.rate));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/speech.m4a");
        const auto samples = tone(c.seconds, c.rate);
        test::awaitTask(
            AudioExportService(c.rate).exportAudio(samples, AudioExportFormat::m4a, path));

        const QJsonObject info = probe(path);
        const QJsonObject stream = info[QStringLiteral("streams")].toArray().at(0).toObject();
        EXPECT_EQ(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        EXPECT_EQ(stream[QStringLiteral("channels")].toInt(), 1);
        // ffprobe prints the sample rate and the duration as strings but the channel count as a
        // number, hence the different conversions.
        EXPECT_EQ(stream[QStringLiteral("sample_rate")].toString().toInt(), c.rate);
        const double duration = info[QStringLiteral("format")]
                                    .toObject()[QStringLiteral("duration")]
                                    .toString()
                                    .toDouble();
        // AAC is coded in frames of 1024 samples, about 0.046 s at 22050 Hz, so a tolerance of
        // 0.05 s allows for one padded frame.
        EXPECT_NEAR(duration, double(samples.size()) / c.rate, 0.05) << c.rate;
        EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("speech.m4a")});

        // Decoding drops the encoder's priming: the tone starts where the samples started.
        const DecodedAudio decoded = decodeAudioFile(path);
        EXPECT_EQ(decoded.sampleRate, c.rate);
        // The same 0.05 s counted in samples, which is 1200 at 24000 Hz.
        EXPECT_NEAR(double(decoded.samples.size()), double(samples.size()), c.rate * 0.05);
    }
    // The exports wrote to subfolders, so a WAV found directly in the temporary folder would be a
    // leftover.
    EXPECT_TRUE(QDir(test::currentEnvironment().tempDir())
                    .entryList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST(M4AExport, failureLeavesTheDestinationAndNoStagingFile)
{
    const QString folder = tempPath(QStringLiteral("keep"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/speech.m4a");
    {
        // The inner scope closes the file, so its bytes are on disk before the export starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous export");
    }
    // The AAC encoder has no mode for 1 Hz audio.
    try {
        test::awaitTask(
            AudioExportService(1).exportAudio(tone(0.1, 8000), AudioExportFormat::m4a, path));
        FAIL() << "expected a throw";
    } catch (const AudioExportService::ExportError &error) {
        EXPECT_EQ(error.errorCase(), AudioExportService::ExportError::ConversionFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Audio conversion failed: ")));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old content must survive byte for byte, so the destination may be replaced only after a
    // conversion has succeeded.
    EXPECT_EQ(file.readAll(), QByteArray("previous export"));
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("speech.m4a")});
}

TEST(AudioDecoder, readsWAVFromFileAndMemoryAndRejectsOtherData)
{
    const QString path = tempPath(QStringLiteral("in.wav"));
    AudioExportService::writeWAV({0.5f, -0.5f, 0.25f}, 16000, path);
    const DecodedAudio decoded = decodeAudioFile(path);
    EXPECT_EQ(decoded.sampleRate, 16000);
    ASSERT_EQ(decoded.samples.size(), 3u);
    // 0.5 is written as 16383, and this decoder divides by 32768, giving about 0.49997.
    // HistoryService::extractSamplesFromWAV() divides by 32767 instead.
    EXPECT_NEAR(decoded.samples[0], 16383.0f / 32768.0f, 1e-6);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DecodedAudio fromMemory = decodeAudioData(file.readAll());
    EXPECT_EQ(fromMemory.samples, decoded.samples);

    // A file that can't be opened and data that can't be decoded are told apart by the type of the
    // exception.
    EXPECT_THROW(decodeAudioFile(tempPath(QStringLiteral("absent.wav"))), AudioFileError);
    EXPECT_THROW(decodeAudioData(QByteArray("this is not audio at all, only words")),
                 AudioDecodeError);
}
