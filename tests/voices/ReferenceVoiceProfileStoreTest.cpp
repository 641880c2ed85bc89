/*
 * Exercises the store that merges bundled demo voices with imported samples listed in a JSON file
 * beside their audio. Most tests write that file by hand, build a store on it, act through its
 * public calls and compare both the list in memory and the bytes on disk. The main rule is that
 * nothing of the user's gets lost: unreadable entries, damaged lists and files outside the folder
 * must survive loading, saving and deleting. Missing durations are measured later through the
 * event loop, so tests of that wait for a signal; others give their entries a duration to keep
 * that work away.
 */
#include "voices/ReferenceVoiceProfileStore.h"

#include "domain/SpeechStorage.h"
#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"
#include "voices/VoiceFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using Origin = ReferenceVoiceProfile::Origin;

QString referenceDir()
{
    // Created on every call, because some tests delete the whole folder between rounds and write
    // into it again right away.
    QDir().mkpath(SpeechStorage::referenceProfilesDirectory());
    return SpeechStorage::referenceProfilesDirectory();
}

QString profilesFile()
{
    return referenceDir() + "/profiles.json";
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so this alone cannot tell a missing file from
    // an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A resource folder with a "voices.json" of three demos: two playable, one whose audio is a Git
// LFS pointer, and one entry without a file name.
QString demoResources()
{
    const QString root = test::currentEnvironment().tempDir() + "/resources";
    QDir().mkpath(root + "/VoiceSamples");
    test::writeBytes(root + "/VoiceSamples/voices.json", R"({"voices": [
        {"id": "zed", "name": "Zed", "file": "zed.wav", "description": "Low and slow"},
        {"id": "amy", "name": "amy", "file": "amy.wav"},
        {"id": "lfs", "name": "Pointer", "file": "lfs.wav"},
        {"id": "nofile", "name": "No file"}
    ]})");
    test::soxTone(root + "/VoiceSamples/zed.wav", 1);
    test::soxTone(root + "/VoiceSamples/amy.wav", 1);
    test::writeBytes(root + "/VoiceSamples/lfs.wav",
                     "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 1\n");
    return root;
}

// The entry has no duration, which makes it a candidate for the later measuring. Tests that need
// the file left alone add "durationSeconds" themselves.
QJsonObject minimalEntry(const QString &id, const QString &name, const QString &file)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"audioFilename", file},
                       {"createdAt", 700000000.5},
                       {"origin", "imported"}};
}

// Replaces the whole list. A store that already exists sees the change only after reload().
void writeProfiles(const QJsonArray &entries)
{
    test::writeBytes(profilesFile(), QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

std::vector<QString> names(const std::vector<ReferenceVoiceProfile> &profiles)
{
    std::vector<QString> result;
    for (const auto &profile : profiles)
        result.push_back(profile.name);
    return result;
}

// Sets only the resource folder and leaves the other dependencies at their defaults. Stores built
// this way list the demos "amy" and "Zed" first, so imported samples start at index 2.
ReferenceVoiceProfileStore::Dependencies withResources()
{
    return {demoResources(), {}, {}};
}

// Pins the exact results, since a different hash would give every demo a new identifier. In both
// expected values the second 8 bytes repeat the first 8: "abc" gives E16801510DB89EFD twice.
TEST(ReferenceVoiceProfileStore, stableIdentifiersAndFileNames)
{
    EXPECT_EQ(ReferenceVoiceProfileStore::stableUUID("").toString(QUuid::WithoutBraces).toUpper(),
              "14650FB0-739D-0383-1465-0FB0739D0383");
    EXPECT_EQ(
        ReferenceVoiceProfileStore::stableUUID("abc").toString(QUuid::WithoutBraces).toUpper(),
        "E1680151-0DB8-9EFD-E168-01510DB89EFD");
    // Letters of any script shown here, digits and hyphens stay, other characters turn into
    // underscores, and underscores at the ends go. So "../../etc/passwd" loses its leading dots
    // and slashes and keeps one separator, while "***" leaves nothing.
    const std::vector<std::pair<QString, QString>> sanitised = {
        {QString::fromUtf8("Zoë's voice!"), QString::fromUtf8("Zoë_s_voice")},
        {"***", ""},
        {"Take 1", "Take_1"},
        {"../../etc/passwd", "etc_passwd"},
        {QString::fromUtf8("日本語 テスト-2"), QString::fromUtf8("日本語_テスト-2")},
    };
    for (const auto &[input, expected] : sanitised)
        EXPECT_EQ(ReferenceVoiceProfileStore::sanitizeFilename(input), expected)
            << input.toStdString();
}

// The pointer and the entry without a file are left out, and the order ignores case: by bytes,
// "Zed" would come before "amy".
TEST(ReferenceVoiceProfileStore, demosComeFromVoicesJsonWithStableIdentifiers)
{
    ReferenceVoiceProfileStore store(withResources());
    ASSERT_EQ(names(store.profiles()), (std::vector<QString>{"amy", "Zed"}));
    const ReferenceVoiceProfile &zed = store.profiles()[1];
    // The identifier is built from the entry's id and file name, so changing either in voices.json
    // makes it a different voice.
    EXPECT_EQ(zed.id, ReferenceVoiceProfileStore::stableUUID("voice-sample:zed:zed.wav"));
    EXPECT_EQ(zed.origin, Origin::bundledDemo);
    EXPECT_EQ(zed.audioFilename, "VoiceSamples/zed.wav");
    // The description of a demo lands in the notes; the description among the traits stays empty.
    EXPECT_EQ(zed.notes, "Low and slow");
    EXPECT_EQ(zed.traits.description, "");
    EXPECT_EQ(zed.transcript, "");
    EXPECT_EQ(zed.preferredLanguages, std::vector<SpeechLanguage>{SpeechLanguage::englishUS});
    EXPECT_EQ(zed.traits.gender, SpeechVoiceGender::unknown);
    EXPECT_FALSE(zed.durationSeconds);
    EXPECT_TRUE(store.audioURL(zed));
    // Demos have no duration, yet they are not queued for measuring.
    EXPECT_TRUE(store.attemptedDurationBackfills().isEmpty());
}

// Demos come first, then imported samples, each group sorted by name without regard to case. That
// is why the two voices named "Zed" end up in different places.
TEST(ReferenceVoiceProfileStore, readsDefaultsSortsAndLeavesOutAnEntryWithABadValue)
{
    const QString id = "0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6";
    QJsonObject bob = minimalEntry(id, "bob", "b.wav");
    bob["durationSeconds"] = 4.0;
    QJsonObject alice = minimalEntry("1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Alice", "a.wav");
    alice["durationSeconds"] = 4.0;
    QJsonObject sameName = minimalEntry("2E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Zed", "z.wav");
    sameName["durationSeconds"] = 4.0;
    writeProfiles({bob, alice, sameName});
    ReferenceVoiceProfileStore store(withResources());
    EXPECT_EQ(names(store.profiles()), (std::vector<QString>{"amy", "Zed", "Alice", "bob", "Zed"}));
    // Index 3 is "bob", after two demos and "Alice". The fields missing from his entry must come
    // out as empty or unknown, not make the entry unreadable.
    const ReferenceVoiceProfile &loaded = store.profiles()[3];
    EXPECT_EQ(loaded.transcript, "");
    EXPECT_TRUE(loaded.preferredLanguages.empty());
    EXPECT_EQ(loaded.traits.gender, SpeechVoiceGender::unknown);
    EXPECT_FALSE(loaded.traits.age);

    EXPECT_FALSE(store.unreadableNotice());

    // An unknown gender makes the entry unreadable, whereas a missing one, as above, is only
    // unknown.
    bob["gender"] = "robot";
    writeProfiles({bob, alice});
    const QByteArray before = readAll(profilesFile());
    store.reload();
    // The entry that cannot be read is left out alone; the file is left as it was.
    EXPECT_EQ(names(store.profiles()), (std::vector<QString>{"amy", "Zed", "Alice"}));
    EXPECT_EQ(readAll(profilesFile()), before);
    ASSERT_TRUE(store.unreadableNotice());
    EXPECT_TRUE(store.unreadableNotice()->contains(
        QDir::toNativeSeparators(SpeechStorage::referenceProfilesDirectory())));
}

// Two good entries around one that cannot be read: both are listed, the next import saves, and
// the bad entry is written back byte for byte.
TEST(ReferenceVoiceProfileStore, oneUnreadableEntryNeverHidesTheOthersNorIsLostBySaving)
{
    // Returns the entry as raw bytes, because the list below is put together as text. The duration
    // keeps the measuring from rewriting the file.
    auto good = [](const QString &id, const QString &name) {
        QJsonObject entry = minimalEntry(id, name, name + ".wav");
        entry["durationSeconds"] = 4.0;
        return QJsonDocument(entry).toJson(QJsonDocument::Compact);
    };
    const QByteArray first = good("0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "First");
    const QByteArray second = good("1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Second");
    const QByteArray prefix = R"({"id":"2E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6","name":"Bad",)"
                              R"("audioFilename":"bad.wav",)";
    // Most of these are valid JSON with a value the store cannot use. The stray byte is different:
    // Qt's parser rejects a whole document that contains it, so the good neighbours can be read
    // only if the list is split into entries before parsing.
    const std::vector<std::pair<const char *, QByteArray>> badEntries = {
        {"a date far out of range", prefix + R"("createdAt":1e308,"origin":"imported"})"},
        {"a date as text", prefix + R"("createdAt":"2024-01-01","origin":"imported"})"},
        {"an id that is none",
         R"({"id":"nope","name":"Bad","audioFilename":"bad.wav","createdAt":1,"origin":"imported"})"},
        {"an unknown origin", prefix + R"("createdAt":1,"origin":"alien"})"},
        {"tags as a number", prefix + R"("createdAt":1,"origin":"imported","tags":5})"},
        {"one byte that is no UTF-8", prefix + R"("createdAt":1,"origin":"imported","notes":"caf)" +
                                          QByteArray("\xE9") + R"("})"},
        // A number no other entry can hold (not "42", which a date or an id of the third sample
        // may contain), so that counting it in the file counts the entry.
        {"no object", "-7.25e-3"},
    };
    for (const auto &[what, bad] : badEntries) {
        SCOPED_TRACE(what);
        // Clears the list and the audio of the round before. Building the path in the next line
        // creates the folder again.
        QDir(referenceDir()).removeRecursively();
        // The line break and the spaces around the bad entry belong to the list. What has to
        // survive is the text of the entry itself.
        test::writeBytes(profilesFile(), "[" + first + ",\n  " + bad + " , " + second + "]");
        ReferenceVoiceProfileStore store(withResources());
        EXPECT_EQ(names(store.profiles()), (std::vector<QString>{"amy", "Zed", "First", "Second"}));
        ASSERT_TRUE(store.unreadableNotice());
        EXPECT_EQ(*store.unreadableNotice(),
                  QStringLiteral("1 voice sample in %1 could not be read; it is kept unchanged.")
                      .arg(QDir::toNativeSeparators(SpeechStorage::referenceProfilesDirectory())));

        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = test::soxTone(test::currentEnvironment().tempDir() + "/third.wav", 4);
        request.name = "Third";
        request.transcript = "Words";
        // The import saves the list, which is the moment at which an entry known only as raw text
        // could be dropped.
        test::awaitTask(store.importProfile(request));
        EXPECT_EQ(names(store.profiles()),
                  (std::vector<QString>{"amy", "Zed", "First", "Second", "Third"}));
        const QByteArray written = readAll(profilesFile());
        EXPECT_TRUE(written.contains(bad));
        // Exactly one copy: a save that appended the kept entry to a list still holding it would
        // be caught here.
        EXPECT_EQ(written.count(bad), 1);

        // Deleting a readable sample keeps it too.
        store.deleteProfile(store.profiles()[2]);
        EXPECT_TRUE(readAll(profilesFile()).contains(bad));
        EXPECT_EQ(names(store.profiles()), (std::vector<QString>{"amy", "Zed", "Second", "Third"}));
    }
}

// The three contents are an object instead of a list, a list cut off in the middle, and an empty
// file. Unlike a single bad entry, such a file gives nothing to keep in place, so it is renamed as
// a whole.
TEST(ReferenceVoiceProfileStore, aFileThatIsNoListIsMovedAsideAndTheListStartsAnew)
{
    for (const QByteArray &damaged :
         {QByteArray(R"({"voices": []})"), QByteArray("[{\"id\": "), QByteArray("")}) {
        SCOPED_TRACE(damaged.toStdString());
        QDir(referenceDir()).removeRecursively();
        test::writeBytes(profilesFile(), damaged);
        ReferenceVoiceProfileStore store(withResources());
        EXPECT_EQ(names(store.profiles()), (std::vector<QString>{"amy", "Zed"}));
        const QStringList kept =
            QDir(referenceDir()).entryList({"profiles.json.unreadable-*"}, QDir::Files);
        // Exactly one copy, holding the old bytes. The notice has to give its name so that the
        // user can find it.
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readAll(referenceDir() + "/" + kept.first()), damaged);
        ASSERT_TRUE(store.unreadableNotice());
        EXPECT_TRUE(store.unreadableNotice()->contains(kept.first()));

        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = test::soxTone(test::currentEnvironment().tempDir() + "/new.wav", 4);
        request.name = "New";
        request.transcript = "Words";
        test::awaitTask(store.importProfile(request));
        // The new list holds only the import. Demos are never among the saved entries, and nothing
        // is taken over from the damaged file.
        EXPECT_EQ(QJsonDocument::fromJson(readAll(profilesFile())).array().size(), 1);
        EXPECT_EQ(readAll(referenceDir() + "/" + kept.first()), damaged);
        EXPECT_TRUE(store.unreadableNotice()) << "the copy is named for the rest of the run";
    }
}

// A kill between an import's conversion and its save leaves a WAV that no entry names: the
// next start removes it, and nothing else.
TEST(ReferenceVoiceProfileStore, removesAtStartOnlyOldAudioFilesThatNoEntryNames)
{
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const QDateTime earlier = started.addSecs(-3600);
    // Kept apart from the next lambda because a fatal assertion returns without a value and so
    // needs a function returning void. Opening for reading and writing lets the time be set
    // without cutting the file short.
    auto age = [&](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    };
    auto write = [&](const QString &name) {
        const QString path = test::writeBytes(referenceDir() + "/" + name, "RIFF");
        age(path);
        return path;
    };
    QJsonObject named = minimalEntry("0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Named", "named.wav");
    named["durationSeconds"] = 4.0;
    // This entry cannot be loaded, but its JSON still tells the file name, and that must be enough
    // to protect the audio.
    QJsonObject badButNamed =
        minimalEntry("1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Bad", "bad-entry.wav");
    badButNamed["gender"] = "robot";
    writeProfiles({named, badButNamed});
    write("named.wav");
    write("bad-entry.wav");
    // The only file here that meets every condition for removal: a regular WAV inside the folder,
    // older than the limit and named by no entry.
    const QString orphan = write("0E3F7E2A-ORPHAN_Take.wav");
    const QString notAudio = write("notes.txt");
    // Lies one level above the folder and is old as well, so following the link below would lead
    // to a file that looks removable.
    const QString outside = write("../outside.wav");
    QFile::link(outside, referenceDir() + "/link.wav");
    QDir().mkpath(referenceDir() + "/folder.wav");
    // Not aged, so it stands for audio whose entry may still be about to be saved.
    const QString fresh = test::writeBytes(referenceDir() + "/fresh.wav", "RIFF");
    ASSERT_TRUE(QFileInfo(fresh).lastModified() >= started.addSecs(-1));

    ReferenceVoiceProfileStore::Dependencies dependencies;
    // One second before the start, so that a file system with coarse time stamps does not make the
    // fresh file look older than the limit.
    dependencies.orphanedBefore = started.addSecs(-1);
    {
        // Creating the store is enough to trigger the removal; no events are processed before the
        // checks.
        ReferenceVoiceProfileStore store(dependencies);
    }
    EXPECT_FALSE(QFile::exists(orphan));
    for (const QString &kept : {referenceDir() + "/named.wav", referenceDir() + "/bad-entry.wav",
                                notAudio, outside, fresh, referenceDir() + "/folder.wav"})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    // An existence check would follow the link and report on its target, so the link itself is
    // tested.
    EXPECT_TRUE(QFileInfo(referenceDir() + "/link.wav").isSymLink());

    // An entry whose text is not even JSON could name any file: then nothing is removed.
    const QString second = write("1E3F7E2A-ORPHAN_Take.wav");
    // The stray byte makes the second entry unparsable, so its file name is unknown. Any unnamed
    // WAV might be the one it means, even an old one.
    test::writeBytes(profilesFile(), "[" + QJsonDocument(named).toJson(QJsonDocument::Compact) +
                                         ",{\"audioFilename\":\"x\xE9.wav\"}]");
    {
        ReferenceVoiceProfileStore store(dependencies);
    }
    EXPECT_TRUE(QFile::exists(second));

    // Without any list nothing tells which files are the user's voices.
    QFile::remove(profilesFile());
    {
        ReferenceVoiceProfileStore store(dependencies);
    }
    EXPECT_TRUE(QFile::exists(second));
}

// A name must stay inside the folder and lead to an existing file that is more than a Git LFS
// pointer; otherwise there is no path at all.
TEST(ReferenceVoiceProfileStore, resolvesAudioOnlyInsideItsFolder)
{
    ReferenceVoiceProfileStore store(withResources());
    test::soxTone(referenceDir() + "/good.wav", 1);
    test::writeBytes(referenceDir() + "/pointer.wav",
                     "version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 1\n");
    const QString outside = test::soxTone(test::currentEnvironment().tempDir() + "/outside.wav", 1);
    ReferenceVoiceProfile profile;
    profile.origin = Origin::imported;
    const std::vector<std::pair<QString, bool>> cases = {
        {"good.wav", true},  {"pointer.wav", false},       {"missing.wav", false},
        {"../x.wav", false}, {"../../outside.wav", false}, {"", false},
    };
    for (const auto &[file, playable] : cases) {
        profile.audioFilename = file;
        EXPECT_EQ(store.audioURL(profile).has_value(), playable) << file.toStdString();
    }
    // The folder rule is for imported samples. A temporary profile carries a full path, which
    // comes back as it is.
    profile.origin = Origin::temporary;
    profile.audioFilename = outside;
    EXPECT_EQ(store.audioURL(profile), outside);
}

TEST(ReferenceVoiceProfileStore, updatesAndDeletesOnlyImportedSamples)
{
    const QString id = "0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6";
    QJsonObject entry = minimalEntry(id, "Kept", "0E3F7E2A_Kept.wav");
    entry["durationSeconds"] = 3.5;
    writeProfiles({entry});
    test::soxTone(referenceDir() + "/0E3F7E2A_Kept.wav", 1);
    ReferenceVoiceProfileStore store(withResources());
    // Two demos and the one imported sample.
    ASSERT_EQ(store.profiles().size(), 3u);
    ReferenceVoiceProfile sample = store.profiles()[2];

    ReferenceVoiceProfile demo = store.profiles()[0];
    demo.name = "Renamed demo";
    const QByteArray before = readAll(profilesFile());
    // Neither a demo nor an identifier the list does not know may cause a change, so the bytes of
    // the file are compared, not just the names.
    store.updateProfile(demo);
    ReferenceVoiceProfile stranger = sample;
    stranger.id = QUuid::createUuid();
    store.updateProfile(stranger);
    EXPECT_EQ(readAll(profilesFile()), before);

    sample.name = "Renamed";
    sample.traits.age = VoiceProfileAge::old;
    store.updateProfile(sample);
    EXPECT_EQ(store.profiles()[2].name, "Renamed");
    const QJsonObject written =
        QJsonDocument::fromJson(readAll(profilesFile())).array()[0].toObject();
    EXPECT_EQ(written["id"].toString(), id);
    EXPECT_EQ(written["age"].toString(), "old");
    // A choice the user has not made is left out of the entry rather than written as null.
    EXPECT_FALSE(written.contains("useCase"));
    EXPECT_TRUE(written["createdAt"].isDouble());
    EXPECT_FALSE(readAll(profilesFile()).contains('\n'));

    // Has no effect on a demo, so the count stays at 3. Deleting the imported sample below removes
    // both its entry and its audio file.
    store.deleteProfile(demo);
    EXPECT_EQ(store.profiles().size(), 3u);
    store.deleteProfile(sample);
    EXPECT_EQ(store.profiles().size(), 2u);
    EXPECT_FALSE(QFile::exists(referenceDir() + "/0E3F7E2A_Kept.wav"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(profilesFile())).array().size(), 0);
}

// Fixes the saved format: no white space, keys in alphabetical order, whole numbers without a
// decimal point. The second sample shows which fields are left out when unset (age, duration, use
// case) and which are written empty, such as notes and tags.
TEST(ReferenceVoiceProfileStore, aSavedFileIsWrittenBackByteForByte)
{
    // Two samples as an earlier version saved them: one with every detail the user can give, one
    // with none.
    const QByteArray saved =
        R"([{"age":"middleAged","audioFilename":"0E3F7E2A_Ada.wav","createdAt":700000000.5,)"
        R"("durationSeconds":4.25,"gender":"female","id":"0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6",)"
        R"("name":"Ada","notes":"Recorded at home","origin":"imported",)"
        R"("preferredLanguages":["American","French"],"profileDescription":"Warm and calm",)"
        R"("tags":["calm","narrator"],"transcript":"Hello there.","useCase":"audiobook",)"
        R"("voiceQualities":["warm","clear"]},)"
        R"({"audioFilename":"1E3F7E2A_Bo.wav","createdAt":700000001,"gender":"unknown",)"
        R"("id":"1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6","name":"Bo","notes":"","origin":"imported",)"
        R"("preferredLanguages":[],"profileDescription":"","tags":[],"transcript":"",)"
        R"("voiceQualities":[]}])";
    test::writeBytes(profilesFile(), saved);
    ReferenceVoiceProfileStore store(withResources());
    ASSERT_EQ(store.profiles().size(), 4u);
    const ReferenceVoiceProfile ada = store.profiles()[2];
    ASSERT_EQ(ada.name, "Ada");
    // Tags and qualities keep the order of the file; sorted, "clear" would come before "warm".
    EXPECT_EQ(ada.traits, (VoiceProfileTraits{.description = "Warm and calm",
                                              .gender = SpeechVoiceGender::female,
                                              .age = VoiceProfileAge::middleAged,
                                              .tags = {"calm", "narrator"},
                                              .useCase = VoiceProfileUseCase::audiobook,
                                              .qualities = {VoiceProfileQuality::warm,
                                                            VoiceProfileQuality::clear}}));
    EXPECT_EQ(store.profiles()[3].traits, VoiceProfileTraits{});

    // Nothing has changed, but the update saves the whole list again, so any difference in the
    // bytes comes from reading and writing alone.
    store.updateProfile(ada);
    EXPECT_EQ(readAll(profilesFile()), saved);
}

TEST(ReferenceVoiceProfileStore, aTamperedFileNameNeverReachesOutsideTheFolder)
{
    // The file that the tampered name reaches, a real recording so that the backfill could
    // measure it.
    const QString tampered = "../../../victim.wav";
    // The path is cleaned to create the file, and the next check goes through the name as it
    // stands in the list. It proves that the name really leads there, so the later checks cannot
    // pass merely because the file is missing.
    const QString victim = test::soxTone(QDir::cleanPath(referenceDir() + "/" + tampered), 2);
    ASSERT_TRUE(QFile::exists(referenceDir() + "/" + tampered));
    const QString id = "0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6";
    QJsonObject gone = minimalEntry("1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Gone", "gone.wav");
    writeProfiles({minimalEntry(id, "Evil", tampered), gone});
    ReferenceVoiceProfileStore store;
    // Has to be connected before events run, or the signal could be missed.
    QSignalSpy finished(&store, &ReferenceVoiceProfileStore::durationBackfillFinished);
    ASSERT_TRUE(finished.wait(20000));
    const QJsonArray backfilled = QJsonDocument::fromJson(readAll(profilesFile())).array();
    // The recording could be measured, so a duration here would show that the store had read
    // outside its folder.
    EXPECT_FALSE(backfilled[0].toObject().contains("durationSeconds"));
    // The iterator points into the store's own list and is used only before the deletions below
    // change that list.
    const auto evil =
        std::find_if(store.profiles().begin(), store.profiles().end(),
                     [](const ReferenceVoiceProfile &profile) { return profile.name == "Evil"; });
    ASSERT_NE(evil, store.profiles().end());
    EXPECT_FALSE(store.audioURL(*evil));

    // A copy, because each deletion changes the store's list during the loop.
    const std::vector<ReferenceVoiceProfile> listed = store.profiles();
    for (const ReferenceVoiceProfile &profile : listed) {
        if (profile.origin == Origin::imported)
            store.deleteProfile(profile);
    }
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(profilesFile())).array().size(), 0);
}

TEST(ReferenceVoiceProfileStore, backfillsLegacyDurationsOncePerRun)
{
    writeProfiles({minimalEntry("0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Legacy", "legacy.wav"),
                   minimalEntry("1E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Broken", "broken.wav")});
    test::soxTone(referenceDir() + "/legacy.wav", 4.5);
    test::writeBytes(referenceDir() + "/broken.wav", "not audio");
    // The counter is declared before the store, so it outlives the store that holds the function
    // referring to it.
    int reads = 0;
    ReferenceVoiceProfileStore::Dependencies dependencies;
    dependencies.readDuration = [&reads](QString path) {
        ++reads;
        return ReferenceVoiceProfileStore::readDuration(std::move(path));
    };
    ReferenceVoiceProfileStore store(dependencies);
    QSignalSpy finished(&store, &ReferenceVoiceProfileStore::durationBackfillFinished);
    ASSERT_TRUE(finished.wait(20000));
    // The file keeps the order in which its entries were written, so "Legacy" is still at index 0,
    // although the store lists "Broken" first.
    const QJsonArray written = QJsonDocument::fromJson(readAll(profilesFile())).array();
    EXPECT_NEAR(written[0].toObject()["durationSeconds"].toDouble(), 4.5, 0.01);
    EXPECT_FALSE(written[1].toObject().contains("durationSeconds"));
    EXPECT_EQ(reads, 2);
    store.reload();
    // A second backfill would start from the events the reload posts.
    test::settleEvents();
    EXPECT_EQ(reads, 2) << "an unreadable file is not tried again in this run";
    // Both the measured and the failed sample count as attempted, which is what stops the reload
    // from reading them again.
    EXPECT_EQ(store.attemptedDurationBackfills().size(), 2);
}

TEST(ReferenceVoiceProfileStore, anImportDuringTheBackfillSurvivesIt)
{
    writeProfiles({minimalEntry("0E3F7E2A-1B1C-4D5E-8F90-A1B2C3D4E5F6", "Legacy", "legacy.wav")});
    test::soxTone(referenceDir() + "/legacy.wav", 4.5);
    // The measuring waits until the test lets it go.
    bool asked = false;
    bool released = false;
    ReferenceVoiceProfileStore::Dependencies dependencies;
    // The path is taken by value, so the coroutine owns it across its pauses. The two flags are
    // captured by reference and are declared before the store, so they outlive it.
    dependencies.readDuration = [&](QString path) -> QCoro::Task<std::optional<double>> {
        asked = true;
        // Each pause hands control back to the event loop, which lets the import below run while
        // the measuring is still open.
        while (!released) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(10));
            co_await std::move(pause);
        }
        auto measuring = ReferenceVoiceProfileStore::readDuration(path);
        co_return co_await std::move(measuring);
    };
    ReferenceVoiceProfileStore store(dependencies);
    QSignalSpy finished(&store, &ReferenceVoiceProfileStore::durationBackfillFinished);
    // Waits until the measuring has really begun; otherwise the import could finish first and the
    // two would not overlap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 20000));

    ReferenceVoiceProfileStore::ImportRequest request;
    request.sourcePath = test::soxTone(test::currentEnvironment().tempDir() + "/new.wav", 4);
    request.name = "New";
    request.transcript = "Words";
    // The import is complete and saved before the measuring is released. If the measuring then
    // wrote back the list as it was at its start, this sample would vanish.
    const ReferenceVoiceProfile added = test::awaitTask(store.importProfile(request));
    released = true;
    ASSERT_TRUE(finished.wait(20000));

    const QJsonArray written = QJsonDocument::fromJson(readAll(profilesFile())).array();
    ASSERT_EQ(written.size(), 2);
    EXPECT_NEAR(written[0].toObject()["durationSeconds"].toDouble(), 4.5, 0.01);
    EXPECT_EQ(written[1].toObject()["id"].toString(),
              added.id.toString(QUuid::WithoutBraces).toUpper());
    // Checks the list in memory as well: both samples are there, and each has a duration, one from
    // the measuring and one from the import.
    const auto imported = std::count_if(
        store.profiles().begin(), store.profiles().end(), [](const ReferenceVoiceProfile &p) {
            return p.origin == Origin::imported && p.durationSeconds;
        });
    EXPECT_EQ(imported, 2);
}

} // namespace
} // namespace quenla
