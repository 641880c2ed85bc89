#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quenla::FishS2Audio {

// The WAV reply of the Fish Audio S2 Pro server: every chunk is walked, 16-bit PCM (÷ 32768) and
// 32-bit float are read, channels are averaged per whole frame. A `data` size larger than the reply
// is read up to the reply's end. Throws a code-3 error of the service for anything else.
std::vector<float> samplesFromWAV(QByteArrayView wav);

// Linear-interpolation resampling: speeds above 1 shorten the audio (the pitch moves with it).
std::vector<float> adjustSpeed(const std::vector<float> &samples, double speed);

// The "params" field: keys sorted, no white space, temperature and top-p widened from single
// precision, the seed left out when it is 0.
QString generationParameters(const QString &text, float temperature, float topP, qint64 seed,
                             int threads);
// 3 × the text's grapheme clusters + 96, at most 1024.
int maxNewTokens(const QString &text);

struct FilePart {
    QString name;
    QString fileName;
    QByteArray bytes;
};
// A multipart/form-data body. Part names and file names must be plain tokens (the service only
// passes its own); values are raw bytes between the boundaries.
QByteArray multipartBody(const std::vector<std::pair<QString, QString>> &fields,
                         const std::vector<FilePart> &files, const QString &boundary);
// "reference" plus the source's lower-case extension when that is 1 to 5 letters or digits: the
// name the user gave the file never reaches the request's headers.
QString referenceFileName(const QString &sourcePath);

// One thread per physical core: the distinct (package, core) pairs of the CPU topology, else half
// the online processors, at least 1.
int physicalCoreCount();
int physicalCoreCount(const QString &cpuRoot, long onlineProcessors);

} // namespace quenla::FishS2Audio
