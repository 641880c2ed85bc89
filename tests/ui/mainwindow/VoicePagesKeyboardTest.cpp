// The voice pages of the window as the program builds it, used from the keyboard alone and read
// through the accessibility tree.

#include "ProgramWindow.h"

#include "engine/EngineTestSupport.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "ui/voiceclone/VoiceCloneView.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "ui/voicelibrary/MyVoicesView.h"
#include "ui/voicelibrary/ReferenceProfileEditorSheet.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "voices/VoiceFixtures.h"
#include "workspace/voiceclone/VoiceCloneController.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/WindowNavigation.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

using namespace quenla;

namespace {

// The name a screen reader reads for `widget`.
QString spokenName(QWidget *widget)
{
    // A widget without an accessible interface gives an empty name, which the tests count as
    // unnamed.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Gives class and object name for failure messages. It accepts null because
// QApplication::focusWidget() returns null when nothing has the focus.
QString describe(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    return QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName();
}

// Each test stages the clone editor's copies in its own private runtime folder.
struct PrivateRuntime {
    // Declare it before the ProgramWindow: the variable is then set when the window is built, and
    // is put back only after the window has been destroyed.
    PrivateRuntime()
    {
        saved = qgetenv("XDG_RUNTIME_DIR");
        const QString folder = test::currentEnvironment().tempDir() + "/runtime";
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // The variable is pointed at the folder only once it exists with mode 0700, the access the
        // XDG rules demand of a runtime directory.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    ~PrivateRuntime() { qputenv("XDG_RUNTIME_DIR", saved); }
    QByteArray saved;
};

// Clicks the sidebar row and waits for the page to be the current one. ASSERT macros need a void
// function, so failures here are recorded with EXPECT and the editor is returned even so; it can
// be null, and callers must assert it before use.
VoiceCloneView *openCloneEditor(test::ProgramWindow &f)
{
    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::clone), Qt::LeftButton);
    auto *editor = qobject_cast<VoiceCloneView *>(f.view->cloneEditor());
    EXPECT_TRUE(editor);
    if (editor) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->currentDetailPage() == editor; }, 2000));
    }
    return editor;
}

} // namespace

// Starts at the sidebar's history toggle and presses Tab until the focus enters the clone editor,
// noting each stop on the way that a screen reader could not name. The names are collected and not
// asserted one by one, so a failure lists all of them together.
TEST(VoicePagesKeyboard, everyTabStopOfTheCloneEditorHasAName)
{
    PrivateRuntime runtime;
    test::ProgramWindow f;
    VoiceCloneView *editor = openCloneEditor(f);
    ASSERT_TRUE(editor);
    QToolButton *history = f.view->sidebar()->historyToggle();
    history->setFocus(Qt::TabFocusReason);
    // The walk is only meaningful from a known start, so the focus must have arrived before the
    // first Tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->hasFocus(); }, 2000));
    ASSERT_EQ(spokenName(history), QStringLiteral("Expand recent history"));
    QStringList unnamed;
    QWidget *reached = nullptr;
    for (int i = 0; i < 20; ++i) {
        // The key goes to whichever widget holds the focus now, since each press moves it. Twenty
        // presses are the limit if the editor is not reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        if (spokenName(focused).isEmpty())
            unnamed << describe(focused);
        // Either control counts as having entered the editor. The name check stands above this
        // test, so the stop that ends the walk is checked too.
        if (focused == editor->stepButton(VoiceCloneDraft::Step::sourceAudio) ||
            focused == editor->importButton()) {
            reached = focused;
            break;
        }
    }
    EXPECT_TRUE(reached) << "Tab reaches the editor";
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
}

// Imports a recording through the file dialog with the keyboard only, then checks that the focus
// has moved to Continue, so that a second Return goes on to the next step.
TEST(VoicePagesKeyboard, afterTheImportAudioDialogReturnIsContinue)
{
    PrivateRuntime runtime;
    test::ProgramWindow f;
    VoiceCloneView *editor = openCloneEditor(f);
    ASSERT_TRUE(editor);
    const QString take = test::soxTone(test::currentEnvironment().tempDir() + "/TAKE01.WAV", 5);

    editor->importButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(editor->importButton(), Qt::Key_Space);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The dialog is opened by the button's own code, which hands no pointer to the test,
            // so it is looked up among the visible top-level widgets.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        },
        5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // This is the object name Qt gives the name field of its own file dialog. The lookup needs
    // that widget dialog; a native one has no such child.
    auto *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(fileName);
    // The path is typed whole, so the folder the dialog happens to open in does not matter.
    QTest::keyClicks(fileName, take);
    QTest::keyClick(fileName, Qt::Key_Return);
    // The desktop gives the window back its activation when the dialog closes.
    const QPointer<QFileDialog> closing(dialog);
    // The dialog may be hidden or already deleted at this point. The QPointer turns null on
    // deletion, so both endings are accepted without touching a dead object.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 5000));
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    // A reference, so the waits below see the draft change as the import goes on. Both conditions
    // are needed: a source must be set and the import must have ended.
    const VoiceCloneDraft &draft = editor->controller().draft();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return draft.sourceAudioURL() && !draft.isImporting(); }, 20000))
        << draft.saveError().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->continueButton()->hasFocus(); }, 5000))
        << "focus is on " << describe(QApplication::focusWidget()).toStdString();

    // Sent to the focused widget and not to the button by name, so that it takes the path a user's
    // key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Steps count from 0, so index 1 is the step after the source audio. The selected page is
    // checked as well, because a Return that reached the sidebar would leave the clone page.
    EXPECT_EQ(editor->currentStepIndex(), 1) << "Return is Continue, not Create Speech";
    EXPECT_EQ(f.view->model()->navigation().selectedNav(), NavigationItem::clone);
    EXPECT_TRUE(editor->nameField()->hasFocus());
}

// Follows one imported voice through its row in the list: reached by Tab, read through
// accessibility, previewed with Space, edited from the menu and used with Return. The parts share
// one window and run in order, each starting from the list focus that the one before left.
TEST(VoicePagesKeyboard, aMyVoicesRowPreviewsUsesAndOpensItsMenuFromTheKeyboard)
{
    test::ProgramWindow f;
    const QString take = test::soxTone(test::currentEnvironment().tempDir() + "/Grace.wav", 5);
    ReferenceVoiceProfileStore::ImportRequest request;
    request.sourcePath = take;
    request.name = QStringLiteral("Grace");
    request.transcript = QStringLiteral("Good morning.");
    const ReferenceVoiceProfile grace =
        test::awaitTask(f.engine.profileStore().importProfile(std::move(request)));
    // The voice was imported straight into the store, so the engine is given the new list before
    // the page is opened.
    f.engine.setReferenceProfiles(f.engine.profileStore().profiles());

    QTest::mouseClick(f.view->sidebar()->navRow(NavigationItem::myVoices), Qt::LeftButton);
    MyVoicesView *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = f.view->myVoicesPage()); }, 5000));
    QListView *list = page->listView();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.view->model()->navigation().selectedNav() == NavigationItem::myVoices; },
        2000));
    // The row is looked up by id, so the checks below hold wherever the model places the voice.
    const int row = static_cast<MyVoicesListModel *>(list->model())->rowOf(grace.id);
    ASSERT_GE(row, 0);

    // Tab from the search field reaches the list and its voice.
    page->searchField()->setFocus(Qt::TabFocusReason);
    QStringList unnamed;
    for (int i = 0; i < 12 && QApplication::focusWidget() != list; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The name is checked after each press, so the list itself is included when the focus
        // arrives there and the loop ends.
        if (QApplication::focusWidget() && spokenName(QApplication::focusWidget()).isEmpty())
            unnamed << describe(QApplication::focusWidget());
    }
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    EXPECT_EQ(list->currentIndex().row(), row);
    QAccessibleInterface *line = QAccessible::queryAccessibleInterface(list)->child(row);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("Grace"));
    // The count is asserted before the children are dereferenced below.
    ASSERT_EQ(line->childCount(), 3);
    EXPECT_EQ(line->child(0)->text(QAccessible::Name), QStringLiteral("Preview Grace"));
    EXPECT_EQ(line->child(1)->text(QAccessible::Name), QStringLiteral("Use Grace"));
    EXPECT_EQ(line->child(2)->text(QAccessible::Name), QStringLiteral("Actions for Grace"));

    // Space hands the voice to the preview player.
    VoicePreviewService &preview = f.voices.preview;
    const QString id = MyVoicesLibrary::previewIdentifier(grace);
    QTest::keyClick(list, Qt::Key_Space);
    // Either outcome shows that the key reached the preview service with this voice, so the test
    // does not depend on the sound actually playing.
    EXPECT_TRUE(preview.currentlyPlayingVoiceId() == id || preview.failedVoiceID() == id);
    preview.stop();

    // Shift+F10 opens the row's menu; its Edit opens the sheet, and closing the sheet gives the
    // focus back to the list.
    QStringList items;
    // The timer has to be armed before the key press. The items are compared right after that
    // press, so the menu must be read and closed while the press is still being handled.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                items << action->text();
        }
        // The entry is made active by its text and then triggered with Return, so its position in
        // the menu does not matter.
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Edit"))
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(items, (QStringList{"Use voice", "Preview", "Edit", "Delete"}));
    ReferenceProfileEditorSheet *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = f.view->profileEditorSheet()); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The view gives null once the sheet is gone. Only then is the window activated again, since a
    // widget gets the keyboard focus only in an active window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->profileEditorSheet() == nullptr; }, 5000));
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 5000))
        << "focus is on " << describe(QApplication::focusWidget()).toStdString();

    // Return uses the voice in Create Speech.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.view->model()->navigation().selectedNav() == NavigationItem::tts; }, 5000));
}
