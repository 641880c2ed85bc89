/*
 * Checks the voice clone draft from a picked recording to the save request, with real files on
 * disk. stageAudio copies a recording into a folder of its own below the runtime directory,
 * acceptAudio then ties a file and its length to the draft, and removal deletes the copy again.
 * The tests cover the limits on length and size, which fields survive each kind of reset, what
 * saving locks, and which files and folders staging refuses or leaves alone.
 */
#include "workspace/voiceclone/VoiceCloneDraft.h"

#include "support/TestEnvironment.h"
#include "voices/VoiceFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include <cmath>
#include <limits>

namespace quenla {
namespace {

using Case = VoiceCloneValidationError::Case;

QString tmp()
{
    return test::currentEnvironment().tempDir();
}

// Each test stages into its own runtime folder.
class VoiceCloneDraftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable belongs to the whole process, so without TearDown later tests would go on
        // staging into this folder.
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_runtime = tmp() + "/runtime";
        // mkpath leaves the mode to the umask, hence the chmod to 0700 after it, the mode the XDG
        // rules ask of a runtime directory.
        QDir().mkpath(m_runtime);
        ::chmod(QFile::encodeName(m_runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_savedRuntime); }

    QString stagingDir() const { return m_runtime + "/Quenla/QuenlaDroppedAudio"; }

    QByteArray m_savedRuntime;
    QString m_runtime;
};

// The draft with its writes open, as the controller that owns them sees it.
class WritableDraft : public VoiceCloneDraft {
public:
    using VoiceCloneDraft::acceptAudio;
    using VoiceCloneDraft::addTag;
    using VoiceCloneDraft::beginImport;
    using VoiceCloneDraft::checkSourceAvailability;
    using VoiceCloneDraft::makeSaveRequest;
    using VoiceCloneDraft::removeAudio;
    using VoiceCloneDraft::reset;
    using VoiceCloneDraft::setCurrentStep;
    using VoiceCloneDraft::setCurrentTag;
    using VoiceCloneDraft::setImporting;
    using VoiceCloneDraft::setSaving;
    using VoiceCloneDraft::setSelectedGender;
    using VoiceCloneDraft::setTranscript;
    using VoiceCloneDraft::setVoiceName;
    using VoiceCloneDraft::setVoiceTags;
};

// Runs the action and returns the case it was refused with. An action that goes through is
// recorded as a failure here, so the value returned after that is only a filler and cannot make a
// test for notAFile pass. Other exception types are not caught.
Case refusal(const std::function<void()> &action)
{
    try {
        action();
    } catch (const VoiceCloneValidationError &error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "not refused";
    return Case::notAFile;
}

TEST_F(VoiceCloneDraftTest, acceptsRecordingsOfThreeToTwoHundredTenSeconds)
{
    // Both ends are included: 3.0 and 210.0 pass. A length that is not finite counts as too short,
    // even infinity, so comparing with the upper limit alone would give the wrong case.
    const struct {
        double seconds;
        std::optional<Case> refused;
    } cases[] = {
        {3.0, {}},
        {210.0, {}},
        {2.999, Case::tooShort},
        {210.001, Case::tooLong},
        {std::nan(""), Case::tooShort},
        {std::numeric_limits<double>::infinity(), Case::tooShort},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.seconds);
        // A fresh draft for each case, because a file names the voice only while the name is still
        // empty.
        WritableDraft draft;
        // One byte is enough, since acceptAudio goes by the length it is handed. The name has two
        // dots to show that only the last extension is cut off.
        const QString file = test::writeBytes(tmp() + "/My Take.final.m4a", "x");
        if (item.refused) {
            // A refusal must leave the draft as it was, with neither file nor name taken over.
            EXPECT_EQ(refusal([&] { draft.acceptAudio(file, item.seconds); }), *item.refused);
            EXPECT_FALSE(draft.sourceAudioURL());
            EXPECT_EQ(draft.voiceName(), "");
        } else {
            draft.acceptAudio(file, item.seconds);
            EXPECT_TRUE(draft.isSourceAudioValid());
            EXPECT_EQ(draft.voiceName(), "My Take.final");
        }
    }
    WritableDraft named;
    named.setVoiceName("Mine");
    named.acceptAudio(test::writeBytes(tmp() + "/other.wav", "x"), 5);
    EXPECT_EQ(named.voiceName(), "Mine");
}

TEST_F(VoiceCloneDraftTest, tagsValidationAndTheSaveRequest)
{
    WritableDraft draft;
    QSignalSpy changes(&draft, &VoiceCloneDraft::changed);
    draft.setVoiceTags({"warm"});
    // Tags are trimmed and compared without regard to case, so this one equals "warm" and is
    // dropped. The input field is emptied all the same.
    draft.setCurrentTag("  Warm ");
    draft.addTag();
    EXPECT_EQ(draft.voiceTags(), QStringList{"warm"});
    EXPECT_EQ(draft.currentTag(), "");
    draft.setCurrentTag(" \n ");
    draft.addTag();
    EXPECT_EQ(draft.voiceTags(), QStringList{"warm"});
    draft.setCurrentTag("Deep");
    draft.addTag();
    EXPECT_EQ(draft.voiceTags(), (QStringList{"warm", "Deep"}));
    const qsizetype seen = changes.size();
    draft.setVoiceTags({"warm", "Deep"});
    EXPECT_EQ(changes.size(), seen) << "an equal value notifies nobody";

    // One message is given at a time. A missing recording comes first, then the name, then the
    // transcript; a running import outranks a complete form, and saving outranks the import.
    EXPECT_EQ(draft.validationMessage(), "Add a valid source recording before saving.");
    draft.acceptAudio(test::writeBytes(tmp() + "/take.wav", "x"), 12);
    // Replaces the name "take" that the file had just supplied; blanks alone count as no name.
    draft.setVoiceName("   ");
    EXPECT_TRUE(draft.hasDraft());
    EXPECT_EQ(draft.validationMessage(), "Enter a name for this voice.");
    draft.setVoiceName(" Narrator ");
    EXPECT_EQ(draft.validationMessage(), "Enter the exact words spoken in the source recording.");
    draft.setTranscript(" Hello there. ");
    // Typed but never added with addTag; the save request has to pick it up by itself.
    draft.setCurrentTag("narration");
    draft.setImporting(true);
    EXPECT_EQ(draft.validationMessage(),
              "Wait for the audio check to finish, or cancel the import.");
    draft.setSaving(true);
    EXPECT_EQ(draft.validationMessage(), QString::fromUtf8("Saving voice sample…"));
    EXPECT_FALSE(draft.makeSaveRequest());
    draft.setSaving(false);
    draft.setImporting(false);

    // The request carries trimmed texts and adds the tag left in the field. That tag goes into the
    // draft's own list too, so the two lists agree afterwards.
    const auto request = draft.makeSaveRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "Narrator");
    EXPECT_EQ(request->transcript, "Hello there.");
    EXPECT_EQ(request->traits.tags, (QStringList{"warm", "Deep", "narration"}));
    EXPECT_EQ(draft.voiceTags(), request->traits.tags);
    EXPECT_EQ(request->duration, 12);
}

TEST_F(VoiceCloneDraftTest, removeResetAndAvailabilityKeepWhatTheyPromise)
{
    WritableDraft draft;
    const QString staged = VoiceCloneDraft::stageAudio(test::soxTone(tmp() + "/take.wav", 4));
    draft.acceptAudio(staged, 4);
    draft.setTranscript("Words");
    draft.setSelectedGender(SpeechVoiceGender::male);
    draft.setCurrentStep(VoiceCloneDraft::Step::voiceDetails);

    // While this is set, removal, reset and the availability check all leave the draft alone, even
    // after the staged file has been deleted.
    draft.setSaving(true);
    draft.removeAudio();
    draft.reset();
    EXPECT_EQ(draft.sourceAudioURL(), staged);
    QFile::remove(staged);
    draft.checkSourceAvailability();
    EXPECT_EQ(draft.sourceAudioURL(), staged) << "nothing changes while saving";
    draft.setSaving(false);

    // The same check now sees that the file is gone. It drops the recording and returns to the
    // first step, but keeps the transcript and explains this in saveError.
    draft.checkSourceAvailability();
    EXPECT_FALSE(draft.sourceAudioURL());
    EXPECT_EQ(draft.currentStep(), VoiceCloneDraft::Step::sourceAudio);
    EXPECT_EQ(draft.transcript(), "Words");
    EXPECT_EQ(draft.saveError(), "The source audio is no longer available. Add it again; your "
                                 "voice details and transcript have been kept.");

    const QString again = VoiceCloneDraft::stageAudio(test::soxTone(tmp() + "/take.wav", 4));
    draft.acceptAudio(again, 4);
    // Unlike a file that went missing, a recording removed on purpose takes its transcript along.
    // The gender stays, and the copy's whole folder is deleted, not just the file.
    draft.removeAudio();
    EXPECT_EQ(draft.transcript(), "");
    EXPECT_EQ(draft.selectedGender(), SpeechVoiceGender::male);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(again).absolutePath()));

    // A reset changes the token, so whoever holds the old one can tell that its import no longer
    // belongs to this draft.
    const QUuid token = draft.beginImport();
    draft.reset();
    EXPECT_NE(draft.importToken(), token);
    EXPECT_FALSE(draft.isImporting());
    EXPECT_FALSE(draft.hasDraft());
}

TEST_F(VoiceCloneDraftTest, stagesPrivateCopiesAndDeletesOnlyThose)
{
    const QString source = test::soxTone(tmp() + "/take.wav", 4);
    const QString first = VoiceCloneDraft::stageAudio(source);
    // A file URL works like a path. Each copy gets its own subfolder, so two copies of take.wav
    // keep their name without colliding.
    const QString second = VoiceCloneDraft::stageAudio("file://" + source);
    EXPECT_NE(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath());
    EXPECT_EQ(QFileInfo(QFileInfo(first).absolutePath()).absolutePath(), stagingDir());
    EXPECT_EQ(QFileInfo(first).fileName(), "take.wav");
    // lstat does not follow links, so the mode read is that of the staging folder itself.
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(stagingDir()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    EXPECT_EQ(refusal([&] { VoiceCloneDraft::stageAudio(tmp()); }), Case::notAFile);
    EXPECT_EQ(refusal([&] { VoiceCloneDraft::stageAudio("http://example.com/a.wav"); }),
              Case::notAFile);
    // The limit is 33,554,432 bytes (32 MiB) and is included; a single byte more is refused.
    EXPECT_NO_THROW(
        VoiceCloneDraft::stageAudio(test::sparseFile(tmp() + "/limit.wav", 33'554'432)));
    EXPECT_EQ(refusal([&] {
                  VoiceCloneDraft::stageAudio(test::sparseFile(tmp() + "/big.wav", 33'554'433));
              }),
              Case::fileTooLarge);

    // Not staged copies: the user's file, and a file in a staging subfolder not named by a UUID.
    VoiceCloneDraft::removeStagedAudio(source);
    EXPECT_TRUE(QFile::exists(source));
    QDir().mkpath(stagingDir() + "/keep");
    const QString foreign = test::writeBytes(stagingDir() + "/keep/x.wav", "x");
    VoiceCloneDraft::removeStagedAudio(foreign);
    EXPECT_TRUE(QFile::exists(foreign));
    VoiceCloneDraft::removeStagedAudio(first);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));

    // The sweep takes the second copy, which nothing removed singly, and passes over the "keep"
    // folder because its name is not a UUID.
    VoiceCloneDraft::removeLeftoverStagedAudio();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_TRUE(QFile::exists(foreign));
}

// A file at the limit when it is looked at, that another program makes twice as long as soon as
// the copy opens it: the copy stops past the limit instead of taking it all.
TEST_F(VoiceCloneDraftTest, aFileThatGrowsPastTheLimitDuringTheCopyIsRefused)
{
    // Exactly at the limit, so a size check made before the copy lets it through.
    const QString source = test::sparseFile(tmp() + "/growing.wav", 33'554'432);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch must stand before stageAudio runs, or the opening could go by unseen.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(source).constData(), IN_OPEN), 0);
    std::thread grower([watch, name = QFile::encodeName(source)] {
        // read fails if the buffer cannot hold the next event, so there is room for one with the
        // longest file name, aligned for the struct.
        alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
        pollfd ready{watch, POLLIN, 0};
        // The wait ends after 20 seconds, so the join cannot hang if the file is never opened. In
        // that case the file does not grow, and the size check below fails.
        if (::poll(&ready, 1, 20'000) == 1 && ::read(watch, event, sizeof event) > 0)
            ::truncate(name.constData(), 67'108'864);
    });
    const Case refused = refusal([&] { VoiceCloneDraft::stageAudio(source); });
    // Joined before the descriptor is closed, since the thread polls and reads it.
    grower.join();
    ::close(watch);
    EXPECT_EQ(refused, Case::fileTooLarge);
    EXPECT_EQ(QFileInfo(source).size(), 67'108'864) << "the file grew while it was copied";
    // Nothing of the copy is left.
    EXPECT_TRUE(QDir(stagingDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(VoiceCloneDraftTest, refusesAStagingFolderSomeoneElseCouldReach)
{
    const QString source = test::soxTone(tmp() + "/take.wav", 4);
    QDir().mkpath(m_runtime + "/Quenla");
    const QString elsewhere = tmp() + "/elsewhere";
    QDir().mkpath(elsewhere);
    // The staging path becomes a link to another folder. Staging must refuse it and write nothing
    // through it, which the empty target confirms.
    ASSERT_TRUE(QFile::link(elsewhere, stagingDir()));
    EXPECT_EQ(refusal([&] { VoiceCloneDraft::stageAudio(source); }), Case::notAFile);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // Removes the link only, so a real folder can take its place. chmod then sets 0777 explicitly,
    // as the umask would have narrowed it. Staging refuses such an open folder and leaves it
    // empty.
    QFile::remove(stagingDir());
    QDir().mkpath(stagingDir());
    ::chmod(QFile::encodeName(stagingDir()).constData(), 0777);
    EXPECT_EQ(refusal([&] { VoiceCloneDraft::stageAudio(source); }), Case::notAFile);
    EXPECT_TRUE(QDir(stagingDir()).isEmpty());
}

} // namespace
} // namespace quenla
