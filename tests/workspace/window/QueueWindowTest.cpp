/*
 * Runs the queue from end to end with real parts: text becomes blocks, the runner speaks them,
 * history records them and the player exports them as one file, which SoX then measures. The one
 * part replaced on that path is the save panel. A second test prepares the disk before the window
 * exists, with a snapshot that cannot be restored and a leftover mix, and checks the notices and
 * the sweep. Work finishes in the background, so most results are waited for with a time limit.
 */
#include "../documents/RealEngineWindow.h"

#include "audio/ExportSavePanel.h"
#include "domain/AudioExportFormat.h"
#include "foundation/Uuid.h"
#include "queue/BatchQueueParts.h"
#include "workspace/window/ComposerDraft.h"
#include "workspace/window/QueueHandoff.h"
#include "workspace/window/WindowNavigation.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// A save panel that answers with the file the test chose and remembers what it was offered.
struct ChosenSavePanel : ExportSavePanel {
    // Empty stands for a cancelled panel, which is the state until a test sets a path.
    std::optional<QString> answer;
    std::optional<AudioExportFormat> format;
    std::optional<QString> directory;
    QString proposedName;
    int shown = 0;

    // Awaits nothing, so the answer is ready when the call returns and the tests can read the
    // recorded values right after an export.
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat offered,
                                                          std::optional<QString> start,
                                                          QString proposed) override
    {
        ++shown;
        format = offered;
        directory = start;
        proposedName = proposed;
        co_return answer;
    }
};

// Asks SoX for one property of a file: -D gives the length in seconds, -r the sample rate. The
// output ends in a newline, which has to go before it is compared. If the tool cannot start, the
// wait fails the test and the result is empty.
QString soxi(const QString &option, const QString &path)
{
    QProcess process;
    process.start("soxi", {option, path});
    EXPECT_TRUE(process.waitForFinished(10000));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The window loads its voices once it is on screen; until then nothing can be generated.
bool waitUntilReady(RealEngineWindow &w)
{
    // Some text goes in first, so that an empty draft cannot be what holds canGenerate back.
    // Callers that need another draft must set it afterwards.
    w.model->draft().setText("Ready?");
    return QTest::qWaitFor([&] { return w.model->composerState().canGenerate; }, 20000);
}

QString queueFolder()
{
    return QDir(currentEnvironment().dataHome()).filePath("Quenla/Queue");
}

} // namespace

// The window as the program builds it, on the real engine manager, history store and player: texts
// handed to the queue are spoken, recorded, summed up in a toast and exported as one file.
TEST(QueueWindow, handsTextsToTheQueueAndExportsTheQueueAudio)
{
    RealEngineWindow w;
    auto panel = std::make_shared<ChosenSavePanel>();
    // Has to be in place before the first export, since a real panel would wait for a person.
    w.player.setSavePanel(panel);
    w.model->appear();
    QueueHandoff &handoff = w.model->queue();
    ASSERT_TRUE(handoff.batchQueue());
    BatchQueue &queue = handoff.batchQueue()->queue;
    BatchQueueRunner &runner = handoff.batchQueue()->runner;
    ASSERT_TRUE(waitUntilReady(w)) << w.toasts.messages().join(" | ").toStdString();

    // Nothing finished yet: no panel.
    handoff.exportQueueAudio();
    EXPECT_EQ(panel->shown, 0);

    ASSERT_TRUE(handoff.addTextToQueue("The first queued line."));
    w.model->draft().setText("  A second line from the composer.  ");
    w.model->addCurrentTextToQueue();
    ASSERT_EQ(queue.blocks().size(), 2u);
    // The composer path trims the draft: the two spaces at either end are gone from the block.
    EXPECT_EQ(queue.blocks()[1].text, "A second line from the composer.");
    EXPECT_EQ(w.model->navigation().selectedNav(), NavigationItem::queue);
    EXPECT_EQ(handoff.queueBadgeCount(), 2);

    runner.generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isProcessing(); }, 120000));
    ASSERT_EQ(queue.completedCount(), 2)
        << queue.blocks()[0].errorMessage.value_or("").toStdString();
    // The badge counts work still to do: 2 before the run and 0 now, though both finished blocks
    // stay in the queue for the export.
    EXPECT_EQ(handoff.queueBadgeCount(), 0);
    EXPECT_EQ(w.toasts.messages().back(), QString::fromUtf8("Queue complete — 2 items generated"));
    EXPECT_EQ(w.toasts.shown.back().duration, 3);
    // The records may reach the store after the runner has stopped, so they are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.historyStore.records().size() == 2; }, 10000));

    // Cancelled panel: nothing written, nothing said.
    const int toastsBefore = int(w.toasts.shown.size());
    handoff.exportQueueAudio();
    EXPECT_EQ(panel->shown, 1);
    EXPECT_EQ(int(w.toasts.shown.size()), toastsBefore);
    EXPECT_EQ(panel->format, AudioExportFormat::wav);
    EXPECT_FALSE(panel->directory);
    // The proposed name carries the time of the export, so the digits are matched by shape and not
    // by value.
    EXPECT_TRUE(QRegularExpression("^queue_export_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.wav$")
                    .match(panel->proposedName)
                    .hasMatch())
        << panel->proposedName.toStdString();

    const QString file = QDir(currentEnvironment().tempDir()).filePath("queue.wav");
    panel->answer = file;
    handoff.exportQueueAudio();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.toasts.messages().back() == "Queue audio exported"; }, 10000))
        << w.toasts.messages().back().toStdString();
    // The file is half a second longer than the speech in it. With results of 48000 and 36000
    // samples at 24000 Hz, the sum is 0.5 + 2.0 + 1.5 = 4.0 seconds. The tolerance of 0.001
    // seconds is 24 samples at that rate.
    double expected = 0.5;
    for (const auto &result : queue.completedResults())
        expected += double(result->samples.size()) / result->sampleRate;
    EXPECT_NEAR(soxi("-D", file).toDouble(), expected, 0.001);
    EXPECT_EQ(soxi("-r", file), "24000");
}

TEST(QueueWindow, showsWhatTheQueueCouldNotRestoreAndClearsLeftoverMixes)
{
    QDir().mkpath(queueFolder());
    QFile snapshot(QDir(queueFolder()).filePath("queue.json"));
    ASSERT_TRUE(snapshot.open(QIODevice::WriteOnly));
    // This is well-formed JSON, so the refusal has to come from what the block says and not from
    // broken syntax.
    snapshot.write(R"({"blocks":[{"id":"9C1B3F7E-2D4A-4E59-8F61-0A2B3C4D5E6F","text":"x",)"
                   R"("status":"archived"}]})");
    snapshot.close();
    const QString leftover =
        QDir(QDir::tempPath()).filePath("quenla_queue_" + uuidText(QUuid::createUuid()) + ".wav");
    QFile mix(leftover);
    ASSERT_TRUE(mix.open(QIODevice::WriteOnly | QIODevice::Append));
    // Written by an earlier run.
    ASSERT_TRUE(mix.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                QFileDevice::FileModificationTime));
    // Closed after the time was set, because setFileTime() needs an open file.
    mix.close();

    RealEngineWindow w;
    w.model->appear();
    ASSERT_TRUE(w.model->queue().batchQueue());
    // Swept off the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(leftover); }, 5000));
    ASSERT_FALSE(w.toasts.shown.empty());
    const Toast &shown = w.toasts.shown.back();
    EXPECT_EQ(shown.type, ToastType::error);
    EXPECT_EQ(shown.duration, 5);
    EXPECT_TRUE(shown.message.startsWith("Queue could not be restored: "))
        << shown.message.toStdString();
    EXPECT_TRUE(shown.message.contains("queue.json.unreadable-"));

    // A save that fails is shown too, through the queue's own notice.
    ASSERT_TRUE(waitUntilReady(w));
    QFile::remove(QDir(queueFolder()).filePath("queue.json"));
    // A folder now stands where the snapshot file belongs, so the save cannot write there. The
    // inner folder keeps it from being empty, so it cannot simply be replaced by a rename either.
    ASSERT_TRUE(QDir().mkpath(QDir(queueFolder()).filePath("queue.json/held")));
    EXPECT_FALSE(w.model->queue().addTextToQueue("Will not be kept."));
    EXPECT_TRUE(w.toasts.messages().back().startsWith("Queue could not be saved: "));
    EXPECT_NE(w.toasts.messages().back(), "Added to queue");
}
