/*
 * Exercises the detail view of one recording: its text and metadata helpers, loading and playing,
 * export, reveal and delete, and then the file revealer behind it. DetailFixture opens views on a
 * shared player, history store and toast manager, with test doubles for the save panel and the
 * file manager. Loading and exporting finish later through the event loop, so the tests wait on a
 * state or a toast before they check results. The revealer tests use D-Bus connections of their
 * own and leave the user's session bus alone.
 */
#include "ui/history/RecordingPageServices.h"

#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "audio/FakePlaybackEngine.h"
#include "audio/HistoryService.h"
#include "domain/SpeechLanguage.h"
#include "foundation/BackgroundPool.h"
#include "ui/design/QuenlaAlert.h"
#include "workspace/history/FileRevealer.h"
#include "ui/history/HistoryPlayerView.h"
#include "support/FileManagerStandIn.h"
#include "support/PoolHold.h"
#include "workspace/ToastManager.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::AnsweringPanel;
using quenla::test::FileManagerStandIn;
using quenla::test::PoolHold;
using quenla::test::RecordingRevealer;

namespace {

// The player, store and toasts belong to the fixture and not to a view, so a test can destroy one
// view, open another and see what carried over.
struct DetailFixture : ::testing::Test, test::RecordingPageServices {
    int closes = 0;

    void SetUp() override
    {
        // A fatal assertion inside a helper only returns from that helper; this macro makes SetUp
        // stop too, before a test runs on half-made records.
        ASSERT_NO_FATAL_FAILURE(storeTwoRecordings(QStringLiteral("[calm] First recording")));
    }

    std::unique_ptr<HistoryPlayerView> open(const GenerationRecord &record)
    {
        // The view gets the doubles before it is shown, and each close request is counted in
        // `closes`. The connection captures the fixture, so a view must not outlive it.
        auto view = std::make_unique<HistoryPlayerView>(record, player, *history, toasts,
                                                        QStringLiteral("History"));
        view->setSavePanel(panel);
        view->setFileRevealer(revealer);
        QObject::connect(view.get(), &HistoryPlayerView::closeRequested, [this] { ++closes; });
        view->resize(820, 640);
        view->show();
        return view;
    }

    static bool settle(const HistoryPlayerView &view)
    {
        // Runs the event loop while it waits, which a finished load needs to reach the view. Gives
        // false if the view is still loading after five seconds, so callers assert on the result.
        return QTest::qWaitFor([&] { return !view.isLoading(); }, 5000);
    }

    QuenlaAlert *openAlert(QWidget *view)
    {
        // Pending events run first, so an alert that is just being shown or closed reaches its
        // final state. The visibility check then skips alerts that were dismissed but are still
        // children of the view.
        QApplication::processEvents();
        for (auto *box : view->findChildren<QuenlaAlert *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
};

} // namespace

TEST(HistoryPlayerViewText, highlightsBracketedTags)
{
    using Run = HistoryPlayerView::TextRun;
    // A tag needs its closing bracket: "[sigh" stays plain text and joins the run before it. In
    // "[[a] b" the tag runs from the first opening bracket to the first closing one, which gives
    // "[[a]" and " b".
    const std::vector<std::pair<QString, std::vector<Run>>> cases = {
        {QStringLiteral("[laugh] Hello [sigh"),
         {{QStringLiteral("[laugh]"), true}, {QStringLiteral(" Hello [sigh"), false}}},
        {QStringLiteral("No tags at all"), {{QStringLiteral("No tags at all"), false}}},
        {QStringLiteral("[[a] b"), {{QStringLiteral("[[a]"), true}, {QStringLiteral(" b"), false}}},
        {QStringLiteral("a[x]"), {{QStringLiteral("a"), false}, {QStringLiteral("[x]"), true}}},
    };
    for (const auto &[text, runs] : cases)
        EXPECT_EQ(HistoryPlayerView::highlightRuns(text), runs) << text.toStdString();
    // The text is user input shown as HTML, so its own angle brackets have to be escaped and not
    // taken as markup.
    EXPECT_TRUE(HistoryPlayerView::highlightedHtml(QStringLiteral("<b>[x]</b>"))
                    .contains(QStringLiteral("&lt;b&gt;")));
}

TEST(HistoryPlayerViewText, listsTheDetailsThatDifferFromTheDefaults)
{
    GenerationRecord record;
    record.modelName = QStringLiteral("Kokoro");
    record.voiceLabel = QStringLiteral("Heart");
    record.durationSeconds = 75;
    record.generationTimeSeconds = 0;
    record.createdAt = QDateTime::currentDateTimeUtc();
    auto labels = [](const GenerationRecord &r) {
        QStringList names;
        for (const auto &item : HistoryPlayerView::metadataItems(r))
            names << item.label;
        return names;
    };
    const QStringList six = {"Model", "Voice", "Duration", "Generated In", "Sample Rate", "Date"};
    EXPECT_EQ(labels(record), six);
    // A request that holds only default settings must add no rows, just like no request.
    record.request = SpeechGenerationRequest{};
    EXPECT_EQ(labels(record), six);

    // The rate is shown in whole kilohertz, so 44100 reads "44 kHz" and 22050 reads "22 kHz".
    for (const auto &[rate, text] : std::vector<std::pair<int, QString>>{
             {24000, "24 kHz"}, {44100, "44 kHz"}, {22050, "22 kHz"}}) {
        record.sampleRate = rate;
        EXPECT_EQ(HistoryPlayerView::metadataItems(record)[4].value, text);
    }
    // The fixed rows keep their places, so index 3 is "Generated In" and index 2 is "Duration". A
    // generation time of zero is still shown, and 75 seconds become one minute and fifteen.
    EXPECT_EQ(HistoryPlayerView::metadataItems(record)[3].value, QStringLiteral("0.0s"));
    EXPECT_EQ(HistoryPlayerView::metadataItems(record)[2].value, QStringLiteral("1:15"));

    // Five settings are assigned but only four rows are added to the six: speed, language, emotion
    // energy and seed, in that order. The fade-out length of zero adds none.
    record.request->voiceSettings.pacing = 2.0f;
    record.request->voiceSettings.emotionEnergy = 0.7f;
    record.request->voiceSettings.fadeOutLength = 0.0f;
    record.request->voiceSettings.chatterboxSeed = 42;
    record.request->language = SpeechLanguage::japanese;
    std::vector<HistoryPlayerView::MetadataItem> items = HistoryPlayerView::metadataItems(record);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[6],
              (HistoryPlayerView::MetadataItem{"Speed", "gauge.with.dots.needle.33percent", "2x"}));
    EXPECT_EQ(items[7].value, displayName(SpeechLanguage::japanese));
    EXPECT_EQ(items[8].value, QStringLiteral("70%"));
    EXPECT_EQ(items[9].value, QStringLiteral("42"));

    // Zeros at the end are dropped along with a bare decimal point, while 0.75 keeps both its
    // digits.
    EXPECT_EQ(HistoryPlayerView::formatSpeed(1.0f), QStringLiteral("1x"));
    EXPECT_EQ(HistoryPlayerView::formatSpeed(1.5f), QStringLiteral("1.5x"));
    EXPECT_EQ(HistoryPlayerView::formatSpeed(0.75f), QStringLiteral("0.75x"));
    // The export name comes from the voice label, in lower case and with the blank turned into an
    // underscore.
    record.voiceLabel = QStringLiteral("Warm Narrator");
    EXPECT_EQ(HistoryPlayerView::suggestedExportName(record),
              QStringLiteral("quenla_warm_narrator.wav"));
}

TEST_F(DetailFixture, playsTheRecordingAndLeavesTheCurrentTrackAlone)
{
    std::unique_ptr<HistoryPlayerView> view;
    {
        // The hold keeps the load from finishing, so the loading state can be seen reliably;
        // leaving the block lets the load go on.
        PoolHold hold;
        view = open(records[0]);
        EXPECT_EQ(view->shownState(), QStringLiteral("loading"));
    }
    ASSERT_TRUE(settle(*view));
    EXPECT_EQ(view->shownState(), QStringLiteral("shown"));
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[0].id));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.trackVoiceName(), QStringLiteral("Warm Narrator"));
    EXPECT_EQ(engines->openCount(), 1);

    // Reopening the current track keeps it paused where it was.
    player.pause();
    // A paused track at a position other than zero shows both possible mistakes on reopening:
    // starting to play and jumping back to the beginning.
    player.seek(0.05);
    view.reset();
    auto again = open(records[0]);
    ASSERT_TRUE(settle(*again));
    // The count is still one, so the second view took over the current track without opening the
    // file again.
    EXPECT_EQ(engines->openCount(), 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.05);

    // Another recording replaces it and plays from the start.
    again->setRecord(records[1]);
    ASSERT_TRUE(settle(*again));
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[1].id));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(engines->openCount(), 2);
}

TEST_F(DetailFixture, onlyTheNewestLoadCounts)
{
    std::unique_ptr<HistoryPlayerView> view;
    {
        PoolHold hold;
        view = open(records[0]);
        // The record changes while the first load is still held, so two loads are under way and
        // the first one's result is out of date when it arrives.
        view->setRecord(records[1]);
        EXPECT_TRUE(view->isLoading());
    }
    ASSERT_TRUE(settle(*view));
    QTRY_COMPARE(player.playingRecordId(), std::optional<QUuid>(records[1].id));
    // One open in total shows that the first recording was never started, not even briefly before
    // the second.
    EXPECT_EQ(engines->openCount(), 1);

    // Leaving while a load runs changes nothing afterwards.
    {
        PoolHold hold;
        auto left = open(records[0]);
        EXPECT_TRUE(left->isLoading());
        // The view is destroyed while its load is still held, so the load ends after its receiver
        // is gone.
        left.reset();
    }
    // The orphaned load ends in the pool and hands its result to nobody.
    quenla::backgroundPool().waitForDone(5000);
    // Waiting for the pool is not enough, because a result posted to this thread is delivered only
    // when events run. Both steps are needed before the unchanged track proves anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(player.playingRecordId(), std::optional<QUuid>(records[1].id));
    EXPECT_EQ(engines->openCount(), 1);
}

TEST_F(DetailFixture, missingFileShowsTheErrorAndKeepsTheTrack)
{
    // The record stays in the store and only its file goes, and this happens before the view
    // opens, so the load itself meets the missing file.
    QFile::remove(history->audioURL(records[1]));
    auto view = open(records[1]);
    ASSERT_TRUE(settle(*view));
    EXPECT_EQ(view->shownState(), QStringLiteral("failed"));
    ASSERT_TRUE(view->loadError().has_value());
    EXPECT_FALSE(view->loadError()->isEmpty());
    EXPECT_FALSE(player.hasTrack());
    QApplication::processEvents();
    EXPECT_FALSE(
        test::saveScreenshot(view.get(), QStringLiteral("history-detail-failed")).isEmpty());
    // The button is found by its caption, and clicking it must ask for a close exactly once.
    for (auto *button : view->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Go Back"))
            button->click();
    EXPECT_EQ(closes, 1);

    // Revealing checks for the file as well: the user gets an error toast and the revealer is not
    // called.
    view->revealInFileManager();
    ASSERT_TRUE(toasts.currentToast().has_value());
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Audio file not found"));
    EXPECT_EQ(toasts.currentToast()->type, ToastType::error);
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 5.0);
    EXPECT_TRUE(revealer->revealed.isEmpty());
}

TEST_F(DetailFixture, exportsACopyOverAnExistingFile)
{
    auto view = open(records[0]);
    ASSERT_TRUE(settle(*view));
    const QString destination =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("mine.wav"));
    {
        // The block closes the file before the export starts, so the old content is on disk and
        // really has to be replaced.
        QFile existing(destination);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("the user's older file");
    }
    panel->answer = destination;
    view->exportAudio();
    // The export runs on after exportAudio returns; the toast is the sign that it has ended, well
    // or badly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.currentToast().has_value(); }, 5000));
    EXPECT_EQ(panel->proposed, QStringLiteral("quenla_warm_narrator.wav"));
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Audio exported"));
    EXPECT_FALSE(view->lastExportError());
    EXPECT_DOUBLE_EQ(toasts.currentToast()->duration, 3.0);
    EXPECT_EQ(contents(destination), contents(history->audioURL(records[0])));
    // Hidden files are listed too, so a temporary file left beside the destination would show up.
    // Folders are not listed, so only "mine.wav" may remain.
    const QStringList left = QDir(test::currentEnvironment().tempDir())
                                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("mine.wav")});

    // A copy that cannot be made leaves the old file and says so.
    toasts.dismiss();
    // The panel still answers with the same destination, so this export is aimed at the good copy
    // made above and fails because its source is gone.
    QFile::remove(history->audioURL(records[0]));
    view->exportAudio();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.currentToast().has_value(); }, 5000));
    EXPECT_EQ(toasts.currentToast()->message, QStringLiteral("Export failed"));
    ASSERT_TRUE(view->lastExportError().has_value());
    EXPECT_FALSE(view->lastExportError()->isEmpty());
    EXPECT_EQ(toasts.currentToast()->type, ToastType::error);
    EXPECT_FALSE(contents(destination).isEmpty());

    // Cancelling the panel does nothing.
    toasts.dismiss();
    // An empty answer is what the panel gives when the user cancels.
    panel->answer.reset();
    view->exportAudio();
    // A cancelled export leaves no sign to wait for, so the events are left to settle before the
    // absence of a toast is checked.
    test::settleEvents();
    EXPECT_FALSE(toasts.currentToast().has_value());
}

TEST_F(DetailFixture, revealsDeletesAndLeaves)
{
    auto view = open(records[0]);
    ASSERT_TRUE(settle(*view));
    view->revealInFileManager();
    EXPECT_EQ(revealer->revealed, QStringList{history->audioURL(records[0])});

    // The player stops even when another recording is current.
    TrackMetadata other;
    other.text = QStringLiteral("Something else");
    // The second recording is made current while the view still shows the first, so the deletion
    // below meets a track that is not its own.
    player.play(history->audioURL(records[1]), other, records[1].id, std::nullopt, true);
    view->requestDelete();
    QuenlaAlert *alert = openAlert(view.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete Recording"));
    // Cancelling must leave everything as it was: both records, the running player and the open
    // view.
    alert->button(QuenlaAlert::Role::cancel)->click();
    EXPECT_EQ(history->records().size(), 2u);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(closes, 0);

    view->requestDelete();
    // The alert is looked up again, since the second request need not reuse the one that was
    // cancelled.
    alert = openAlert(view.get());
    for (QPushButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Delete"))
            button->click();
    // Confirming stops the player although it was playing the other recording, removes only the
    // record shown and asks for one close.
    EXPECT_FALSE(player.isPlaying());
    ASSERT_EQ(history->records().size(), 1u);
    EXPECT_EQ(history->records().front().id, records[1].id);
    EXPECT_EQ(closes, 1);

    // Escape asks for a close too, which brings the count from one to two.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

TEST_F(DetailFixture, screenshot)
{
    // A changed copy of a stored record: it keeps the id and audio file, so it loads as usual,
    // while the tags and settings fill the page.
    GenerationRecord record = records[0];
    record.text = QStringLiteral("[calm] Welcome back. [whisper] This part is quiet, and then "
                                 "[laugh] it ends with a laugh.");
    SpeechGenerationRequest request;
    request.voiceSettings.pacing = 1.5f;
    request.voiceSettings.emotionEnergy = 0.7f;
    request.voiceSettings.fadeOutLength = 0.5f;
    request.language = SpeechLanguage::englishUK;
    record.request = request;
    auto view = open(record);
    ASSERT_TRUE(settle(*view));
    QApplication::processEvents();
    EXPECT_FALSE(test::saveScreenshot(view.get(), QStringLiteral("history-detail")).isEmpty());
}

TEST(FreedesktopFileRevealer, asksTheFileManagerAndFallsBackToTheFolder)
{
    // A bus of its own keeps the test away from any real file manager on the desktop. Where the
    // daemon cannot start, the test is skipped and does not fail.
    test::PrivateSessionBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon could not start";
    const QString address = bus.address();
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    const QString file =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("take one.wav"));
    QFile(file).open(QIODevice::WriteOnly);

    QList<QUrl> opened;
    // Stands in for opening a URL on the desktop: it notes the URL and reports success.
    auto opener = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    // No file manager is registered on the bus yet, so the call fails and the folder that holds
    // the file is opened instead.
    FreedesktopFileRevealer fallback(client, opener);
    fallback.reveal(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(test::currentEnvironment().tempDir()));

    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
    FileManagerStandIn manager;
    // The object is registered before the service name, so nobody can find the name while its
    // object is still absent.
    ASSERT_TRUE(
        service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // Forgets the folder opened by the fallback, so that the list shows only what the second
    // revealer opens.
    opened.clear();
    FreedesktopFileRevealer revealer(client, opener);
    revealer.reveal(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 5000));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    // The file manager answered before it took a second call; that call's answer reaches the
    // client after the first one, so by then the revealer has seen its answer and opened no
    // folder as well.
    QDBusPendingCallWatcher later(client.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))));
    bool answered = false;
    QObject::connect(&later, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_TRUE(opened.isEmpty());

    // Qt keeps named connections until they are disconnected, and a later connectToBus with the
    // same name would get the old one back.
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

// Every window makes a revealer while it builds; connecting to the session bus there held up the
// window's first frame until the bus answered.
TEST(FreedesktopFileRevealer, connectsToTheBusOnItsFirstRevealOnly)
{
    int connections = 0;
    QList<QUrl> opened;
    // Takes a function that makes the connection, not a finished connection, so the test can count
    // when and how often it is called.
    FreedesktopFileRevealer revealer(
        [&] {
            ++connections;
            // A bus that cannot be reached, so that each reveal falls back to the folder.
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                 QStringLiteral("unreachable"));
        },
        [&](const QUrl &url) {
            opened << url;
            return true;
        });
    EXPECT_EQ(connections, 0);
    const QString file =
        QDir(test::currentEnvironment().tempDir()).filePath(QStringLiteral("take two.wav"));
    revealer.reveal(file);
    revealer.reveal(file);
    // Two reveals share one connection attempt, even though it failed, and each of them still
    // opens the folder.
    EXPECT_EQ(connections, 1);
    const QUrl folder = QUrl::fromLocalFile(test::currentEnvironment().tempDir());
    EXPECT_EQ(opened, (QList<QUrl>{folder, folder}));
    QDBusConnection::disconnectFromBus(QStringLiteral("unreachable"));
}
