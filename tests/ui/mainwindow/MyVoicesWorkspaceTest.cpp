/*
 * Drives the voice library through the window: listing, filtering, using, editing and deleting
 * samples, importing a recording through the editor sheet, and keeping a generated recording as a
 * designed voice. A fake speech engine is paired with a real profile store, and sox makes the
 * recordings, so the imports read and write real files. The sheets appear and vanish with state
 * held by the window's model: a test sets that state, waits for the sheet, acts on it, then waits
 * for the state to clear. Imports end in the background, so results in the store are awaited
 * before they are checked.
 */
#include "ContentViewWindow.h"
#include "engine/EngineTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/VoiceServices.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "ui/voicelibrary/MyVoicesView.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/window/VoiceSamples.h"

#include "ui/voicelibrary/ReferenceProfileEditorSheet.h"
#include "ui/voicelibrary/SaveDesignedVoiceSheet.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QListView>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The real window content on a real voice-sample store, driven through the sidebar and the page.
struct LibraryWindow : test::ContentViewWindow {
    QStringList questions;

    LibraryWindow()
    {
        // The real store and an installed cloning model are in place before the view is attached,
        // so the view starts out with both.
        engine.useRealProfileStore();
        engine.addModel(test::FakeSpeechEngine::model("cloner", "Cloner", cloning()),
                        SpeechModelInstallState::installed);
        ContentView::Options options = viewOptions();
        // Stands in for the confirmation dialog. The answer is given inside the call, so nothing
        // blocks and the title is already in `questions` when the delete request returns.
        options.confirmDelete = [this](QWidget *, const QString &title, const QString &,
                                       const QString &, std::function<void(bool)> answer) {
            questions.append(title);
            answer(true);
        };
        attachView(options);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The body of this destructor runs before the inherited members are destroyed, so the content
    // leaves the window while the engine and model it uses still exist.
    ~LibraryWindow() { window.setContent(nullptr); }

    // Puts a sample into the store without going through the page. sox writes a mono 24 kHz WAV
    // with 6 s of a 300 Hz tone, and execute() blocks until it has finished, so the import reads a
    // complete file. `name` is both the file name and the sample name; a second call with the same
    // name would overwrite the first recording.
    ReferenceVoiceProfile imported(const QString &name)
    {
        const QString path = test::currentEnvironment().tempDir() + "/" + name + ".wav";
        QProcess::execute("sox",
                          {"-n", "-r", "24000", "-c", "1", path, "synth", "6", "sine", "300"});
        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = path;
        request.name = name;
        request.transcript = QStringLiteral("Words.");
        ReferenceVoiceProfile profile =
            test::awaitTask(engine.profileStore()->importProfile(std::move(request)));
        // The import went straight to the store, so the fake engine is handed the store's list to
        // know the same samples.
        engine.setReferenceProfiles(engine.profileStore()->profiles());
        return profile;
    }
    // Opens the editor sheet on a new 6 s recording named `fileName`, as the import flow does.
    ReferenceProfileEditorSheet *openImportSheet(const QString &fileName)
    {
        const QString path = test::currentEnvironment().tempDir() + "/" + fileName;
        QProcess::execute("sox",
                          {"-n", "-r", "24000", "-c", "1", path, "synth", "6", "sine", "300"});
        model->voiceSamples().setProfileEditorState(
            ReferenceProfileEditorState::creating(path, std::nullopt));
        ReferenceProfileEditorSheet *sheet = nullptr;
        // The assignment inside the condition keeps the pointer that ended the wait. EXPECT is
        // used because ASSERT cannot return from a function with a result; on a timeout the caller
        // gets null and has to check for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = view->profileEditorSheet()); }, 2000));
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        return sheet;
    }
    MyVoicesView *page() const { return view->myVoicesPage(); }
    // Clicks at a fixed distance from the right edge of the row: 24 + 14 + 26 + 6 + 15 = 85 px.
    // For a row from x = 0 with a width of 800, right() is 799 and the click lands at x = 714,
    // halfway down the row. The sum has to be kept in step with how the row is laid out, or the
    // click hits something else.
    void clickUse(int row)
    {
        QListView *list = page()->listView();
        const QRect rect = list->visualRect(page()->listModel()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(rect.right() - (24 + 14 + 26 + 6 + 15), rect.center().y()));
    }
};

TEST(MyVoicesWorkspace, listsTheStoreAndUsesASampleInCreateSpeech)
{
    LibraryWindow f;
    const ReferenceVoiceProfile grandpa = f.imported("Grandpa");
    const ReferenceVoiceProfile aunt = f.imported("Aunt");
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::myVoices), Qt::LeftButton);
    ASSERT_NE(f.page(), nullptr);
    EXPECT_EQ(f.view->currentDetailPage(), f.page());
    // Two imported samples make three rows, so the list has one row besides them. That row also
    // stays under the filter below, where one match gives two rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page()->listModel()->rowCount() == 3; }, 5000));
    test::saveScreenshot(&f.window, "my-voices-window");

    // Filters start over each time the workspace shows.
    QTest::keyClicks(f.page()->searchField(), "grand");
    EXPECT_EQ(f.page()->listModel()->rowCount(), 2);
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::tts), Qt::LeftButton);
    // Leaving the workspace takes its page away, so the page is fetched through page() each time
    // and no pointer to it is kept across a switch.
    EXPECT_EQ(f.page(), nullptr);
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::myVoices), Qt::LeftButton);
    ASSERT_NE(f.page(), nullptr);
    EXPECT_TRUE(f.page()->searchField()->text().isEmpty());
    ASSERT_EQ(f.page()->listModel()->rowCount(), 3);

    // Row 0 is not a sample's row here, so a result of 0 or less stops the test before a click on
    // the wrong place.
    const int row = f.page()->listModel()->rowOf(grandpa.id);
    ASSERT_GT(row, 0);
    f.clickUse(row);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.model->models().selectedModelID(), "cloner");
    EXPECT_EQ(f.stored("cloner").selectedReferenceProfileID, grandpa.id);

    // Back in My Voices the sample in use reads as selected, and editing opens the editor.
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::myVoices), Qt::LeftButton);
    ASSERT_NE(f.page(), nullptr);
    EXPECT_TRUE(f.page()->listModel()->item(f.page()->listModel()->rowOf(grandpa.id)).selected);
    // Editing opens the editor on the sample, in the composer's language when it has none.
    f.model->voiceLibrary().editVoice(aunt);
    const auto &editor = f.model->voiceSamples().profileEditorState();
    ASSERT_TRUE(editor.has_value());
    EXPECT_EQ(editor->mode, ReferenceProfileEditorState::Mode::editing);
    EXPECT_EQ(editor->profileID, aunt.id);
    EXPECT_EQ(editor->language, f.model->choices().selectedLanguage());
    // Ends the edit, so the delete that follows starts without an open editor.
    f.model->voiceSamples().setProfileEditorState(std::nullopt);

    f.page()->requestSampleDelete(grandpa);
    EXPECT_EQ(f.questions, QStringList{"Delete Grandpa?"});
    // Of the three rows, one goes with Grandpa. The count in the store then confirms that the
    // sample was removed there too, and not just from the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page()->listModel()->rowCount() == 2; }, 5000));
    const auto &stored = f.engine.profileStore()->profiles();
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const ReferenceVoiceProfile &profile) {
                                return profile.origin == ReferenceVoiceProfile::Origin::imported;
                            }),
              1);
}

// Counts by origin and not by the size of the store, so profiles of another origin do not disturb
// the result.
int importedCount(ReferenceVoiceProfileStore *store)
{
    const auto &stored = store->profiles();
    return int(std::count_if(stored.begin(), stored.end(), [](const ReferenceVoiceProfile &p) {
        return p.origin == ReferenceVoiceProfile::Origin::imported;
    }));
}

// The editor sheet shows while the window holds its state; two quick presses of Save import the
// file once, and the notes arrive with the new sample.
TEST(MyVoicesWorkspace, theEditorSheetImportsOncePerSave)
{
    LibraryWindow f;
    ReferenceProfileEditorSheet *sheet = f.openImportSheet("Studio take.1.wav");
    ASSERT_NE(sheet, nullptr);
    // Only the last suffix is dropped: "Studio take.1.wav" proposes "Studio take.1", not "Studio
    // take".
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Studio take.1"));
    sheet->transcriptEditor()->setPlainText(QStringLiteral("Hello there."));
    sheet->notesEditor()->setPlainText(QStringLiteral("Recorded in the studio."));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // A third save goes straight to the model, past the button. It must be ignored as well, so the
    // protection cannot rest on a disabled button alone.
    f.model->voiceSamples().saveProfileEditorState(sheet->state());
    // The state clears when the save has gone through, and the sheet follows it; that is why the
    // state is awaited first. On a timeout the toasts are printed, as they tell why the save
    // failed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !f.model->voiceSamples().profileEditorState().has_value(); }, 20000))
        << f.toasts.messages().join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->profileEditorSheet() == nullptr; }, 2000));
    // A second import would run on the thread pool like the first; let every such one end.
    ASSERT_TRUE(test::finishBackgroundWork());
    ASSERT_EQ(importedCount(f.engine.profileStore()), 1);
    for (const ReferenceVoiceProfile &profile : f.engine.profileStore()->profiles()) {
        if (profile.origin == ReferenceVoiceProfile::Origin::imported) {
            EXPECT_EQ(profile.notes, QStringLiteral("Recorded in the studio."));
        }
    }
}

// The notes of a new sample cannot be stored (a folder stands where the store's file belongs, which
// refuses even a superuser): the sheet stays open on the sample it imported, and a second press of
// Save stores the notes on that sample instead of importing the file again.
TEST(MyVoicesWorkspace, aFailedNotesUpdateIsRetriedOnTheImportedSample)
{
    LibraryWindow f;
    ReferenceProfileEditorSheet *sheet = f.openImportSheet("Porch.wav");
    ASSERT_NE(sheet, nullptr);
    sheet->transcriptEditor()->setPlainText(QStringLiteral("Hello there."));
    sheet->notesEditor()->setPlainText(QStringLiteral("Recorded on the porch."));

    ReferenceVoiceProfileStore *store = f.engine.profileStore();
    const QString file = store->profilesFilePath();
    QByteArray imported;
    // The import itself is stored; the notes update that follows it is the write that fails.
    const QMetaObject::Connection breaking =
        QObject::connect(store, &ReferenceVoiceProfileStore::profilesChanged, [&] {
            // Acts once, at the first change that shows the imported sample: after that `imported`
            // is no longer empty, and before it the count is 0. The connection has no receiver
            // object, so this runs inside the signal's emission, ahead of the notes update.
            if (!imported.isEmpty() || importedCount(store) != 1)
                return;
            QFile stored(file);
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            // The bytes are kept before the file is replaced by a folder of the same name. They
            // hold the sample as imported, still without its notes, and are put back later.
            imported = stored.readAll();
            stored.close();
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkpath(file));
        });
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // Both halves are needed: before the save starts, the saving flag alone could already read
    // false, while the kept bytes prove that the import took place.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !imported.isEmpty() && !f.model->voiceSamples().isSavingProfileEditorState();
        },
        20000));
    // The lambda refers to local variables that are destroyed before the store, so the connection
    // is cut as soon as it has done its work.
    QObject::disconnect(breaking);
    EXPECT_FALSE(f.toasts.messages().isEmpty());
    // The state has moved from creating to editing and carries the new sample's ID. This is what
    // turns the next Save into an update of that sample.
    const auto &editing = f.model->voiceSamples().profileEditorState();
    ASSERT_TRUE(editing.has_value());
    EXPECT_EQ(editing->mode, ReferenceProfileEditorState::Mode::editing);
    ASSERT_TRUE(editing->profileID.has_value());
    const QUuid created = *editing->profileID;
    ASSERT_EQ(f.view->profileEditorSheet(), sheet);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    // The folder goes first, since a file cannot be opened for writing at its path. The inner
    // block closes the file at its end, so the bytes are written out before Save is pressed again.
    ASSERT_TRUE(QDir(file).removeRecursively());
    {
        QFile restored(file);
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(imported);
    }
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !f.model->voiceSamples().profileEditorState().has_value(); }, 20000))
        << f.toasts.messages().join(" | ").toStdString();
    // Reloads before checking, so that notes held in memory but never stored would not pass.
    store->reload();
    ASSERT_EQ(importedCount(store), 1);
    for (const ReferenceVoiceProfile &profile : store->profiles()) {
        if (profile.origin == ReferenceVoiceProfile::Origin::imported) {
            EXPECT_EQ(profile.id, created);
            EXPECT_EQ(profile.notes, QStringLiteral("Recorded on the porch."));
            EXPECT_EQ(profile.transcript, QStringLiteral("Hello there."));
        }
    }
}

// A recording kept as a voice: the sheet proposes a name and the prompt, Return saves with
// trimmed texts and closes at once, and the new sample is a designed voice.
TEST(MyVoicesWorkspace, theSaveAsVoiceSheetKeepsARecordingAsADesignedSample)
{
    LibraryWindow f;
    GenerationRecord entry;
    entry.id = QUuid::createUuid();
    entry.text = QStringLiteral("A warm hello.");
    entry.modelID = QStringLiteral("cloner");
    entry.durationSeconds = 4;
    SpeechGenerationRequest request;
    request.voiceDesignPrompt = QStringLiteral("warm, friendly narrator with a slight rasp");
    entry.request = request;
    // The file name in the record and the file sox writes have to match, so the path is taken from
    // the record. The folder must exist before sox runs, and the 4 s tone agrees with the record's
    // duration.
    entry.audioFilename = entry.id.toString(QUuid::WithoutBraces) + ".wav";
    QDir().mkpath(f.history.folder);
    QProcess::execute("sox", {"-n", "-r", "24000", "-c", "1", f.history.audioPath(entry), "synth",
                              "4", "sine", "300"});
    // Setting the record is what brings up the sheet; no button is pressed for it.
    f.model->navigation().setSaveAsCloneRecord(entry);
    SaveDesignedVoiceSheet *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = f.view->saveVoiceSheet()); }, 2000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The name comes from the start of the prompt: "warm, friendly narrator..." proposes "Warm".
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Warm"));
    EXPECT_EQ(sheet->descriptionEditor()->toPlainText(), request.voiceDesignPrompt);
    test::saveScreenshot(sheet, "save-designed-voice-window");
    sheet->nameField()->setText(QStringLiteral("  Warm narrator "));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    // Checked without waiting: the sheet's record is cleared within the key press, while the
    // import may take until the longer wait below ends.
    EXPECT_FALSE(f.model->navigation().saveAsCloneRecord().has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->saveVoiceSheet() == nullptr; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return importedCount(f.engine.profileStore()) == 1; }, 20000))
        << f.toasts.messages().join(" | ").toStdString();
    for (const ReferenceVoiceProfile &profile : f.engine.profileStore()->profiles()) {
        if (profile.origin != ReferenceVoiceProfile::Origin::imported)
            continue;
        EXPECT_EQ(profile.name, QStringLiteral("Warm narrator"));
        EXPECT_EQ(profile.traits.tags, QStringList{"designed"});
    }
}

} // namespace
