#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quenla::test {

// Recordings made at test time with the command-line tools the project installs.
inline bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

inline QString soxTone(const QString &path, double seconds, int rate = 24000, int channels = 1)
{
    EXPECT_TRUE(run("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels),
                            path, "synth", QString::number(seconds), "sine", "440"}));
    return path;
}

// Speech from espeak-ng, padded or cut with sox to exactly `seconds`, then encoded by ffmpeg
// with `codecArguments` into `path` (whose extension picks the container).
inline QString speech(const QString &path, double seconds, const QStringList &codecArguments)
{
    const QString raw = path + ".speech.wav";
    const QString fitted = path + ".fitted.wav";
    EXPECT_TRUE(run("espeak-ng", {"-w", raw,
                                  "The quick brown fox jumps over the lazy dog, "
                                  "and the river keeps running to the sea."}));
    EXPECT_TRUE(run("sox", {raw, "-r", "44100", fitted, "pad", "0", QString::number(seconds),
                            "trim", "0", QString::number(seconds)}));
    QStringList arguments{"-v", "error", "-y", "-i", fitted};
    arguments << codecArguments << path;
    EXPECT_TRUE(run("ffmpeg", arguments));
    QFile::remove(raw);
    QFile::remove(fitted);
    return path;
}

inline QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// A sparse file of exactly `size` bytes.
inline QString sparseFile(const QString &path, qint64 size)
{
    EXPECT_TRUE(run("truncate", {"-s", QString::number(size), path}));
    return path;
}

// One stream value of ffprobe, e.g. "codec_name", "channels", "sample_rate".
inline QString probe(const QString &path, const QString &entry)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                              "stream=" + entry, "-of", "default=nw=1:nk=1", path});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace quenla::test
