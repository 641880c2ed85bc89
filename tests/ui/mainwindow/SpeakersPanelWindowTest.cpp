/*
 * Drives the speakers panel of the project editor with mouse and keyboard in a real window, then
 * checks the result on screen and in storage. Each test starts from the projects home, creates a
 * project there and adds speakers in the panel, either renaming one or giving one a voice through
 * the picker. What was shown is then compared with what was kept: a second projects service, the
 * project's JSON file or a second window on the same data stands for the next launch. Interface
 * changes that arrive later are awaited by polling, so a step that relies on one has to follow its
 * wait.
 */
#include "OpenProject.h"

#include "foundation/Uuid.h"
#include "support/CatalogueStandIn.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/editor/ScriptListColumn.h"
#include "ui/projects/home/CardGridView.h"
#include "ui/projects/home/ProjectCardListModel.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/speakers/SpeakerListModel.h"
#include "ui/speakers/SpeakerRowDelegate.h"
#include "ui/speakers/SpeakerVoicePickerPopover.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "voices/community/VoiceExplorerService.h"
#include "ui/speakers/SpeakersPanel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The projects window at a fixed size, with shortcuts to the speakers panel. The helpers look the
// views up on each call instead of keeping pointers, since the editor and its panel come and go
// with navigation.
struct SpeakersWindow : test::ActiveProjectsWindow {
    SpeakersWindow()
        : test::ActiveProjectsWindow(QSize(1280, 860))
    {
    }
    void showProjects() const
    {
        QTest::mouseClick(view->sidebar()->navRow(NavigationItem::projects), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return root() && root()->home(); }));
    }
    // Null while no editor is open, so waits test the pointer before asking whether the panel is
    // visible.
    SpeakersPanel *panel() const
    {
        return editor() ? editor()->findChild<SpeakersPanel *>() : nullptr;
    }
    // The stored project, opened from the projects home by the keyboard, as a new launch would.
    bool openTheOneProject() const
    {
        // Has to come first: the home view is reached through the root view, which the wait in
        // showProjects() finds to be there.
        showProjects();
        ProjectsHomeView *home = root()->home();
        // Requires exactly one card. With none, or with two, the wait runs out and the result is
        // false rather than some project being opened.
        if (!QTest::qWaitFor([&] { return home->projectCards()->rowCount() == 1; }))
            return false;
        // Return acts on the current item of the focused grid, so both focus and current index are
        // set before the key is sent.
        home->projectGrid()->setFocus(Qt::TabFocusReason);
        home->projectGrid()->setCurrentIndex(home->projectCards()->index(0));
        QTest::keyClick(home->projectGrid(), Qt::Key_Return);
        return QTest::qWaitFor([&] { return panel() && panel()->isVisible(); });
    }
    // Reads the names from the list model's default display role, in row order. The panel must
    // exist, because it is used here without a null check.
    QStringList shownNames() const
    {
        QStringList names;
        SpeakerListModel *rows = panel()->rows();
        for (int i = 0; i < rows->rowCount(); ++i)
            names << rows->index(i).data().toString();
        return names;
    }
};

} // namespace

// Follows one cast of two speakers through a rename, a second script, a close and a relaunch. The
// inner block ends the first window's life before storage is read, so nothing checked afterwards
// can come from its memory.
TEST(SpeakersPanelWindow, theCastIsEditedInTheEditorAndKeptAcrossScriptsAndLaunches)
{
    QUuid projectID;
    {
        SpeakersWindow w;
        w.showProjects();
        QTest::mouseClick(w.root()->home()->newProjectButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.editor() && w.editor()->isVisible(); }));
        SpeakersPanel *panel = w.panel();
        ASSERT_NE(panel, nullptr);
        // Under the script list, in the left column, at most 260 high.
        ScriptListColumn *scripts = w.editor()->findChild<ScriptListColumn *>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }));
        // The two widgets are compared in the editor's coordinates, as their own positions are
        // relative to their parents. The panel's top edge must lie at or below the script list's
        // bottom edge.
        EXPECT_GE(panel->mapTo(w.editor(), QPoint(0, 0)).y(),
                  scripts->mapTo(w.editor(), QPoint(0, scripts->height())).y());
        EXPECT_LE(panel->height(), 260);
        EXPECT_TRUE(panel->emptyState()->isVisible());
        EXPECT_EQ(panel->badge()->text(), QStringLiteral("0"));
        EXPECT_FALSE(
            test::saveScreenshot(w.view, QStringLiteral("speakers-window-empty")).isEmpty());

        // Two presses also show how names are kept apart: the first speaker is "Speaker" and the
        // next becomes "Speaker 2".
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        EXPECT_EQ(w.shownNames(), (QStringList{"Speaker", "Speaker 2"}));
        // The badge counts voiced speakers against the cast: "0" for an empty cast and "0/2" here,
        // with two speakers and no voice. Once everyone has a voice it shows the plain count, as
        // the preset test sees with "1".
        EXPECT_EQ(panel->badge()->text(), QStringLiteral("0/2"));

        // Rename the second through its menu and Return.
        QWidget *viewport = panel->listView()->viewport();
        // visualRect() answers in viewport coordinates, so the event goes to the viewport. The
        // offset moves the point from the row's corner to inside the row.
        const QPoint at =
            panel->listView()->visualRect(panel->rows()->index(1)).topLeft() + QPoint(20, 10);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuEvent);
        // sendEvent() delivers synchronously, so the menu can be checked without waiting.
        ASSERT_NE(panel->rowMenu(), nullptr);
        QMenu *menu = panel->rowMenu();
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Rename"))
                action->trigger();
        }
        menu->close();
        // A field can hold keyboard focus only in the active window, and the menu may have taken
        // activation away. The window is therefore made active again before the field's focus is
        // awaited.
        w.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        QLineEdit *field = panel->renameField();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        // Selecting everything makes the typed name replace the old one, whatever selection the
        // field opened with.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Narrator"));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(w.shownNames(), (QStringList{"Speaker", "Narrator"}));

        // A new script carries the same cast.
        QTest::mouseClick(scripts->addButton(), Qt::LeftButton);
        // The panel is looked up afresh, since adding a script may change what the editor shows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.panel() && w.panel()->isVisible(); }));
        EXPECT_EQ(w.shownNames(), (QStringList{"Speaker", "Narrator"}));
        EXPECT_FALSE(
            test::saveScreenshot(w.view, QStringLiteral("speakers-window-cast")).isEmpty());
        // Copied out of the block because the window and its project service are gone when the
        // stored project is compared.
        projectID = w.projects.projects().front().id;

        // Quitting stores the project.
        EXPECT_TRUE(w.window.close());
    }
    ProjectsService fresh(ProjectsService::defaultProjectsDirectory());
    ASSERT_EQ(fresh.projects().size(), 1u);
    const Project *stored = &fresh.projects().front();
    ASSERT_EQ(stored->id, projectID);
    QStringList names;
    for (const Speaker &speaker : stored->speakers)
        names << speaker.name;
    EXPECT_EQ(names, (QStringList{"Speaker", "Narrator"}));
    // One script came with the new project and one was added, which makes two. Each must hold the
    // same cast as the project itself.
    ASSERT_EQ(stored->scripts.size(), 2u);
    for (const Script &script : stored->scripts)
        EXPECT_EQ(script.speakers, stored->speakers);

    // A second launch opens the project with its cast.
    SpeakersWindow again;
    ASSERT_TRUE(again.openTheOneProject());
    EXPECT_EQ(again.shownNames(), (QStringList{"Speaker", "Narrator"}));
}

// Assigns a preset after a second script exists, so that the choice has to reach both scripts, and
// then checks the label, the badge, the recent voices and the saved file.
TEST(SpeakersPanelWindow, aPresetChosenInTheSpeakersPickerVoicesItInEveryScriptAndIsRemembered)
{
    SpeakersWindow w;
    w.showProjects();
    QTest::mouseClick(w.root()->home()->newProjectButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.panel() && w.panel()->isVisible(); }));
    SpeakersPanel *panel = w.panel();
    QTest::mouseClick(panel->addButton(), Qt::LeftButton);
    ScriptListColumn *scripts = w.editor()->findChild<ScriptListColumn *>();
    QTest::mouseClick(scripts->addButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.panel() && w.panel()->isVisible(); }));
    panel = w.panel();
    ASSERT_EQ(w.shownNames(), QStringList{"Speaker"});
    EXPECT_EQ(panel->badge()->text(), QStringLiteral("0/1"));
    // The picker's row is looked up below without a wait, so the voice must already be in the
    // engine's list before the picker opens.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const SpeechVoiceOption &voice : w.engine.kokoroVoices()) {
            if (voice.id == QStringLiteral("af_heart"))
                return true;
        }
        return false;
    }));

    // "Assign" on the row opens the picker beside it.
    const QRect cell = panel->listView()->visualRect(panel->rows()->index(0));
    // The button's rectangle is worked out from the row's cell and the label text, so the label
    // passed here must be the one shown for a speaker without a voice.
    QTest::mouseClick(panel->listView()->viewport(), Qt::LeftButton, {},
                      SpeakerRowDelegate::voiceButtonRect(cell, QStringLiteral("Assign")).center());
    SpeakerVoicePickerPopover *picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker = w.window.findChild<SpeakerVoicePickerPopover *>();
        return picker && picker->isVisible();
    }));
    EXPECT_EQ(picker->title()->text(), QStringLiteral("Voice for Speaker"));
    EXPECT_EQ(picker->model().selectedTab(), SpeakerVoicePickerModel::Tab::presets);
    const int heart = picker->rows()->rowOf(QStringLiteral("preset:af_heart"));
    ASSERT_GE(heart, 0);
    // Scrolled into view first, because a click outside the visible part of the viewport would not
    // reach the row.
    picker->list()->scrollTo(picker->rows()->index(heart));
    // Read now, as the picker and its rows are gone by the time the name is compared.
    const QString voiceName = picker->rows()->index(heart).data().toString();
    // A QPointer turns null when its object is destroyed, which lets the wait below detect the
    // picker's end without touching a dangling pointer.
    QPointer<SpeakerVoicePickerPopover> open(picker);
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->partRect(heart, VoicePickerRowDelegate::Part::main).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open; }));

    EXPECT_EQ(panel->rows()->index(0).data(SpeakerListModel::LabelRole).toString(), voiceName);
    EXPECT_EQ(panel->badge()->text(), QStringLiteral("1"));
    const QString stored =
        w.defaults.value(QStringLiteral("quenla_voice_picker_recent_ids")).toString();
    // Only the start is compared: the voice just chosen must come first, whatever follows it.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("preset:af_heart"))) << stored.toStdString();

    // After the save every script of the project speaks with that preset, and nothing else.
    const QUuid projectID = w.projects.projects().front().id;
    const QString file = QDir(w.projects.projectsDirectory())
                             .filePath(uuidText(projectID) + QStringLiteral("/project.json"));
    auto speakersOf = [&](const QJsonObject &holder) {
        return holder.value(QStringLiteral("speakers")).toArray();
    };
    // The save happens some time after the click, so the file is opened and parsed anew on each
    // pass. A missing, unfinished or older file gives no matching speaker, and the polling goes on
    // for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile json(file);
            if (!json.open(QIODevice::ReadOnly))
                return false;
            const QJsonObject project = QJsonDocument::fromJson(json.readAll()).object();
            const QJsonArray cast = speakersOf(project);
            return !cast.isEmpty() && cast[0].toObject().value(QStringLiteral("voiceID")) ==
                                          QStringLiteral("af_heart");
        },
        10000));
    QFile json(file);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject project = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonArray allScripts = project.value(QStringLiteral("scripts")).toArray();
    ASSERT_EQ(allScripts.size(), 2);
    for (const QJsonValue &script : allScripts) {
        const QJsonArray cast = speakersOf(script.toObject());
        ASSERT_EQ(cast.size(), 1);
        EXPECT_EQ(cast[0].toObject().value(QStringLiteral("voiceID")).toString(),
                  QStringLiteral("af_heart"));
        // A preset is stored under "voiceID" alone. The key for a cloned voice must be absent
        // altogether, not merely empty.
        EXPECT_FALSE(cast[0].toObject().contains(QStringLiteral("referenceProfileID")));
    }
    EXPECT_FALSE(speakersOf(project)[0].toObject().contains(QStringLiteral("referenceProfileID")));
}

TEST(SpeakersPanelWindow,
     aCommunityVoiceImportedInTheSpeakersPickerBecomesTheSpeakersVoiceAcrossLaunches)
{
    QString name;
    QUuid voiceID;
    {
        SpeakersWindow w;
        test::CatalogueStandIn catalogue({QStringLiteral("audio_bytes=240044")});
        w.defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
        w.showProjects();
        QTest::mouseClick(w.root()->home()->newProjectButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.panel() && w.panel()->isVisible(); }));
        // A model that speaks with cloned voices offers the catalogue.
        w.editor()->model().pickModel(QStringLiteral("chatterbox-turbo"));
        SpeakersPanel *panel = w.panel();
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        ASSERT_EQ(w.shownNames(), QStringList{"Speaker"});

        const QRect cell = panel->listView()->visualRect(panel->rows()->index(0));
        QTest::mouseClick(
            panel->listView()->viewport(), Qt::LeftButton, {},
            SpeakerRowDelegate::voiceButtonRect(cell, QStringLiteral("Assign")).center());
        SpeakerVoicePickerPopover *picker = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            picker = w.window.findChild<SpeakerVoicePickerPopover *>();
            return picker && picker->isVisible();
        }));
        ASSERT_NE(picker->tabButton(SpeakerVoicePickerModel::Tab::explore), nullptr);
        QTest::mouseClick(picker->tabButton(SpeakerVoicePickerModel::Tab::explore), Qt::LeftButton);
        // The rows arrive after the tab is pressed, and passing 40 of them is taken as the sign
        // that the catalogue has been listed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->rows()->rowCount() > 40; }, 10000));
        int good = -1;
        // Stops at the first row that can be chosen. If rows 0 and 1 are disabled and row 2 is
        // enabled, good becomes 2 and the loop ends; if none is enabled it stays -1 and the
        // assertion below fails.
        for (int row = 0; row < picker->rows()->rowCount() && good < 0; ++row) {
            const QModelIndex index = picker->rows()->index(row);
            if (index.data(VoicePickerListModel::EnabledRole).toBool())
                good = row;
        }
        ASSERT_GE(good, 0);
        picker->list()->scrollTo(picker->rows()->index(good));
        name = picker->rows()->index(good).data().toString();
        QPointer<SpeakerVoicePickerPopover> open(picker);
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                          picker->partRect(good, VoicePickerRowDelegate::Part::main).center());
        // Allowed longer than the preset's pick, as the voice has to be imported first. The
        // profile is expected to be there as soon as the picker has gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !open; }, 30000));

        EXPECT_EQ(panel->rows()->index(0).data(SpeakerListModel::LabelRole).toString(), name);
        const Speaker speaker = panel->rows()->row(0).speaker;
        // The optional is dereferenced several times below, so an empty one has to end the test
        // here.
        ASSERT_TRUE(speaker.referenceProfileID);
        bool inMyVoices = false;
        for (const ReferenceVoiceProfile &profile : w.engine.referenceProfiles())
            inMyVoices = inMyVoices || profile.id == *speaker.referenceProfileID;
        EXPECT_TRUE(inMyVoices);
        // The whole value is compared this time: one pick on a fresh profile leaves one key, built
        // from the imported profile's id.
        EXPECT_EQ(w.defaults.value(QStringLiteral("quenla_voice_picker_recent_ids")).toString(),
                  VoiceKey::clone(*speaker.referenceProfileID));
        voiceID = *speaker.referenceProfileID;
        EXPECT_TRUE(w.window.close());
    }
    // After a relaunch the speaker still speaks with the imported voice.
    SpeakersWindow again;
    ASSERT_TRUE(again.openTheOneProject());
    const Speaker speaker = again.panel()->rows()->row(0).speaker;
    // Compares an optional with a plain id, so a lost reference counts as unequal and fails as
    // well.
    EXPECT_EQ(speaker.referenceProfileID, voiceID);
    EXPECT_EQ(again.panel()->rows()->index(0).data(SpeakerListModel::LabelRole).toString(), name);
    // The reference alone is not enough: the relaunched engine must also list the profile that it
    // points to.
    bool inMyVoices = false;
    for (const ReferenceVoiceProfile &profile : again.engine.referenceProfiles())
        inMyVoices = inMyVoices || profile.id == voiceID;
    EXPECT_TRUE(inMyVoices);
}
