/*
 * Checks how the voice catalogue is read, which sample files a voice will hand out, and how voices
 * are written as JSON. Most catalogue tests write a small voices.json into a temporary resource
 * folder and pass that folder to Voice. One test instead reads the shipped catalogue, compares it
 * entry by entry with the source JSON, and measures each sample with the small WAV reader defined
 * here.
 */
#include "domain/KokoroVoice.h"
#include "domain/Voice.h"
#include "foundation/AppPaths.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace quenla;

namespace {

// Uses the same folder on each call within a test, and opening with WriteOnly empties the file
// first, so a later catalogue replaces the earlier one.
QString resourceFolderWith(const QByteArray &catalog)
{
    const QString folder =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("res"));
    QDir().mkpath(folder + QStringLiteral("/VoiceSamples"));
    QFile file(folder + QStringLiteral("/VoiceSamples/voices.json"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(catalog);
    return folder;
}

QStringList idsOf(const std::vector<Voice> &voices)
{
    QStringList ids;
    for (const Voice &voice : voices)
        ids << voice.id;
    return ids;
}

TEST(BuiltInVoices, tolerantCatalogueReader)
{
    const QString folder = resourceFolderWith(R"({"voices":[
        {"id":"a","name":"A","gender":"Female","style":"storyteller","file":"a.wav"},
        {"id":"b"},
        {"id":3,"name":"Three"},
        {"id":"c","name":"C","description":"Calm","gender":"male","style":"narrator","file":7},
        {"id":"default","name":"Again"},
        {"id":"c","name":"C twice"}]})");
    const auto voices = Voice::readBuiltInVoices(folder);
    // The default voice is put in front. The entry without a name and the one with a numeric id
    // are dropped, while repeated ids are kept, even a second "default".
    EXPECT_EQ(idsOf(voices), (QStringList{"default", "a", "c", "default", "c"}));
    EXPECT_EQ(voices[0], Voice::defaultVoice());
    // Matching is by exact spelling, so "Female" with a capital becomes unknown. In the same way
    // the unlisted style "storyteller" becomes general.
    EXPECT_EQ(voices[1].gender, Voice::Gender::unknown);
    EXPECT_EQ(voices[1].style, Voice::Style::general);
    EXPECT_EQ(voices[1].description, QString());
    EXPECT_EQ(voices[1].sampleFile, QStringLiteral("a.wav"));
    EXPECT_EQ(voices[2].gender, Voice::Gender::male);
    EXPECT_EQ(voices[2].style, Voice::Style::narrator);
    // A file value that is not a string costs the voice its sample but not its place in the list.
    EXPECT_EQ(voices[2].sampleFile, std::nullopt);
}

TEST(BuiltInVoices, malformedCataloguesGiveTheDefaultAlone)
{
    // One entry that is not an object discards the whole list, unlike an entry that merely lacks a
    // field. The other cases are a wrong type for voices, a wrong top level, cut-off JSON and an
    // empty file.
    for (const char *catalog : {R"({"voices":[{"id":"a","name":"A"},"b"]})", R"({"voices":{}})",
                                R"([{"id":"a","name":"A"}])", "{\"voices\":[", ""}) {
        const auto voices = Voice::readBuiltInVoices(resourceFolderWith(catalog));
        EXPECT_EQ(idsOf(voices), QStringList{"default"}) << catalog;
    }
    EXPECT_EQ(Voice::readBuiltInVoices(QStringLiteral("/nonexistent")).size(), 1u);
}

TEST(BuiltInVoices, sampleURLRefusesPlaceholdersAndForeignPaths)
{
    const QString folder = resourceFolderWith("{}");
    // A failed ASSERT leaves only this lambda, not the test that calls it.
    const auto write = [&](const char *name, const QByteArray &data) {
        QFile file(folder + QStringLiteral("/VoiceSamples/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    // This is the text Git LFS leaves in place of a large file whose contents have not been
    // fetched.
    write("pointer.wav", "version https://git-lfs.github.com/spec/v1\noid sha256:abc\nsize 10\n");
    write("empty.wav", "");
    write("real.wav", "RIFF....WAVE");
    // The file really exists, so "../outside.wav" is refused for leaving the samples folder and
    // not for being missing.
    QFile(folder + QStringLiteral("/outside.wav")).open(QIODevice::WriteOnly);

    Voice voice = Voice::defaultVoice();
    EXPECT_EQ(voice.sampleURL(folder), std::nullopt);
    // An empty file is still found: the pointer text is what gets refused, not a lack of sound.
    const std::vector<std::pair<const char *, bool>> cases{
        {"pointer.wav", false}, {"empty.wav", true},       {"real.wav", true},
        {"missing.wav", false}, {"../outside.wav", false}, {"", false}};
    for (const auto &[name, found] : cases) {
        voice.sampleFile = QString::fromLatin1(name);
        const auto url = voice.sampleURL(folder);
        EXPECT_EQ(url.has_value(), found) << name;
        if (url) {
            EXPECT_EQ(*url, folder + QStringLiteral("/VoiceSamples/") + QLatin1String(name));
        }
    }
}

// The duration is per channel, and rms is on a scale where full amplitude is 1.
struct WavInfo {
    int channels = 0;
    int sampleRate = 0;
    double seconds = 0;
    double rms = 0;
};

// Reads a 16-bit PCM WAV: enough to tell real speech from a placeholder.
std::optional<WavInfo> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    // 44 bytes is the smallest usual header: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for
    // the head of the data chunk.
    if (data.size() < 44 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavInfo info;
    // Stays 0 until a fmt chunk has been read, so a data chunk that comes before it is passed
    // over.
    int bits = 0;
    // The first chunk starts after "RIFF", the 4-byte size and "WAVE".
    qsizetype offset = 12;
    while (offset + 8 <= data.size()) {
        const QByteArray id = data.mid(offset, 4);
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + offset + 4);
        const char *body = data.constData() + offset + 8;
        if (id == "fmt ") {
            info.channels = qFromLittleEndian<quint16>(body + 2);
            info.sampleRate = int(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data" && bits == 16 && info.channels > 0 && info.sampleRate > 0) {
            // The size in the header may be larger than what the file holds, so it is capped at
            // the bytes that remain.
            const qsizetype available = std::min<qsizetype>(size, data.size() - offset - 8);
            const qsizetype count = available / 2;
            double sum = 0;
            for (qsizetype i = 0; i < count; ++i) {
                const double sample = qFromLittleEndian<qint16>(body + 2 * i) / 32768.0;
                sum += sample * sample;
            }
            // The count covers the samples of all channels together: 48000 samples in 2 channels
            // at 24000 Hz last 1 second.
            info.seconds = double(count) / info.channels / info.sampleRate;
            info.rms = count ? std::sqrt(sum / count) : 0;
            return info;
        }
        // Chunks are padded to an even length: a body of 5 bytes moves the offset on by 8 + 5 + 1
        // = 14.
        offset += 8 + size + (size & 1);
    }
    return std::nullopt;
}

TEST(BuiltInVoices, shippedCatalogueListsRealSpokenSamples)
{
    const auto &voices = Voice::builtInVoices();
    ASSERT_GE(voices.size(), 7u);
    ASSERT_LE(voices.size(), 9u);
    EXPECT_EQ(voices.front(), Voice::defaultVoice());

    QFile source(QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../resources/VoiceSamples/voices.json"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QJsonArray entries = parseJson(source.readAll()).toObject().value(u"voices").toArray();
    // The extra one is the default voice, which the JSON does not list. Equal counts also show
    // that no shipped entry was dropped, which lets the loop pair voice i with entry i - 1.
    ASSERT_EQ(std::size_t(entries.size()) + 1, voices.size());

    std::set<Voice::Gender> genders;
    std::set<Voice::Style> styles;
    for (std::size_t i = 1; i < voices.size(); ++i) {
        const Voice &voice = voices[i];
        EXPECT_EQ(voice.id, entries[qsizetype(i - 1)].toObject().value(u"id").toString());
        genders.insert(voice.gender);
        styles.insert(voice.style);
        const auto path = voice.sampleURL();
        ASSERT_TRUE(path) << voice.id.toStdString();
        const auto wav = readWav(*path);
        ASSERT_TRUE(wav) << path->toStdString();
        EXPECT_EQ(wav->channels, 1);
        EXPECT_GE(wav->seconds, 5.0) << voice.id.toStdString();
        EXPECT_LE(wav->seconds, 20.0) << voice.id.toStdString();
        // A silent or nearly silent recording would fall below this level.
        EXPECT_GT(wav->rms, 0.01) << voice.id.toStdString();
    }
    EXPECT_GE(genders.size(), 3u);
    EXPECT_GE(styles.size(), 4u);
}

TEST(KokoroVoiceCoding, roundTrips)
{
    const KokoroVoice voice{"bf_emma", "Emma", "female", "British", "Warm and clear"};
    EXPECT_EQ(decodeJsonData<KokoroVoice>(encodeJsonData(voice)), voice);
    // The keys come out in alphabetical order, and a voice without a sample has no key for it.
    EXPECT_EQ(
        encodeJsonData(Voice::defaultVoice()),
        R"({"description":"Default voice","gender":"neutral","id":"default","name":"Default","style":"default"})");
}

} // namespace
