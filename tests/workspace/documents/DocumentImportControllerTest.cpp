/*
 * Drives a DocumentImportController through fakes of the three things it is built on: the window
 * host, the speech generator and the open panel. Each scenario builds a fresh Fixture, calls the
 * controller and then reads what the fakes have recorded. Plain text files are judged as soon as
 * the call returns, while PDF and EPUB imports and speech generation end later. Tests of that
 * later work keep the event loop turning with waitUntil, because neither the fake engine's timers
 * nor queued results arrive without it.
 */
#include "workspace/documents/DocumentImportController.h"

#include "documents/DocumentTestFiles.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The defaulted equality lets a test compare whole toast lists at once, so a surplus toast fails
// as surely as a wrong one. The seconds are compared exactly, which holds for the whole numbers
// used here.
struct ToastRecord {
    ToastType type;
    QString message;
    double seconds;
    bool operator==(const ToastRecord &) const = default;
};

struct FakeHost : DocumentWindowHost {
    bool canShow = true;
    bool busy = false;
    QString text;
    // Stays unset until the controller offers a text, so a test can tell "nothing offered" from
    // "an empty text offered".
    std::optional<QString> pending;
    // One field steers both answers: once set, buildRequest refuses and validationMessage gives
    // the reason.
    std::optional<QString> validation;
    std::vector<ToastRecord> toasts;
    struct Finished {
        SpeechGenerationResult result;
        SpeechGenerationRequest request;
        QString seed;
    };
    std::vector<Finished> finished;
    bool importing = false;
    bool generating = false;
    // Starts as true so that finding it false proves the controller called
    // setCancellingGeneration(false).
    bool cancelling = true;

    bool canShowOpenPanel() const override { return canShow; }
    // Besides the test's own busy switch this counts the states the controller itself reports, so
    // an import or generation under way makes the host busy without further help from the test.
    bool hasActiveComposerWork() const override { return busy || importing || generating; }
    QString composerText() const override { return text; }
    void setComposerText(const QString &value) override { text = value; }
    void setPendingImportedText(const QString &value) override { pending = value; }
    std::optional<SpeechGenerationRequest> buildRequest(const QString &joined, bool) override
    {
        if (validation)
            return std::nullopt;
        SpeechGenerationRequest request;
        request.text = joined;
        request.modelID = QStringLiteral("kokoro");
        return request;
    }
    std::optional<QString> validationMessage(const QString &) const override { return validation; }
    // The request and the seed arrive as references, so they are copied; the record can then be
    // read after the generation has ended. The samples are moved, not copied.
    void finishGeneration(SpeechGenerationResult result, const SpeechGenerationRequest &request,
                          const QString &seed, double) override
    {
        finished.push_back({std::move(result), request, seed});
    }
    void showToast(ToastType type, const QString &message, double seconds) override
    {
        toasts.push_back({type, message, seconds});
    }
    void documentImportStateChanged(bool value, const QString &) override { importing = value; }
    void documentGenerationStateChanged(bool value, const QString &, qint64, qint64) override
    {
        generating = value;
    }
    void setCancellingGeneration(bool value) override { cancelling = value; }
};

// Speaks each chunk as a short tone, one event-loop turn per chunk, so that cancellation and
// progress behave as with the engine manager.
struct FakeEngine : ChunkedSpeechGenerator {
    // Read after each chunk's wait and cleared when a call begins, so a test has to set it while a
    // generation is running; set earlier, it is lost.
    bool stopped = false;
    std::vector<std::vector<QString>> calls;
    // Chunks and request are taken by value, which keeps them in the coroutine's frame while it is
    // suspended. References to the caller's objects could dangle by the time the timer fires.
    QCoro::Task<SpeechGenerationResult>
    performGenerateChunked(std::vector<QString> chunks, SpeechGenerationRequest request,
                           std::function<void(qint64, qint64)> onProgress,
                           double interChunkPause) override
    {
        // Noted before the first suspension, so a call that is stopped later still counts.
        calls.push_back(chunks);
        stopped = false;
        SpeechGenerationResult result;
        result.sampleRate = 24000;
        result.modelID = request.modelID;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await timer;
            // Looked at after the wait, so a stop set meanwhile ends the run before this chunk
            // adds samples or progress. The exception reaches whoever awaits the task, and the
            // samples gathered so far are lost with the frame.
            if (stopped)
                throw QuenlaError(QStringLiteral("Engine"), 1, QStringLiteral("Stopped"));
            // Silence goes between chunks only: three chunks get two pauses. The length is cut
            // down to whole samples, so a pause of 0.3 s at 24000 Hz gives 7200 zeros.
            if (i > 0)
                result.samples.insert(result.samples.end(),
                                      std::size_t(interChunkPause * result.sampleRate), 0.0f);
            // 2400 samples at 24000 Hz make 0.1 s for each chunk, whatever its text.
            result.samples.insert(result.samples.end(), 2400, 0.5f);
            if (onProgress)
                onProgress(qint64(i + 1), qint64(chunks.size()));
        }
        co_return result;
    }
};

// Answers inside open() itself, so whatever the controller does with the chosen path has begun by
// the time showOpenPanel returns. With no answer set, the completion receives an empty optional.
struct FakePanel : DocumentOpenPanel {
    int opened = 0;
    std::optional<bool> lastRestrict;
    std::optional<QString> answer;
    void open(bool restrictToPDF, std::function<void(std::optional<QString>)> completion) override
    {
        ++opened;
        lastRestrict = restrictToPDF;
        completion(answer);
    }
};

// The controller is declared last because it is built on the three fakes: members are constructed
// in order and destroyed in reverse, so the fakes exist before it and outlive it.
struct Fixture {
    FakeHost host;
    FakeEngine engine;
    FakePanel panel;
    DocumentImportController controller{host, engine, panel};
};

// A file of the same name is replaced. The QFile closes when the function returns, so the bytes
// are written out before the caller hands on the path.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = test::currentEnvironment().tempDir() + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Runs the event loop in turns of at most 10 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so a change made by the very last turn still counts.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

QString smallPdf(const QString &name, const QString &text)
{
    const QString path = test::currentEnvironment().tempDir() + u'/' + name;
    test::writeTextPdf(path, {{text}});
    return path;
}

} // namespace

TEST(DocumentImportController, readsTextFilesIntoTheComposer)
{
    struct Case {
        const char *name;
        QString composer;
        QByteArray file;
        QString expectedText;
        std::optional<QString> expectedPending;
        std::vector<ToastRecord> expectedToasts;
    };
    // The trailing newline is expected back in the composer, so the text must be taken over
    // untrimmed.
    const QString hello = QStringLiteral("Hello there.\n");
    // An empty or blank composer is filled, and a file equal to the draft counts as imported. A
    // different draft stays, with the file's text put aside as pending and no toast. A blank file
    // is an error and leaves the draft alone.
    const Case cases[] = {
        {"empty composer",
         {},
         hello.toUtf8(),
         hello,
         std::nullopt,
         {{ToastType::success, QStringLiteral("Text imported"), 3}}},
        {"same text",
         hello,
         hello.toUtf8(),
         hello,
         std::nullopt,
         {{ToastType::success, QStringLiteral("Text imported"), 3}}},
        {"blank composer",
         QStringLiteral("  \n"),
         hello.toUtf8(),
         hello,
         std::nullopt,
         {{ToastType::success, QStringLiteral("Text imported"), 3}}},
        {"other draft",
         QStringLiteral("Draft"),
         hello.toUtf8(),
         QStringLiteral("Draft"),
         hello,
         {}},
        {"blank file",
         QStringLiteral("Draft"),
         " \n\t ",
         QStringLiteral("Draft"),
         std::nullopt,
         {{ToastType::error, QStringLiteral("This file contains no text to generate."), 5}}},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.host.text = c.composer;
        f.controller.openFile(writeFile(QStringLiteral("note.txt"), c.file));
        // Nothing is waited for here: a text file has to be dealt with before openFile returns.
        EXPECT_EQ(f.host.text, c.expectedText) << c.name;
        EXPECT_EQ(f.host.pending, c.expectedPending) << c.name;
        EXPECT_EQ(f.host.toasts, c.expectedToasts) << c.name;
    }

    // The lone byte 0xE9 is an accented letter in Latin-1 but an unfinished sequence in UTF-8.
    // Such a file must give an error toast and leave the composer empty, not fill it with
    // replacement characters.
    Fixture f;
    f.controller.openFile(writeFile(QStringLiteral("latin1.txt"), "caf\xe9"));
    ASSERT_EQ(f.host.toasts.size(), 1u);
    EXPECT_EQ(f.host.toasts[0].type, ToastType::error);
    EXPECT_TRUE(f.host.text.isEmpty());
}

TEST(DocumentImportController, opensThePanelOnlyWhenTheComposerIsFree)
{
    Fixture f;
    f.host.canShow = false;
    f.controller.showOpenPanel();
    EXPECT_EQ(f.panel.opened, 0);

    f.host.canShow = true;
    // The upper-case extension must be recognised as well, and it is left out of the document
    // name, which becomes "Report".
    f.panel.answer = smallPdf(QStringLiteral("Report.PDF"), QStringLiteral("Quarterly numbers."));
    f.controller.showOpenPanel();
    // An optional that was never set is not equal to false, so this also proves that the panel was
    // opened.
    EXPECT_EQ(f.panel.lastRestrict, false);
    // The panel has already answered, so the import is running by now; its result comes only as
    // the event loop turns.
    EXPECT_TRUE(f.controller.isImportingDocument());
    EXPECT_EQ(f.controller.documentImportName(), QStringLiteral("Report"));
    ASSERT_TRUE(waitUntil([&] { return f.controller.importResult().has_value(); }));
    EXPECT_EQ(f.controller.importResult()->documentName, QStringLiteral("Report"));
    EXPECT_FALSE(f.controller.isImportingDocument());
    EXPECT_FALSE(f.host.importing);
    EXPECT_TRUE(f.host.toasts.empty());
}

TEST(DocumentImportController, aNewerImportWinsAndCancelDropsTheOutcome)
{
    const QString manual = test::bzip2ManualPdf();
    {
        Fixture f;
        // No events are processed between the two calls, so the second import arrives before the
        // first has been given a turn to report.
        f.controller.importDocument(manual);
        f.controller.importDocument(smallPdf(QStringLiteral("second.pdf"), QStringLiteral("Two.")));
        ASSERT_TRUE(waitUntil([&] { return f.controller.importResult().has_value(); }));
        EXPECT_EQ(f.controller.importResult()->documentName, QStringLiteral("second"));
        // Let the superseded import end too: it must change nothing.
        ASSERT_TRUE(test::finishBackgroundWork());
        EXPECT_EQ(f.controller.importResult()->documentName, QStringLiteral("second"));
        EXPECT_TRUE(f.host.toasts.empty());
    }
    {
        Fixture f;
        f.controller.importDocument(manual);
        // This way of cancelling is silent: state and name are cleared at once, and neither a
        // result nor a toast may follow when the background work ends.
        f.controller.cancelActiveWork();
        EXPECT_FALSE(f.controller.isImportingDocument());
        EXPECT_TRUE(f.controller.documentImportName().isEmpty());
        ASSERT_TRUE(test::finishBackgroundWork());
        EXPECT_FALSE(f.controller.importResult().has_value());
        EXPECT_TRUE(f.host.toasts.empty());
    }
    {
        Fixture f;
        f.controller.importDocument(manual);
        // Unlike cancelActiveWork, leaving tells the user: an info toast is expected, and it is
        // waited for because it need not be there on return.
        f.controller.disappear();
        ASSERT_TRUE(waitUntil([&] { return !f.host.toasts.empty(); }));
        EXPECT_EQ(f.host.toasts[0],
                  (ToastRecord{ToastType::info, QStringLiteral("Document import cancelled"), 3}));
        EXPECT_FALSE(f.controller.isImportingDocument());
    }
    {
        Fixture f;
        // The extension says EPUB but the content is no archive, so the failure comes from
        // unpacking and its reason must reach the user in full.
        f.controller.importDocument(writeFile(QStringLiteral("broken.epub"), "not a zip"));
        ASSERT_TRUE(waitUntil([&] { return !f.host.toasts.empty(); }));
        EXPECT_EQ(f.host.toasts[0].type, ToastType::error);
        EXPECT_EQ(f.host.toasts[0].message,
                  QStringLiteral("Text extraction failed: Failed to unpack EPUB: the file is not "
                                 "a zip archive"));
        EXPECT_EQ(f.host.toasts[0].seconds, 5);
    }
}

TEST(DocumentImportController, generatesEveryChunkIntoOneRecording)
{
    Fixture f;
    std::vector<std::pair<qint64, qint64>> progress;
    // Connected before the generation starts so that the opening 0 of 3 is caught. Counts are kept
    // only while the controller says it is generating, as the last one may arrive after that.
    QObject::connect(&f.controller, &DocumentImportController::stateChanged, [&] {
        if (f.controller.isGeneratingDocument())
            progress.emplace_back(f.controller.documentCurrentChunk(),
                                  f.controller.documentTotalChunks());
    });
    const QStringList chunks = {QStringLiteral("One."), QStringLiteral("Two."),
                                QStringLiteral("Three.")};
    ASSERT_TRUE(f.controller.generateFromChunks(chunks, QStringLiteral("Annual Report")));
    EXPECT_TRUE(f.host.generating);
    EXPECT_FALSE(f.host.cancelling);
    // Busy: a second document cannot start.
    EXPECT_FALSE(f.controller.generateFromChunks(chunks, QStringLiteral("Again")));
    ASSERT_TRUE(waitUntil([&] { return !f.controller.isGeneratingDocument(); }));
    // The last count may trail the end of the generation, so it gets another second. The result is
    // not used here; the check of documentCurrentChunk below decides.
    waitUntil([&] { return f.controller.documentCurrentChunk() == 3; }, 1000);

    ASSERT_EQ(f.engine.calls.size(), 1u);
    EXPECT_EQ(f.engine.calls[0], std::vector<QString>(chunks.cbegin(), chunks.cend()));
    ASSERT_EQ(f.host.finished.size(), 1u);
    // The engine gets the chunks one by one, while the request carries them as one text joined by
    // blank lines.
    EXPECT_EQ(f.host.finished[0].request.text, QStringLiteral("One.\n\nTwo.\n\nThree."));
    EXPECT_EQ(f.host.finished[0].seed, QStringLiteral("Annual Report"));
    // Three tones of 2400 samples and two pauses of 7200 give 7200 + 14400 = 21600 samples, or 0.9
    // s at 24000 Hz.
    EXPECT_EQ(f.host.finished[0].result.samples.size(), 3u * 2400 + 2u * 7200);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), (std::pair<qint64, qint64>{0, 3}));
    EXPECT_EQ(f.controller.documentCurrentChunk(), 3);
    EXPECT_EQ(f.controller.documentTotalChunks(), 3);
    EXPECT_FALSE(f.host.generating);
    EXPECT_TRUE(f.host.toasts.empty());
}

TEST(DocumentImportController, validationAndCancelEndDocumentGeneration)
{
    {
        Fixture f;
        // The refusal must show the host's own message and leave the controller idle, so that
        // nothing is left to cancel.
        f.host.validation = QStringLiteral("Install the model first.");
        EXPECT_FALSE(f.controller.generateFromChunks({QStringLiteral("x")}, QStringLiteral("d")));
        EXPECT_EQ(f.host.toasts,
                  (std::vector<ToastRecord>{
                      {ToastType::error, QStringLiteral("Install the model first."), 5}}));
        EXPECT_FALSE(f.controller.isGeneratingDocument());
        EXPECT_FALSE(f.controller.generateFromChunks({}, QStringLiteral("d")));
    }
    {
        Fixture f;
        ASSERT_TRUE(f.controller.generateFromChunks(
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("d")));
        // Waits for a finished chunk so that the cancel falls in the middle of the run, with
        // samples already made that must not reach finishGeneration.
        waitUntil([&] { return f.controller.documentCurrentChunk() >= 1; });
        // The controller learns of the cancel before the engine throws, so the engine's "Stopped"
        // error has to end as the info toast alone and not as an error toast.
        f.controller.cancelActiveWork();
        f.engine.stopped = true; // what the window's Cancel does to the engine manager
        ASSERT_TRUE(waitUntil([&] { return !f.controller.isGeneratingDocument(); }));
        EXPECT_TRUE(f.host.finished.empty());
        EXPECT_EQ(f.host.toasts,
                  (std::vector<ToastRecord>{
                      {ToastType::info, QStringLiteral("Document generation cancelled"), 3}}));
        EXPECT_FALSE(f.host.cancelling);
    }
}

TEST(DocumentImportController, previewGenerateClosesTheSheetOnlyWhenStarted)
{
    Fixture f;
    f.controller.importDocument(smallPdf(QStringLiteral("doc.pdf"), QStringLiteral("Words here.")));
    ASSERT_TRUE(waitUntil([&] { return f.controller.importResult().has_value(); }));
    // A refused start must keep the import result, so the preview stays open and the same document
    // can be tried again. Only a start that succeeds clears it.
    f.host.busy = true;
    EXPECT_FALSE(f.controller.generateFromImportResult());
    EXPECT_TRUE(f.controller.importResult().has_value());
    f.host.busy = false;
    EXPECT_TRUE(f.controller.generateFromImportResult());
    EXPECT_FALSE(f.controller.importResult().has_value());
    ASSERT_TRUE(waitUntil([&] { return !f.controller.isGeneratingDocument(); }));
    ASSERT_EQ(f.host.finished.size(), 1u);
    EXPECT_EQ(f.host.finished[0].seed, QStringLiteral("doc"));
}
