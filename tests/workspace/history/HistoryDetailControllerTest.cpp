/*
 * Follows a HistoryDetailController through loading, playing, exporting, revealing and deleting
 * one of two stored recordings. A load reads the file on the thread pool and finishes through the
 * event loop, so tests wait for it to settle before they look at the player, and hold the pool
 * where a load must still be running. Player, toasts and history are shared by all controllers of
 * a test, so the effect of one is visible to the others. The number of engine opens tells a track
 * that was really opened again from one that was kept.
 */
#include "engine/EngineTestSupport.h"
#include "ui/history/RecordingPageServices.h"

#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "audio/FakePlaybackEngine.h"
#include "audio/HistoryService.h"
#include "workspace/ToastManager.h"
#include "workspace/history/FileRevealer.h"
#include "workspace/history/HistoryDetailController.h"
#include "support/PoolHold.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::AnsweringPanel;
using quenla::test::PoolHold;
using quenla::test::RecordingRevealer;

namespace {

// Keeps the warnings of the history category while it lives.
struct HistoryWarnings {
    // The message handler must be a plain function pointer, so its lambda cannot capture the
    // object. The list is therefore static and shared, and the constructor has to empty it of what
    // an earlier object kept.
    static QStringList &kept()
    {
        static QStringList messages;
        return messages;
    }
    // Qt has one message handler for the whole process. The earlier one is put back on
    // destruction, so such objects must end in the reverse order of their creation.
    QtMessageHandler previous;
    HistoryWarnings()
    {
        kept().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                // The category may be null, so it is tested before it is compared, and the
                // comparison is by content, not by pointer. Messages that do not match are
                // dropped, not passed on to the previous handler.
                if (type == QtWarningMsg && context.category &&
                    QByteArray(context.category) == "com.quenla.app.History")
                    kept() << message;
            });
    }
    ~HistoryWarnings() { qInstallMessageHandler(previous); }
};

struct Detail : ::testing::Test, test::RecordingPageServices {
    void SetUp() override
    {
        // A fatal failure inside a helper only returns from that helper. The wrapper makes SetUp
        // stop as well, and GoogleTest then skips the test body, which would otherwise index
        // records that were never stored.
        ASSERT_NO_FATAL_FAILURE(storeTwoRecordings(QStringLiteral("First recording")));
    }

    // The controller gets pointers to the fixture's services. A controller held in a test's local
    // variable is destroyed before the fixture, so these stay valid for its whole life.
    std::unique_ptr<HistoryDetailController> controller(const GenerationRecord &record)
    {
        return std::make_unique<HistoryDetailController>(
            record,
            HistoryDetailController::Services{history.get(), &player, panel, revealer, &toasts});
    }

    // Returns at once for a load that already ended inside load(), and false after 5 seconds. Do
    // not use it on a cancelled load, which stays in the loading state.
    static bool settle(const HistoryDetailController &detail)
    {
        return QTest::qWaitFor([&] { return !detail.isLoading(); }, 5000);
    }
};

} // namespace

TEST_F(Detail, loadsThenPlaysTheRecordingAsTheCurrentTrack)
{
    auto detail = controller(records[0]);
    // A new controller counts as loading before load() is called. That is why the first load
    // signals only once, to false, while the second signals true and then false, making three.
    EXPECT_TRUE(detail->isLoading());
    QSignalSpy loading(detail.get(), &HistoryDetailController::isLoadingChanged);
    detail->load();
    // The read may end inside load() itself (see below); either way the state changes once.
    ASSERT_TRUE(settle(*detail));
    ASSERT_EQ(loading.count(), 1);
    EXPECT_FALSE(loading.at(0).at(0).toBool());
    EXPECT_FALSE(detail->loadError());
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[0].id));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.trackText(), records[0].text);
    EXPECT_EQ(player.trackVoiceName(), QStringLiteral("Warm Narrator"));
    EXPECT_EQ(player.trackModelName(), QStringLiteral("Kokoro"));
    EXPECT_EQ(player.trackGenerationDuration(), std::optional<double>(1.25));
    EXPECT_EQ(player.suggestedExportFilename(), records[0].audioFilename);

    // A second load of the current track keeps its position and play state.
    player.pause();
    player.seek(0.05);
    detail->load();
    ASSERT_TRUE(settle(*detail));
    // The file is read on the pool; when the read is done before the controller awaits it, the
    // load ends inside load() itself. Either way it says loading, then loaded, once each.
    ASSERT_EQ(loading.count(), 3);
    EXPECT_TRUE(loading.at(1).at(0).toBool());
    EXPECT_FALSE(loading.at(2).at(0).toBool());
    // Still one open: the second load found its recording already current and left the track
    // alone. Opening it again would have lost the pause and the position of 0.05 set above.
    EXPECT_EQ(engines->openCount(), 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.05);
}

TEST_F(Detail, playReplacesAnotherTrackAndFailsWhenTheFileCannotBeOpened)
{
    auto detail = controller(records[1]);
    player.play(history->audioURL(records[0]), trackMetadata(records[0]), records[0].id,
                std::nullopt, false);
    detail->play();
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[1].id));
    EXPECT_TRUE(player.isPlaying());
    // One open for the track put in place above and one for the recording that replaced it.
    EXPECT_EQ(engines->openCount(), 2);

    engines->failNextOpen();
    player.stop();
    detail->setRecord(records[0]);
    // The failure reaches the caller as an exception, and the player still names the second
    // recording. A player that switched before the open succeeded would name a recording it cannot
    // play.
    EXPECT_ANY_THROW(detail->play());
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[1].id));
}

TEST_F(Detail, aFailedLoadKeepsItsReasonAndTheCurrentTrack)
{
    // The record stays in the history while its file goes, so the load starts normally and fails
    // only when it reads.
    QFile::remove(history->audioURL(records[1]));
    auto detail = controller(records[1]);
    QSignalSpy error(detail.get(), &HistoryDetailController::loadErrorChanged);
    detail->load();
    ASSERT_TRUE(settle(*detail));
    ASSERT_TRUE(detail->loadError().has_value());
    EXPECT_FALSE(detail->loadError()->isEmpty());
    EXPECT_EQ(error.count(), 1);
    EXPECT_FALSE(player.hasTrack());

    // A new load clears the reason while it runs. The pool is held so that it is still running
    // when load() returns: on a loaded machine the read could otherwise fail before the
    // controller first waits on it, and the whole load end inside load() itself.
    {
        PoolHold hold;
        detail->load();
        EXPECT_TRUE(detail->isLoading());
        EXPECT_FALSE(detail->loadError());
        EXPECT_EQ(error.count(), 2);
    }
    // The hold ended with the block above, and it has to: while the pool is held the read cannot
    // run and this wait would time out. The signal counts are 1 for the first reason, 2 for
    // clearing it and 3 for the new one.
    ASSERT_TRUE(settle(*detail));
    EXPECT_TRUE(detail->loadError().has_value());
    EXPECT_EQ(error.count(), 3);
}

TEST_F(Detail, onlyTheNewestLoadCountsAndACancelledOneChangesNothing)
{
    auto detail = controller(records[0]);
    {
        // Holding the pool keeps the first load unfinished until the second has been asked for.
        // When both reads are let go, the result for the first recording must be dropped, and the
        // single open shows that it never reached the player.
        PoolHold hold;
        detail->load();
        detail->setRecord(records[1]);
        detail->load();
    }
    ASSERT_TRUE(settle(*detail));
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[1].id));
    EXPECT_EQ(engines->openCount(), 1);

    auto left = controller(records[0]);
    {
        PoolHold hold;
        left->load();
        left->cancelLoad();
    }
    // The cancelled load's decode still ends; give its continuation every chance to run.
    auto marker = controller(records[1]);
    // This recording is already the current track, so loading it opens nothing. The open count
    // therefore stays at 1 unless the cancelled load acts after all.
    marker->load();
    ASSERT_TRUE(settle(*marker));
    // Cancelling does not end the loading state; it only keeps the result from being applied.
    EXPECT_TRUE(left->isLoading());
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[1].id));
    EXPECT_EQ(engines->openCount(), 1);
}

TEST_F(Detail, exportsAByteForByteCopyAndKeepsAndLogsTheReasonOfAFailure)
{
    auto detail = controller(records[0]);
    const QString destination =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("mine.wav"));
    {
        QFile existing(destination);
        // A file already stands at the destination, so the export has to replace it completely.
        // Bytes left over from the older file would break the comparison below.
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("the user's older file");
    }
    panel->answer = destination;
    EXPECT_TRUE(test::awaitTask(detail->exportAudio()));
    // The proposed name is built from the voice name, "Warm Narrator", in lower case with
    // underscores, not from the name of the stored file.
    EXPECT_EQ(panel->proposed, QStringLiteral("quenla_warm_narrator.wav"));
    EXPECT_EQ(contents(destination), contents(history->audioURL(records[0])));
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Audio exported"));
    EXPECT_EQ(toasts.currentToast()->type, ToastType::success);
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 3.0);
    EXPECT_FALSE(detail->lastExportError());

    toasts.dismiss();
    QFile::remove(history->audioURL(records[0]));
    QSignalSpy reason(detail.get(), &HistoryDetailController::lastExportErrorChanged);
    {
        // Lives only for the failing export, so the single warning expected can come from nothing
        // else. Its text must contain the same reason that the controller keeps.
        HistoryWarnings warnings;
        EXPECT_FALSE(test::awaitTask(detail->exportAudio()));
        ASSERT_TRUE(detail->lastExportError().has_value());
        const QString why = *detail->lastExportError();
        EXPECT_FALSE(why.isEmpty());
        ASSERT_EQ(warnings.kept().size(), 1);
        EXPECT_TRUE(warnings.kept().front().contains(why)) << warnings.kept().front().toStdString();
    }
    EXPECT_EQ(reason.count(), 1);
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Export failed"));
    EXPECT_EQ(toasts.currentToast()->type, ToastType::error);
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 5.0);
    // The copy from the first export is still there: a failed export to the same path must not
    // empty or remove what the user already has.
    EXPECT_FALSE(contents(destination).isEmpty());

    // Cancelling the panel does nothing.
    toasts.dismiss();
    panel->answer.reset();
    EXPECT_FALSE(test::awaitTask(detail->exportAudio()));
    EXPECT_FALSE(toasts.currentToast().has_value());
    // Cancelling returns false like a failure but shows no toast, and it leaves the reason of the
    // earlier failure as it was.
    EXPECT_TRUE(detail->lastExportError().has_value());
}

TEST_F(Detail, revealsAnExistingFileAndSaysWhenItIsGone)
{
    auto detail = controller(records[0]);
    EXPECT_TRUE(detail->reveal());
    EXPECT_EQ(revealer->revealed, QStringList{history->audioURL(records[0])});
    EXPECT_FALSE(toasts.currentToast().has_value());

    QFile::remove(history->audioURL(records[0]));
    EXPECT_FALSE(detail->reveal());
    // The file is looked for on each call, so one removed after the first reveal is noticed. The
    // revealer is not asked a second time; the user gets the error toast instead.
    EXPECT_EQ(revealer->revealed.size(), 1);
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Audio file not found"));
    EXPECT_EQ(toasts.currentToast()->type, ToastType::error);
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 5.0);
}

TEST_F(Detail, deletingStopsThePlayerWhateverItPlaysAndRemovesOnlyThisRecording)
{
    auto detail = controller(records[0]);
    player.play(history->audioURL(records[1]), trackMetadata(records[1]), records[1].id,
                std::nullopt, true);
    ASSERT_TRUE(player.isPlaying());
    // The player is on the other recording, yet deleting this one stops it too. Only the deleted
    // record leaves the history; the one that was playing stays in it.
    detail->deleteRecording();
    EXPECT_FALSE(player.isPlaying());
    ASSERT_EQ(history->records().size(), 1u);
    EXPECT_EQ(history->records().front().id, records[1].id);
}
