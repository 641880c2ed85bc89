/*
 * Turns a generation request into the bytes sent to the speech engine and the engine's WAV reply
 * back into samples. On the way out, generationParameters takes its token limit from maxNewTokens,
 * and its JSON becomes one field of multipartBody, where referenceFileName can name the sample's
 * part. On the way back, samplesFromWAV yields mono floats, which adjustSpeed may then resample;
 * it expects mono, since it blends neighbouring elements. Nothing is carried from one call to the
 * next beyond cached constants such as the core count, so the functions can be called
 * independently.
 */
#include "bridges/FishS2Audio.h"

#include "bridges/BridgeError.h"
#include "foundation/QuenlaError.h"
#include "foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace quenla::FishS2Audio {

namespace {

// The same text as the domain in FishS2Server.cpp, so decoding errors and server errors reach
// callers under one domain; change both together.
const QString kDomain = QStringLiteral("FishS2Service");

QuenlaError audioError(const char *text)
{
    return BridgeError(kDomain, BridgeError::unreadableData, QString::fromLatin1(text));
}

quint16 read16(const char *p)
{
    // WAV numbers are little-endian: bytes 34 12 (hex) give 0x1234. The quint8 casts matter
    // because char may be signed, and a byte such as 0x80 would otherwise spread its sign over the
    // high bits.
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}

quint32 read32(const char *p)
{
    // Each byte is widened to 32 unsigned bits before its shift; otherwise a top byte of 0x80 or
    // more would be shifted into the sign bit of an int.
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16) |
           (quint32(quint8(p[3])) << 24);
}

// A reply of ten minutes is tens of millions of samples. Faulting their buffers in 4 KiB pages
// costs more than the decoding itself, so large buffers ask for huge pages before they are
// written (where the system leaves that to the program).
void reserveLarge(std::vector<float> &buffer, size_t count)
{
    // Capacity is only reserved and the size stays as it was, so callers append with push_back or
    // insert. The pages are still unwritten when the advice below is given.
    buffer.reserve(count);
    const size_t bytes = buffer.capacity() * sizeof(float);
    // Below 8 MiB, which is 2,097,152 floats, the system call is skipped.
    if (bytes < (size_t(8) << 20))
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start. The start is rounded up and the end rounded down, so the
    // advice covers only whole pages inside this buffer and never touches neighbouring heap data.
    const uintptr_t begin = (uintptr_t(buffer.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(buffer.data()) + bytes) & ~(page - 1);
    // The result is ignored because this is only a hint: if the kernel refuses it, the buffer
    // works the same with ordinary pages.
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

std::vector<float> samplesFromWAV(QByteArrayView wav)
{
    const char *invalid = "The Fish Audio S2 Pro engine returned invalid audio.";
    const char *noFormat = "The Fish Audio S2 Pro engine returned audio without a format.";
    const char *unsupported = "The Fish Audio S2 Pro engine returned an unsupported audio format.";
    const qsizetype size = wav.size();
    const char *bytes = wav.data();
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        throw audioError(invalid);
    // 20 bytes are the 12-byte RIFF header plus one 8-byte chunk header; anything shorter cannot
    // hold a chunk.
    if (size < 20)
        throw audioError(noFormat);

    // Format and data are collected separately during the walk and checked afterwards, so their
    // order in the reply does not matter. If a chunk kind is repeated, the last one wins.
    std::optional<quint16> formatTag;
    quint16 channels = 0;
    quint16 bitsPerSample = 0;
    std::optional<std::pair<qsizetype, qsizetype>> data;
    qsizetype offset = 12;
    while (size - offset >= 8) {
        const char *header = bytes + offset;
        const quint32 chunkSize = read32(header + 4);
        const qsizetype bodyStart = offset + 8;
        // The declared size is clamped to the reply, and the sum is done in 64 bits. A data chunk
        // that claims 4,294,967,295 bytes in a 1,000-byte reply therefore ends at byte 1,000.
        const qsizetype bodyEnd = std::min<qint64>(qint64(bodyStart) + chunkSize, size);
        // A format chunk that declares fewer than 16 bytes is skipped like an unknown chunk, so
        // such a reply ends in the missing-format error unless another one follows.
        if (std::memcmp(header, "fmt ", 4) == 0 && chunkSize >= 16) {
            // A format chunk that claims 16 bytes but is cut by the end of the reply is never
            // read past the reply.
            if (bodyEnd - bodyStart < 16)
                throw audioError(unsupported);
            formatTag = read16(bytes + bodyStart);
            channels = read16(bytes + bodyStart + 2);
            bitsPerSample = read16(bytes + bodyStart + 14);
        } else if (std::memcmp(header, "data", 4) == 0) {
            data = std::make_pair(bodyStart, bodyEnd);
        }
        // Chunks start on even offsets, so an odd body is followed by one padding byte: a 5-byte
        // body at offset 20 puts the next header at 26. Without it, every later header would be
        // read one byte off.
        const qint64 next = qint64(bodyStart) + chunkSize + (chunkSize % 2);
        if (next >= size)
            break;
        offset = qsizetype(next);
    }
    // Zero channels are refused here because the count is a divisor further down. An empty data
    // chunk passes and gives an empty result.
    if (!formatTag || !data || channels == 0)
        throw audioError(noFormat);

    const char *start = bytes + data->first;
    const qsizetype length = data->second - data->first;
    // A ten-minute reply is tens of millions of samples: each vector is filled as it grows, so
    // its memory is written once instead of being cleared first.
    std::vector<float> interleaved;
    // Tag 0xFFFE is handled just like tag 1, with the 16-bit depth as the only further condition.
    if ((*formatTag == 1 || *formatTag == 0xFFFE) && bitsPerSample == 16) {
        // Integer division drops an odd trailing byte, as a cut-off reply may have. Samples map to
        // -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384 becomes 0.5.
        const qsizetype count = length / 2;
        reserveLarge(interleaved, size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            interleaved.push_back(float(qint16(read16(start + 2 * i))) / 32768.0f);
    } else if (*formatTag == 3 && bitsPerSample == 32) {
        const qsizetype count = length / 4;
        reserveLarge(interleaved, size_t(count));
        const float *first = reinterpret_cast<const float *>(start);
        interleaved.insert(interleaved.end(), first, first + count);
    } else {
        throw audioError(unsupported);
    }
    if (channels == 1)
        return interleaved;
    // Only whole frames count: 7 stereo samples make 3 frames and the seventh is dropped.
    const size_t frames = interleaved.size() / channels;
    std::vector<float> mono;
    reserveLarge(mono, frames);
    for (size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        const float *samples = interleaved.data() + frame * channels;
        for (quint16 channel = 0; channel < channels; ++channel)
            sum += samples[channel];
        mono.push_back(sum / float(channels));
    }
    return mono;
}

std::vector<float> adjustSpeed(const std::vector<float> &samples, double speed)
{
    // Written as a negated comparison so that NaN, as well as zero and negative speeds, returns
    // the input unchanged. With fewer than two samples there is nothing to interpolate.
    if (!(speed > 0) || std::fabs(speed - 1.0) <= 0.000001 || samples.size() < 2)
        return samples;
    // 1,000 samples at speed 1.25 become 800. A very high speed can bring this to 0, and the next
    // line raises the length to one sample.
    const double n = std::trunc(double(samples.size()) / speed);
    const size_t length = size_t(std::max(1.0, n));
    std::vector<float> output;
    reserveLarge(output, length);
    const size_t last = samples.size() - 1;
    // The step maps the first output sample to the first input sample and the last to the last: 4
    // samples at speed 2 give length 2 and step 3, so positions 0 and 3. A single output sample
    // uses step 0, which avoids dividing by zero.
    const double step = n >= 2 ? double(last) / double(length - 1) : 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double position = step * double(i);
        const size_t lower = size_t(position);
        // The last position lands on the final sample, where lower + 1 would be past the end.
        const size_t upper = std::min(lower + 1, last);
        const float t = float(position - double(lower));
        output.push_back((1.0f - t) * samples[lower] + t * samples[upper]);
    }
    return output;
}

int maxNewTokens(const QString &text)
{
    // 10 graphemes allow 126 tokens; the cap takes effect from 310 graphemes, where the sum is
    // 1,026. It is computed in 64 bits so that the cap applies before narrowing to int.
    return int(std::min<qint64>(3 * qint64(graphemeCount(text)) + 96, 1024));
}

QString generationParameters(const QString &text, float temperature, float topP, qint64 seed,
                             int threads)
{
    // QJsonObject keeps its keys sorted and the compact form has no white space; a double is
    // written in its shortest exact form, so 0.7f travels as 0.699999988079071.
    QJsonObject params{
        {QStringLiteral("max_new_tokens"), maxNewTokens(text)},
        {QStringLiteral("temperature"), double(temperature)},
        {QStringLiteral("top_p"), double(topP)},
        {QStringLiteral("top_k"), 30},
        {QStringLiteral("n_threads"), threads},
    };
    if (seed != 0)
        params.insert(QStringLiteral("seed"), seed);
    return QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
}

QByteArray multipartBody(const std::vector<std::pair<QString, QString>> &fields,
                         const std::vector<FilePart> &files, const QString &boundary)
{
    const QByteArray dashes = "--" + boundary.toLatin1();
    // Only an estimate to avoid regrowing the body. One UTF-16 unit needs at most 3 bytes in
    // UTF-8, hence the factor for values; the constants leave room for the part headers.
    qsizetype reserve = 64;
    for (const FilePart &file : files)
        reserve += file.bytes.size() + 160;
    for (const auto &[name, value] : fields)
        reserve += value.size() * 3 + 120;
    QByteArray body;
    body.reserve(reserve);
    for (const auto &[name, value] : fields) {
        body += dashes + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toLatin1() + "\"\r\n\r\n";
        body += value.toUtf8();
        body += "\r\n";
    }
    for (const FilePart &file : files) {
        body += dashes + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + file.name.toLatin1() +
                "\"; filename=\"" + file.fileName.toLatin1() + "\"\r\n";
        body += "Content-Type: application/octet-stream\r\n\r\n";
        body += file.bytes;
        body += "\r\n";
    }
    // The two extra dashes after the boundary mark the end of the whole body; without them a
    // parser would expect another part.
    body += dashes + "--\r\n";
    return body;
}

QString referenceFileName(const QString &sourcePath)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,5}$"));
    const QString fileName = QFileInfo(sourcePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Covers both a name without a dot (-1) and one that starts with its only dot, such as ".wav"
    // (0).
    if (dot <= 0)
        return QStringLiteral("reference");
    const QString extension = fileName.mid(dot + 1).toLower();
    // "Clip.WAV" becomes "reference.wav", while "clip.my-take" and a name ending in a dot fall
    // back to plain "reference".
    if (!plain.match(extension).hasMatch())
        return QStringLiteral("reference");
    return QStringLiteral("reference.") + extension;
}

int physicalCoreCount(const QString &cpuRoot, long onlineProcessors)
{
    std::set<std::pair<QByteArray, QByteArray>> cores;
    const QDir root(cpuRoot);
    // Keeps cpu0, cpu1 and so on, and leaves out sibling folders such as cpufreq and cpuidle.
    static const QRegularExpression cpuName(QStringLiteral("^cpu[0-9]+$"));
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!cpuName.match(entry).hasMatch())
            continue;
        QFile package(root.filePath(entry + QStringLiteral("/topology/physical_package_id")));
        QFile core(root.filePath(entry + QStringLiteral("/topology/core_id")));
        if (!package.open(QIODevice::ReadOnly) || !core.open(QIODevice::ReadOnly))
            continue;
        // Hardware threads of one core report the same pair and collapse into one entry: 8 logical
        // processors with two threads per core leave 4. The package is part of the key because
        // core numbers can repeat between sockets.
        cores.emplace(package.readAll().trimmed(), core.readAll().trimmed());
    }
    if (!cores.empty())
        return int(cores.size());
    // sysconf reports failure as -1; halved that is 0, which the lower bound raises to 1.
    return int(std::max(1L, onlineProcessors / 2));
}

int physicalCoreCount()
{
    // Evaluated once per process, so later calls do not read the topology again and a change in
    // online processors goes unnoticed until restart.
    static const int count = physicalCoreCount(QStringLiteral("/sys/devices/system/cpu"),
                                               ::sysconf(_SC_NPROCESSORS_ONLN));
    return count;
}

} // namespace quenla::FishS2Audio
