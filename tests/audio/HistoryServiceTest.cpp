/*
 * Runs HistoryService against real files in a History folder under the test environment's root. A
 * typical test builds a service on that folder, stores recordings through add(), and then compares
 * what the service reports with the index and the files on disk, read back without the service.
 * Tests of loading write history.json first and build the service afterwards, and several open a
 * second service on the same folder to see what was really stored. The last test needs no service
 * and checks only how a record formats its duration.
 */
#include "audio/AudioErrors.h"
#include "audio/AudioExportService.h"
#include "audio/HistoryService.h"
#include "engine/EngineTestSupport.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "support/TestEnvironment.h"
#include "HistoryTestSupport.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;

namespace {

// The tests share this one path and count on it being empty at their start: several expect exact
// numbers of records, index entries or files.
QString folder()
{
    return QDir(test::currentEnvironment().root()).filePath(QStringLiteral("History"));
}

using test::contents;
using test::writeFile;

// Parses the index straight from disk. A missing or malformed file gives an empty array, so tests
// assert the size before they look at an entry.
QJsonArray index()
{
    return QJsonDocument::fromJson(contents(folder() + QStringLiteral("/history.json"))).array();
}

// The prompt decides how clearSpeechHistory() treats the recording: one with a real prompt is
// kept, one with an empty or blank prompt is removed.
SpeechGenerationRequest request(const QString &text, const QString &prompt = {})
{
    SpeechGenerationRequest r;
    r.text = text;
    r.modelID = QStringLiteral("kokoro");
    r.voiceID = QStringLiteral("af_heart");
    r.voiceDesignPrompt = prompt;
    return r;
}

// At the 24000 Hz that spokenResult() sets, the default 2400 samples last 0.1 s.
SpeechGenerationResult result(size_t samples = 2400)
{
    return test::spokenResult(samples);
}

// Waits for the add to finish. A failed add is reported with the service's own error text and
// gives a default record, so the test goes on and its later checks may fail as a consequence.
GenerationRecord add(HistoryService &history, const QString &text, const QString &prompt = {})
{
    auto record = test::awaitTask(history.addRecord(request(text, prompt), result(), 1.25));
    EXPECT_TRUE(record.has_value()) << history.lastPersistenceError().value_or("").toStdString();
    return record.value_or(GenerationRecord{});
}

// An index entry as an earlier version wrote it, with its WAV on disk.
QJsonObject seededEntry(const QString &name, const QString &text)
{
    // Entries are seeded before a service has run on the folder, so it may not exist yet.
    QDir().mkpath(folder());
    AudioExportService::writeWAV({0.1f, 0.2f}, 24000, folder() + QLatin1Char('/') + name);
    QJsonObject entry;
    entry[QStringLiteral("id")] = uuidText(QUuid::createUuid());
    entry[QStringLiteral("text")] = text;
    entry[QStringLiteral("audioFilename")] = name;
    entry[QStringLiteral("createdAt")] = 700000000.5;
    return entry;
}

// Replaces the whole index, so it has to run before the service under test is built.
void seedIndex(const QJsonArray &entries)
{
    writeFile(folder() + QStringLiteral("/history.json"), QJsonDocument(entries).toJson());
}

} // namespace

TEST(HistoryService, addWritesTheRecordingsFilesAndTheIndex)
{
    HistoryService history({}, {}, folder());
    EXPECT_TRUE(history.records().empty());
    EXPECT_FALSE(history.lastPersistenceError());

    // The double space and the line break are deliberate: the text file must keep them as they
    // are, while the counts below see 3 words and 18 characters (5 + 2 + 5 + 1 + 5).
    const GenerationRecord record = add(history, QStringLiteral("Hello  world\nagain"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^quenla_\\d{8}_\\d{6}_[0-9a-f]{8}\\.wav$"))
                    .match(record.audioFilename)
                    .hasMatch());
    // The eight hex digits at the end of the name are the start of the record's id, which ties a
    // file to its record.
    EXPECT_TRUE(record.audioFilename.contains(uuidText(record.id).left(8).toLower()));
    EXPECT_EQ(record.voiceID, QStringLiteral("af_heart"));
    EXPECT_DOUBLE_EQ(record.durationSeconds, 0.1);
    EXPECT_EQ(history.audioURL(record), folder() + QLatin1Char('/') + record.audioFilename);

    const GenerationSidecarURLs urls(folder(), record.audioFilename);
    // A 44 byte header, then 2400 samples of 2 bytes each.
    EXPECT_EQ(contents(urls.audio).size(), 44 + 4800);
    EXPECT_EQ(contents(urls.text), QByteArray("Hello  world\nagain"));
    const QByteArray sidecar = contents(urls.metadata);
    // Checked on the raw bytes because parsing would lose the indentation.
    EXPECT_TRUE(sidecar.contains("\n    \"audioFilename\""));
    const QJsonObject meta = QJsonDocument::fromJson(sidecar).object();
    EXPECT_EQ(meta[QStringLiteral("wordCount")].toInt(), 3);
    EXPECT_EQ(meta[QStringLiteral("characterCount")].toInt(), 18);
    EXPECT_EQ(meta[QStringLiteral("schemaVersion")].toInt(), 1);
    EXPECT_TRUE(meta[QStringLiteral("createdAt")].toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(meta[QStringLiteral("textFilename")].toString(), QFileInfo(urls.text).fileName());
    // A value the request doesn't have is left out of the sidecar, not written as an empty one.
    EXPECT_FALSE(meta.contains(QStringLiteral("referenceProfileID")));

    ASSERT_EQ(index().size(), 1);
    const QJsonObject entry = index().at(0).toObject();
    // The two files store the date differently: the index as a number, the sidecar as text ending
    // in Z.
    EXPECT_TRUE(entry[QStringLiteral("createdAt")].isDouble());
    EXPECT_EQ(entry[QStringLiteral("id")].toString(), uuidText(record.id));

    // A second store over the same folder reads it back.
    HistoryService reread({}, {}, folder());
    ASSERT_EQ(reread.records().size(), 1u);
    EXPECT_EQ(reread.records()[0].text, record.text);
    EXPECT_EQ(reread.records()[0].request, record.request);
}

TEST(HistoryService, sharedAudioIsWrittenAsGivenAndLetGoBeforeTheCallerGoesOn)
{
    // A long document's audio is large: the window hands its one block over and loads the
    // recording's file as soon as the add returns, so nothing may hold the block by then.
    HistoryService history({}, {}, folder());
    auto samples = std::make_shared<std::vector<float>>(4800, 0.5f);
    std::weak_ptr<const std::vector<float>> observed = samples;
    // The result carries no samples of its own, so the 0.2 s checked below can only come from the
    // shared block: 4800 samples at 24000 Hz.
    SpeechGenerationResult described = result(0);
    std::optional<bool> heldAfterAdd;
    auto caller = [&]() -> QCoro::Task<std::optional<GenerationRecord>> {
        // The task stays in a named variable so that it is still alive when the block is checked.
        // The block must be released by the time the add completes, not merely when the task is
        // destroyed.
        auto adding = history.addRecord(request(QStringLiteral("Shared")), described,
                                        std::move(samples), 1.0);
        std::optional<GenerationRecord> stored = co_await adding;
        // The weak pointer expires once the last owner is gone. The caller gave up its own share
        // with the move, so an unexpired pointer here means something in the add still holds the
        // samples.
        heldAfterAdd = !observed.expired();
        co_return stored;
    };
    const std::optional<GenerationRecord> record = test::awaitTask(caller());
    ASSERT_TRUE(record);
    EXPECT_EQ(heldAfterAdd, false);
    EXPECT_DOUBLE_EQ(record->durationSeconds, 0.2);
    const QByteArray wav = contents(history.audioURL(*record));
    ASSERT_EQ(wav.size(), 44 + 9600);
    // The first sample follows the 44 byte header: 0.5 * 32767 is 16383.5, and the fraction is cut
    // off.
    EXPECT_EQ(qFromLittleEndian<qint16>(wav.constData() + 44), qint16(16383));
}

TEST(HistoryService, legacyKeysLoadAndTheNextSaveWritesOnlyCurrentKeys)
{
    QJsonObject legacy = seededEntry(QStringLiteral("old.wav"), QStringLiteral("old"));
    legacy[QStringLiteral("voiceId")] = QStringLiteral("bf_emma");
    legacy[QStringLiteral("voiceName")] = QStringLiteral("Emma");
    // Without these two keys the entry must still load, and its date is then taken from the time
    // of loading.
    legacy.remove(QStringLiteral("id"));
    legacy.remove(QStringLiteral("createdAt"));
    seedIndex({legacy});

    HistoryService history({}, {}, folder());
    ASSERT_EQ(history.records().size(), 1u);
    const GenerationRecord &record = history.records()[0];
    EXPECT_EQ(record.voiceID, QStringLiteral("bf_emma"));
    EXPECT_EQ(record.voiceLabel, QStringLiteral("Emma"));
    EXPECT_EQ(record.modelID, QStringLiteral("kokoro"));
    EXPECT_EQ(record.modelName, QStringLiteral("Kokoro"));
    EXPECT_EQ(record.sampleRate, 24000);
    EXPECT_LT(record.createdAt.secsTo(QDateTime::currentDateTimeUtc()), 5);
    EXPECT_FALSE(history.lastPersistenceError());
    // Missing sidecars were written at load.
    EXPECT_EQ(contents(folder() + QStringLiteral("/old.txt")), QByteArray("old"));
    EXPECT_FALSE(contents(folder() + QStringLiteral("/old.json")).isEmpty());

    // Adding any recording rewrites the whole index, the loaded entry included, which is what
    // moves it to the current keys.
    add(history, QStringLiteral("new"));
    for (const QJsonValue &value : index()) {
        const QJsonObject entry = value.toObject();
        EXPECT_FALSE(entry.contains(QStringLiteral("voiceId")));
        EXPECT_FALSE(entry.contains(QStringLiteral("voiceName")));
        EXPECT_TRUE(entry.contains(QStringLiteral("voiceID")));
        EXPECT_TRUE(entry.contains(QStringLiteral("voiceLabel")));
    }
}

TEST(HistoryService, aMalformedEntryCostsNoOtherRecording)
{
    QJsonObject broken = seededEntry(QStringLiteral("broken.wav"), QStringLiteral("x"));
    // Two ways for an entry to fail: an id that doesn't parse, and a required key that is absent.
    // They are placed between and after good entries to show that reading goes on past a failure.
    broken[QStringLiteral("id")] = QStringLiteral("not-a-uuid");
    QJsonObject noText = seededEntry(QStringLiteral("notext.wav"), QStringLiteral("x"));
    noText.remove(QStringLiteral("text"));
    seedIndex({seededEntry(QStringLiteral("a.wav"), QStringLiteral("first")), broken,
               seededEntry(QStringLiteral("b.wav"), QStringLiteral("second")), noText});

    HistoryService history({}, {}, folder());
    ASSERT_TRUE(history.lastPersistenceError());
    EXPECT_TRUE(history.lastPersistenceError()->startsWith(
        QStringLiteral("History could not be loaded. ")));
    EXPECT_EQ(history.records().size(), 2u);

    add(history, QStringLiteral("third"));
    const QJsonArray saved = index();
    // Three readable recordings and the two entries that could not be read. The latter are written
    // back unchanged, so a save loses nothing the service failed to understand.
    ASSERT_EQ(saved.size(), 5);
    EXPECT_TRUE(saved.contains(broken));
    EXPECT_TRUE(saved.contains(noText));
    HistoryService reread({}, {}, folder());
    EXPECT_EQ(reread.records().size(), 3u);
}

TEST(HistoryService, anUnreadableIndexIsKeptAsideBeforeItIsWrittenOver)
{
    // Not valid JSON as a whole, unlike a single bad entry, so there is nothing to carry over into
    // the next save.
    writeFile(folder() + QStringLiteral("/history.json"), "[{\"text\": truncated");
    HistoryService history({}, {}, folder());
    EXPECT_TRUE(history.records().empty());
    ASSERT_TRUE(history.lastPersistenceError());
    EXPECT_TRUE(history.lastPersistenceError()->startsWith(
        QStringLiteral("History could not be loaded. ")));

    add(history, QStringLiteral("after"));
    // The file is renamed or copied with a varying suffix, hence the pattern. Its bytes must be
    // the original ones, and the new index holds only the recording added since.
    const QStringList aside =
        QDir(folder()).entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contents(folder() + QLatin1Char('/') + aside[0]),
              QByteArray("[{\"text\": truncated"));
    EXPECT_EQ(index().size(), 1);
}

TEST(HistoryService, onlyPlainFileNamesInTheFolderAreUsed)
{
    // A real file just outside the history folder, which each of the three passes could reach if
    // its name were followed.
    const QString outside =
        QDir(test::currentEnvironment().root()).filePath(QStringLiteral("victim.wav"));
    AudioExportService::writeWAV({0.1f}, 24000, outside);
    // A relative path that climbs out, an absolute path, and a name that is a directory.
    for (const QString &name : {QStringLiteral("../victim.wav"), outside, QStringLiteral("..")}) {
        QJsonObject entry = seededEntry(QStringLiteral("ok.wav"), QStringLiteral("ok"));
        QJsonObject hostile = entry;
        hostile[QStringLiteral("audioFilename")] = name;
        seedIndex({entry, hostile});
        HistoryService history({}, {}, folder());
        EXPECT_EQ(history.records().size(), 1u) << name.toStdString();
        // Clearing deletes the files of the recordings it removes, so the outside file would go
        // here if the hostile entry had been loaded as a record.
        EXPECT_TRUE(history.clearSpeechHistory());
        EXPECT_TRUE(QFile::exists(outside)) << name.toStdString();
        EXPECT_EQ(index().size(), 1); // the hostile entry stays as it was, unused
    }
}

TEST(HistoryService, deletingClearingAndLimits)
{
    HistoryService history(2, {}, folder());
    // Deleting an id that isn't there succeeds and changes nothing, so no index is written.
    EXPECT_TRUE(history.deleteRecords({QUuid::createUuid()}));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/history.json")));

    const GenerationRecord design =
        add(history, QStringLiteral("designed"), QStringLiteral("warm voice"));
    // A prompt of only spaces and line breaks counts as none: the clear below removes this
    // recording.
    const GenerationRecord blank =
        add(history, QStringLiteral("blank prompt"), QStringLiteral(" \n "));
    EXPECT_EQ(history.records().size(), 2u);
    const GenerationRecord third = add(history, QStringLiteral("third"));
    // The count limit deleted the oldest.
    ASSERT_EQ(history.records().size(), 2u);
    // The newest comes first. With a limit of 2, the third add pushes out the designed recording,
    // although a clear would have kept it.
    EXPECT_EQ(history.records()[0].id, third.id);
    EXPECT_EQ(history.records()[1].id, blank.id);
    EXPECT_FALSE(QFile::exists(history.audioURL(design)));

    EXPECT_TRUE(history.clearSpeechHistory());
    EXPECT_TRUE(history.records().empty());
    EXPECT_FALSE(QFile::exists(GenerationSidecarURLs(folder(), blank.audioFilename).text));

    // This service has no count limit, so only the prompt decides that its one recording survives
    // the clear.
    HistoryService designs({}, {}, folder());
    add(designs, QStringLiteral("kept"), QStringLiteral("a prompt"));
    EXPECT_TRUE(designs.clearSpeechHistory());
    EXPECT_EQ(designs.records().size(), 1u);
}

// A view reads a long history in place from the shared list: no later change of the history
// may alter a list already handed out.
TEST(HistoryService, aSharedListStaysAsItWasWhileTheHistoryChanges)
{
    HistoryService history({}, {}, folder());
    const GenerationRecord first = add(history, QStringLiteral("first"));
    const GenerationRecord second = add(history, QStringLiteral("second"));
    const std::shared_ptr<const std::vector<GenerationRecord>> held = history.sharedRecords();
    // The same list, not a copy of it: handing it out costs nothing however long the history is.
    ASSERT_EQ(held.get(), &history.records());

    const GenerationRecord third = add(history, QStringLiteral("third"));
    ASSERT_TRUE(history.deleteRecords({first.id}));
    ASSERT_EQ(held->size(), 2u);
    // The add and the delete must have worked on another list, because this one still has both
    // recordings in their old order, including the deleted one.
    EXPECT_EQ((*held)[0].text, second.text);
    EXPECT_EQ((*held)[1].text, first.text);
    const std::shared_ptr<const std::vector<GenerationRecord>> now = history.sharedRecords();
    EXPECT_EQ(now.get(), &history.records());
    ASSERT_EQ(now->size(), 2u);
    EXPECT_EQ((*now)[0].id, third.id);
    EXPECT_EQ((*now)[1].id, second.id);
}

// Each add puts the recording into a list already newest first; a list read from a hand-made
// index in another order is sorted whole at the first add, as it always was.
TEST(HistoryService, manyAddsKeepEveryRecordingNewestFirstInTheListAndTheIndex)
{
    QJsonArray seeded;
    for (const auto &[name, seconds] :
         {std::pair{"middle.wav", 700000000.5}, std::pair{"newest.wav", 800000000.0},
          std::pair{"oldest.wav", 600000000.0}}) {
        QJsonObject entry = seededEntry(QString::fromLatin1(name), QStringLiteral("seeded"));
        entry[QStringLiteral("createdAt")] = seconds;
        seeded.append(entry);
    }
    seedIndex(seeded);
    HistoryService history({}, {}, folder());
    ASSERT_EQ(history.records().size(), 3u);
    // Loading keeps the order of the index. Only the first add sorts it.
    ASSERT_EQ(history.records()[0].audioFilename, QStringLiteral("middle.wav"));

    // What a stable sort, newest first, of everything in the order it came makes.
    std::vector<GenerationRecord> expected = history.records();
    for (int i = 0; i < 60; ++i)
        expected.push_back(add(history, QStringLiteral("line %1").arg(i)));
    // Adds that follow quickly may share a creation time, and a stable sort leaves those in the
    // order they were added, so the service has to do the same.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });

    const std::vector<GenerationRecord> &records = history.records();
    ASSERT_EQ(records.size(), 63u);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].id, expected[i].id) << "at " << i;
    // The 60 added recordings take places 0 to 59, and the seeded ones follow by date.
    EXPECT_EQ(records[60].audioFilename, QStringLiteral("newest.wav"));
    EXPECT_EQ(records[61].audioFilename, QStringLiteral("middle.wav"));
    EXPECT_EQ(records[62].audioFilename, QStringLiteral("oldest.wav"));

    const QJsonArray written = index();
    ASSERT_EQ(written.size(), 63);
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(written.at(i).toObject()[QStringLiteral("id")].toString(),
                  uuidText(records[size_t(i)].id))
            << "at " << i;
}

TEST(HistoryService, aFailedIndexSaveUndoesTheAdd)
{
    HistoryService history({}, {}, folder());
    const GenerationRecord first = add(history, QStringLiteral("first"));
    QFile::remove(folder() + QStringLiteral("/history.json"));
    // A directory that isn't empty now stands where the index belongs, so a file can't be put in
    // its place and each save fails.
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/history.json/blocked")));

    const auto second =
        test::awaitTask(history.addRecord(request(QStringLiteral("second")), result(), 1));
    EXPECT_FALSE(second);
    ASSERT_TRUE(history.lastPersistenceError());
    EXPECT_TRUE(history.lastPersistenceError()->startsWith(
        QStringLiteral("History changes could not be saved. ")));
    ASSERT_EQ(history.records().size(), 1u);
    EXPECT_EQ(history.records()[0].id, first.id);
    const QStringList wavs =
        QDir(folder()).entryList({QStringLiteral("*.wav"), QStringLiteral("*.txt")}, QDir::Files);
    // One WAV and one text file. The files of the second recording were taken away again when its
    // add failed.
    EXPECT_EQ(wavs.size(), 2); // only the first recording's

    // A delete that can't be saved must leave both the record and its audio, or the index would
    // point to a file that is gone.
    EXPECT_FALSE(history.deleteRecords({first.id}));
    EXPECT_EQ(history.records().size(), 1u);
    EXPECT_TRUE(QFile::exists(history.audioURL(first)));
}

TEST(HistoryService, loadsSamplesBackAndRejectsEmptyFiles)
{
    HistoryService history({}, {}, folder());
    const GenerationRecord record = add(history, QStringLiteral("x"));
    const std::vector<float> samples = test::awaitTask(history.loadAudioAsync(record));
    ASSERT_EQ(samples.size(), 2400u);
    // 0.25 * 32767 is 8191.75, stored as 8191, and this reader divides by 32767 again.
    EXPECT_FLOAT_EQ(samples[0], 8191.0f / 32767.0f);

    // The header may be all zeros, since this function takes what follows the first 44 bytes as
    // samples. The bytes 00 80 make -32768, which divided by 32767 is slightly below -1, and the
    // odd last byte is dropped.
    QByteArray odd(44, '\0');
    odd.append("\x00\x80\x07", 3);
    const auto fromOdd = HistoryService::extractSamplesFromWAV(odd);
    ASSERT_EQ(fromOdd.size(), 1u);
    EXPECT_LT(fromOdd[0], -1.0f);
    // A header with no samples after it is an error, not an empty recording.
    EXPECT_THROW(HistoryService::extractSamplesFromWAV(QByteArray(44, '\0')), AudioDecodeError);

    GenerationRecord gone = record;
    gone.audioFilename = QStringLiteral("missing.wav");
    EXPECT_ANY_THROW(test::awaitTask(history.loadAudioAsync(gone)));
}

TEST(GenerationRecord, formatsDurations)
{
    // Seconds are cut, not rounded, so 59.9 gives 0:59. Minutes never turn into hours: 3725 s is
    // 62 * 60 + 5. Negative and NaN durations give 0:00, and the last case needs more minutes than
    // 32 bits can hold.
    const std::pair<double, const char *> cases[] = {
        {59.9, "0:59"},   {60, "1:00"},           {3725, "62:05"},
        {0, "0:00"},      {std::nan(""), "0:00"}, {599.5, "9:59"},
        {6000, "100:00"}, {-3, "0:00"},           {9e14, "15000000000000:00"}};
    for (const auto &[seconds, text] : cases) {
        GenerationRecord record;
        record.durationSeconds = seconds;
        EXPECT_EQ(record.formattedDuration(), QString::fromLatin1(text)) << seconds;
    }
}
