#include "ui/voiceclone/VoiceCloneView.h"

#include "audio/FakePlaybackEngine.h"
#include "domain/SpeechHardware.h"
#include "domain/SpeechStorage.h"
#include "foundation/AudioFocus.h"
#include "support/PoolHold.h"
#include "support/FileDialogListing.h"
#include "support/TestEnvironment.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "voices/VoiceFixtures.h"
#include "workspace/ToastManager.h"
#include "workspace/voiceclone/VoiceCloneController.h"
#include "workspace/window/WindowAnalytics.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quenla {
namespace {

QString tmp()
{
    return test::currentEnvironment().tempDir();
}

// The editor on a real store, a private staging folder and a clock-driven player.
class CloneEditor : public ::testing::Test {
protected:
    // The runtime folder is created, limited to its owner and put in the environment before the
    // store and controller exist, so nothing they do can pick up the session's real folder. The
    // view comes last because it is built on the controller.
    void SetUp() override
    {
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        runtime = tmp() + "/runtime";
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        store = std::make_unique<ReferenceVoiceProfileStore>();
        controller = std::make_unique<VoiceCloneController>(VoiceCloneController::Collaborators{
            .store = *store,
            .toasts = toasts,
            .analytics = analytics,
            .players = *players,
            .publishProfiles =
                [this](const std::vector<ReferenceVoiceProfile> &profiles) {
                    // Keeps the latest published list, so a test can compare it with what the
                    // store holds.
                    published = profiles;
                },
            .physicalMemoryBytes = SpeechHardware::physicalMemoryBytes()});
        VoiceCloneView::Dialogs dialogs;
        // Answers within the same call instead of opening a dialog, so a click on the import
        // button goes straight on with `nextChosenFile`.
        dialogs.chooseAudioFile = [this](QWidget *, auto answer) { answer(nextChosenFile); };
        // Records the title and replies with `confirmAnswer`. The trailing pack accepts the
        // remaining dialog texts, which the tests do not look at.
        dialogs.confirm = [this](QWidget *, const QString &title, auto &&...) {
            confirmations << title;
            return confirmAnswer;
        };
        view = std::make_unique<VoiceCloneView>(*controller, dialogs);
        view->resize(900, 1100);
        view->show();
    }
    void TearDown() override
    {
        // The view refers to the controller, so it goes first; both are gone before the
        // environment variable is put back.
        view.reset();
        controller.reset();
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    // Lets queued layout work finish before the picture is taken.
    void shot(const QString &name)
    {
        test::settleEvents();
        test::saveScreenshot(view.get(), name);
    }
    QString stagingDir() const { return runtime + "/Quenla/QuenlaDroppedAudio"; }

    // A real drag and drop of `urls` onto the drop zone.
    bool drop(const QList<QUrl> &urls)
    {
        // The mime data is handed to both events by pointer and must outlive them. The enter event
        // goes first because Qt passes a drop to the widget that accepted the drag. The result
        // tells whether the drop was taken, not whether the import worked: a 2 second tone is
        // accepted here and refused later by the length check.
        QMimeData data;
        data.setUrls(urls);
        QWidget *zone = view->dropZone();
        const QPoint centre = zone->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        QDropEvent dropEvent(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &dropEvent);
        return dropEvent.isAccepted();
    }
    bool dropFile(const QString &path) { return drop({QUrl::fromLocalFile(path)}); }
    void waitForImport()
    {
        // Waiting runs the event loop, which lets the import finish. A fatal failure here leaves
        // this helper but not the test that called it, so the test's next checks still run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !draft().isImporting(); }, 20000));
    }
    QString errorText() const
    {
        // Asks whether the line would show if the view were shown, so the answer does not depend
        // on the window itself. A hidden line counts as no error, whatever text it still holds.
        return view->errorLine()->isVisibleTo(view.get()) ? view->errorLine()->text() : QString();
    }
    QStringList stagedFolders() const
    {
        // A staging folder that does not exist yet gives an empty list too, so "no copies" holds
        // both before the first import and after cleanup.
        return QDir(stagingDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QJsonArray storedEntries() const
    {
        // Reads the list from disk rather than asking the store, so the tests see what was really
        // written. A missing file or invalid JSON yields an empty array.
        QFile file(SpeechStorage::referenceProfilesDirectory() + "/profiles.json");
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array()
                                              : QJsonArray();
    }
    void fillDetails()
    {
        // Needs a finished import, since the button leads on to the details step. The name field
        // is cleared first because the import fills it from the file name: for take.wav, typing
        // alone would not leave plain "Narrator".
        QTest::mouseClick(view->continueButton(), Qt::LeftButton);
        view->nameField()->clear();
        QTest::keyClicks(view->nameField(), "Narrator");
        view->transcriptField()->setFocus();
        QTest::keyClicks(view->transcriptField(), "The quick brown fox.");
    }

    QByteArray m_savedRuntime;
    QString runtime;
    // Usage events and error reports, as the window's reporting receives them.
    struct RecordingAnalytics : WindowAnalytics {
        explicit RecordingAnalytics(CloneEditor &editor)
            : editor(editor)
        {
        }
        void track(const QString &name, const std::map<QString, QString> &) override
        {
            editor.events << name;
        }
        // Speech generation failures are dropped, as these tests look at save events and error
        // contexts.
        void trackSpeechGenerationFailed(const std::exception &, const QString &, bool) override {}
        void captureError(const std::exception &,
                          const std::map<QString, QVariant> &context) override
        {
            // Keeps the context and drops the exception; the tests check what the report says
            // about the save.
            editor.errorContexts.push_back(context);
        }
        CloneEditor &editor;
    };

    std::unique_ptr<ReferenceVoiceProfileStore> store;
    ToastManager toasts;
    // Built before `events` and `errorContexts`, which are declared further down. That works
    // because the constructor just binds the reference and touches no other member.
    RecordingAnalytics analytics{*this};
    // Playback time moves when a test calls `advance`, so a preview can reach its end without
    // waiting in real time.
    std::shared_ptr<FakePlaybackEngineFactory> players =
        std::make_shared<FakePlaybackEngineFactory>();
    std::vector<ReferenceVoiceProfile> published;
    QStringList events;
    std::vector<std::map<QString, QVariant>> errorContexts;
    std::optional<QString> nextChosenFile;
    QStringList confirmations;
    // Confirmations are agreed to unless a test turns this off.
    bool confirmAnswer = true;
    std::unique_ptr<VoiceCloneController> controller;
    std::unique_ptr<VoiceCloneView> view;
    // The reference belongs to the controller and is valid until TearDown resets it.
    const VoiceCloneDraft &draft() const { return controller->draft(); }
};

TEST_F(CloneEditor, aFreshEditorGuidesTowardsTheFirstRecording)
{
    EXPECT_TRUE(view->dropZone()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->continueButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->draftNotice()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->importNotice()->isVisibleTo(view.get()));
    EXPECT_EQ(view->durationLabel()->text(), "0s");
    EXPECT_FALSE(view->stepButton(VoiceCloneDraft::Step::voiceDetails)->isEnabled());
    EXPECT_EQ(view->stepButton(VoiceCloneDraft::Step::voiceDetails)->toolTip(),
              "Import a valid audio sample first.");
    shot("clone-editor-fresh");
}

TEST_F(CloneEditor, droppedRecordingsAreCheckedAndOnlyLengthsOfThreeToTwoHundredTenSecondsEnter)
{
    // Taking the drop and checking the length are separate steps: the drop is accepted at once,
    // and the 2 second tone is refused after the wait.
    EXPECT_TRUE(dropFile(test::soxTone(tmp() + "/two.wav", 2)));
    waitForImport();
    EXPECT_EQ(errorText(), QString::fromUtf8("⚠ The recording must be at least 3 seconds long."));
    EXPECT_FALSE(draft().sourceAudioURL());
    EXPECT_TRUE(stagedFolders().isEmpty()) << "a refused copy is deleted";

    // Exactly 3 seconds, to show that the lower limit is inclusive. It is still under 10 seconds,
    // hence the note about some models.
    EXPECT_TRUE(dropFile(test::soxTone(tmp() + "/three.wav", 3.0)));
    waitForImport();
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(view->qualityLabel()->text(),
              QString::fromUtf8("Works with some models — 10s+ recommended"));
    EXPECT_TRUE(view->continueButton()->isEnabled());
    EXPECT_EQ(draft().voiceName(), "three");
    // A copy of the path, because a later import replaces the draft's own value and the old
    // location is checked at the end.
    const QString accepted = *draft().sourceAudioURL();
    EXPECT_TRUE(accepted.startsWith(stagingDir()));
    shot("clone-editor-three-seconds");

    // The limit is 3 minutes 30 seconds, or 210 seconds, so 211 is one second too long. The low
    // sample rate keeps the generated file small.
    dropFile(test::soxTone(tmp() + "/long.wav", 211, 8000));
    waitForImport();
    EXPECT_EQ(errorText(), QString::fromUtf8("⚠ The recording is longer than 3 minutes 30 "
                                             "seconds. Trim it before importing."));
    EXPECT_EQ(draft().sourceAudioURL(), accepted) << "the earlier recording stays";
    shot("clone-editor-error-line");

    // Two files are turned down by the drop itself, so there is no import to wait for and the
    // error is there at once.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(accepted), QUrl::fromLocalFile(tmp() + "/two.wav")}));
    EXPECT_EQ(errorText(), QString::fromUtf8("⚠ Choose one source recording at a time."));
    EXPECT_FALSE(draft().isImporting());

    // One URL passes the drop's count check even though it is remote; the refusal comes from the
    // import, so this case has to wait.
    EXPECT_TRUE(drop({QUrl("http://example.com/voice.wav")}));
    waitForImport();
    EXPECT_EQ(errorText(),
              QString::fromUtf8("⚠ Couldn't import dropped file: Choose a local audio file."));

    // 45 seconds is allowed but above the recommended 30, which selects the "long sample" note.
    // This import succeeds and so replaces the 3 second recording.
    dropFile(test::soxTone(tmp() + "/fortyfive.wav", 45));
    waitForImport();
    EXPECT_EQ(view->qualityLabel()->text(),
              QString::fromUtf8("Long sample — most models work best with 10–30s"));
    // The folder around the old copy is checked, not just the file, so an empty folder left behind
    // would fail too.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(accepted).absolutePath()))
        << "the replaced copy is deleted";
    shot("clone-editor-forty-five-seconds");
}

// The drop zone copies the recording it is given, so the drag source is answered with a copy
// even when it proposes a move (Shift held in a file manager): told of a move, a source may
// delete the user's file. A source that offers only a move is refused and nothing is imported.
TEST_F(CloneEditor, aDroppedRecordingIsTakenAsACopy)
{
    struct Case {
        const char *name;
        Qt::DropActions offered;
        bool taken;
    };
    // The refused case has to come first. It expects a draft without audio, and the accepted case
    // leaves a recording in the draft.
    const Case cases[] = {
        {"only a move offered", Qt::MoveAction, false},
        {"a move proposed, a copy offered", Qt::CopyAction | Qt::MoveAction, true}};
    const QString file = test::soxTone(tmp() + "/moved.wav", 4);
    QWidget *zone = view->dropZone();
    const QPoint centre = zone->rect().center();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The import can end before the drop's call returns (its check may be done when it is
        // awaited), so whether it started is read from the draft's changes.
        bool importStarted = false;
        // The slot writes to a variable local to this pass of the loop, so the connection is cut
        // before the pass ends. Once set, the flag stays set, even if later changes report that
        // the import is over.
        const QMetaObject::Connection watch =
            QObject::connect(&draft(), &VoiceCloneDraft::changed, view.get(),
                             [&] { importStarted = importStarted || draft().isImporting(); });
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(centre, c.offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        // Checks the premise of both cases: with Shift held Qt proposes a move, also where a copy
        // is on offer.
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
        QApplication::sendEvent(zone, &enter);
        QDragMoveEvent move(centre, c.offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(zone, &move);
        QDropEvent drop(centre, c.offered, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(zone, &drop);
        // The three events have different types, so they are cast to their common base to fit one
        // list. The answer is checked at every stage, since a drag source can read the action
        // before the drop.
        for (const QDropEvent *event :
             {static_cast<QDropEvent *>(&enter), static_cast<QDropEvent *>(&move), &drop}) {
            EXPECT_EQ(event->isAccepted(), c.taken) << event->type();
            if (c.taken) {
                EXPECT_EQ(event->dropAction(), Qt::CopyAction) << event->type();
            }
        }
        QObject::disconnect(watch);
        // The flag covers an import that has already ended, the draft's own state one that is
        // still running.
        EXPECT_EQ(importStarted || draft().isImporting(), c.taken);
        waitForImport();
        EXPECT_EQ(draft().sourceAudioURL().has_value(), c.taken);
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}

TEST_F(CloneEditor, discardDuringTheCheckLeavesAnEmptyDraftAndNoCopy)
{
    // A long FLAC keeps the check busy for a moment.
    const QString wav = test::soxTone(tmp() + "/long.wav", 200, 48000, 2);
    // 200 seconds stays below the 210 second limit, so the import is not cut short by a length
    // refusal before the discard.
    const QString flac = tmp() + "/long.flac";
    ASSERT_TRUE(test::run("sox", {wav, flac}));
    EXPECT_TRUE(dropFile(flac));
    EXPECT_TRUE(draft().isImporting());
    EXPECT_TRUE(view->importNotice()->isVisibleTo(view.get()));
    // Attached while the import is known to be running, so its end signal cannot have been sent
    // yet.
    QSignalSpy ended(controller.get(), &VoiceCloneController::importEnded);
    QTest::mouseClick(view->discardButton(), Qt::LeftButton);
    EXPECT_EQ(confirmations, QStringList{"Discard this voice draft?"});
    // The draft stops importing as soon as the discard is confirmed, while the abandoned work may
    // still be running; the waits below are for that work.
    EXPECT_FALSE(draft().isImporting());
    EXPECT_FALSE(view->importNotice()->isVisibleTo(view.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stagedFolders().isEmpty(); }, 20000));
    // The abandoned import has run to its end and left nothing in the draft.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 20000));
    // Checked after the import has ended, because a late result written into the discarded draft
    // would show up here.
    EXPECT_FALSE(draft().sourceAudioURL());
    EXPECT_FALSE(draft().hasDraft());
}

TEST_F(CloneEditor, savingImportsOneSampleAndEmptiesTheDraft)
{
    dropFile(test::soxTone(tmp() + "/take.wav", 4));
    waitForImport();
    // Remembered now because saving empties the draft, and the test later looks for the folder
    // this copy was in.
    const QString staged = *draft().sourceAudioURL();
    fillDetails();
    EXPECT_EQ(view->currentStepIndex(), 1);
    // The spaces are typed on purpose: Return turns the text into a tag, and the tag is expected
    // to be trimmed to "calm".
    QTest::keyClicks(view->tagField(), " calm ");
    QTest::keyClick(view->tagField(), Qt::Key_Return);
    QTest::mouseClick(view->chip("Male"), Qt::LeftButton);
    EXPECT_EQ(draft().voiceTags(), QStringList{"calm"});
    shot("clone-editor-details");
    EXPECT_EQ(draft().selectedGender(), SpeechVoiceGender::male);
    ASSERT_TRUE(view->saveButton()->isEnabled());

    {
        // The save's background step waits in the queue while the saving state is read: on a
        // loaded machine it could otherwise be done before the save first waits on it, and the
        // whole save would end inside the click.
        test::PoolHold hold;
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(draft().isSaving());
        EXPECT_FALSE(view->saveButton()->isEnabled());
        EXPECT_EQ(view->validationLine()->text(), QString::fromUtf8("Saving voice sample…"));
        shot("clone-editor-saving");
        // The button is disabled, so this click should do nothing. The direct call after it skips
        // the button and shows that the controller itself ignores a save while one is running.
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        controller->save();
    }
    // Outside the block on purpose: the held background work can go on once `hold` is destroyed,
    // so waiting inside would run into the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !draft().isSaving(); }, 20000));

    EXPECT_EQ(storedEntries().size(), 1) << "two quick saves make one sample";
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->message, "Voice sample 'Narrator' saved");
    EXPECT_EQ(events, QStringList{"Voice.sampleSaved"});
    EXPECT_FALSE(draft().hasDraft());
    EXPECT_EQ(draft().savedVoiceName(), "Narrator");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(staged).absolutePath()));
    EXPECT_EQ(view->currentStepIndex(), 0);
    EXPECT_TRUE(view->savedLine()->text().contains(QString::fromUtf8("“Narrator” is saved")));
    // What was published must match the store after the save, not just contain the new sample.
    EXPECT_EQ(published, store->profiles());
    const QJsonObject entry = storedEntries()[0].toObject();
    EXPECT_EQ(entry["tags"].toArray(), QJsonArray{"calm"});
    EXPECT_EQ(entry["gender"].toString(), "male");
    EXPECT_EQ(entry["transcript"].toString(), "The quick brown fox.");
}

TEST_F(CloneEditor, aFailedSaveKeepsTheDraftAndReportsIt)
{
    dropFile(test::soxTone(tmp() + "/take.wav", 4));
    waitForImport();
    fillDetails();
    // The store's list cannot be read: the import fails after the conversion.
    QDir().mkpath(SpeechStorage::referenceProfilesDirectory());
    test::writeBytes(SpeechStorage::referenceProfilesDirectory() + "/profiles.json", "[{]");
    // Saved from elsewhere: the view is not on the screen, so the failure is told by a toast.
    view->hide();
    {
        // The failing save is still under way when the second try comes.
        test::PoolHold hold;
        // The first save gets under way here, and the direct call that follows meets it in
        // progress. One failure event and one error context further down show that the second try
        // added nothing.
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(draft().isSaving());
        controller->save();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !draft().isSaving(); }, 20000));
    EXPECT_TRUE(draft().saveError());
    // A failed save must not clear the draft: audio, staged file and typed name are checked one by
    // one, since a retry needs them.
    EXPECT_TRUE(draft().sourceAudioURL());
    EXPECT_TRUE(QFile::exists(*draft().sourceAudioURL())) << "the copy stays for a retry";
    EXPECT_EQ(draft().voiceName(), "Narrator");
    ASSERT_TRUE(toasts.currentToast());
    EXPECT_EQ(toasts.currentToast()->message,
              "Couldn't save the voice sample. Your draft is kept in Clone Voice for retry.");
    EXPECT_EQ(events, QStringList{"Voice.cloneFailed"});
    // Fatal on purpose, because the lines below index the first entry.
    ASSERT_EQ(errorContexts.size(), 1u);
    EXPECT_EQ(errorContexts[0]["action"].toString(), "voiceSampleImport");
    EXPECT_EQ(errorContexts[0]["fileExtension"].toString(), "wav");
    EXPECT_TRUE(errorContexts[0]["transcriptProvided"].toBool());
    // Above zero because the fixture passes the machine's real memory size to the controller.
    EXPECT_GT(errorContexts[0]["unifiedMemoryGB"].toInt(), 0);
}

TEST_F(CloneEditor, anImportErrorBelowAShortWindowIsScrolledIntoView)
{
    // The fixture's window is 1100 high; at 640 the page no longer fits, and the scroll bar check
    // below confirms that.
    view->resize(900, 640);
    test::settleEvents();
    auto *scroll = view->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the page is taller than the window";
    EXPECT_TRUE(dropFile(test::soxTone(tmp() + "/two.wav", 2)));
    waitForImport();
    ASSERT_EQ(errorText(), QString::fromUtf8("⚠ The recording must be at least 3 seconds long."));
    QLabel *line = view->errorLine();
    // Puts the label's rectangle into viewport coordinates and asks for all of it to be inside. It
    // is worked out afresh on each poll, as scrolling may take a few turns of the event loop.
    const auto lineInView = [&] {
        const QRect shown(line->mapTo(scroll->viewport(), QPoint(0, 0)), line->size());
        return scroll->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(QTest::qWaitFor(lineInView, 5000));
    shot("clone-editor-error-in-view");
}

TEST_F(CloneEditor, pickingRemovingAndThePreview)
{
    nextChosenFile = test::soxTone(tmp() + "/picked.wav", 5);
    QTest::mouseClick(view->importButton(), Qt::LeftButton);
    waitForImport();
    ASSERT_TRUE(draft().sourceAudioURL());
    EXPECT_NE(*draft().sourceAudioURL(), *nextChosenFile) << "only a private copy enters the draft";

    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isPlayingPreview());
    // Sends the stop request directly, without a second player. The next check follows with no
    // wait, so the preview has to stop within this call.
    AudioFocus::instance().postStopAllAudioPreview(nullptr);
    EXPECT_FALSE(view->isPlayingPreview()) << "another player starting stops the preview";
    QTest::mouseClick(view->playButton(), Qt::LeftButton);
    // Six seconds is past the end of the 5 second recording, so this time the preview ends by
    // itself.
    players->advance(6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isPlayingPreview(); }, 10000));

    // Gives the removal something to clear besides the audio, which the empty transcript below
    // then shows.
    controller->setTranscript("Spoken words");
    // Declining comes first, to show that the question alone changes nothing; the same click is
    // then repeated with a yes.
    confirmAnswer = false;
    QTest::mouseClick(view->removeButton(), Qt::LeftButton);
    EXPECT_EQ(confirmations, QStringList{"Remove the source audio?"});
    EXPECT_TRUE(draft().sourceAudioURL());
    confirmAnswer = true;
    QTest::mouseClick(view->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(draft().sourceAudioURL());
    EXPECT_EQ(draft().transcript(), "");
    EXPECT_TRUE(stagedFolders().isEmpty());
}

TEST_F(CloneEditor, anUnsafeStagingFolderIsRefused)
{
    // The folder is made ahead of the import and then opened to all users, so the import meets an
    // existing folder with the wrong permissions instead of creating its own.
    QDir().mkpath(stagingDir());
    ::chmod(QFile::encodeName(stagingDir()).constData(), 0777);
    dropFile(test::soxTone(tmp() + "/take.wav", 4));
    waitForImport();
    // The tone is a valid local file, so the refusal comes from the folder. The wording is the
    // same as for a remote URL.
    EXPECT_EQ(errorText(),
              QString::fromUtf8("⚠ Couldn't import dropped file: Choose a local audio file."));
    EXPECT_TRUE(stagedFolders().isEmpty());
}

// The chooser lists recordings whatever the letter case of their extension, also where the
// dialog matches names case-sensitively, as the desktop's own choosers do.
TEST(CloneEditorChooser, listsAudioFilesInAnyLetterCase)
{
    const QString folder = tmp() + "/chooser";
    QDir().mkpath(folder);
    const QStringList listed = {"TAKE01.WAV", "voice.Mp3", "memo.m4a", "song.FLAC"};
    // "wav" without a dot is the tricky one: a name that equals an extension does not have that
    // extension.
    const QStringList hidden = {"photo.png", "wav", "notes.txt"};
    // One byte is enough content, because the listing is decided by file name.
    for (const QString &name : listed + hidden)
        test::writeBytes(folder + u'/' + name, "x");
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The starting value marks a callback that has not run. An empty optional is a real answer, so
    // it could not serve as that mark.
    std::optional<QString> chosen = QStringLiteral("unanswered");
    VoiceCloneView::openAudioFilePanel(&window,
                                       [&](std::optional<QString> path) { chosen = path; });
    // The macro ends this test on a fatal failure inside the helper, which would otherwise return
    // here and let the test go on.
    ASSERT_NO_FATAL_FAILURE(test::expectCaseSensitiveListing(window, folder, listed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen || *chosen != "unanswered"; }, 2000));
    // The chooser must report closing without a choice as no path, rather than as an empty string
    // or by staying silent.
    EXPECT_EQ(chosen, std::nullopt);
}

} // namespace
} // namespace quenla
