#include "workspace/speakers/VoicePickerTestSupport.h"

#include "foundation/BackgroundPool.h"
#include "foundation/Json.h"
#include "support/CatalogueStandIn.h"
#include "support/ManualTimer.h"
#include "support/PoolHold.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/VoiceFixtures.h"
#include "voices/community/VoiceExplorerService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using Tab = SpeakerVoicePickerModel::Tab;
using Kind = SpeakerVoicePickerModel::ListRow::Kind;

// A picker on no model over the catalogue stand-in, whose samples last about 5 s.
struct ExploreFixture : PickerFixture {
    CatalogueStandIn catalogue{{QStringLiteral("audio_bytes=240044")}};
    // Filled by the picker's callbacks in the order they fire. It is declared before the picker,
    // as the catalogue is, so both are still alive while the picker is destroyed.
    QStringList events;
    std::unique_ptr<SpeakerVoicePickerModel> picker;

    ExploreFixture()
    {
        defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
        // The callbacks capture this fixture. A preset is recorded by its id and a cloned voice by
        // its name, so a finished import reads "assign:" plus the name, then "dismiss".
        picker = std::make_unique<SpeakerVoicePickerModel>(
            inputs(), *engine, defaults, preview, catalogueClient,
            SpeakerVoicePickerModel::Callbacks{
                .onAssignPreset =
                    [this](const SpeechVoiceOption &o) { events << "assign:" + o.id; },
                .onAssignCloned =
                    [this](const ReferenceVoiceProfile &p) { events << "assign:" + p.name; },
                .onDismiss = [this] { events << QStringLiteral("dismiss"); }});
        picker->appeared();
    }
    // The pattern needs a question mark right after /voices, so list requests match while sample
    // downloads, which go to /voices/<id>/audio, are not counted as pages.
    QStringList pageRequests() const
    {
        return catalogue.requests().filter(QRegularExpression(QStringLiteral("^/voices\\?")));
    }
    // Both conditions are needed: isSearching() is already true during the pause, when no request
    // is running yet, so waiting for the loading to end alone could return before the search had
    // begun. Gives false after 10 seconds.
    bool waitIdle() const
    {
        return QTest::qWaitFor(
            [this] { return !picker->isSearching() && !picker->explorerService().isLoading(); },
            10000);
    }
    std::vector<Kind> kinds() const
    {
        std::vector<Kind> result;
        for (const SpeakerVoicePickerModel::ListRow &row : picker->listRows())
            result.push_back(row.kind);
        return result;
    }
    // The first loaded voice that has a sample or not, and a transcript or not; `skip` of them
    // are passed over.
    CommunityVoice loaded(bool sample, bool transcript, int skip = 0) const
    {
        for (const CommunityVoice &voice : picker->explorerService().voices()) {
            const bool hasSample = voice.audioFile && !voice.audioFile->isEmpty();
            const bool hasTranscript = voice.transcript && !voice.transcript->isEmpty();
            // The skip count is tested last, so only voices that match both flags use it up: with
            // skip 1 the first match is passed over and the second is returned.
            if (hasSample == sample && hasTranscript == transcript && skip-- == 0)
                return voice;
        }
        // An ASSERT cannot be used in a function that returns a value. GoogleTest reports the
        // exception as a failure of the running test, which then ends instead of going on with an
        // empty voice.
        throw std::runtime_error("no such voice on the page");
    }
    QJsonArray storedProfiles() const
    {
        // Reads the list from disk, not from the store, so it shows what was really saved. A
        // missing or unparsable file gives an empty array, which counts as zero voices.
        QFile file(SpeechStorage::referenceProfilesDirectory() + QStringLiteral("/profiles.json"));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    QStringList referenceFiles() const
    {
        // QDir sorts by name unless told otherwise, so lists taken before and after can be
        // compared directly. Hidden files are left out here.
        return QDir(SpeechStorage::referenceProfilesDirectory())
            .entryList({QStringLiteral("*.wav")}, QDir::Files);
    }
};

} // namespace

TEST(SpeakerPickerExplore, searchesOnceAQuarterSecondAfterTheLastChangeAndPagesOnRequest)
{
    ExploreFixture f;
    QElapsedTimer clock;
    // Started before the tab is selected, so the measured time covers the whole pause.
    clock.start();
    f.picker->selectTab(Tab::explore);
    ASSERT_EQ(f.kinds(), std::vector<Kind>{Kind::loading}) << "the loading row shows at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.pageRequests().isEmpty(); }));
    // A loose lower bound on the real clock, enough to tell a pause from a request sent at once.
    // The exact 250 ms is checked with the manual timer in the next test.
    EXPECT_GE(clock.elapsed(), 150);
    ASSERT_TRUE(f.waitIdle());
    QStringList requests = f.pageRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].contains(QStringLiteral("page=1")));
    EXPECT_TRUE(requests[0].contains(QStringLiteral("sort=popular")));
    // With no search text the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(requests[0].contains(QStringLiteral("q=")));
    std::vector<SpeakerVoicePickerModel::ListRow> rows = f.picker->listRows();
    // One page of 50 voices plus the footer row.
    ASSERT_EQ(rows.size(), 51u);
    EXPECT_EQ(rows.back().kind, Kind::footer);
    EXPECT_EQ(rows.back().action, QStringLiteral("Load More"));

    // Three keystrokes in a row make one search, for the last text.
    f.picker->setQuery(QStringLiteral("0"));
    f.picker->setQuery(QStringLiteral("00"));
    f.picker->setQuery(QStringLiteral("007"));
    EXPECT_EQ(f.kinds(), std::vector<Kind>{Kind::loading}) << "a new text empties the list";
    // The log grows through the whole test, so entry 1 belongs to this search. If each keystroke
    // had searched, entry 1 would carry q=0 and the check for q=007 below would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pageRequests().size() == 2; }));
    ASSERT_TRUE(f.waitIdle());
    EXPECT_TRUE(f.pageRequests()[1].contains(QStringLiteral("q=007")));
    EXPECT_EQ(f.picker->explorerService().voices().size(), 1u);
    // The same text with spaces around it asks for nothing.
    f.picker->setQuery(QStringLiteral(" 007 \n"));
    // isSearching() turns true as soon as a pause starts, so false right after the call means that
    // not even a pause was begun.
    EXPECT_FALSE(f.picker->isSearching());

    f.picker->setQuery(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pageRequests().size() == 3; }));
    ASSERT_TRUE(f.waitIdle());
    // Only page 2 fails, so the first page stays loaded and the failure falls on a later page,
    // which has its own message and a Retry footer in place of an empty list.
    f.catalogue.setFault(QStringLiteral("fail_page"), QStringLiteral("2"));
    f.picker->loadMoreExplore();
    // Read before the event loop runs again, so the answer cannot have arrived and the footer is
    // seen while its request is still open.
    rows = f.picker->listRows();
    EXPECT_FALSE(rows.back().actionEnabled) << "no second request while one runs";
    ASSERT_TRUE(f.waitIdle());
    rows = f.picker->listRows();
    EXPECT_EQ(f.picker->explorerService().voices().size(), 50u) << "the loaded rows stay";
    EXPECT_EQ(rows.back().kind, Kind::footer);
    EXPECT_EQ(rows.back().action, QStringLiteral("Retry"));
    EXPECT_EQ(rows.back().message, VoiceExplorerService::kLaterPageErrorMessage);
    // The fault has to go before the retry, which asks for page 2 again and appends it: 50 + 50 =
    // 100 voices.
    f.catalogue.clearFaults();
    f.picker->retryExplore();
    ASSERT_TRUE(f.waitIdle());
    EXPECT_TRUE(f.pageRequests().last().contains(QStringLiteral("page=2")));
    EXPECT_EQ(f.picker->explorerService().voices().size(), 100u);

    // Leaving Explore and coming back loads page 1 again.
    f.picker->selectTab(Tab::presets);
    f.picker->selectTab(Tab::explore);
    // Taken after the switch, yet the new request is not in it: that one waits out the pause,
    // which cannot end until the event loop runs.
    const qsizetype before = f.pageRequests().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.pageRequests().size() == before + 1; }));
    EXPECT_TRUE(f.pageRequests().last().contains(QStringLiteral("page=1")));
}

TEST(SpeakerPickerExplore, theSearchWaitsItsPauseOnTheTimerItIsHanded)
{
    ExploreFixture f;
    ManualTimer pause;
    // Replaces the fixture's picker with one that takes its pause from the manual timer. Its
    // callbacks are empty, so nothing is recorded in the events here.
    f.picker = std::make_unique<SpeakerVoicePickerModel>(
        f.inputs(), *f.engine, f.defaults, f.preview, f.catalogueClient,
        SpeakerVoicePickerModel::Callbacks{}, nullptr, &pause);
    f.picker->appeared();
    f.picker->selectTab(Tab::explore);
    EXPECT_EQ(pause.remaining(), 250);
    EXPECT_TRUE(f.picker->isSearching());
    // Stops one millisecond short of the 250. Without the settling that follows, an empty log
    // would prove little, since a request sent too early might not have reached the server yet.
    pause.advance(249);
    settleEvents();
    EXPECT_TRUE(f.pageRequests().isEmpty());
    pause.advance(1);
    ASSERT_TRUE(f.waitIdle());
    ASSERT_EQ(f.pageRequests().size(), 1);

    // Each change starts the pause again, for the text as it is then.
    f.picker->setQuery(QStringLiteral("0"));
    // 200 + 249 = 449 ms pass after the first text without a request. Had the second text not
    // restarted the pause, the search would have gone out at 250.
    pause.advance(200);
    f.picker->setQuery(QStringLiteral("007"));
    EXPECT_EQ(pause.remaining(), 250);
    pause.advance(249);
    settleEvents();
    EXPECT_EQ(f.pageRequests().size(), 1);
    pause.advance(1);
    ASSERT_TRUE(f.waitIdle());
    ASSERT_EQ(f.pageRequests().size(), 2);
    EXPECT_TRUE(f.pageRequests()[1].contains(QStringLiteral("q=007")));
    // A text that trims to the one searched starts no pause.
    f.picker->setQuery(QStringLiteral(" 007 "));
    // No time remaining means the timer is not running at all.
    EXPECT_FALSE(pause.remaining());
    EXPECT_FALSE(f.picker->isSearching());
}

TEST(SpeakerPickerExplore, browsesTheProcesssCatalogueClientAndLeavesItEmptyWhenItGoes)
{
    ExploreFixture f;
    // Compares addresses: the picker has to browse the shared client itself, not one of its own.
    EXPECT_EQ(&f.picker->explorerService(), &f.catalogueClient);
    f.picker->selectTab(Tab::explore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.catalogueClient.voices().size() == 50; }));
    ASSERT_TRUE(f.waitIdle());
    // The client belongs to the base fixture and outlives the picker, so its list can still be
    // looked at afterwards.
    f.picker.reset();
    EXPECT_TRUE(f.catalogueClient.voices().empty())
        << "the other pickers and Explore start from an empty list, not this picker's pages";
}

TEST(SpeakerPickerExplore, importingACommunityVoiceSavesItAndGivesItToTheSpeaker)
{
    ExploreFixture f;
    f.picker->selectTab(Tab::explore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.picker->explorerService().voices().size() == 50; }));
    ASSERT_TRUE(f.waitIdle());
    // Without a transcript, or without a sample, a voice cannot be added.
    EXPECT_EQ(SpeakerVoicePickerModel::missingText(f.loaded(true, false)),
              QStringLiteral("Transcript unavailable"));
    EXPECT_EQ(SpeakerVoicePickerModel::missingText(f.loaded(false, true)),
              QStringLiteral("Sample unavailable"));
    f.picker->importAndAssign(f.loaded(true, false));
    // Checked with no turn of the event loop in between, so it shows that the import was refused
    // at the start, not that it began and ended early.
    EXPECT_FALSE(f.picker->assignment().voiceID());

    // Later checks are relative to this count, so they hold whatever voices the fixture starts
    // with.
    const qsizetype storedBefore = f.storedProfiles().size();
    const CommunityVoice voice = f.loaded(true, true);
    f.picker->importAndAssign(voice);
    // The progress text must be there when the call returns, before any download can have
    // answered.
    EXPECT_EQ(f.picker->assignmentStatus().progress,
              QStringLiteral("Adding ") + voice.name + QStringLiteral("…"));
    // Skips the first match, which is the voice being added, to ask about a different one that
    // could otherwise be added.
    EXPECT_EQ(
        f.picker->exploreHelpText(f.loaded(true, true, 1)),
        QStringLiteral("Cancel the current assignment before choosing another community voice."));
    // The wait ends at the first event, yet both are expected below, so the assignment and the
    // dismissal must both be reported before the wait looks again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.events.isEmpty(); }, 30000))
        << f.picker->assignmentStatus().error.value_or("").toStdString();
    EXPECT_EQ(f.events, (QStringList{"assign:" + voice.name, "dismiss"}));

    const QJsonArray stored = f.storedProfiles();
    ASSERT_EQ(stored.size(), storedBefore + 1);
    const ReferenceVoiceProfile saved = fromJson<ReferenceVoiceProfile>(stored.last());
    EXPECT_EQ(saved.origin, ReferenceVoiceProfile::Origin::imported);
    EXPECT_EQ(saved.traits.gender, SpeechVoiceGender::unknown);
    EXPECT_EQ(saved.transcript, voice.transcript->trimmed());
    EXPECT_EQ(saved.traits.description, voice.description);
    EXPECT_EQ(saved.traits.tags, voice.tags);
    // The name's spaces become underscores: a voice called "Deep Nova" is stored as its id, then
    // "_Deep_Nova.wav".
    EXPECT_EQ(saved.audioFilename,
              uuidText(saved.id) + u'_' + QString(voice.name).replace(u' ', u'_') + ".wav");
    ASSERT_TRUE(saved.durationSeconds);
    EXPECT_NEAR(*saved.durationSeconds, 5.0, 0.1);
    EXPECT_EQ(f.picker->recentVoiceIDs().value(0), VoiceKey::clone(saved.id));
    bool listed = false;
    for (const ReferenceVoiceProfile &p : f.engine->referenceProfiles())
        listed = listed || p.id == saved.id;
    EXPECT_TRUE(listed) << "every voice list sees it at once";

    QProcess probe;
    // Needs ffprobe on the path. The format options drop the section name and the keys, leaving
    // bare values split by bars. ffprobe prints them in its own order, so the rate comes before
    // the channels although they were asked for the other way round.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate", "-of",
                 "compact=p=0:nk=1",
                 SpeechStorage::referenceProfilesDirectory() + u'/' + saved.audioFilename});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("pcm_f32le|24000|1"));
}

TEST(SpeakerPickerExplore, anImportGivenUpDuringTheDownloadSavesNothingAndSaysNothing)
{
    ExploreFixture f;
    f.picker->selectTab(Tab::explore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.picker->explorerService().voices().size() == 50; }));
    const CommunityVoice voice = f.loaded(true, true);
    const QString audio = QStringLiteral("/voices/") + voice.modelId + QStringLiteral("/audio");
    f.catalogue.setFault(QStringLiteral("stall"), audio);
    const qsizetype storedBefore = f.storedProfiles().size();
    const QStringList filesBefore = f.referenceFiles();
    f.picker->importAndAssign(voice);
    // Waits until the server has the request, so that the escape lands in the middle of the
    // download and not before it.
    ASSERT_TRUE(f.catalogue.awaitLogLine(QStringLiteral("GET ") + audio));
    f.picker->escape();
    EXPECT_EQ(f.events, QStringList{"dismiss"});
    // Shows that giving up reaches the network request itself, which would otherwise hang on the
    // stalled answer.
    ASSERT_TRUE(f.catalogue.awaitLogLine(QStringLiteral("ABORTED ") + audio, 30000));
    settleEvents();
    // A default status carries neither progress nor error, so a cancelled import must not be shown
    // as a failed one.
    EXPECT_EQ(f.picker->assignmentStatus(), SpeakerVoicePickerModel::AssignmentStatus{});
    EXPECT_EQ(f.storedProfiles().size(), storedBefore);
    EXPECT_EQ(f.referenceFiles(), filesBefore);
}

TEST(SpeakerPickerExplore, anImportCancelledWhileItsSampleIsConvertedLeavesNoVoice)
{
    PickerFixture f;
    const QString source = currentEnvironment().tempDir() + QStringLiteral("/sample.wav");
    writeTone(source, 4);
    ReferenceVoiceProfileStore &store = f.engine->profileStore();
    const QStringList filesBefore =
        QDir(SpeechStorage::referenceProfilesDirectory()).entryList(QDir::Files);
    // The request gets its own copy of the token, and the cancel on this one still has to reach
    // it.
    CancellationToken token;
    bool failedWithCancellation = false;
    bool finished = false;
    {
        // The check and the conversion wait in the pool's queue while the caller gives up.
        PoolHold hold;
        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = source;
        request.name = QStringLiteral("Held");
        request.transcript = QStringLiteral("Hello there.");
        request.cancellation = token;
        auto run = [&]() -> QCoro::Task<void> {
            try {
                auto importing = store.importProfile(std::move(request));
                co_await std::move(importing);
            } catch (const CancellationError &) {
                // Only a cancellation sets this flag. Any other exception is swallowed below but
                // still marks the run as finished, so the wait ends and the flag check fails.
                failedWithCancellation = true;
            } catch (...) {
            }
            finished = true;
        };
        // A QCoro task starts running at once, up to its first suspension, so the import is under
        // way before the token is cancelled.
        auto task = run();
        token.cancel();
        Q_UNUSED(task);
        test::settleEvents();
    }
    // Has to stand outside the block: the hold is released at its closing brace, and until then
    // the queued work cannot run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    EXPECT_TRUE(failedWithCancellation);
    EXPECT_EQ(QDir(SpeechStorage::referenceProfilesDirectory()).entryList(QDir::Files),
              filesBefore);
    for (const ReferenceVoiceProfile &profile : store.profiles())
        EXPECT_NE(profile.name, QStringLiteral("Held"));
}

TEST(SpeakerPickerExplore, aFailedDownloadSaysWhyInTheStripAndSavesNothing)
{
    ExploreFixture f;
    f.picker->selectTab(Tab::explore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.picker->explorerService().voices().size() == 50; }));
    // Set only after the page has loaded. The star makes the sample download fail for whichever
    // voice is picked.
    f.catalogue.setFault(QStringLiteral("audio_500"), QStringLiteral("*"));
    const qsizetype storedBefore = f.storedProfiles().size();
    const QStringList filesBefore = f.referenceFiles();
    const CommunityVoice voice = f.loaded(true, true);
    f.picker->importAndAssign(voice);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.picker->assignmentStatus().error.has_value(); }, 20000));
    // Only the start is compared; the reason after the colon depends on the failure.
    EXPECT_TRUE(f.picker->assignmentStatus().error->startsWith(QStringLiteral("Could not add ") +
                                                               voice.name + QStringLiteral(": ")));
    // No dismissal either: the picker stays open so that the message can be read.
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.storedProfiles().size(), storedBefore);
    EXPECT_EQ(f.referenceFiles(), filesBefore);
    // A tab switch clears the failure.
    f.picker->selectTab(Tab::mine);
    EXPECT_EQ(f.picker->assignmentStatus(), SpeakerVoicePickerModel::AssignmentStatus{});
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A picker whose catalogue serves one file of the test's own as every voice's sample.
struct ServedSampleFixture : ExploreFixture {
    CommunityVoice voice;

    explicit ServedSampleFixture(const QString &sample)
    {
        catalogue.setFault(QStringLiteral("audio_file"), sample);
        picker->selectTab(Tab::explore);
        // EXPECT is used because an ASSERT cannot return from a constructor. If the page did not
        // load, the search for a voice below throws and ends the test.
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return picker->explorerService().voices().size() == 50; }));
        EXPECT_TRUE(waitIdle());
        voice = loaded(true, true);
    }
    // Every file of the reference-voice folder, the hidden ones too.
    QStringList allReferenceFiles() const
    {
        // Includes the voice list and any hidden file, so a leftover under a hidden name would
        // show up as a difference too.
        return QDir(SpeechStorage::referenceProfilesDirectory())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    bool waitForError() const
    {
        return QTest::qWaitFor([this] { return picker->assignmentStatus().error.has_value(); },
                               30000);
    }
    QString error() const { return picker->assignmentStatus().error.value_or(QString()); }
};

// An MP3, whereas the store keeps WAV files, so importing it involves a real conversion.
QString speechMP3(const QString &name)
{
    return speech(currentEnvironment().tempDir() + u'/' + name, 5.0, {"-c:a", "libmp3lame"});
}

} // namespace

TEST(SpeakerPickerExplore, aSampleThatIsNoAudioFailsWithTheCheckAndLeavesNoFile)
{
    const QString text = currentEnvironment().tempDir() + QStringLiteral("/not-audio.mp3");
    // 38 bytes 200 times over, 7600 bytes of text under an .mp3 name: neither an empty body nor
    // the file's suffix gives it away, only its contents.
    writeBytes(text, QByteArray("This is a text file, not a recording.\n").repeated(200));
    ServedSampleFixture f(text);
    const qsizetype storedBefore = f.storedProfiles().size();
    const QStringList filesBefore = f.allReferenceFiles();
    f.picker->importAndAssign(f.voice);
    ASSERT_TRUE(f.waitForError());
    // The download's own check refuses it before anything reaches the reference-voice folder.
    const QString unreadable =
        ReferenceAudioValidationError(ReferenceAudioValidationError::Case::unreadable)
            .description();
    EXPECT_EQ(f.error(),
              QStringLiteral("Could not add ") + f.voice.name + QStringLiteral(": ") + unreadable);
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.storedProfiles().size(), storedBefore);
    EXPECT_EQ(f.allReferenceFiles(), filesBefore);
    EXPECT_FALSE(QFileInfo::exists(f.picker->explorerService().cachedAudioURL(f.voice)))
        << "a body that fails the check is not kept in the sample cache";
}

TEST(SpeakerPickerExplore, anUnreadableVoiceListFailsTheImportAndStaysAsItWas)
{
    ServedSampleFixture f(speechMP3(QStringLiteral("nova.mp3")));
    const QString list =
        SpeechStorage::referenceProfilesDirectory() + QStringLiteral("/profiles.json");
    // Cut off in the middle of an entry, so it cannot be parsed. It is written once the fixture is
    // ready, so that the import meets it and the setup does not.
    const QByteArray damaged("[{\"id\": \"7A1B2C3D-0000-4000-8000-00000000ABCD\", \"name\": ");
    writeBytes(list, damaged);
    // Taken after the damaged list is written, so the list itself counts among the files that must
    // remain.
    const QStringList filesBefore = f.allReferenceFiles();
    f.picker->importAndAssign(f.voice);
    ASSERT_TRUE(f.waitForError());
    // The reader's own words for the damaged list.
    QString unreadable;
    // The expected text comes from the same parser and the same bytes, so it follows any change in
    // the parser's wording. If nothing were thrown, the text would stay empty and the assertion
    // below would stop the test.
    try {
        parseJson(damaged);
    } catch (const std::exception &error) {
        unreadable = userFacingDescription(error);
    }
    ASSERT_FALSE(unreadable.isEmpty());
    EXPECT_EQ(f.error(),
              QStringLiteral("Could not add ") + f.voice.name + QStringLiteral(": ") + unreadable);
    EXPECT_TRUE(f.events.isEmpty());
    // Byte for byte the same: replacing an unreadable list with a fresh one would lose the voices
    // it still holds.
    EXPECT_EQ(fileBytes(list), damaged);
    EXPECT_EQ(f.allReferenceFiles(), filesBefore) << "the converted sample is removed";
}

TEST(SpeakerPickerExplore, anImportCancelledAfterItsConversionSavesNothingAndSaysNothing)
{
    ServedSampleFixture f(speechMP3(QStringLiteral("nova.mp3")));
    const qsizetype storedBefore = f.storedProfiles().size();
    const QStringList filesBefore = f.allReferenceFiles();
    // The pool is held and let go one queue at a time, until the converted file is there but the
    // import has not seen the conversion end yet: that is when the user gives up.
    auto hold = std::make_unique<PoolHold>();
    f.picker->importAndAssign(f.voice);
    QElapsedTimer patience;
    patience.start();
    // Each round delivers pending events, so the import can queue its next step, then lets the
    // pool run and holds it again. The folder is checked before events are processed once more, so
    // when the file appears its completion is still undelivered.
    while (f.allReferenceFiles() == filesBefore) {
        ASSERT_LT(patience.elapsed(), 30000) << "the conversion never ran";
        QCoreApplication::processEvents();
        // Released before the next one is made: the assignment alone would build the new hold
        // while the old one was still in force.
        hold.reset();
        hold = std::make_unique<PoolHold>();
    }
    f.picker->assignment().cancel();
    hold.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.allReferenceFiles() == filesBefore; }, 20000))
        << "the converted file is removed";
    // Lets every background job end and its results be delivered, so that a late save or message
    // could not slip in after the checks.
    quenla::backgroundPool().waitForDone();
    settleEvents();
    EXPECT_EQ(f.picker->assignmentStatus(), SpeakerVoicePickerModel::AssignmentStatus{});
    EXPECT_EQ(f.storedProfiles().size(), storedBefore);
    // Not even a dismissal, because the assignment was cancelled directly and not through
    // escape(), which also closes the picker.
    EXPECT_TRUE(f.events.isEmpty());
}

TEST(SpeakerPickerExplore, aCancelAfterTheVoiceWasSavedKeepsTheVoiceButDoesNotAssignIt)
{
    ServedSampleFixture f(speechMP3(QStringLiteral("nova.mp3")));
    const qsizetype storedBefore = f.storedProfiles().size();
    // The cancel comes the moment the store has the new entry on disk.
    bool cancelled = false;
    QObject::connect(&f.engine->profileStore(), &ReferenceVoiceProfileStore::profilesChanged,
                     [&](const std::vector<ReferenceVoiceProfile> &profiles) {
                         for (const ReferenceVoiceProfile &profile : profiles) {
                             // The flag limits the cancel to the first signal that lists the
                             // voice, as the signal may come again. The cancel runs inside the
                             // store's own signal, when the entry is saved but the assignment has
                             // not followed.
                             if (profile.name == f.voice.name && !cancelled) {
                                 cancelled = true;
                                 f.picker->assignment().cancel();
                             }
                         }
                     });
    f.picker->importAndAssign(f.voice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled; }, 30000));
    // The voice id is cleared only once the cancelled assignment is over, so the checks below see
    // the final state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.picker->assignment().voiceID(); }));
    settleEvents();
    EXPECT_EQ(f.picker->assignmentStatus(), SpeakerVoicePickerModel::AssignmentStatus{});
    EXPECT_TRUE(f.events.isEmpty()) << "neither assigned nor dismissed";
    const QJsonArray stored = f.storedProfiles();
    ASSERT_EQ(stored.size(), storedBefore + 1);
    const ReferenceVoiceProfile saved = fromJson<ReferenceVoiceProfile>(stored.last());
    EXPECT_EQ(saved.name, f.voice.name);
    // The entry and its audio file must survive together, since the list refers to the file by
    // name.
    EXPECT_TRUE(QFileInfo::exists(SpeechStorage::referenceProfilesDirectory() + u'/' +
                                  saved.audioFilename));
    bool listed = false;
    for (const ReferenceVoiceProfile &p : f.engine->referenceProfiles())
        listed = listed || p.id == saved.id;
    EXPECT_TRUE(listed) << "My Voices lists it";
}
