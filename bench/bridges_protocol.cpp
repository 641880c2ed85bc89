// Whole-process programs for the bridge protocol peers (bench/peers/bridges_protocol.sh):
//   --decode FILE          decode a generate reply (JSON, strict base64, int16 to float)
//   --decode-torch FILE    the same for a Torch server's reply, which names no model
//   --progress FILE        read an install stream of progress lines as they would arrive
//   --lookup PORT COUNT    look the port's listeners up COUNT times; prints the median in µs
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProtocol.h"
#include "bridges/NdjsonLineReader.h"
#include "domain/BridgeInstallProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenla;

namespace {

QByteArray readAll(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return file.readAll();
}

int decode(const char *path, bool namesModel = true)
{
    QByteArray body = readAll(path);
    const BridgeReply::DecodedGenerateReply reply =
        BridgeReply::decodeGenerateReply(body, namesModel);
    body = QByteArray();
    if (!reply.wav)
        return 3;
    const std::vector<float> samples = BridgeReply::extractSamplesFromWAV(*reply.wav);
    double sum = 0;
    for (float s : samples)
        sum += s;
    std::printf("%zu samples at %lld Hz, sum %.3f\n", samples.size(), reply.sampleRate, sum);
    return 0;
}

int progress(const char *path)
{
    const QByteArray stream = readAll(path);
    qint64 count = 0;
    int lastPercent = -1;
    bool ordered = true;
    NdjsonLineReader reader([&](QByteArrayView line) {
        const QByteArray trimmed = line.toByteArray().trimmed();
        if (trimmed.isEmpty())
            return;
        const BridgeInstallProgress record =
            decodeJsonData<BridgeInstallProgress>(trimmed).applyingFallback(0, 1000000000);
        // The stream counts its lines in downloadedBytes: any reordering shows.
        ordered = ordered && record.downloadedBytes == count;
        lastPercent = record.percent;
        ++count;
    });
    // As a socket delivers it: in pieces that cut lines anywhere.
    for (qsizetype at = 0; at < stream.size(); at += 4096)
        reader.feed(
            QByteArrayView(stream).sliced(at, std::min<qsizetype>(4096, stream.size() - at)));
    reader.finish();
    std::printf("%lld records, in order: %s, last percent %d\n", count, ordered ? "yes" : "no",
                lastPercent);
    return ordered ? 0 : 1;
}

int lookup(int port, int count)
{
    const QStringList marks{QStringLiteral("quenla_omnivoice_bridge.py"),
                            QStringLiteral("/nonexistent/OmniVoiceBridge/com.quenla.app"),
                            QStringLiteral("OmniVoiceBridge")};
    std::vector<double> micros;
    size_t found = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        found = BridgeListeners::ownBridgePids(port, marks).size();
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%.0f\n", micros[micros.size() / 2]);
    std::fprintf(stderr, "%zu own listeners\n", found);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--decode" && argc == 3)
        return decode(argv[2]);
    if (mode == "--decode-torch" && argc == 3)
        return decode(argv[2], false);
    if (mode == "--progress" && argc == 3)
        return progress(argv[2]);
    if (mode == "--lookup" && argc == 4)
        return lookup(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(
        stderr,
        "usage: %s --decode FILE | --decode-torch FILE | --progress FILE | --lookup PORT COUNT\n",
        argv[0]);
    return 2;
}
