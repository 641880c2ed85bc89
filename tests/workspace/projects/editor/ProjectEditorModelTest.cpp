/*
 * Tests the project editor as a whole on a real store in the fixture's folder: working copy,
 * selection, autosave, layout, model choice, export and teardown. makeEditor() gives an editor
 * that has not appeared yet; appear() brings the player, the export service and the leave check,
 * and disappear() saves and gives the check back. Edits land in the working copy, mark it dirty
 * and start the autosave timer. Switching, adding, deleting and exporting save first and do not go
 * ahead if that fails, which the tests provoke with breakStore() and undo with mendStore().
 */
#include "workspace/projects/editor/ProjectEditorTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;
using namespace quenla::test;

// Looks at the editor in three stages: after opening, when there is a selection but no player,
// after appear(), and after disappear().
TEST(ProjectEditorModel, opensOnTheFirstScriptWithACleanCopyAndDefaultLayout)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    EXPECT_EQ(editor->model().selectedScriptID(), f.project.scripts[0].id);
    ASSERT_NE(editor->model().scriptBinding(), nullptr);
    EXPECT_EQ(editor->model().scriptBinding()->value().id, f.project.scripts[0].id);
    EXPECT_FALSE(editor->autosave().isDirty());
    EXPECT_EQ(editor->layout().timelineHeight(), 380);
    EXPECT_FALSE(editor->layout().tipsDismissed());
    EXPECT_FALSE(editor->layout().isProjectInspectorHidden());
    EXPECT_EQ(editor->scriptRevealPulseToken(), 0);
    EXPECT_EQ(editor->model().windowTitle(), QStringLiteral("Show \u2014 Script 1"));
    EXPECT_EQ(editor->timelinePlayer(), nullptr);

    editor->appear();
    ASSERT_NE(editor->timelinePlayer(), nullptr);
    EXPECT_EQ(editor->timelinePlayer()->currentScriptID(), f.project.scripts[0].id);
    // The leave check is registered only while the editor is shown. Left behind after disappear(),
    // it could call into an editor that no longer exists.
    ASSERT_TRUE(f.leaveCheck);
    editor->disappear();
    EXPECT_FALSE(f.leaveCheck);
}

TEST(ProjectEditorModel, aProjectWithoutScriptsHasNoBindingAndLoadsNoPlayer)
{
    EditorFixture f;
    Project empty = f.project;
    empty.scripts.clear();
    auto editor = f.makeEditor(empty);
    // The selected id is not null even though no script carries it, so it cannot tell whether
    // there is a script. Test scriptBinding() or currentScript() for that.
    EXPECT_FALSE(editor->model().selectedScriptID().isNull());
    EXPECT_EQ(editor->model().scriptBinding(), nullptr);
    EXPECT_FALSE(editor->model().currentScript());
    EXPECT_EQ(editor->model().windowTitle(), QStringLiteral("Show"));
    editor->appear();
    // The player itself is still made; it just has no script loaded.
    ASSERT_NE(editor->timelinePlayer(), nullptr);
    EXPECT_FALSE(editor->timelinePlayer()->currentScriptID());
}

TEST(ProjectEditorModel, editsEndInOneSaveAfterTheLastOneAndSaveNowWritesAtOnce)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    // The store's change signal is used to count writes, so a save that skips the store leaves the
    // count alone.
    QSignalSpy saves(&f.projects, &ProjectsService::projectsChanged);

    // Clean: nothing to write, the store is not called.
    EXPECT_TRUE(editor->autosave().saveNow());
    EXPECT_EQ(saves.count(), 0);

    editBody(*editor, QStringLiteral(" One."));
    EXPECT_TRUE(editor->autosave().isDirty());
    EXPECT_TRUE(editor->autosave().autosaveTimer().isActive());
    EXPECT_EQ(editor->autosave().autosaveTimer().interval(), 800);
    // Half-way through the wait another edit starts it again.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->autosave().autosaveTimer().remainingTime() <= 300; }));
    EXPECT_EQ(saves.count(), 0);
    editBody(*editor, QStringLiteral(" Two."));
    QElapsedTimer sinceLast;
    sinceLast.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saves.count() > 0; }, 3000));
    // Slightly under the interval of 800 ms, to leave room for rounding between the timer and this
    // clock.
    EXPECT_GE(sinceLast.elapsed(), 790);
    // Both edits went out in this one save, as the body ending in " One. Two." confirms.
    EXPECT_EQ(saves.count(), 1);
    EXPECT_FALSE(editor->autosave().isDirty());
    EXPECT_TRUE(f.projects.projects().front().scripts[0].bodyMarkup.endsWith(" One. Two."));

    // An explicit save writes at once and leaves no autosave behind.
    editBody(*editor, QStringLiteral(" Three."));
    EXPECT_TRUE(editor->autosave().saveNow());
    EXPECT_EQ(saves.count(), 2);
    // If saveNow() left the timer running, it would fire later for work that is already stored.
    EXPECT_FALSE(editor->autosave().autosaveTimer().isActive());
    EXPECT_FALSE(editor->autosave().isDirty());
}

TEST(ProjectEditorModel, aFailingStoreKeepsTheWorkAndRefusesEveryGuardedStep)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    editor->appear();
    const QUuid selected = editor->model().selectedScriptID();
    // Broken before the edit, so the autosave itself is the first to fail, without any call from
    // the test.
    f.breakStore();
    editBody(*editor, QStringLiteral(" Kept."));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return editor->autosave().saveErrorMessage().has_value(); }, 3000));
    EXPECT_FALSE(editor->autosave().saveErrorMessage()->isEmpty());
    // The work stays dirty after a failed save; otherwise the retry below would find nothing to
    // write.
    EXPECT_TRUE(editor->autosave().isDirty());

    // Each of these steps begins with a save. As it fails, the selection and the three scripts
    // stay as they were, and the unsaved text stays in view.
    editor->model().selectScript(f.project.scripts[1].id);
    EXPECT_EQ(editor->model().selectedScriptID(), selected);
    editor->model().addScript();
    editor->model().deleteScript(f.project.scripts[2].id);
    EXPECT_EQ(editor->model().workingProject().scripts.size(), 3u);
    ASSERT_TRUE(f.leaveCheck);
    EXPECT_FALSE(f.leaveCheck());

    // Back in order, the retry clears the banner.
    f.mendStore();
    // One retry is enough, with no new edit, because the failed save kept the working copy dirty.
    EXPECT_TRUE(editor->autosave().saveNow());
    EXPECT_FALSE(editor->autosave().saveErrorMessage());
    EXPECT_TRUE(f.leaveCheck());
}

TEST(ProjectEditorModel, aTearDownThatCannotSaveKeepsTheWorkInARecoveryFile)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    editor->appear();
    editBody(*editor, QStringLiteral(" Only here."));
    // The event loop does not turn between the edit and disappear(), so the autosave cannot run
    // first and the teardown makes the only attempt.
    f.breakStore();
    editor->disappear();

    // The toast runs from this prefix through the reason for the failure to the path of the copy.
    // The reason can vary, so only the two ends are compared.
    const QString prefix = QStringLiteral("Project could not be saved: ");
    ASSERT_TRUE(f.toastText().startsWith(prefix)) << f.toastText().toStdString();
    // The file name starts with the project's id and a dash; the wildcard covers the rest.
    const QStringList recovered = QDir(f.folder.filePath(QStringLiteral("Recovered")))
                                      .entryList({uuidText(f.project.id) + "-*.json"});
    ASSERT_EQ(recovered.size(), 1);
    const QString path = f.folder.filePath(QStringLiteral("Recovered/") + recovered.front());
    EXPECT_TRUE(f.toastText().endsWith(QStringLiteral(" Your changes were kept in %1.").arg(path)))
        << f.toastText().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The recovery file holds the whole project as JSON and can be read back the same way as a
    // stored one.
    const Project copy = fromJson<Project>(QJsonDocument::fromJson(file.readAll()).object());
    EXPECT_EQ(copy.id, f.project.id);
    EXPECT_TRUE(copy.scripts[0].bodyMarkup.endsWith(QStringLiteral(" Only here.")));
}

TEST(ProjectEditorModel, aProjectDeletedMeanwhileIsNotWrittenBack)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    editor->appear();
    editBody(*editor, QStringLiteral(" Late."));
    // Deleted in the store while the editor still holds unsaved text. An ordinary save at teardown
    // would bring the project back, so the text has to go to the recovery folder instead.
    f.projects.deleteProject(f.project);
    editor->disappear();

    EXPECT_FALSE(QFile::exists(f.projectFile()));
    EXPECT_TRUE(f.projects.projects().empty());
    const QStringList recovered =
        QDir(f.folder.filePath(QStringLiteral("Recovered"))).entryList(QDir::Files);
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_TRUE(f.toastText().contains(recovered.front())) << f.toastText().toStdString();

    // Without unsaved work nothing is written anywhere.
    EditorFixture clean;
    auto untouched = clean.makeEditor();
    untouched->appear();
    clean.projects.deleteProject(clean.project);
    untouched->disappear();
    EXPECT_FALSE(QFile::exists(clean.projectFile()));
    EXPECT_FALSE(QDir(clean.folder.filePath(QStringLiteral("Recovered"))).exists());
}

TEST(ProjectEditorModel, aTearDownSavesAndRemovesOnlyUnusedAudio)
{
    EditorFixture f;
    Project withClip = f.project;
    // The clip makes used.wav a file the project refers to; nothing refers to stale.wav.
    withClip.scripts[0].timeline.clips.push_back(makeClip(QStringLiteral("used.wav")));
    withClip = f.projects.save(withClip);
    const QDir audio(f.projects.audioDirectory(f.project.id));
    QDir().mkpath(audio.path());
    for (const QString &name : {QStringLiteral("used.wav"), QStringLiteral("stale.wav")}) {
        // Empty files will do, since the test asks only whether they are still there. Each one is
        // closed when its QFile goes out of scope.
        QFile file(audio.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // While a generation is finishing nothing is removed.
    auto generating = f.makeEditor(withClip);
    generating->appear();
    // Set by hand in place of a real run. A run can have written audio that no clip refers to yet,
    // so a sweep at this point could delete files it still needs.
    generating->generation().setGenerationInFlight(true);
    EXPECT_FALSE(f.leaveCheck());
    EXPECT_EQ(f.toastText(),
              QStringLiteral("Cancel generation in the timeline before leaving this project."));
    generating->disappear();
    EXPECT_TRUE(audio.exists(QStringLiteral("stale.wav")));

    // The flag belongs to the first editor's generation(), so this editor may sweep even though
    // the other object still exists.
    auto editor = f.makeEditor(withClip);
    editor->appear();
    // Makes the project dirty, so the same teardown has to save as well as sweep.
    editor->model().renameScript(withClip.scripts[0].id, QStringLiteral("Renamed"));
    editor->disappear();
    EXPECT_EQ(f.projects.projects().front().scripts[0].name, QStringLiteral("Renamed"));
    EXPECT_TRUE(audio.exists(QStringLiteral("used.wav")));
    EXPECT_FALSE(audio.exists(QStringLiteral("stale.wav")));
}

TEST(ProjectEditorModel, aBlankTitleIsStoredAsUntitledProject)
{
    EditorFixture f(0);
    auto editor = f.makeEditor();
    // The working copy keeps the empty name while the user is still typing. Only the copy handed
    // to the store gets the substitute, so the field does not change under the user's hands.
    editor->model().setProjectName(QString());
    EXPECT_EQ(editor->model().workingProject().name, QString());
    EXPECT_TRUE(editor->autosave().isDirty());
    // Saved before editing ended: the store is handed the name the field will show.
    ASSERT_TRUE(editor->autosave().saveNow());
    EXPECT_EQ(f.stored().value(QStringLiteral("name")).toString(),
              QStringLiteral("Untitled Project"));

    // The end of editing changes the working copy too. Here the name goes from empty to the
    // substitute, which is a real change and is saved before the next check.
    editor->model().normalizeProjectName();
    EXPECT_EQ(editor->model().workingProject().name, QStringLiteral("Untitled Project"));
    ASSERT_TRUE(editor->autosave().saveNow());
    // An unchanged name does not make the project dirty.
    editor->model().normalizeProjectName();
    EXPECT_FALSE(editor->autosave().isDirty());
    // Spaces and tabs are cut from both ends, while the space inside the name stays.
    editor->model().setProjectName(QStringLiteral("  Radio Play \t"));
    editor->model().normalizeProjectName();
    EXPECT_EQ(editor->model().workingProject().name, QStringLiteral("Radio Play"));
    EXPECT_EQ(editor->model().windowTitle(), QStringLiteral("Radio Play \u2014 Untitled Script"));
}

TEST(ProjectEditorModel, scriptsAreAddedRenamedDeletedAndSelectedAfterASave)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    editor->appear();
    QSignalSpy saves(&f.projects, &ProjectsService::projectsChanged);
    // Reads the working copy afresh on each call, so it can be used after every step.
    const auto names = [&] {
        QStringList list;
        for (const Script &script : editor->model().workingProject().scripts)
            list << script.name;
        return list;
    };

    // Selecting the selected script saves nothing.
    editBody(*editor, QStringLiteral(" Edit."));
    // Switching would save first; choosing the script already selected stops before that, which
    // leaves the edit dirty and the count at zero.
    editor->model().selectScript(editor->model().selectedScriptID());
    EXPECT_EQ(saves.count(), 0);
    EXPECT_TRUE(editor->autosave().isDirty());

    editor->model().deleteScript(f.project.scripts[1].id);
    EXPECT_EQ(names(), (QStringList{"Script 1", "Script 3"}));
    EXPECT_EQ(editor->model().selectedScriptID(), f.project.scripts[0].id);
    editor->model().addScript();
    // Two scripts were left, so the new one is numbered as the third, although a "Script 3"
    // already exists. Names can repeat, and scripts must be told apart by id.
    EXPECT_EQ(names(), (QStringList{"Script 1", "Script 3", "Script 3"}));
    const Script added = editor->model().workingProject().scripts.back();
    EXPECT_EQ(editor->model().selectedScriptID(), added.id);
    // A new script starts with the project's cast, which keeps the cast the same in every script.
    EXPECT_EQ(added.speakers, editor->model().workingProject().speakers);
    // Adding also stores the new script before it returns, so no autosave is left waiting.
    EXPECT_FALSE(editor->autosave().isDirty());
    EXPECT_EQ(f.projects.projects().front().scripts.size(), 3u);

    // Deleting the selected script selects the first remaining one.
    editor->model().deleteScript(added.id);
    EXPECT_EQ(editor->model().selectedScriptID(), f.project.scripts[0].id);
    editor->model().deleteScript(f.project.scripts[2].id);
    EXPECT_EQ(names(), QStringList{"Script 1"});
    // The last script stays.
    editor->model().deleteScript(f.project.scripts[0].id);
    EXPECT_EQ(names(), QStringList{"Script 1"});

    // A script name is kept as typed, spaces included, unlike the project title. Renaming does not
    // save at once but leaves that to the timer.
    editor->model().renameScript(f.project.scripts[0].id, QStringLiteral(" Intro "));
    EXPECT_EQ(names(), QStringList{" Intro "});
    EXPECT_TRUE(editor->autosave().autosaveTimer().isActive());
    // An id that matches no script changes nothing.
    editor->model().renameScript(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_EQ(names(), QStringList{" Intro "});
}

TEST(ProjectEditorModel, aScriptSwitchStartsTheTimelineAfresh)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    editor->appear();
    TimelineEditingController &controller = editor->editingController();
    const QUuid clip = QUuid::createUuid();
    // Gives each piece of per-script state a value, so that the switch below has something to
    // clear.
    controller.pushUndoSnapshot(Timeline{});
    controller.selectOnly(clip);
    controller.setLoopInPoint(1);
    controller.setLoopOutPoint(2);
    editor->revealInScript(QUuid::createUuid());
    // Revealing the same segment again still moves the token, from 1 to 2. The id alone would not
    // change, so a view watching only the id would miss the second request.
    editor->revealInScript(editor->revealedScriptSegmentID());
    EXPECT_EQ(editor->scriptRevealPulseToken(), 2);
    editor->revealInScript(std::nullopt);
    EXPECT_EQ(editor->scriptRevealPulseToken(), 2);
    // Kept just to compare addresses. The switch puts another binding in its place, so it must not
    // be followed afterwards.
    ProjectScriptBinding *before = editor->model().scriptBinding();
    QSignalSpy bindings(&editor->model(), &ProjectEditorModel::scriptBindingChanged);

    editor->model().selectScript(f.project.scripts[2].id);
    // The snapshot came from the old script; undoing it now would put that script's timeline into
    // the new one.
    EXPECT_FALSE(controller.canUndo());
    EXPECT_FALSE(controller.selectedClipID());
    EXPECT_FALSE(controller.loopInPoint());
    EXPECT_FALSE(controller.loopOutPoint());
    EXPECT_FALSE(editor->revealedScriptSegmentID());
    // The revealed id is cleared but the token keeps its value, since a change of the token would
    // mean a new reveal.
    EXPECT_EQ(editor->scriptRevealPulseToken(), 2);
    EXPECT_EQ(editor->timelinePlayer()->currentScriptID(), f.project.scripts[2].id);
    EXPECT_EQ(bindings.count(), 1);
    ASSERT_NE(editor->model().scriptBinding(), nullptr);
    EXPECT_NE(editor->model().scriptBinding(), before);
    EXPECT_EQ(editor->model().scriptBinding()->value().id, f.project.scripts[2].id);
    EXPECT_EQ(editor->model().windowTitle(), QStringLiteral("Show \u2014 Script 3"));
}

// The height is held between 180 and 680, with 380 when nothing usable is stored. Editors made
// from one fixture share the settings, so a change in one is read back through the other.
TEST(ProjectEditorModel, layoutDefaultsAreClampedSharedAndKept)
{
    struct Case {
        QVariant stored;
        double height;
    };
    // Values that are not finite fall back to 380, 9999 and -5 are brought to the nearer limit,
    // and 420.5 keeps its fraction.
    for (const Case &c :
         {Case{QStringLiteral("nan"), 380}, Case{std::numeric_limits<double>::infinity(), 380},
          Case{9999, 680}, Case{-5, 180}, Case{420.5, 420.5}}) {
        EditorFixture f(1);
        f.defaults.setValue(ProjectEditorLayout::kTimelineHeightKey, c.stored);
        EXPECT_EQ(f.makeEditor()->layout().timelineHeight(), c.height)
            << c.stored.toString().toStdString();
        // A stored height is the user's, whatever it reads as.
        EXPECT_TRUE(f.makeEditor()->layout().isTimelineHeightChosen());
    }

    EditorFixture f(1);
    auto editor = f.makeEditor();
    auto other = f.makeEditor();
    EXPECT_FALSE(editor->layout().isTimelineHeightChosen());
    // A drag or a step from the height a short window shows starts there; the result is the
    // user's height in every editor, the default one included.
    editor->layout().resizeTimeline(-10, 300);
    EXPECT_EQ(editor->layout().timelineHeight(), 310);
    EXPECT_TRUE(other->layout().isTimelineHeightChosen());
    editor->layout().endTimelineResize();
    // A step is 40 and counts from the height passed in, not from the stored 310: 260 gives 300
    // here and 220 below.
    editor->layout().incrementTimelineHeight(260);
    EXPECT_EQ(other->layout().timelineHeight(), 300);
    editor->layout().decrementTimelineHeight(260);
    EXPECT_EQ(other->layout().timelineHeight(), 220);
    editor->layout().setTimelineHeight(380);
    EXPECT_TRUE(f.makeEditor()->layout().isTimelineHeightChosen());
    // A drag follows the pointer within the range; the next one starts where it ended.
    editor->layout().resizeTimeline(-100);
    EXPECT_EQ(other->layout().timelineHeight(), 480);
    editor->layout().resizeTimeline(-500);
    EXPECT_EQ(editor->layout().timelineHeight(), 680);
    editor->layout().endTimelineResize();
    // Ending a drag drops its baseline; a stale one would make the next drag start from the wrong
    // height.
    EXPECT_FALSE(editor->layout().resizeBaselineHeight());
    editor->layout().resizeTimeline(300);
    EXPECT_EQ(editor->layout().timelineHeight(), 380);
    editor->layout().resizeTimeline(800);
    EXPECT_EQ(editor->layout().timelineHeight(), 180);
    editor->layout().endTimelineResize();
    EXPECT_EQ(f.defaults.real(ProjectEditorLayout::kTimelineHeightKey), 180);
    // Steps stop at the limits too: 660 and 40 would be 700 and becomes 680; 200 less 40 would be
    // 160 and becomes 180.
    editor->layout().setTimelineHeight(660);
    editor->layout().incrementTimelineHeight();
    EXPECT_EQ(editor->layout().timelineHeight(), 680);
    editor->layout().setTimelineHeight(200);
    editor->layout().decrementTimelineHeight();
    EXPECT_EQ(editor->layout().timelineHeight(), 180);

    // The limits themselves do not count. The divider hides the inspector past 36, and the handle
    // brings it back only below -28, so a small movement changes nothing.
    editor->layout().endInspectorDividerDrag(36);
    EXPECT_FALSE(other->layout().isProjectInspectorHidden());
    editor->layout().endInspectorDividerDrag(37);
    EXPECT_TRUE(other->layout().isProjectInspectorHidden());
    editor->layout().endInspectorHandleDrag(-28);
    EXPECT_TRUE(editor->layout().isProjectInspectorHidden());
    editor->layout().endInspectorHandleDrag(-29);
    EXPECT_FALSE(other->layout().isProjectInspectorHidden());

    other->layout().setTipsDismissed(true);
    EXPECT_TRUE(editor->layout().tipsDismissed());
    // A second store on the same file reads the setting back, so it was written out and not just
    // held in memory.
    DefaultsStore reopened(f.defaults.userFile(), f.folder.filePath(QStringLiteral("policy.conf")));
    EXPECT_TRUE(reopened.boolean(ProjectEditorLayout::kTipsDismissedKey));
}

TEST(ProjectEditorModel, theEngineMenuOffersReadyModelsAndAPickReachesEveryScript)
{
    struct Case {
        bool bundled;
        std::optional<SpeechModelInstallState> state;
        bool offered;
    };
    // A model is offered when it is bundled or when its state is bundled or installed. One with no
    // state at all, or one still installing, is left out.
    for (const Case &c :
         {Case{true, std::nullopt, true}, Case{false, SpeechModelInstallState::bundled, true},
          Case{false, SpeechModelInstallState::installed, true}, Case{false, std::nullopt, false},
          Case{false, SpeechModelInstallState::notInstalled, false},
          Case{false, SpeechModelInstallState::installing, false},
          Case{false, SpeechModelInstallState::failed, false}}) {
        QHash<QString, SpeechModelInstallState> states;
        // Without a state the model has no entry in the table, which is a different case from an
        // entry saying it is not installed.
        if (c.state)
            states.insert(QStringLiteral("m"), *c.state);
        const auto offered = ProjectEditorModel::compatibleModels(
            {catalogueModel(QStringLiteral("m"), c.bundled)}, states);
        EXPECT_EQ(offered.size(), c.offered ? 1u : 0u);
    }

    EditorFixture f;
    auto editor = f.makeEditor();
    QStringList ids;
    for (const SpeechModelDescriptor &model : editor->model().compatibleModels())
        ids << model.id;
    EXPECT_FALSE(ids.contains(QStringLiteral("absent")));
    EXPECT_TRUE(ids.contains(SpeechModelDescriptor::kokoro().id));

    // pickModel() also accepts a model the menu does not offer. The id goes to the project and all
    // its scripts like any other choice.
    editor->model().pickModel(QStringLiteral("absent"));
    EXPECT_TRUE(editor->autosave().isDirty());
    EXPECT_EQ(editor->model().workingProject().modelID, QStringLiteral("absent"));
    for (const Script &script : editor->model().workingProject().scripts)
        EXPECT_EQ(script.modelID, QStringLiteral("absent"));
    // A model the catalogue lacks falls back to the shipped one.
    editor->model().pickModel(QStringLiteral("unknown"));
    ASSERT_TRUE(editor->model().editorModel());
    EXPECT_EQ(editor->model().editorModel()->id, SpeechModelDescriptor::kokoro().id);

    SpeechModelDescriptor both = catalogueModel(QStringLiteral("b"), true);
    both.features.supportsFishControls = true;
    both.features.supportsChatterboxTurboTags = true;
    SpeechModelDescriptor turbo = catalogueModel(QStringLiteral("t"), true);
    turbo.features.supportsFishControls = false;
    turbo.features.supportsChatterboxTurboTags = true;
    SpeechModelDescriptor plain = catalogueModel(QStringLiteral("p"), true);
    plain.features.supportsFishControls = false;
    plain.features.supportsChatterboxTurboTags = false;
    // When both features are present the Fish colour wins over the Turbo one. No model at all
    // gives an empty string, not a default colour.
    EXPECT_EQ(ProjectEditorModel::indicatorColor(both), QStringLiteral("10B981"));
    EXPECT_EQ(ProjectEditorModel::indicatorColor(turbo), QStringLiteral("F59E0B"));
    EXPECT_EQ(ProjectEditorModel::indicatorColor(plain), QStringLiteral("06B6D4"));
    EXPECT_EQ(ProjectEditorModel::indicatorColor(std::nullopt), QString());
}

TEST(ProjectEditorModel, exportOpensAfterASaveWithAScriptAndNoGenerationRunning)
{
    EditorFixture f;
    auto editor = f.makeEditor();
    // The service comes with the first appearance.
    EXPECT_EQ(editor->exportService(), nullptr);
    EXPECT_FALSE(editor->canOpenExportSheet());
    editor->appear();
    ASSERT_NE(editor->exportService(), nullptr);
    EXPECT_TRUE(editor->canOpenExportSheet());
    // The sheet can be opened without any clips; only the tooltip changes to say that audio is
    // needed.
    EXPECT_EQ(editor->exportButtonToolTip(), QStringLiteral("Generate audio first, then export."));
    Script script = editor->model().scriptBinding()->value();
    script.timeline.clips = {makeClip(QStringLiteral("a.wav"))};
    // This write also leaves the project dirty. A clean one would not touch the store, and the
    // failing save below could not be provoked.
    editor->model().scriptBinding()->write(script);
    EXPECT_EQ(editor->exportButtonToolTip(), QStringLiteral("Export the timeline to WAV or M4A"));

    editor->generation().setGenerationInFlight(true);
    EXPECT_FALSE(editor->canOpenExportSheet());
    // The request is checked again here, so calling it directly does not get round a disabled
    // button.
    editor->requestExport();
    EXPECT_FALSE(editor->showExportSheet());
    editor->generation().setGenerationInFlight(false);

    // A save that fails keeps the sheet closed; the next one that works opens it.
    f.breakStore();
    editor->requestExport();
    EXPECT_FALSE(editor->showExportSheet());
    EXPECT_TRUE(editor->autosave().saveErrorMessage());
    f.mendStore();
    // Made after the refused attempt, so it counts just the opening and the dismissal, two in all.
    QSignalSpy shown(editor.get(), &ProjectEditor::showExportSheetChanged);
    editor->requestExport();
    EXPECT_TRUE(editor->showExportSheet());
    EXPECT_FALSE(editor->autosave().isDirty());
    // Read from the stored JSON: the new clip is there by the time the sheet is open, so an export
    // and the saved project agree.
    EXPECT_EQ(f.stored()["scripts"]
                  .toArray()[0]
                  .toObject()["timeline"]
                  .toObject()["clips"]
                  .toArray()
                  .size(),
              1);
    editor->dismissExportSheet();
    EXPECT_FALSE(editor->showExportSheet());
    EXPECT_EQ(shown.count(), 2);
    editor->disappear();

    EditorFixture empty(0);
    Project none = empty.project;
    // Without a script the sheet stays shut, yet the tooltip is the usual one, as there is no
    // empty timeline to point out.
    none.scripts.clear();
    auto without = empty.makeEditor(none);
    without->appear();
    EXPECT_FALSE(without->canOpenExportSheet());
    EXPECT_EQ(without->exportButtonToolTip(), QStringLiteral("Export the timeline to WAV or M4A"));
    without->disappear();
}

// The working copy and the binding's copy of its script share the clips of the project they
// were opened from. An edit of the working copy reaches neither the store's project nor what
// the binding keeps of its script; a save stores exactly the edited timeline.
TEST(ProjectEditorModel, timelineEditsStayInTheWorkingCopyUntilASaveStoresThem)
{
    EditorFixture f;
    Project opened = f.project;
    opened.scripts[0].timeline.clips = {makeClip(QStringLiteral("a.wav"), f.ann.id),
                                        makeClip(QStringLiteral("b.wav"), f.bob.id),
                                        makeClip(QStringLiteral("c.wav"), f.ann.id)};
    opened = f.projects.save(opened);
    const Timeline before = opened.scripts[0].timeline;
    auto editor = f.makeEditor(f.projects.projects().front());
    ProjectScriptBinding &binding = *editor->model().scriptBinding();

    Script script = binding.value();
    // Changes a clip in a list that may still be shared with other copies, so the change has to
    // separate this copy first. After the next line a, b, c has become b at 7, then c.
    script.timeline.clips[1].startTime = 7;
    script.timeline.clips.erase(std::as_const(script.timeline.clips).begin());
    binding.write(script);
    // The edit is in the working copy, while the store's project and the one opened at the start
    // still have all three clips.
    EXPECT_EQ(editor->model().workingProject().scripts[0].timeline, script.timeline);
    EXPECT_EQ(f.projects.projects().front().scripts[0].timeline, before);
    EXPECT_EQ(opened.scripts[0].timeline, before);

    ASSERT_TRUE(editor->autosave().saveNow());
    EXPECT_EQ(f.projects.projects().front().scripts[0].timeline, script.timeline);
    // A new service on the same folder has to load the project from disk, so this checks the file
    // and not the first service's memory.
    ProjectsService reread(f.projects.projectsDirectory());
    ASSERT_EQ(reread.projects().size(), 1u);
    EXPECT_EQ(reread.projects().front().scripts[0].timeline, script.timeline);
    // A later edit leaves the saved state alone too.
    Script again = binding.value();
    // Index 0 is now the clip that was b, since the first one was removed above.
    again.timeline.clips[0].volume = 0.5;
    binding.write(again);
    EXPECT_EQ(f.projects.projects().front().scripts[0].timeline, script.timeline);

    // Once its script is gone, a binding reads the script as it was when the binding was made,
    // whatever was written to the project's script meanwhile.
    Project project = opened;
    // Bound to a plain project with no editor around it, so its script can be removed directly.
    ProjectScriptBinding alone(project, opened.scripts[0].id);
    project.scripts[0].timeline.clips[0].startTime = 42;
    project.scripts[0].bodyMarkup += QStringLiteral(" More.");
    // While the script is still in the project, value() reads it from there and sees the 42.
    EXPECT_EQ(alone.value().timeline.clips[0].startTime, 42);
    project.scripts.erase(project.scripts.begin());
    // With the script gone the binding turns to the copy it made at the start, so neither the 42
    // nor the added text shows.
    EXPECT_EQ(alone.value().timeline, before);
    EXPECT_EQ(alone.text(), opened.scripts[0].bodyMarkup);
    alone.write(script);
    // Two of the three scripts are left: a write for a missing script does not put it back.
    EXPECT_EQ(project.scripts.size(), 2u);
}
