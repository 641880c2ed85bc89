/*
 * Checks the functions around the Fish S2 engine's audio and requests: reading a WAV reply into
 * mono floats, changing speed, building the parameter JSON and the multipart body, and counting
 * physical cores. Small builders put a WAV together byte by byte, from chunk bodies through
 * chunk() to riff(), so a case can break one size or field while the rest stays correct.
 * errorCode() turns a refusal into a number and a message that a table can compare. No server runs
 * here.
 */
#include "BridgeTestSupport.h"

#include "bridges/FishS2Audio.h"
#include "foundation/QuenlaError.h"

#include <QtEndian>

#include <cmath>

using namespace quenla;
using namespace quenla::test;

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Without `size` the header gives the true length, and an odd body gets a pad byte which that
// length does not count: "abc" becomes size 3 and four bytes. A given `size` is written as it
// stands, with no padding, so a case can promise more data than follows.
QByteArray chunk(const char *id, const QByteArray &body, std::optional<quint32> size = {})
{
    QByteArray c = QByteArray(id, 4) + le32(size.value_or(quint32(body.size()))) + body;
    if (body.size() % 2 && !size)
        c += '\0';
    return c;
}

// Builds the 16-byte format body. Byte rate and frame size follow from the arguments: stereo
// 16-bit gives 176400 bytes a second and 4 bytes a frame.
QByteArray fmt(quint16 tag, quint16 channels, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(44100) + le32(44100 * channels * bits / 8) +
           le16(channels * bits / 8) + le16(bits);
}

QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

QByteArray pcm16(std::initializer_list<qint16> values)
{
    QByteArray data;
    for (qint16 v : values)
        data += le16(quint16(v));
    return data;
}

// Gives 0 and leaves `description` alone when the WAV is accepted, so a case wrongly accepted
// fails on both comparisons.
int errorCode(QByteArrayView wav, QString *description)
{
    try {
        FishS2Audio::samplesFromWAV(wav);
    } catch (const QuenlaError &error) {
        *description = error.description();
        return error.code();
    }
    return 0;
}

} // namespace

TEST(FishS2Audio, decodesEveryAcceptedLayout)
{
    float f1 = 0.25f, f2 = -0.5f;
    QByteArray floats(8, '\0');
    std::memcpy(floats.data(), &f1, 4);
    std::memcpy(floats.data() + 4, &f2, 4);
    // Integer samples are divided by 32768, so 16384 becomes 0.5 and -32768 becomes -1. The first
    // stereo frame averages 16384 and 0 to 8192, which is 0.25; the lone 100 is half a frame and
    // drops out. The expected values are exact binary fractions, so plain equality holds.
    struct Case {
        const char *name;
        QByteArray wav;
        std::vector<float> expected;
    } cases[] = {
        {"mono 16-bit",
         riff(chunk("fmt ", fmt(1, 1, 16)) + chunk("data", pcm16({16384, -32768}))),
         {0.5f, -1.0f}},
        {"stereo frames are averaged, a partial frame dropped",
         riff(chunk("fmt ", fmt(1, 2, 16)) + chunk("data", pcm16({16384, 0, -8192, -8192, 100}))),
         {0.25f, -0.25f}},
        {"float 32", riff(chunk("fmt ", fmt(3, 1, 32)) + chunk("data", floats)), {0.25f, -0.5f}},
        {"extensible 16-bit",
         riff(chunk("fmt ", fmt(0xFFFE, 1, 16)) + chunk("data", pcm16({8192}))),
         {0.25f}},
        {"LIST and an odd chunk with its pad byte before fmt",
         riff(chunk("LIST", "INFOx") + chunk("junk", "abc") + chunk("fmt ", fmt(1, 1, 16)) +
              chunk("data", pcm16({-16384}))),
         {-0.5f}},
        {"data size larger than the reply",
         riff(chunk("fmt ", fmt(1, 1, 16)) + chunk("data", pcm16({16384, 16384}), 1000000)),
         {0.5f, 0.5f}},
        {"empty data", riff(chunk("fmt ", fmt(1, 1, 16)) + chunk("data", {})), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FishS2Audio::samplesFromWAV(c.wav), c.expected) << c.name;
}

TEST(FishS2Audio, refusesWhatItCannotReadWithCodeThree)
{
    const QString invalid = QStringLiteral("The Fish Audio S2 Pro engine returned invalid audio.");
    const QString noFormat =
        QStringLiteral("The Fish Audio S2 Pro engine returned audio without a format.");
    const QString unsupported =
        QStringLiteral("The Fish Audio S2 Pro engine returned an unsupported audio format.");
    // The data fills whole frames (two of 3 bytes, one of 8), so the format alone is the reason to
    // refuse it.
    QByteArray pcm24 = riff(chunk("fmt ", fmt(1, 1, 24)) + chunk("data", QByteArray(6, '\1')));
    QByteArray float64 = riff(chunk("fmt ", fmt(3, 1, 64)) + chunk("data", QByteArray(8, '\1')));
    // The format chunk promises 16 bytes; the reply ends after 6 of them.
    QByteArray truncatedFmt =
        "RIFF" + le32(100) + "WAVE" + "fmt " + le32(16) + fmt(1, 1, 16).left(6);
    // "WAVEabcd" leaves 4 bytes after the header, too few for a chunk's id and size, and counts as
    // having no format. A format chunk that is present but cut short counts as unsupported
    // instead.
    struct Case {
        const char *name;
        QByteArray wav;
        QString description;
    } cases[] = {
        {"not RIFF", "RIFX" + le32(4) + "WAVE", invalid},
        {"too short", "RIFF", invalid},
        {"RIFF and WAVE only", "RIFF" + le32(8) + "WAVEabcd", noFormat},
        {"no data chunk", riff(chunk("fmt ", fmt(1, 1, 16))), noFormat},
        {"no channels", riff(chunk("fmt ", fmt(1, 0, 16)) + chunk("data", pcm16({1}))), noFormat},
        {"24-bit PCM", pcm24, unsupported},
        {"64-bit float", float64, unsupported},
        {"cut fmt", truncatedFmt, unsupported},
    };
    for (const Case &c : cases) {
        QString description;
        EXPECT_EQ(errorCode(c.wav, &description), 3) << c.name;
        EXPECT_EQ(description, c.description) << c.name;
    }
}

TEST(FishS2Audio, adjustSpeedInterpolatesLinearly)
{
    const std::vector<float> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(FishS2Audio::adjustSpeed(ten, 1.0), ten);
    EXPECT_EQ(FishS2Audio::adjustSpeed(ten, 1.0000005), ten);
    // The length is divided by the speed, and the new samples are spread from the first input
    // sample to the last: 10 / 2 gives 5 samples, 9 / 4 = 2.25 apart.
    EXPECT_EQ(FishS2Audio::adjustSpeed(ten, 2.0), (std::vector<float>{0, 2.25f, 4.5f, 6.75f, 9}));
    // 10 / 100 is less than one sample, yet one is kept.
    EXPECT_EQ(FishS2Audio::adjustSpeed(ten, 100.0), std::vector<float>{0});
    // A speed that cannot divide the length returns the input as it is.
    EXPECT_EQ(FishS2Audio::adjustSpeed(ten, 0.0), ten);
    EXPECT_EQ(FishS2Audio::adjustSpeed(ten, std::nan("")), ten);
    const std::vector<float> slow = FishS2Audio::adjustSpeed({0, 1, 2}, 0.5);
    ASSERT_EQ(slow.size(), 6u);
    EXPECT_FLOAT_EQ(slow.front(), 0);
    EXPECT_FLOAT_EQ(slow[1], 0.4f);
    EXPECT_FLOAT_EQ(slow.back(), 2);
    EXPECT_EQ(FishS2Audio::adjustSpeed({0.5f}, 2.0), std::vector<float>{0.5f});
}

TEST(FishS2Audio, parametersAreSortedCompactAndWidened)
{
    // The expected limits fit 96 plus 3 per character: 10 characters give 126, one gives 99, and
    // 400 would give 1296 but stop at 1024. The floats are widened to double before printing,
    // hence 0.699999988079071 for 0.7f.
    EXPECT_EQ(FishS2Audio::generationParameters(QStringLiteral("0123456789"), 0.7f, 0.8f, 42, 6),
              QStringLiteral("{\"max_new_tokens\":126,\"n_threads\":6,\"seed\":42,\"temperature\":"
                             "0.699999988079071,\"top_k\":30,\"top_p\":0.800000011920929}"));
    // A seed of 0 is left out of the JSON.
    EXPECT_EQ(FishS2Audio::generationParameters(QString(400, u'a'), 0.5f, 0.5f, 0, 1),
              QStringLiteral("{\"max_new_tokens\":1024,\"n_threads\":1,\"temperature\":0.5,"
                             "\"top_k\":30,\"top_p\":0.5}"));
    // Grapheme clusters, not code units: an emoji with a skin tone is one character.
    EXPECT_EQ(FishS2Audio::maxNewTokens(QStringLiteral("\U0001F44D\U0001F3FD")), 99);
}

TEST(FishS2Audio, multipartBodyIsExactAndFileNamesNeverCarryTheUsersName)
{
    const QByteArray body = FishS2Audio::multipartBody(
        {{QStringLiteral("text"), QStringLiteral("Hi\r\n\"there\"")}},
        {{QStringLiteral("reference"), QStringLiteral("reference.wav"), QByteArray("\0\1", 2)}},
        QStringLiteral("quenla-B"));
    // The file's bytes hold a zero, where a C string would end, so the length below comes from
    // `sizeof`, less the literal's own final zero.
    const char expected[] = "--quenla-B\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\n"
                            "Hi\r\n\"there\"\r\n--quenla-B\r\nContent-Disposition: form-data; "
                            "name=\"reference\"; filename=\"reference.wav\"\r\nContent-Type: "
                            "application/octet-stream\r\n\r\n\0\1\r\n--quenla-B--\r\n";
    EXPECT_EQ(body, QByteArray(expected, sizeof expected - 1));
    // Of the user's file name a short, plain extension survives, in lower case. A quote or line
    // break sent in a name would end the header's value early.
    const struct {
        const char *source;
        const char *name;
    } names[] = {
        {"/v/My \"voice\".WAV", "reference.wav"},
        {"/v/take\r\nContent-Type: x.flac", "reference.flac"},
        {"/v/evil.wav\"\r\nX: y", "reference"},
        {"/v/sample.toolong", "reference"},
        {"/v/noextension", "reference"},
        {"/v/.hidden", "reference"},
        {"/v/a.m4a", "reference.m4a"},
    };
    for (const auto &n : names)
        EXPECT_EQ(FishS2Audio::referenceFileName(QString::fromUtf8(n.source)),
                  QLatin1String(n.name))
            << n.source;
}

TEST(FishS2Audio, physicalCoresAreDistinctPackageCorePairs)
{
    const QString root = QDir(currentEnvironment().tempDir()).filePath(QStringLiteral("cpu"));
    // Two packages of two cores with two threads each, and a cpufreq folder that is no CPU.
    int cpu = 0;
    for (int package = 0; package < 2; ++package)
        for (int core = 0; core < 2; ++core)
            for (int thread = 0; thread < 2; ++thread, ++cpu) {
                // `cpu` runs on across the loops, so 8 logical CPUs share 4 pairs. Core ids repeat
                // in the second package; counting them alone would give 2.
                const QString topology = QStringLiteral("%1/cpu%2/topology").arg(root).arg(cpu);
                writeFile(topology + "/physical_package_id", QByteArray::number(package) + "\n");
                writeFile(topology + "/core_id", QByteArray::number(core) + "\n");
            }
    QDir().mkpath(root + "/cpufreq");
    EXPECT_EQ(FishS2Audio::physicalCoreCount(root, 8), 4);
    // With no topology to read, half the logical count is taken, but at least 1.
    EXPECT_EQ(FishS2Audio::physicalCoreCount(root + "/none", 8), 4);
    EXPECT_EQ(FishS2Audio::physicalCoreCount(root + "/none", 1), 1);
    EXPECT_GE(FishS2Audio::physicalCoreCount(), 1);
}
