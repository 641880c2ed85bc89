#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

// Audio files made at test time: WAVs in every coding the readers take, written byte by byte so
// that the fixture does not depend on the code under test, and compressed files from the ffmpeg
// command-line tool.
namespace quenla::test {

enum class WAVCoding { PCM16, PCM24, PCM32, Float32, Float64 };

inline int bytesPerSample(WAVCoding coding)
{
    switch (coding) {
    case WAVCoding::PCM16:
        return 2;
    case WAVCoding::PCM24:
        return 3;
    case WAVCoding::PCM32:
    case WAVCoding::Float32:
        return 4;
    case WAVCoding::Float64:
        return 8;
    }
    return 0;
}

// The value a reader must produce for `sample` stored in `coding` (integers are stored rounded
// and read back divided by 2^(bits-1)).
inline float storedValue(WAVCoding coding, float sample)
{
    switch (coding) {
    case WAVCoding::PCM16:
        return float(std::lround(double(sample) * 32767)) / 32768.0f;
    case WAVCoding::PCM24:
        return float(std::lround(double(sample) * 8388607)) / 8388608.0f;
    case WAVCoding::PCM32:
        return float(double(std::llround(double(sample) * 2147483647)) / 2147483648.0);
    case WAVCoding::Float32:
    case WAVCoding::Float64:
        return sample;
    }
    return 0;
}

// Writes interleaved `samples` as a WAV file. `extensible` uses WAVE_FORMAT_EXTENSIBLE; `junk`
// puts an unknown chunk of odd size before the data, as some editors do.
inline void writeTestWAV(const QString &path, int rate, int channels, WAVCoding coding,
                         const std::vector<float> &samples, bool extensible = false,
                         bool junk = false)
{
    const int width = bytesPerSample(coding);
    const bool isFloat = coding == WAVCoding::Float32 || coding == WAVCoding::Float64;
    QByteArray data;
    data.reserve(qsizetype(samples.size()) * width);
    for (const float sample : samples) {
        char bytes[8];
        switch (coding) {
        case WAVCoding::PCM16:
            qToLittleEndian(int16_t(std::lround(double(sample) * 32767)), bytes);
            break;
        case WAVCoding::PCM24: {
            const auto value = int32_t(std::lround(double(sample) * 8388607));
            bytes[0] = char(value & 0xFF);
            bytes[1] = char((value >> 8) & 0xFF);
            bytes[2] = char((value >> 16) & 0xFF);
            break;
        }
        case WAVCoding::PCM32:
            qToLittleEndian(int32_t(std::llround(double(sample) * 2147483647)), bytes);
            break;
        case WAVCoding::Float32:
            qToLittleEndian(std::bit_cast<uint32_t>(sample), bytes);
            break;
        case WAVCoding::Float64:
            qToLittleEndian(std::bit_cast<uint64_t>(double(sample)), bytes);
            break;
        }
        data.append(bytes, width);
    }

    QByteArray out;
    auto put32 = [&out](uint32_t value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    };
    auto put16 = [&out](uint16_t value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
    };
    QByteArray format;
    {
        QByteArray saved = std::exchange(out, QByteArray());
        put16(extensible ? 0xFFFE : (isFloat ? 3 : 1));
        put16(uint16_t(channels));
        put32(uint32_t(rate));
        put32(uint32_t(rate * channels * width));
        put16(uint16_t(channels * width));
        put16(uint16_t(width * 8));
        if (extensible) {
            put16(22);
            put16(uint16_t(width * 8));
            put32(0);
            put16(isFloat ? 3 : 1);
            out.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        }
        format = std::exchange(out, saved);
    }
    out.append("RIFF", 4);
    put32(0);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    put32(uint32_t(format.size()));
    out.append(format);
    if (junk) {
        out.append("LIST", 4);
        put32(3);
        out.append("abc\0", 4); // odd size, padded
    }
    out.append("data", 4);
    put32(uint32_t(data.size()));
    out.append(data);
    qToLittleEndian(uint32_t(out.size() - 8), out.data() + 4);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(out), out.size());
}

inline std::vector<float> sineSamples(int64_t frames, int rate, double hertz, int channels = 1,
                                      double amplitude = 0.8)
{
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = float(
                amplitude / (c + 1) * std::sin(2 * std::numbers::pi * hertz * (c + 1) * i / rate));
    }
    return samples;
}

// Runs a command-line tool and returns its standard output; a failure fails the test.
inline QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Encodes `source` with the ffmpeg tool (codec options such as {"-c:a", "libmp3lame"}).
inline void encodeWithFFmpeg(const QString &source, const QString &destination,
                             const QStringList &options)
{
    runTool(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-i"), source} +
                options + QStringList{destination});
}

// The file as the ffmpeg tool decodes it: interleaved floats at the file's own rate.
inline std::vector<float> decodeWithFFmpeg(const QString &path)
{
    const QByteArray raw =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    std::vector<float> samples(size_t(raw.size()) / 4);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 4);
    return samples;
}

} // namespace quenla::test
