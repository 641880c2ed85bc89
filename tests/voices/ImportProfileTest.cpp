/*
 * Imports generated recordings into the reference voice store and checks the two things an import
 * leaves behind: the converted audio file and its entry in the "profiles.json" beside it. Sources
 * are made in the temporary folder, a request is built from the path, and awaitTask gives back the
 * new profile or throws the import's error. Small helpers read the folder directly, so what is on
 * disk is checked apart from what the store reports. The expected counts hold only if each test
 * starts with an empty reference folder.
 */
#include "voices/ReferenceVoiceProfileStore.h"

#include "domain/SpeechStorage.h"
#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"
#include "voices/VoiceFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

QString tmp()
{
    return test::currentEnvironment().tempDir();
}

QString referenceDir()
{
    return SpeechStorage::referenceProfilesDirectory();
}

// A missing file, broken JSON or a root that is not an array gives an empty array, so the size
// checks fail cleanly in those cases.
QJsonArray storedEntries()
{
    QFile file(referenceDir() + "/profiles.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Everything in the reference-voices folder but "profiles.json", hidden files included.
QStringList audioFiles()
{
    // Listing hidden files means a leftover with a leading dot would also be noticed. A folder
    // that does not exist gives an empty list, so the refusal checks hold even when nothing was
    // created.
    QStringList files = QDir(referenceDir()).entryList(QDir::Files | QDir::Hidden);
    files.removeAll("profiles.json");
    return files;
}

// Builds a request that passes the transcript check, since a blank transcript is refused before
// the file is examined. Tests change only what they are about.
ReferenceVoiceProfileStore::ImportRequest requestFor(const QString &path,
                                                     const QString &name = "Voice")
{
    ReferenceVoiceProfileStore::ImportRequest request;
    request.sourcePath = path;
    request.name = name;
    request.transcript = "The quick brown fox jumps over the lazy dog.";
    request.traits.tags = {"warm"};
    return request;
}

TEST(ImportProfile, convertsEachContainerIntoTheStoreAndRecordsIt)
{
    struct Source {
        const char *name;
        QString path;
        double seconds;
    };
    // With -M, sox keeps its inputs as separate channels instead of mixing them, and it needs both
    // at the same sample rate, hence 48000 twice. The "stereo" source must then come out of the
    // import with one channel.
    const QString left = test::speech(tmp() + "/left.wav", 1, {"-ar", "48000"});
    const QString right = tmp() + "/right.wav";
    test::run("sox", {"-n", "-r", "48000", "-c", "1", right, "synth", "1", "sine", "1000"});
    const QString flac = tmp() + "/stereo.flac";
    test::run("sox", {"-M", left, right, flac});
    const std::vector<Source> sources = {
        {"five", test::speech(tmp() + "/five.mp3", 5, {"-b:a", "128k"}), 5.0},
        {"thirty", test::speech(tmp() + "/thirty.m4a", 30, {"-c:a", "aac"}), 30.0},
        {"stereo", flac, 1.0},
    };
    ReferenceVoiceProfileStore store;
    // The name is the id in upper case, an underscore, the cleaned name and ".wav". The one
    // capture group is the cleaned name.
    const QRegularExpression fileName(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_(\\w+)\\.wav$");
    // All the imports go into one store, so the list must grow by one each time with the newest
    // entry last.
    int count = 0;
    for (const Source &source : sources) {
        SCOPED_TRACE(source.name);
        const ReferenceVoiceProfile profile =
            test::awaitTask(store.importProfile(requestFor(source.path, source.name)));
        ++count;
        const auto match = fileName.match(profile.audioFilename);
        ASSERT_TRUE(match.hasMatch()) << profile.audioFilename.toStdString();
        EXPECT_EQ(match.captured(1), source.name);
        EXPECT_TRUE(
            profile.audioFilename.startsWith(profile.id.toString(QUuid::WithoutBraces).toUpper()));
        const QString stored = referenceDir() + "/" + profile.audioFilename;
        // Whatever the source's codec, rate or channels, the stored form is the same: 32-bit float
        // PCM, mono, 24000 Hz.
        EXPECT_EQ(test::probe(stored, "codec_name"), "pcm_f32le");
        EXPECT_EQ(test::probe(stored, "channels"), "1");
        EXPECT_EQ(test::probe(stored, "sample_rate"), "24000");
        ASSERT_TRUE(profile.durationSeconds);
        // The tolerance is there because MP3 and AAC work in whole frames and need not decode to
        // exactly the length that went in.
        EXPECT_NEAR(*profile.durationSeconds, source.seconds, 0.03);
        const QJsonArray entries = storedEntries();
        ASSERT_EQ(entries.size(), count);
        const QJsonObject entry = entries.last().toObject();
        EXPECT_EQ(entry["origin"].toString(), "imported");
        EXPECT_TRUE(entry["createdAt"].isDouble());
        EXPECT_EQ(entry["name"].toString(), source.name);
        EXPECT_EQ(entry["tags"].toArray(), QJsonArray{"warm"});
        EXPECT_NEAR(entry["durationSeconds"].toDouble(), source.seconds, 0.03);
        // The request sets no age, and an unset trait is left out of the entry altogether.
        EXPECT_FALSE(entry.contains("age"));
        EXPECT_NE(std::find(store.profiles().begin(), store.profiles().end(), profile),
                  store.profiles().end());
    }
    EXPECT_EQ(audioFiles().size(), 3);
}

// The request comes from a function, so a case's source file is created only when its turn comes.
struct Refusal {
    const char *name;
    std::function<ReferenceVoiceProfileStore::ImportRequest()> make;
    QString domain;
    int code;
    const char *sentence;
};

TEST(ImportProfile, refusesWithTheSentencesAndWritesNothing)
{
    const char *tooLong = "Quenla couldn't convert this recording. Try a clean WAV, MP3, M4A, or "
                          "FLAC file containing 3 seconds to 3 minutes 30 seconds of speech.";
    const QString validation = "ReferenceAudioValidationError";
    const std::vector<Refusal> cases = {
        {"blank transcript, before the file is looked at",
         [] {
             // The file is missing too, yet the expected error is the one about the transcript,
             // which proves the order of the checks.
             auto request = requestFor(tmp() + "/missing.wav");
             request.transcript = "   ";
             return request;
         },
         "ReferenceVoiceProfileStore", -10,
         "Enter the exact words spoken in the voice sample before saving it."},
        {"missing recording", [] { return requestFor(tmp() + "/missing.wav"); }, validation, 2,
         "The selected voice sample is missing. Re-import it in My Voices."},
        {"one byte over 32 MiB",
         [] { return requestFor(test::sparseFile(tmp() + "/big.wav", 33'554'433)); }, validation, 0,
         "The selected voice sample is larger than 32MB."},
        {"text named .wav",
         [] { return requestFor(test::writeBytes(tmp() + "/text.wav", "hello there\n")); },
         validation, 1,
         "The selected voice sample could not be decoded. Re-import a clean WAV, MP3, M4A, or "
         "FLAC file."},
        {"a link",
         [] {
             // The link points to a good four-second tone, so only its being a link can be the
             // reason for the refusal.
             QFile::link(test::soxTone(tmp() + "/tone.wav", 4), tmp() + "/link.wav");
             return requestFor(tmp() + "/link.wav");
         },
         validation, 3, "The selected voice sample is not a local audio file."},
        {"a folder", [] { return requestFor(tmp()); }, validation, 3,
         "The selected voice sample is not a local audio file."},
        {"211 seconds", [] { return requestFor(test::soxTone(tmp() + "/long.wav", 211, 8000)); },
         "ReferenceVoiceProfileStore", -11, tooLong},
        {"four minutes of 8 kbit/s MP3",
         [] {
             // At 8 kbit/s, 240 seconds take about 240,000 bytes, far below the 32 MiB limit. Only
             // the length, over the 210 seconds allowed, can refuse this file.
             const QString wav = test::soxTone(tmp() + "/four.wav", 240, 8000);
             const QString mp3 = tmp() + "/four.mp3";
             test::run("ffmpeg", {"-v", "error", "-y", "-i", wav, "-b:a", "8k", mp3});
             return requestFor(mp3);
         },
         "ReferenceVoiceProfileStore", -11, tooLong},
    };
    // One store serves all the cases, so a refusal must also leave it able to handle the next
    // request.
    ReferenceVoiceProfileStore store;
    for (const Refusal &refusal : cases) {
        SCOPED_TRACE(refusal.name);
        try {
            test::awaitTask(store.importProfile(refusal.make()));
            // Reached only if the import went through. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "imported";
        } catch (const QuenlaError &error) {
            EXPECT_EQ(error.domain(), refusal.domain);
            EXPECT_EQ(error.code(), refusal.code);
            EXPECT_EQ(error.description(), QString::fromUtf8(refusal.sentence));
        }
        EXPECT_TRUE(audioFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(referenceDir() + "/profiles.json"));
    }
}

// A list that cannot be read at all (here a folder where the file belongs, which no permission
// bits make readable) fails the import; nothing is written over it and the new file goes.
TEST(ImportProfile, aListThatCannotBeReadFailsTheImportAndIsLeftAsItIs)
{
    QDir().mkpath(referenceDir() + "/profiles.json");
    // A file inside the folder shows whether the folder was emptied or replaced, which its mere
    // existence would not.
    const QString inside = test::writeBytes(referenceDir() + "/profiles.json/kept.txt", "mine");
    ReferenceVoiceProfileStore store;
    EXPECT_ANY_THROW(
        test::awaitTask(store.importProfile(requestFor(test::soxTone(tmp() + "/ok.wav", 4)))));
    // Only files are listed, so the folder named "profiles.json" does not count here.
    EXPECT_TRUE(audioFiles().isEmpty());
    EXPECT_TRUE(QFileInfo(referenceDir() + "/profiles.json").isDir());
    QFile file(inside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "mine");
}

TEST(ImportProfile, namesFilesSafelyWhateverTheName)
{
    ReferenceVoiceProfileStore store;
    test::soxTone(tmp() + "/Take 1.wav", 3.0);

    const QString longName = QString::fromUtf8("Zoë ").repeated(75);
    const ReferenceVoiceProfile named =
        test::awaitTask(store.importProfile(requestFor(tmp() + "/Take 1.wav", longName)));
    EXPECT_EQ(named.name, longName);
    // The limit is 36 for the id, 1 for the underscore, 100 for the name and 4 for ".wav". The
    // name itself is far longer, and the profile keeps it whole; only the file name is cut.
    EXPECT_LE(named.audioFilename.toUtf8().size(), 141);
    EXPECT_TRUE(QFile::exists(referenceDir() + "/" + named.audioFilename));

    // Three bytes a character: the cut at 100 bytes falls inside one, so it keeps 33 whole ones.
    const QString wide = QString::fromUtf8("日本語").repeated(50);
    const ReferenceVoiceProfile cut =
        test::awaitTask(store.importProfile(requestFor(tmp() + "/Take 1.wav", wide)));
    EXPECT_EQ(cut.name, wide);
    EXPECT_EQ(cut.audioFilename, cut.id.toString(QUuid::WithoutBraces).toUpper() + "_" +
                                     QString::fromUtf8("日本語").repeated(11) + ".wav");
    // 33 characters of three bytes make 99; a 34th would need 102 and pass the limit of 100.
    EXPECT_EQ(cut.audioFilename.toUtf8().size(), 36 + 1 + 99 + 4);
    EXPECT_TRUE(QFile::exists(referenceDir() + "/" + cut.audioFilename));

    const ReferenceVoiceProfile unnamed =
        test::awaitTask(store.importProfile(requestFor(tmp() + "/Take 1.wav", "")));
    // An empty name falls back to the source's file name without its extension. The space survives
    // in the profile's name but turns into an underscore in the file name.
    EXPECT_EQ(unnamed.name, "Take 1");
    EXPECT_TRUE(unnamed.audioFilename.endsWith("_Take_1.wav"));

    const ReferenceVoiceProfile punctuation =
        test::awaitTask(store.importProfile(requestFor(tmp() + "/Take 1.wav", "?!*")));
    // None of these characters may stand in the file name, so nothing follows the underscore. The
    // id alone keeps such names apart.
    EXPECT_EQ(punctuation.audioFilename,
              punctuation.id.toString(QUuid::WithoutBraces).toUpper() + "_.wav");
    EXPECT_NE(unnamed.id, punctuation.id);
    // The same recording was imported four times and gave four entries: imports are not merged by
    // source.
    EXPECT_EQ(storedEntries().size(), 4);
}

} // namespace
} // namespace quenla
