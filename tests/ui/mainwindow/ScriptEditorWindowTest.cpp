/*
 * Enters dialogue, speakers, an expression tag and a pronunciation hint through the script editor,
 * and checks the markup they become. Both tests create a project, edit its one script, then
 * request a quit and wait for the terminate callback before reading project.json. The editor's
 * document shows a speaker as one placeholder character, while the markup names the speaker by id,
 * so the two forms are checked separately. Focus passes between the text and its popovers, so each
 * step waits for the keyboard to arrive before typing.
 */
#include "OpenProject.h"
#include "ProgramWindow.h"

#include "foundation/Uuid.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/script/ExpressionTagPopover.h"
#include "ui/script/PronunciationPopover.h"
#include "ui/script/ScriptEditorView.h"
#include "ui/script/ScriptStatsFooter.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/SpeakerCommandPopover.h"
#include "ui/speakers/SpeakerListModel.h"
#include "ui/speakers/SpeakersPanel.h"
#include "ui/script/ScriptTextView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "workspace/QuenlaLifecycleDelegate.h"

#include <QClipboard>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The document holds this one character wherever a speaker pill is drawn, so expected plain text
// is built with it.
const QString kObject(QChar::ObjectReplacementCharacter);

// Goes from the sidebar through "New Project" to the editor and returns null if the home or the
// editor doesn't appear in time. The editor is looked up on each poll, since it comes into being
// after the click.
ProjectEditorView *openNewProject(test::ProgramWindow &w)
{
    QTest::mouseClick(w.view->sidebar()->navRow(NavigationItem::projects), Qt::LeftButton);
    auto *root = qobject_cast<ProjectsRootView *>(w.view->projectsPage());
    if (!root || !QTest::qWaitFor([&] { return root->home() != nullptr; }))
        return nullptr;
    QTest::mouseClick(root->home()->newProjectButton(), Qt::LeftButton);
    auto editor = [&] { return qobject_cast<ProjectEditorView *>(root->editor()); };
    if (!QTest::qWaitFor([&] { return editor() && editor()->isVisible(); }))
        return nullptr;
    return editor();
}

// Needs at least one project, because front() is taken unchecked; the tests here create exactly
// one. An unreadable file gives an empty object.
QJsonObject storedProject(const test::ProgramWindow &w)
{
    QFile file(QDir(ProjectsService::defaultProjectsDirectory())
                   .filePath(uuidText(w.projects.projects().front().id) +
                             QStringLiteral("/project.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

} // namespace

TEST(ScriptEditorWindow, pastedDialogueIsStoredAndComesBackAfterARelaunch)
{
    // Declared outside the block so the markup outlives the first window and can be compared after
    // the relaunch.
    QString body;
    {
        test::ProgramWindow w({}, QSize(1280, 860));
        w.window.activateWindow();
        // A Qt widget has keyboard focus only in the active window, so the focus waits below
        // depend on this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        ProjectEditorView *editor = openNewProject(w);
        ASSERT_NE(editor, nullptr);
        ScriptTextView *text = editor->scriptTextView();
        ASSERT_NE(text, nullptr);
        // A blank script: the text has the keyboard.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->textEdit()->hasFocus(); }));
        QGuiApplication::clipboard()->setText(
            QStringLiteral("Host: Welcome to the show.\nGuest: Thanks for having me!"));
        // Each "Name: " prefix turns into a speaker and leaves the text. The caret stays at the
        // end of the paste, so the typed " Bye." joins the guest's line.
        QTest::keyClick(text->textEdit(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(text->textEdit(), QStringLiteral(" Bye."));
        const Script script = *editor->model().currentScript();
        ASSERT_EQ(script.speakers.size(), 2u);
        body = script.bodyMarkup;
        // Two pasted lines give two markers with their text, "<<speaker:ID1>>Welcome to the
        // show.<<speaker:ID2>>Thanks for having me! Bye."; the line break is not stored, as the
        // next marker already starts a new passage.
        EXPECT_EQ(body, QStringLiteral("<<speaker:") + uuidText(script.speakers[0].id) +
                            QStringLiteral(">>Welcome to the show.<<speaker:") +
                            uuidText(script.speakers[1].id) +
                            QStringLiteral(">>Thanks for having me! Bye."));
        EXPECT_FALSE(test::saveScreenshot(w.view, QStringLiteral("script-editor-pasted-dialogue"))
                         .isEmpty());

        QuenlaLifecycleDelegate lifecycle(w.registry);
        bool ended = false;
        // The callback only sets a flag, so the test process keeps running and can look at what
        // the quit left on disk.
        lifecycle.setTerminate([&] { ended = true; });
        lifecycle.requestQuit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }));
        const QJsonObject stored = storedProject(w);
        const QJsonArray scripts = stored.value(QStringLiteral("scripts")).toArray();
        ASSERT_EQ(scripts.size(), 1);
        EXPECT_EQ(scripts[0].toObject().value(QStringLiteral("bodyMarkup")).toString(), body);
        EXPECT_EQ(stored.value(QStringLiteral("speakers")).toArray().size(), 2);
    }

    // The first window was destroyed at the end of the block, so this one can get the project only
    // from what was stored.
    test::ProgramWindow again({}, QSize(1280, 860));
    ProjectEditorView *editor = test::openOnlyProject(again);
    ASSERT_NE(editor, nullptr);
    ScriptTextView *text = editor->scriptTextView();
    ASSERT_NE(text, nullptr);
    // The document differs from the markup: each marker shows as the placeholder and a space, and
    // a line break separates the speakers again.
    EXPECT_EQ(text->textEdit()->document()->toPlainText(),
              kObject + QStringLiteral(" Welcome to the show.\n") + kObject +
                  QStringLiteral(" Thanks for having me! Bye."));
    const Script script = *editor->model().currentScript();
    EXPECT_EQ(script.bodyMarkup, body);
    // The names aren't in the markup, so the pills have to find their labels by speaker id.
    EXPECT_EQ(text->pillAppearance().entry(script.speakers[0].id).label, QStringLiteral("Host"));
    EXPECT_EQ(text->pillAppearance().entry(script.speakers[1].id).label, QStringLiteral("Guest"));
}

TEST(ScriptEditorWindow, aSpeakerATagAndAHintTypedIntoTheEditorAreStored)
{
    test::ProgramWindow w({}, QSize(1280, 860));
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    ProjectEditorView *editor = openNewProject(w);
    ASSERT_NE(editor, nullptr);
    const auto &catalog = w.engine.catalog();
    // Chosen by feature and not by id, so the test doesn't depend on a particular entry of the
    // catalog. The tag and hint steps below run with this model.
    const auto fish = std::find_if(catalog.begin(), catalog.end(), [](const auto &model) {
        return model.features.supportsFishControls;
    });
    ASSERT_NE(fish, catalog.end());
    editor->model().pickModel(fish->id);
    ScriptEditorView *script = editor->scriptEditorView();
    ASSERT_NE(script, nullptr);
    ScriptTextEdit *text = script->textView()->textEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }));

    QTest::keyClicks(text, QStringLiteral("/"));
    // A slash typed in the text opens the speaker popover. Its content exists only while it is
    // open, so the wait comes before the cast.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->speakerCommandPopover() != nullptr; }));
    auto *command =
        static_cast<SpeakerCommandPopover *>(script->speakerCommandPopover()->content());
    QTest::keyClicks(command->searchField(), QStringLiteral("Ann"));
    // The new project has no "Ann" yet; Return on an unknown name creates the speaker and places
    // the marker at the caret.
    QTest::keyClick(command->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->speakerCommandPopover() == nullptr; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }));
    QTest::keyClicks(text, QStringLiteral("Hello there "));

    QTest::mouseClick(script->footer()->tagsButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->tagBrowser() != nullptr; }));
    EXPECT_FALSE(
        test::saveScreenshot(script->tagBrowser(), QStringLiteral("script-editor-tag-browser"))
            .isEmpty());
    auto *tags = static_cast<ExpressionTagPopover *>(script->tagBrowser()->content());
    // Read while the popover is still open. Return with an empty search has to insert this very
    // tag, which the markup check confirms by its label.
    const auto firstTag = tags->rows()->tag(1);
    ASSERT_TRUE(firstTag);
    QTest::keyClick(tags->searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->tagBrowser() == nullptr; }));
    // The keyboard is back in the text once a popover closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }));
    // The window is active again before the next popup opens (the platform closes popups
    // while the application is inactive).
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QTest::keyClicks(text, QStringLiteral("(("));
    // Two opening brackets call up the hint popover; they are replaced by the finished hint and
    // don't remain in the text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->pronunciationPopover() != nullptr; }));
    auto *hint = static_cast<PronunciationPopover *>(script->pronunciationPopover()->content());
    QTest::keyClicks(hint->displayField(), QStringLiteral("Siobhan"));
    // Return in the first field doesn't close the popover; only Return in the phonetic field
    // completes the hint.
    QTest::keyClick(hint->displayField(), Qt::Key_Return);
    QTest::keyClicks(hint->phoneticField(), QStringLiteral("shiv-awn"));
    EXPECT_FALSE(test::saveScreenshot(script->pronunciationPopover(),
                                      QStringLiteral("script-editor-pronunciation"))
                     .isEmpty());
    QTest::keyClick(hint->phoneticField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->pronunciationPopover() == nullptr; }));

    const Script stored = *editor->model().currentScript();
    ASSERT_EQ(stored.speakers.size(), 1u);
    EXPECT_EQ(stored.speakers[0].name, QStringLiteral("Ann"));
    // The typed text is "Hello there " with its own blank. The blanks after "[label]" and after
    // "((Siobhan|shiv-awn))" were not typed: the editor adds them so that writing can go on.
    const QString markup = QStringLiteral("<<speaker:") + uuidText(stored.speakers[0].id) +
                           QStringLiteral(">>Hello there [") + firstTag->label +
                           QStringLiteral("] ((Siobhan|shiv-awn)) ");
    EXPECT_EQ(stored.bodyMarkup, markup);
    // The speakers panel has to list the speaker made from the text, without any action in the
    // panel itself.
    auto *panel = editor->findChild<SpeakersPanel *>();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->rows()->rowCount(), 1);
    EXPECT_EQ(panel->rows()->index(0).data(Qt::DisplayRole).toString(), QStringLiteral("Ann"));

    QuenlaLifecycleDelegate lifecycle(w.registry);
    bool ended = false;
    lifecycle.setTerminate([&] { ended = true; });
    lifecycle.requestQuit();
    // The file is read only once the quit has reported its end, so the markup found there is what
    // a later start would load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }));
    const QJsonArray scripts = storedProject(w).value(QStringLiteral("scripts")).toArray();
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(scripts[0].toObject().value(QStringLiteral("bodyMarkup")).toString(), markup);
}
