/*
 * Runs document import and document speech inside a whole window model, with WindowDocumentImport
 * joining the controller to the model, the engine and the toasts. Most tests use ScriptedWindow,
 * whose engine is held, released or cancelled through its flags; two use RealEngineDocuments and
 * read the finished recording back from the history. The model must have appeared before a test
 * acts on it, which RealEngineDocuments sees to in its constructor. Results are looked for in the
 * draft, the toasts, the player and the history, mostly after QTest::qWaitFor has run the event
 * loop.
 */
#include "RealEngineWindow.h"
#include "documents/DocumentTestFiles.h"

#include "audio/AudioDecoder.h"
#include "reporting/AnalyticsService.h"
#include "support/ConfiguredReporting.h"
#include "support/SentenceFailingKokoro.h"
#include "workspace/composer/ComposerActivity.h"
#include "workspace/documents/WindowDocumentImport.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// An open panel that answers with the path the test has put in it.
struct ChosenFilePanel : DocumentOpenPanel {
    // Read at the moment the panel opens, so a test can change it between two openings.
    std::optional<QString> path;
    int opened = 0;
    void open(bool, std::function<void(std::optional<QString>)> completion) override
    {
        ++opened;
        completion(path);
    }
};

// Replaces a file of the same name. The file is closed on return, so its content is complete
// before an import reads it.
QString writeTextFile(const QString &name, const QString &text)
{
    const QString path = test::currentEnvironment().tempDir() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    return path;
}

// The window model on the scripted engine, with document import tied in.
struct ScriptedWindow : test::ContentViewFixture {
    ChosenFilePanel panel;
    // The base class is built first, so model, engine and toasts exist when they are bound here.
    // Being the last member, this is also destroyed first, while all it refers to is still alive.
    WindowDocumentImport documents{*model, engine, toasts.manager, panel};
};

// The real engine's window with document import tied in.
struct RealEngineDocuments : test::RealEngineWindow {
    ChosenFilePanel panel;
    WindowDocumentImport documents{*model, engine, toasts.manager, panel};
    // The body runs after the members are built, so document import is already tied in when the
    // model appears. Without a backend the null pointer is passed on to the base.
    explicit RealEngineDocuments(std::shared_ptr<KokoroBackend> kokoro = nullptr)
        : RealEngineWindow(std::move(kokoro))
    {
        model->appear();
    }
};

// The activity line the composer shows while a document is spoken.
QString activityLine(const ContentViewModel &model)
{
    const ComposerState state = model.composerState();
    ComposerRules::ComposerActivity activity;
    activity.isGeneratingDocument = state.isGeneratingDocument;
    activity.documentGenerationName = state.documentGenerationName;
    activity.documentCurrentChunk = state.documentCurrentChunk;
    activity.documentTotalChunks = state.documentTotalChunks;
    return ComposerRules::activityStatus(activity);
}

} // namespace

TEST(WindowDocumentImport, textFileFillsAnEmptyComposerAndAsksBeforeReplacingADraft)
{
    ScriptedWindow f;
    f.model->appear();
    f.panel.path = writeTextFile("notes.txt", "The first imported text.");
    f.model->showOpenPanel();
    // The panel answers at once and a text file is read at once, so the draft can be checked
    // without waiting.
    ASSERT_EQ(f.panel.opened, 1);
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("The first imported text."));
    EXPECT_TRUE(f.toasts.messages().contains(QStringLiteral("Text imported")));

    // A draft of the user's own is never overwritten unasked: the alert holds the new text.
    f.model->draft().setText(QStringLiteral("My own draft."));
    f.panel.path = writeTextFile("other.txt", "Another file's text.");
    f.model->showOpenPanel();
    ASSERT_EQ(f.panel.opened, 2);
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("My own draft."));
    ASSERT_EQ(f.model->draft().pendingImportedText(), QStringLiteral("Another file's text."));
    // While the question about the draft is open, the window must not offer to open yet another
    // document.
    EXPECT_FALSE(f.model->workspaceActions().openDocument);
    // Accepting moves the waiting text into the draft and clears it, so the same question cannot
    // come up twice.
    f.model->draft().replaceDraft();
    EXPECT_EQ(f.model->draft().text(), QStringLiteral("Another file's text."));
    EXPECT_FALSE(f.model->draft().pendingImportedText());
}

TEST(WindowDocumentImport, thePanelOpensOnlyFromAFreeTextToSpeechComposer)
{
    struct Case {
        const char *name;
        std::function<void(ScriptedWindow &)> arrange;
        bool opens;
    };
    // Each entry brings the window into one state and says whether the panel may open there. Only
    // the untouched window, on text to speech with nothing running, lets it.
    const Case cases[] = {
        {"text to speech", [](ScriptedWindow &) {}, true},
        {"voice design",
         [](ScriptedWindow &f) { f.model->setSelectedNav(NavigationItem::voiceDesign); }, false},
        {"history browser",
         [](ScriptedWindow &f) { f.model->navigation().sidebarViewAllHistory(); }, false},
        {"generating",
         [](ScriptedWindow &f) {
             // A slow engine keeps the generation going until release() is called, so the composer
             // is certain to be busy when the panel is asked for.
             f.engine.m_slow = true;
             f.model->draft().setText(QStringLiteral("A line the engine takes its time over."));
             f.model->triggerGeneration();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow f;
        f.model->appear();
        c.arrange(f);
        f.panel.path = writeTextFile("notes.txt", "Some text.");
        f.model->showOpenPanel();
        // The controller asks the model again, so a direct call is refused the same way.
        f.documents.controller().showOpenPanel();
        // Two requests are made, one through the model and one straight to the controller, so the
        // panel opens twice or not at all. The second can succeed because the text import of the
        // first has already ended.
        EXPECT_EQ(f.panel.opened, c.opens ? 2 : 0);
        // Lets a held generation finish and waits for it, so that none is still running when the
        // window is destroyed. In the other cases the wait is over at once.
        f.engine.release();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !f.model->generation().hasActiveComposerWork(); }, 2000));
    }
}

TEST(WindowDocumentImport, finishedAudioReachesHistoryWithoutACopyAndIsLetGoOnceStored)
{
    // A long document's audio is large: the window hands the engine's own block to History and
    // keeps nothing of it once the recording is stored (the player reads the file).
    struct Case {
        const char *name;
        std::function<void(ScriptedWindow &)> generate;
    };
    const Case cases[] = {
        {"typed text",
         [](ScriptedWindow &f) {
             f.model->setComposerText(QStringLiteral("A typed line to speak."));
             f.model->triggerGeneration();
         }},
        {"document",
         [](ScriptedWindow &f) {
             // A failed assertion leaves only this lambda, not the test; the wait further down
             // would then fail in its turn.
             ASSERT_TRUE(f.documents.controller().generateFromChunks(
                 {QStringLiteral("The first part."), QStringLiteral("The second part.")},
                 QStringLiteral("Report")));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWindow f;
        f.model->appear();
        // The player reads the stored file: by then nothing may hold the block any more.
        std::optional<bool> heldWhileLoading;
        // Connected before anything is generated, since the player may load the recording as soon
        // as it is stored. If the signal never comes the optional stays empty, and the comparison
        // with false below fails.
        QObject::connect(&f.player, &AudioPlayerManager::playingRecordIdChanged,
                         [&] { heldWhileLoading = !f.history.sharedAudio.expired(); });
        c.generate(f);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // An entry in the history is not enough: the window may still be saving or winding
                // up the generation, and it may hold the audio until then.
                return f.history.entries.size() == 1 &&
                       !f.model->generation().hasActiveComposerWork() &&
                       !f.model->generation().isSavingRecording();
            },
            5000));
        ASSERT_NE(f.engine.m_lastSamples, nullptr);
        // Compares addresses, not samples: equal content in another block would mean that the
        // audio had been copied on its way.
        EXPECT_EQ(f.history.sharedBlock, f.engine.m_lastSamples);
        EXPECT_EQ(heldWhileLoading, false);
        EXPECT_TRUE(f.player.hasTrack());
        EXPECT_EQ(f.player.playingRecordId(), f.history.entries.front().id);
        // The export's suggested name: the document's for a document, the model's otherwise.
        EXPECT_TRUE(f.player.suggestedExportFilename().startsWith(
            QLatin1String(c.name) == QLatin1String("document") ? QStringLiteral("report_")
                                                               : QStringLiteral("kokoro_")))
            << f.player.suggestedExportFilename().toStdString();
    }
}

TEST(WindowDocumentImport, windowCancelEndsADocumentGenerationWithoutARecord)
{
    ScriptedWindow f;
    f.model->appear();
    // The first flag holds the engine inside its call, the second lets a cancel end that call. The
    // test never releases the engine itself, so the window's cancel is what must end the run.
    f.engine.m_slow = true;
    f.engine.m_cancelStopsGeneration = true;
    ASSERT_TRUE(f.documents.controller().generateFromChunks(
        {QStringLiteral("The first part."), QStringLiteral("The second part.")},
        QStringLiteral("Report")));
    EXPECT_TRUE(f.model->generation().isGeneratingDocument());
    EXPECT_TRUE(f.model->generation().hasActiveComposerWork());
    // The count is of finished chunks, so it reads 0 of 2 while the first is still being spoken.
    EXPECT_EQ(activityLine(*f.model), QStringLiteral("Generating Report\u2026 0/2"));
    // Waits until the engine is really inside the call; a cancel sent before that would test a
    // generation that had not begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.engine.m_waiting == 1; }, 2000));

    f.model->cancelActiveGeneration();
    // Cancelling takes time: the window shows it as under way until the engine's call has ended,
    // and only then do both states clear.
    EXPECT_TRUE(f.model->generation().isCancellingGeneration());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !f.model->generation().hasActiveComposerWork(); }, 2000));
    EXPECT_FALSE(f.model->generation().isCancellingGeneration());
    EXPECT_TRUE(f.history.entries.empty());
    EXPECT_TRUE(f.toasts.messages().contains(QStringLiteral("Document generation cancelled")))
        << f.toasts.messages().join(" | ").toStdString();
}

TEST(WindowDocumentImport, leavingDuringAGenerationFreesTheWindow)
{
    ScriptedWindow f;
    f.model->appear();
    f.engine.m_slow = true;
    f.engine.m_cancelStopsGeneration = true;
    // Made on the heap, next to the fixture's own one, so that it can be destroyed in the middle
    // of a generation while model and engine live on. The generation has to be started through
    // this object.
    auto documents =
        std::make_unique<WindowDocumentImport>(*f.model, f.engine, f.toasts.manager, f.panel);
    ASSERT_TRUE(documents->controller().generateFromChunks({QStringLiteral("Only part.")},
                                                           QStringLiteral("Notes")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.engine.m_waiting == 1; }, 2000));
    documents.reset();
    // The engine was told to stop and the window no longer counts the document as running.
    EXPECT_GE(f.engine.m_cancelCalls, 1);
    // Checked before any further events are processed: destroying the object must free the window
    // by itself, without waiting for the engine to stop.
    EXPECT_FALSE(f.model->generation().isGeneratingDocument());
    // Once the cancelled run has ended, nothing of it reaches the history.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.engine.m_waiting == 0; }, 2000));
    // One more turn of the event loop gives anything the ended run has queued the chance to
    // arrive, so that an empty history means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.history.entries.empty());
}

TEST(WindowDocumentImport, speaksAnExcerptOfTheBzip2ManualIntoOneRecordingOnTheRealEngine)
{
    RealEngineDocuments f;
    f.panel.path = test::bzip2ManualPdf();
    f.model->showOpenPanel();
    EXPECT_TRUE(f.model->generation().isImportingDocument());
    DocumentImportController &controller = f.documents.controller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.importResult().has_value(); }, 20000))
        << f.toasts.messages().join(" | ").toStdString();
    EXPECT_FALSE(f.model->generation().isImportingDocument());
    // A copy, so the chunks and the name stay usable whatever the controller does with its result
    // afterwards.
    const auto result = *controller.importResult();
    EXPECT_EQ(result.pageCount, 38);
    // The loop below takes the first three chunks by index, so fewer must end the test here.
    ASSERT_GE(result.chunks.size(), 3u);

    QStringList excerpt;
    for (size_t i = 0; i < 3; ++i)
        excerpt << result.chunks[i].text;
    QStringList lines;
    // The model signals many changes that leave the line as it was, so a line is kept only when it
    // differs from the one before. Connecting before the start catches the 0/3.
    QObject::connect(f.model.get(), &ContentViewModel::stateChanged, [&] {
        if (f.model->generation().isGeneratingDocument() &&
            (lines.isEmpty() || lines.last() != activityLine(*f.model)))
            lines << activityLine(*f.model);
    });
    ASSERT_TRUE(controller.generateFromChunks(excerpt, result.documentName));
    // Waits for both conditions: the composer may be free before the recording has reached the
    // history.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !f.model->generation().hasActiveComposerWork() && !f.history.records().empty();
        },
        60000))
        << f.toasts.messages().join(" | ").toStdString();

    // One line per chunk under way; the last count may arrive after the card has gone.
    const QString finished = QStringLiteral("Generating bzip2-manual\u2026 3/3");
    if (!lines.isEmpty() && lines.last() == finished)
        lines.removeLast();
    const QStringList expected = {QStringLiteral("Generating bzip2-manual\u2026 0/3"),
                                  QStringLiteral("Generating bzip2-manual\u2026 1/3"),
                                  QStringLiteral("Generating bzip2-manual\u2026 2/3")};
    EXPECT_EQ(lines, expected) << lines.join(" | ").toStdString();
    // Three chunks must give one record, whose text is the chunks joined by blank lines.
    ASSERT_EQ(f.history.records().size(), 1u);
    const GenerationRecord record = f.history.records().front();
    EXPECT_EQ(record.modelID, QStringLiteral("kokoro"));
    EXPECT_EQ(record.text, excerpt.join(QStringLiteral("\n\n")));
    const DecodedAudio audio = decodeAudioFile(f.history.audioPath(record));
    EXPECT_EQ(audio.sampleRate, 24000);
    // Three chunks of several hundred characters each, with two pauses: well over ten seconds.
    EXPECT_GT(double(audio.samples.size()) / audio.sampleRate, 10.0);
    // A silent file could be long enough too; the level shows that something was really spoken.
    EXPECT_GT(test::rms(audio.samples), 0.01);
    EXPECT_TRUE(f.toasts.messages().contains(QStringLiteral("Audio ready")))
        << f.toasts.messages().join(" | ").toStdString();
}

TEST(WindowDocumentImport, aSentenceTheEngineLeftOutIsToldByTheToastAndKeptInTheHistory)
{
    // Once from the composer, once as a document of three chunks whose second holds the sentence
    // that fails: the rest is spoken, and where the user learns the audio is ready they learn
    // which sentence it lacks and why; the recording's history entry keeps it.
    using Kokoro = test::SentenceFailingKokoro;
    const QString text = QString::fromLatin1(Kokoro::kText);
    const QString expected = QStringLiteral("Audio ready. ") + Kokoro::omittedText();
    for (const bool document : {false, true}) {
        // The test keeps its own share of the backend so that it can count what was spoken after
        // the window has used it.
        auto kokoro = std::make_shared<Kokoro>();
        RealEngineDocuments f(kokoro);
        // As at launch: the built-in model is prepared, which publishes its voices.
        test::awaitTask(f.manager.prepareBundledModel());
        if (document) {
            // The failing text is the middle chunk, so speech has to go on after the omission for
            // the last chunk to be heard.
            ASSERT_TRUE(f.documents.controller().generateFromChunks(
                {QStringLiteral("A chapter begins."), text, QStringLiteral("The end.")},
                QStringLiteral("Chapter")));
        } else {
            f.model->setComposerText(text);
            f.model->triggerGeneration();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !f.model->generation().hasActiveComposerWork() &&
                       !f.history.records().empty();
            },
            20000))
            << f.toasts.messages().join(" | ").toStdString();
        EXPECT_TRUE(f.toasts.messages().contains(expected))
            << document << ": " << f.toasts.messages().join(" | ").toStdString();
        // The list is searched for whole messages, so this rules out a plain "Audio ready" beside
        // the longer toast that names the missing sentence.
        EXPECT_FALSE(f.toasts.messages().contains(QStringLiteral("Audio ready")));
        const std::vector<OmittedSentence> omitted = {
            {QString::fromLatin1(Kokoro::kFailing), QString::fromLatin1(Kokoro::kReason)}};
        EXPECT_EQ(f.history.records().front().omittedSentences, omitted);
        // The store keeps it: read back from its index, as at the next launch.
        HistoryService reread;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reread.records().empty(); }, 5000));
        EXPECT_EQ(reread.records().front().omittedSentences, omitted);
        // The text by itself accounts for two entries; the document adds its opening and closing
        // chunks of one sentence each, which makes four.
        EXPECT_EQ(kokoro->spoken.size(), document ? 4 : 2);
    }
}

TEST(WindowDocumentImport, importOutcomesReachTheReportingFacadeWithoutTheUsersFileNames)
{
    for (const bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "sharing on" : "sharing off");
        // Set before the recorder and the window are created, so both start with the choice
        // already made.
        DefaultsStore::standard().setValue(QStringLiteral("com.quenla.usage.enabled"), sharing);
        test::RecordedAnalytics recorded;
        const auto &events = recorded.events;
        ScriptedWindow f;
        f.model->appear();
        const QString folder = test::currentEnvironment().tempDir();
        const QString good = folder + QStringLiteral("/Quarterly Figures.pdf");
        // Two inner lists make two pages, the number the import event must report. The file names
        // hold words that are searched for in the events further down.
        test::writeTextPdf(good, {{test::sentenceText(500)}, {test::sentenceText(500)}});
        const QString broken = folder + QStringLiteral("/Private Letters.pdf");
        // Lands on the path held in broken, as both are built from the test's temporary folder.
        // The extension sends it to the PDF import, where its content makes it fail.
        writeTextFile("Private Letters.pdf", "not a PDF at all");

        // Each import is waited for before the next begins, because a newer import replaces one
        // still running and the first event would then be missing.
        f.documents.controller().importDocument(good);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !f.model->generation().isImportingDocument(); }, 10000));
        f.documents.controller().importDocument(broken);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !f.model->generation().isImportingDocument(); }, 10000));
        // Ends the recording before the events are read through the reference taken above.
        recorded.stop();

        // Both imports have run in this case too, so an empty list shows that the setting held
        // them back.
        if (!sharing) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].first, QStringLiteral("Document.imported"));
        EXPECT_EQ(events[0].second.at(QStringLiteral("pageCount")), QStringLiteral("2"));
        EXPECT_EQ(events[1].first, QStringLiteral("Document.importFailed"));
        EXPECT_FALSE(events[1].second.at(QStringLiteral("error")).isEmpty());
        // Goes through every value of both events, since an error text could easily quote a path.
        // Neither a word from the file names nor the folder may appear in any of them.
        for (const auto &[name, parameters] : events) {
            for (const auto &[key, value] : parameters) {
                EXPECT_FALSE(value.contains(QStringLiteral("Private")) ||
                             value.contains(QStringLiteral("Quarterly")) || value.contains(folder))
                    << key.toStdString() << ": " << value.toStdString();
            }
        }
    }
}
