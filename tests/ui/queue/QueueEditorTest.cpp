/*
 * Drives the queue item editor sheet with clicks, keys, menu actions and accessibility calls, and
 * checks the queue, the draft and the sheet's widgets along the way. A test builds a fixture, adds
 * items, has show() build the view and then opens the sheet from a row's painted Edit control. The
 * draft's request lives in the view's state() and goes to the queue through Save, so the tests
 * look at both sides. The download tests add a loopback server for voice samples and a service
 * that fetches from it, both of which outlive the window.
 */
#include "QueueViewFixture.h"

#include "support/CatalogueStandIn.h"
#include "ui/queue/BatchQueueEditorSheet.h"
#include "ui/queue/QueueTopBar.h"
#include "ui/design/ControlPill.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "voices/community/VoiceExplorerService.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using Part = QueueRowDelegate::Part;

namespace {

SpeechModelFeatures presetsOnly()
{
    SpeechModelFeatures features;
    features.supportsPresetVoices = true;
    return features;
}

SpeechModelFeatures cloning()
{
    SpeechModelFeatures features;
    features.supportsReferenceCloning = true;
    return features;
}

// The queue view with a model without language choice and the two Chatterbox models in the
// catalogue, of which only Turbo is installed.
struct EditorFixture : QueueViewFixture {
    EditorFixture()
        : QueueViewFixture({standInModel("plain", "Plain Speech", presetsOnly()),
                            standInModel("chatterbox-turbo", "Chatterbox Turbo", cloning()),
                            standInModel("chatterbox", "Chatterbox Multilingual", cloning())})
    {
        // Both installs finish before a test can open the view, so the model menu finds them from
        // the start. The third descriptor, "chatterbox", gets no install; the model menu test
        // depends on it being known but not offered.
        awaitTask(manager->install(QStringLiteral("plain")));
        awaitTask(manager->install(QStringLiteral("chatterbox-turbo")));
    }

    // Call it after show(). The expectation inside records a missing Edit control but does not end
    // the test, and the sheet may then be null, so each caller asserts the pointer before using
    // it.
    BatchQueueEditorSheet *openEditor(int row)
    {
        EXPECT_TRUE(clickPart(row, Part::edit));
        settleEvents();
        return view->editorSheet();
    }

    static QStringList entries(QMenu *menu)
    {
        // The signal is sent by hand so that a menu which fills itself just before opening has
        // current entries without being put on the screen.
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                texts << "---";
            else
                texts << action->text() + (action->isChecked() ? " [x]" : "");
        }
        return texts;
    }
};

CommunityVoice communityVoice(const char *id, const char *name)
{
    CommunityVoice voice;
    voice.modelId = QString::fromLatin1(id);
    voice.name = QString::fromLatin1(name);
    voice.audioFile = QStringLiteral("sample.mp3");
    // Two spaces rather than an empty string: the download test checks that a transcript with
    // nothing but blanks ends up as no transcript in the draft.
    voice.transcript = QStringLiteral("  ");
    return voice;
}

} // namespace

TEST(BatchQueueEditorSheet, savesTheTrimmedTextAndEscapeDropsTheDraft)
{
    EditorFixture f;
    f.add("Old text");
    f.show();
    BatchQueueEditorSheet *sheet = f.openEditor(0);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_GE(sheet->width(), BatchQueueEditorSheet::kMinimumWidth);
    EXPECT_EQ(QApplication::focusWidget(), sheet->textField());
    EXPECT_EQ(sheet->subtitleLabel()->text(), "Stand-in Speech · Calm");
    EXPECT_EQ(QueueViewFixture::controlNames(f.list(), 0),
              (QStringList{"Select queue item: Old text", "Delete"}))
        << "a row open in the editor offers no Edit";

    // Selecting everything makes the typing replace "Old text". The blanks typed on both sides
    // must be gone after Save, which stores "New text".
    sheet->textField()->selectAll();
    QTest::keyClicks(sheet->textField(), "  New text  ");
    EXPECT_EQ(f.queue->blocks().front().text, "Old text")
        << "nothing reaches the queue before Save";
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(f.view->editorSheet());
    EXPECT_EQ(f.queue->blocks().front().text, "New text");

    sheet = f.openEditor(0);
    ASSERT_TRUE(sheet);
    sheet->textField()->selectAll();
    // Space, Return, space: the field then holds nothing but whitespace, which trims to nothing,
    // so Save has to be off although the field is not empty.
    QTest::keyClicks(sheet->textField(), " ");
    QTest::keyClick(sheet->textField(), Qt::Key_Return);
    QTest::keyClicks(sheet->textField(), " ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->textField(), "dropped");
    QTest::keyClick(sheet, Qt::Key_Escape);
    settleEvents();
    EXPECT_FALSE(f.view->editorSheet());
    EXPECT_FALSE(f.view->state().editingState());
    EXPECT_EQ(f.queue->blocks().front().text, "New text");
}

TEST(BatchQueueEditorSheet, modelMenuOffersInstalledModelsAndOnlyTheInstalledChatterboxVariant)
{
    EditorFixture f;
    const QUuid id = f.add("Speak");
    f.show();
    BatchQueueEditorSheet *sheet = f.openEditor(0);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->languagePill()->isVisible());
    EXPECT_EQ(sheet->languagePill()->value(), "Auto");
    QStringList model = EditorFixture::entries(sheet->modelMenu());
    // The size is asserted because the lines below index the list: Kokoro, two single models, the
    // separator and the Chatterbox group. The multilingual model must not show up as a sixth entry
    // or in the group's label.
    ASSERT_EQ(model.size(), 5) << model.join(" | ").toStdString();
    EXPECT_TRUE(model[0].startsWith("Kokoro"));
    EXPECT_EQ(model[1], "Stand-in Speech\tA model served by the test's stand-in server. [x]");
    EXPECT_EQ(model[2], "Plain Speech\tA model served by the test's stand-in server.");
    EXPECT_EQ(model[3], "---");
    EXPECT_EQ(model[4], "Chatterbox\tTurbo (English)");

    // A model without language choice: the draft loses its language and the pill goes.
    for (QAction *action : sheet->modelMenu()->actions()) {
        if (action->text().startsWith("Plain Speech"))
            action->trigger();
    }
    settleEvents();
    EXPECT_EQ(f.view->state().editRequest().modelID, "plain");
    EXPECT_FALSE(f.view->state().editRequest().language);
    EXPECT_FALSE(sheet->languagePill()->isVisible());
    EXPECT_EQ(sheet->modelPill()->value(), "Plain Speech");

    // A draft on the multilingual model that is not installed: the Chatterbox entry names it
    // and lists only Turbo.
    SpeechGenerationRequest request = f.view->state().editRequest();
    request.modelID = "chatterbox";
    // The menu has no entry for a model that is not installed, so the draft is put on it through
    // the state; the sheet has to follow that change by itself.
    f.view->state().setEditRequest(request);
    settleEvents();
    EXPECT_EQ(sheet->modelPill()->value(), "Chatterbox");
    model = EditorFixture::entries(sheet->modelMenu());
    ASSERT_EQ(model.size(), 5);
    EXPECT_EQ(model[4], "Chatterbox\tMultilingual (23 langs) [x]");
    QMenu *chatterbox = sheet->modelMenu()->actions().back()->menu();
    ASSERT_TRUE(chatterbox);
    EXPECT_EQ(EditorFixture::entries(chatterbox), QStringList{"Turbo\tEnglish + tags"});
    sheet->modelMenu()->popup(
        sheet->modelPill()->mapToGlobal(QPoint(0, sheet->modelPill()->height())));
    settleEvents();
    chatterbox->popup(sheet->modelMenu()->geometry().topRight());
    settleEvents();
    saveScreenshot(sheet, "queue-editor-chatterbox");
    saveScreenshot(sheet->modelMenu(), "queue-editor-model-menu");
    saveScreenshot(chatterbox, "queue-editor-chatterbox-menu");
    chatterbox->hide();
    sheet->modelMenu()->hide();
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(f.queue->block(id)->request.modelID, "standin");
}

TEST(BatchQueueEditorSheet, aSaveRefusedDuringARunKeepsTheSheetAndItsDraft)
{
    EditorFixture f;
    f.add("first");
    f.add("second");
    f.show();
    BatchQueueEditorSheet *sheet = f.openEditor(1);
    ASSERT_TRUE(sheet);
    sheet->textField()->selectAll();
    QTest::keyClicks(sheet->textField(), "changed");
    // The reply to the first item is held back before the run starts, so the run is still under
    // way when Save is pressed for the second item.
    f.bridge->replies["first"].wait = true;
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settleEvents();
    ASSERT_EQ(f.view->editorSheet(), sheet);
    EXPECT_EQ(sheet->textField()->toPlainText(), "changed");
    EXPECT_EQ(f.queue->blocks()[1].text, "second");
    f.bridge->release();
    EXPECT_TRUE(f.waitIdle());
}

// A community voice's sample, fetched from the loopback catalogue.
struct DownloadFixture : EditorFixture {
    // This name hides the VoiceExplorerService called catalogue in QueueViewFixture. The view
    // built by show() still gets that inherited one; the loopback server here is reached through
    // explorer and the download callback.
    CatalogueStandIn catalogue;
    std::unique_ptr<VoiceExplorerService> explorer;

    explicit DownloadFixture(const QStringList &faults)
        : catalogue(faults)
    {
        EXPECT_TRUE(catalogue.isRunning());
        defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
        explorer = std::make_unique<VoiceExplorerService>(
            currentEnvironment().dataHome() + "/Community", nullptr, defaults);
        // Set before show(), although the view's callback looks this member up at each call. The
        // lambda reaches explorer through this, so the view must be gone before explorer is.
        download = [this](CommunityVoice voice, CancellationToken token) {
            return explorer->downloadAudio(std::move(voice), std::move(token));
        };
        // A cloning model, so the pill opens the picker with the Explore tab.
        add("first");
        add("second");
        for (const QUuid &item : {queue->blocks()[0].id, queue->blocks()[1].id}) {
            SpeechGenerationRequest cloned = request("x", "chatterbox-turbo");
            // The voice is to come from a sample, so the preset voice id is dropped. The item's
            // own text is passed back in, which leaves the request as the part that changes.
            cloned.voiceID.reset();
            EXPECT_TRUE(queue->updateBlock(item, queue->block(item)->text, cloned));
        }
        show();
    }
    ~DownloadFixture()
    {
        // The window goes first because its view can still call into explorer, and the events run
        // in between let cancelled work finish while explorer exists. Left to the base destructor,
        // the window would go last: members of this class are destroyed before that destructor
        // runs.
        window.reset();
        settleEvents();
        explorer.reset();
    }
};

TEST(BatchQueueEditorSheet, aDownloadLeftBehindByAClosedEditorNeverReachesTheNextDraft)
{
    DownloadFixture f({"stall=/voices/voice_3-a/audio", "stall_seconds=3"});
    BatchQueueEditorSheet *sheet = f.openEditor(0);
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->voicePill(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(sheet->voicePicker());
    sheet->voicePicker()->onSelectCommunityVoice(communityVoice("voice_3-a", "Slow Voice"));
    settleEvents();
    EXPECT_TRUE(sheet->editor().isDownloadingCommunityVoice());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The request must have arrived at the server before the sheet closes; a fetch cancelled
    // earlier might leave no aborted transfer to wait for below.
    ASSERT_TRUE(f.catalogue.awaitLogLine("GET /voices/voice_3-a/audio"));

    QTest::mouseClick(sheet->headerCancelButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(f.view->editorSheet());
    BatchQueueEditorSheet *second = f.openEditor(1);
    ASSERT_TRUE(second);
    // Taken from the second editor's draft while the first download may still be winding up, to be
    // compared once the server has seen the client leave.
    const SpeechGenerationRequest before = f.view->state().editRequest();
    // The fetch went with the first sheet: the stand-in saw the client leave, and nothing of it
    // is left to arrive.
    ASSERT_TRUE(f.catalogue.awaitLogLine("ABORTED /voices/voice_3-a/audio", 10000));
    settleEvents();
    EXPECT_EQ(f.view->state().editRequest(), before);
    EXPECT_FALSE(f.view->state().editRequest().temporaryReferenceAudioPath);
    EXPECT_FALSE(second->editor().isDownloadingCommunityVoice());
    // Leaving the editor is not a failed download, so it must not raise the error toast that the
    // next test expects.
    EXPECT_FALSE(f.toasts.currentToast());
}

TEST(BatchQueueEditorSheet, aFailedDownloadSaysSoForFiveSecondsAndKeepsThePickerOpen)
{
    // The fault holds until clearFaults() below, so the same voice fails at the first choice and
    // arrives at the second.
    DownloadFixture f({"audio_500=*"});
    BatchQueueEditorSheet *sheet = f.openEditor(0);
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->voicePill(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(sheet->voicePicker());
    sheet->voicePicker()->onSelectCommunityVoice(communityVoice("voice_4-a", "Broken Voice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.toasts.currentToast().has_value(); }, 10000));
    EXPECT_EQ(f.toasts.currentToast()->message,
              "Couldn't download Broken Voice. Please try again.");
    EXPECT_EQ(f.toasts.currentToast()->type, ToastType::error);
    EXPECT_EQ(f.toasts.currentToast()->duration, 5);
    settleEvents();
    EXPECT_TRUE(sheet->voicePicker());
    EXPECT_FALSE(sheet->editor().isDownloadingCommunityVoice());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(f.view->state().editRequest().temporaryReferenceAudioPath);

    // A sample that arrives is this item's temporary voice, and the picker closes.
    f.catalogue.clearFaults();
    sheet->voicePicker()->onSelectCommunityVoice(communityVoice("voice_4-a", "Broken Voice"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !sheet->editor().isDownloadingCommunityVoice(); }, 10000));
    settleEvents();
    EXPECT_FALSE(sheet->voicePicker());
    const SpeechGenerationRequest request = f.view->state().editRequest();
    ASSERT_TRUE(request.temporaryReferenceAudioPath);
    EXPECT_EQ(request.temporaryReferenceName, "Broken Voice");
    EXPECT_FALSE(request.temporaryReferenceTranscript) << "a blank transcript is none";
    EXPECT_TRUE(sheet->temporaryVoiceNotice()->isVisible());
    EXPECT_EQ(sheet->voicePill()->value(), "Broken Voice");
}

TEST(BatchQueueEditorSheet, itsPillsAndTheQueuesVoicePillArePressedByAssistiveTechnology)
{
    EditorFixture f;
    f.add("first");
    f.show();
    // Expectations are used instead of assertions because a gtest ASSERT can't stand in a function
    // that returns a value. A pill without an action interface therefore counts as a failure and
    // gives an empty list rather than a null dereference.
    const auto actionsOf = [](QWidget *pill) {
        QAccessibleInterface *pillInterface = QAccessible::queryAccessibleInterface(pill);
        EXPECT_TRUE(pillInterface && pillInterface->actionInterface());
        return pillInterface && pillInterface->actionInterface()
                   ? pillInterface->actionInterface()->actionNames()
                   : QStringList();
    };

    ControlPill *queueVoice = f.view->topBar()->voicePill();
    ASSERT_TRUE(queueVoice->isVisible());
    ASSERT_EQ(actionsOf(queueVoice), QStringList{QAccessibleActionInterface::pressAction()});
    QAccessible::queryAccessibleInterface(queueVoice)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->voicePicker() != nullptr; }, 5000));
    f.view->voicePicker()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->voicePicker() == nullptr; }, 5000));

    BatchQueueEditorSheet *sheet = f.openEditor(0);
    ASSERT_TRUE(sheet);
    QAccessibleInterface *model = QAccessible::queryAccessibleInterface(sheet->modelPill());
    EXPECT_EQ(model->role(), QAccessible::ButtonMenu);
    ASSERT_EQ(actionsOf(sheet->modelPill()),
              QStringList{QAccessibleActionInterface::showMenuAction()});
    // The menu runs its own loop: it is looked at and closed from inside it.
    QStringList shown;
    QTimer closer;
    // A tick without an open popup does nothing. The first one that finds the menu copies its
    // entries and closes it, which lets the menu's loop end.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                shown << action->text();
            menu->close();
        }
    });
    // Started before the action, since doAction() may not return until the menu is closed, and
    // here it is the timer that closes it.
    closer.start(10);
    model->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_TRUE(shown.contains("Plain Speech\tA model served by the test's stand-in server."))
        << shown.join(" | ").toStdString();
    closer.stop();
    // A pill disabled or without a menu offers what fits it; the editor's voice pill opens the
    // editor's own picker.
    ASSERT_EQ(actionsOf(sheet->voicePill()),
              QStringList{QAccessibleActionInterface::pressAction()});
}
