/*
 * Drives QueueViewState against the fixture's queue, runner, bridge and playback, with the
 * window's actions replaced by callbacks that record what they are given. A test calls the state's
 * methods, then reads back both the state and the queue, since an action may change one and leave
 * the other. Tests that act during a run follow a fixed order: mark a bridge reply as waiting,
 * start the run, poll until the bridge reports one waiting request, act, then release the bridge
 * and wait for idle. Without the poll the action could come before the request is in flight.
 */
#include "../../queue/QueueFixture.h"

#include "support/ManualToastClock.h"
#include "workspace/ToastManager.h"
#include "workspace/queue/QueueViewState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using Status = TextBlock::Status;

namespace {

// The queue view's state on the real queue, with the window's actions recorded.
struct ViewFixture : QueueFixture {
    // Has to stay above `toasts`, which is constructed with it. Members are built in the order of
    // declaration and destroyed in reverse, so the clock exists for the whole life of the toast
    // manager.
    ManualToastClock clock;
    ToastManager toasts{clock};
    QStringList addedTexts;
    // Set to false, it makes onAddText refuse the text without touching the queue.
    bool addAnswer = true;
    int exports = 0;
    std::vector<SpeechVoiceOption> presetChoices;
    std::vector<ReferenceVoiceProfile> profileChoices;
    std::unique_ptr<QueueViewState> state;

    ViewFixture()
    {
        QueueViewActions actions;
        // Records the text before answering, so a refused submission shows up in addedTexts too.
        // When addAnswer is false, && stops before addBlock and no block is made; otherwise the
        // outcome of addBlock decides the answer.
        actions.onAddText = [this](const QString &text) {
            addedTexts << text;
            return addAnswer && queue->addBlock(text, request(text));
        };
        actions.onExportAll = [this] { ++exports; };
        actions.onSelectPresetVoice = [this](const SpeechVoiceOption &voice) {
            presetChoices.push_back(voice);
        };
        actions.onSelectProfile = [this](const ReferenceVoiceProfile &profile) {
            profileChoices.push_back(profile);
        };
        // Built last, once everything it is handed exists. The callbacks hold a pointer to this
        // fixture, so the fixture must not be copied or moved afterwards.
        state = std::make_unique<QueueViewState>(*parts, toasts, std::move(actions));
    }
    // The state goes first, while the toasts, the recording members and the base fixture's parts
    // it was given are still alive. It is also the last member, so any member added later for its
    // use belongs above it.
    ~ViewFixture() { state.reset(); }

    // Runs the queue once: texts named in `failing` fail, the others finish.
    void run(const QStringList &failing)
    {
        // Replies are keyed by text, so two blocks with the same text share one outcome. They have
        // to be set before generateAll starts the run.
        for (const QString &text : failing)
            bridge->replies[text].failure = QStringLiteral("The server refused.");
        runner->generateAll();
        // A timeout is recorded as a failure, but the calling test carries on, because a check
        // inside a helper cannot end its caller.
        EXPECT_TRUE(waitIdle());
    }
};

} // namespace

TEST(QueueViewState, submitsTheTrimmedTextAndEmptiesTheFieldOnlyWhenItWasAdded)
{
    struct Case {
        QString typed;
        bool answer;
        QStringList handed;
        QString left;
    };
    // Only the outer blanks go: the line feed inside "Hello\nworld" is handed on. A refused text
    // stays in the field exactly as typed, with its blanks, so nothing is lost. Text of blanks
    // alone is not handed over at all and is not cleared either.
    const std::vector<Case> cases = {
        {"  Hello world  ", true, {"Hello world"}, ""},
        {"\n Hello\nworld \n", true, {"Hello\nworld"}, ""},
        {"  Refused  ", false, {"Refused"}, "  Refused  "},
        {"  \n \t\n", true, {}, "  \n \t\n"},
        {"", true, {}, ""},
    };
    for (const Case &c : cases) {
        ViewFixture f;
        f.addAnswer = c.answer;
        f.state->setInlineText(c.typed);
        EXPECT_EQ(f.state->canSubmitInlineText(), !c.handed.isEmpty()) << c.typed.toStdString();
        // Called even when canSubmitInlineText said no, so the blank cases show that submitting
        // checks for itself and does not rely on a disabled button.
        f.state->submitInlineText();
        EXPECT_EQ(f.addedTexts, c.handed) << c.typed.toStdString();
        EXPECT_EQ(f.state->inlineText(), c.left) << c.typed.toStdString();
    }
}

TEST(QueueViewState, voiceLabelPrefersTheCommunityVoiceThenTheSampleThenThePreset)
{
    ViewFixture f;
    CommunityVoice community;
    community.name = "Narrator";
    ReferenceVoiceProfile profile;
    profile.name = "My sample";
    SpeechVoiceOption preset = voiceOption("calm", "Calm", std::nullopt);
    struct Case {
        bool community, profile, preset;
        QString expected;
    };
    const std::vector<Case> cases = {
        {true, true, true, "Narrator"},   {false, true, true, "My sample"},
        {false, false, true, "Calm"},     {false, false, false, "Select"},
        {true, false, false, "Narrator"},
    };
    for (const Case &c : cases) {
        // Starts from empty inputs for each case. The state lives through the whole loop, so a
        // voice left over from the case before would give the wrong label in the "Select" row.
        QueueViewInputs inputs;
        if (c.community)
            inputs.selectedCommunityVoice = community;
        if (c.profile)
            inputs.window.activeReferenceProfile = profile;
        if (c.preset)
            inputs.window.currentPresetVoice = preset;
        f.state->setInputs(inputs);
        EXPECT_EQ(f.state->queueVoiceLabel(), c.expected);
    }
    QueueViewInputs neither;
    // With the features at their defaults the pill is hidden. Turning on reference cloning alone
    // brings it back, although no voice of any kind has been chosen.
    neither.window.currentModel.features = {};
    f.state->setInputs(neither);
    EXPECT_FALSE(f.state->showsVoicePill());
    neither.window.currentModel.features.supportsReferenceCloning = true;
    f.state->setInputs(neither);
    EXPECT_TRUE(f.state->showsVoicePill());
}

TEST(QueueViewState, thePickerClosesOnlyWhenADownloadEndsWithAVoiceChosenWhileItShows)
{
    struct Case {
        bool wasDownloading, isDownloading, shown, voiceChosen;
        bool stillShown;
    };
    // Only the first row closes an open picker: the download flag falls from true to false, the
    // picker shows and a voice is chosen. The second lacks the voice, the third is a download
    // starting, and the fourth has the picker closed already. In the last two the flag does not
    // change, so a chosen voice by itself closes nothing.
    const std::vector<Case> cases = {
        {true, false, true, true, false}, {true, false, true, false, true},
        {false, true, true, true, true},  {true, false, false, true, false},
        {false, false, true, true, true}, {true, true, true, true, true},
    };
    CommunityVoice voice;
    voice.name = "Narrator";
    for (const Case &c : cases) {
        ViewFixture f;
        QueueViewInputs before;
        // These inputs give the state a previous download flag to compare with. The picker is
        // opened after they are set, so that just the second setInputs can close it.
        before.window.isDownloadingCommunityVoice = c.wasDownloading;
        before.selectedCommunityVoice = voice;
        f.state->setInputs(before);
        f.state->setShowVoicePicker(c.shown);
        QueueViewInputs after;
        after.window.isDownloadingCommunityVoice = c.isDownloading;
        // The choice is judged by the new inputs. In the second row a voice was selected before
        // and is gone now, and the picker stays open.
        if (c.voiceChosen)
            after.selectedCommunityVoice = voice;
        f.state->setInputs(after);
        EXPECT_EQ(f.state->showVoicePicker(), c.stillShown)
            << c.wasDownloading << c.isDownloading << c.shown << c.voiceChosen;
    }
    ViewFixture f;
    f.state->setShowVoicePicker(true);
    // A pick made by hand closes the picker at once, with no download involved, and reaches the
    // window's action once.
    f.state->pickPresetVoice(voiceOption("calm", "Calm", std::nullopt));
    EXPECT_FALSE(f.state->showVoicePicker());
    EXPECT_EQ(f.presetChoices.size(), 1u);
    f.state->setShowVoicePicker(true);
    f.state->pickProfile(ReferenceVoiceProfile{});
    EXPECT_FALSE(f.state->showVoicePicker());
    EXPECT_EQ(f.profileChoices.size(), 1u);
}

TEST(QueueViewState, selectionLosesRemovedBlocksOnlyAndIgnoresStatusAndTextChanges)
{
    ViewFixture f;
    const QUuid a = f.add("alpha");
    const QUuid b = f.add("beta");
    f.state->toggleSelect(a);
    f.state->toggleSelect(b);
    EXPECT_TRUE(f.state->isAllSelected());
    // Created after the two toggles, so its count starts at zero and covers just what follows.
    QSignalSpy selection(f.state.get(), &QueueViewState::selectionChanged);

    // A block added later does not join the selection, which is why "all selected" turns false
    // without a selectionChanged signal.
    f.add("gamma");
    EXPECT_EQ(f.state->selectedIds(), (QSet<QUuid>{a, b}));
    EXPECT_FALSE(f.state->isAllSelected());
    f.run({});
    // The run above completed this block, and updateBlock answers false for it. Neither the status
    // changes of the run nor this refused edit may emit selectionChanged.
    ASSERT_TRUE(f.queue->updateBlock(a, "edited", QueueFixture::request("edited")) == false);
    EXPECT_EQ(selection.count(), 0);

    ASSERT_TRUE(f.queue->removeBlocks({a}));
    EXPECT_EQ(f.state->selectedIds(), QSet<QUuid>{b});
    EXPECT_EQ(selection.count(), 1);

    // One of the two remaining blocks is selected here. A partial selection is filled up first, to
    // 2; the next call finds all selected and empties it.
    f.state->toggleSelectAll();
    EXPECT_EQ(f.state->selectedIds().size(), 2);
    f.state->toggleSelectAll();
    EXPECT_TRUE(f.state->selectedIds().isEmpty());
}

TEST(QueueViewState, retryHandsOnlyTheFailedSelectedBlocksAndEmptiesTheSelectionAtOnce)
{
    ViewFixture f;
    const QUuid a = f.add("A");
    const QUuid b = f.add("B");
    const QUuid c = f.add("C");
    f.add("D");
    // B completes, so it is selected without having failed; D fails without being selected. The
    // retry has to leave both out.
    f.run({"A", "C", "D"});
    ASSERT_EQ(f.statuses(),
              (std::vector{Status::failed, Status::completed, Status::failed, Status::failed}));
    for (const QUuid &id : {a, b, c})
        f.state->toggleSelect(id);
    EXPECT_EQ(f.state->failedSelection(), (QSet<QUuid>{a, c}));

    // Dropping the replies lets A and C succeed this time, and dropping the requests leaves just
    // those of the retry for the check below.
    f.bridge->replies.clear();
    f.bridge->requests.clear();
    // Holding A's reply keeps the run open, so the next checks show that the selection is empty as
    // soon as retrySelection returns, not when the run ends.
    f.bridge->replies["A"].wait = true;
    f.state->retrySelection();
    EXPECT_TRUE(f.state->selectedIds().isEmpty());
    EXPECT_TRUE(f.runner->isProcessing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    // The failed selection is an unordered set, yet the requests arrive in queue order, A before
    // C.
    EXPECT_EQ(f.bridge->requests, (std::vector<QString>{"A", "C"}));
    EXPECT_EQ(f.statuses(), (std::vector{Status::completed, Status::completed, Status::completed,
                                         Status::failed}));
}

TEST(QueueViewState, removalRemovesThePendingIdsAndClosesTheEditorOfARemovedItem)
{
    ViewFixture f;
    const QUuid a = f.add("alpha");
    const QUuid b = f.add("beta");
    const QUuid c = f.add("gamma");
    f.state->toggleSelect(a);
    f.state->toggleSelect(b);
    f.state->beginEdit(c);

    // Removal takes two steps: this call collects the pending ids and raises the question, and the
    // blocks stay in the queue until confirmRemoval.
    f.state->removeSelection();
    EXPECT_TRUE(f.state->showRemovalConfirmation());
    EXPECT_EQ(f.state->removalTitle(), "Remove 2 queue item(s)?");
    f.state->confirmRemoval();
    EXPECT_FALSE(f.state->showRemovalConfirmation());
    EXPECT_TRUE(f.state->pendingRemovalIDs().isEmpty());
    EXPECT_TRUE(f.state->selectedIds().isEmpty());
    EXPECT_EQ(f.queue->blocks().size(), 1u);
    EXPECT_TRUE(f.state->isEditing(c)) << "an edit of an item that stays stays open";

    // Removing a single row asks as well. Cancelling drops the pending id and leaves the block
    // where it is.
    f.state->removeBlock(c);
    EXPECT_EQ(f.state->removalTitle(), "Remove 1 queue item(s)?");
    f.state->cancelRemoval();
    EXPECT_TRUE(f.state->pendingRemovalIDs().isEmpty());
    EXPECT_EQ(f.queue->blocks().size(), 1u);
    f.state->removeBlock(c);
    f.state->confirmRemoval();
    EXPECT_TRUE(f.queue->blocks().empty());
    // The edited block itself is gone now, so its draft goes with it; a save would have no block
    // to write to.
    EXPECT_FALSE(f.state->editingState());
}

TEST(QueueViewState, aRemovalRefusedDuringARunKeepsTheSelectionAndDropsThePendingIds)
{
    ViewFixture f;
    const QUuid a = f.add("alpha");
    f.add("beta");
    f.bridge->replies["alpha"].wait = true;
    f.state->toggleSelect(a);
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    f.state->removeSelection();
    f.state->confirmRemoval();
    // The queue refuses to remove blocks during a run. The selection survives, so the user can ask
    // again afterwards, while the pending ids are dropped and the question has to be raised anew.
    EXPECT_EQ(f.state->selectedIds(), QSet<QUuid>{a});
    EXPECT_TRUE(f.state->pendingRemovalIDs().isEmpty());
    EXPECT_EQ(f.queue->blocks().size(), 2u);

    // "Clear Completed" asks about exactly the completed blocks, whatever the selection.
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    f.state->clearCompleted();
    // Both blocks have completed by now, so every id in the queue is expected, though just one
    // block is selected.
    QSet<QUuid> all;
    for (const TextBlock &block : f.queue->blocks())
        all.insert(block.id);
    EXPECT_EQ(f.state->pendingRemovalIDs(), all);
    f.state->cancelRemoval();
    f.state->requestClearAll();
    EXPECT_TRUE(f.state->showClearAllConfirmation());
    f.state->confirmClearAll();
    EXPECT_FALSE(f.state->showClearAllConfirmation());
    EXPECT_TRUE(f.queue->blocks().empty());
    EXPECT_TRUE(f.state->selectedIds().isEmpty());
}

TEST(QueueViewState, editBindingsWriteTheDraftOnlyWhileAnItemIsEdited)
{
    ViewFixture f;
    QueueViewInputs inputs;
    inputs.window.currentModel = *f.manager->descriptor("standin");
    inputs.window.currentPreferences.selectedVoiceID = "bright";
    inputs.window.currentPreferences.voiceDesignPrompt = "warm";
    inputs.window.selectedLanguage = SpeechLanguage::englishUS;
    f.state->setInputs(inputs);

    // With no edit open the request is put together from the window's inputs, model, voice, prompt
    // and language, and its text is empty.
    SpeechGenerationRequest fromInputs = f.state->editRequest();
    EXPECT_EQ(fromInputs.modelID, "standin");
    EXPECT_EQ(fromInputs.voiceID, "bright");
    EXPECT_EQ(fromInputs.voiceDesignPrompt, "warm");
    EXPECT_EQ(fromInputs.language, SpeechLanguage::englishUS);
    EXPECT_TRUE(fromInputs.text.isEmpty());
    // Without a draft the two setters have nowhere to write: they are ignored and must not open an
    // editor.
    f.state->setEditText("ignored");
    f.state->setEditRequest(QueueFixture::request("ignored"));
    EXPECT_FALSE(f.state->editingState());
    EXPECT_EQ(f.state->editText(), "");

    const QUuid id = f.add("before");
    const quint64 serial = f.state->editSerial();
    f.state->beginEdit(id);
    // beginEdit raises the serial by exactly one.
    EXPECT_EQ(f.state->editSerial(), serial + 1);
    EXPECT_EQ(f.state->editText(), "before");
    f.state->setEditText("  New text  ");
    // Saving trims the outer blanks, writes the text to the block and closes the editor.
    ASSERT_TRUE(f.state->saveEdit());
    EXPECT_FALSE(f.state->editingState());
    EXPECT_EQ(f.queue->blocks().front().text, "New text");

    f.state->beginEdit(id);
    f.state->setEditText("dropped");
    // Dismissing the sheet counts as cancelling: the draft is thrown away and the block keeps the
    // text saved before.
    f.state->setEditSheetPresentation(false);
    EXPECT_FALSE(f.state->editingState());
    EXPECT_EQ(f.queue->blocks().front().text, "New text");
}

TEST(QueueViewState, aSaveRefusedDuringARunKeepsTheDraftOpen)
{
    ViewFixture f;
    const QUuid first = f.add("first");
    const QUuid second = f.add("second");
    f.bridge->replies["first"].wait = true;
    // The edit begins before the run, on a block whose turn has not come. The save is refused all
    // the same, because a run is active, and the draft keeps "changed" while the queue keeps
    // "second".
    f.state->beginEdit(second);
    f.state->setEditText("changed");
    f.runner->generateAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    EXPECT_FALSE(f.state->saveEdit());
    ASSERT_TRUE(f.state->editingState());
    EXPECT_EQ(f.state->editText(), "changed");
    EXPECT_EQ(f.queue->block(second)->text, "second");
    f.bridge->release();
    ASSERT_TRUE(f.waitIdle());
    Q_UNUSED(first);
}

TEST(QueueViewState, aFailedPlaybackBecomesAFiveSecondErrorToast)
{
    // A row's play names the failure; Play All shows the description alone.
    struct Case {
        const char *what;
        bool all;
        QString prefix;
    };
    for (const Case &c : {Case{"a row", false, "Playback failed: "}, Case{"Play All", true, ""}}) {
        ViewFixture f;
        const QUuid id = f.add("alpha");
        f.run({});
        // Armed after the run and just before the play call, so it is that call's open that fails.
        f.playback->failNextOpen();
        if (c.all)
            f.state->playAll();
        else
            f.state->playBlock(id);
        // The toast may arrive through the event loop after the call has returned, so it is polled
        // for, up to five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.toasts.currentToast().has_value(); }, 5000))
            << c.what;
        const Toast toast = *f.toasts.currentToast();
        EXPECT_EQ(toast.type, ToastType::error) << c.what;
        EXPECT_EQ(toast.duration, 5) << c.what;
        ASSERT_TRUE(toast.message.startsWith(c.prefix)) << c.what;
        const QString description = toast.message.mid(c.prefix.size());
        EXPECT_FALSE(description.isEmpty()) << c.what;
        // For a row this catches a prefix added twice. For Play All the prefix is empty, mid(0) is
        // the whole message, and so the check proves that it carries no prefix.
        EXPECT_FALSE(description.startsWith("Playback failed")) << c.what;
    }
}
