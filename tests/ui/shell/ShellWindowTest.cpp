/*
 * Opens real application windows over a fake playback engine and private settings files, and
 * checks them from outside: sizes, menus, shortcuts, focus, the first-run step, launch tasks, and
 * closing or quitting. Tests that need an application build an AppFixture, directly or inside
 * KeyboardWindow, install their factories and hooks, and only then open a window, since opening is
 * what calls those hooks. They then send keys, clicks or triggers and read the outcome from
 * widgets, counters and the player. GuardedWindow adds a scripted answer to the question whether a
 * window may close. The last two tests use the close guard alone, on plain widgets with a registry
 * of their own.
 */
#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "foundation/DefaultsStore.h"
#include "ui/design/FocusRing.h"
#include "ui/design/ReduceMotion.h"
#include "ui/shell/QuenlaApp.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/ShellWindow.h"
#include "ui/shell/WorkspaceCloseGuard.h"
#include "workspace/QuenlaLifecycleDelegate.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"

#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;

namespace {

// One application with private defaults, a player on a fake clock and its own registry.
struct AppFixture {
    // Both settings paths lie inside the current test environment, so a flag stored by a test
    // lands there.
    AppFixture()
        : defaults(test::currentEnvironment().configHome() + QStringLiteral("/Quenla.conf"),
                   test::currentEnvironment().root() + QStringLiteral("/policy.conf"))
        , engines(std::make_shared<FakePlaybackEngineFactory>())
        , player(engines)
        , app(defaults, &player, registry, toasts, motion)
    {
        // A granted quit is counted here instead of ending the process the tests run in.
        app.lifecycle().setTerminate([this] { ++terminations; });
    }

    // Members are built from top to bottom and destroyed in reverse, so the application must stay
    // below everything passed to its constructor: it is made last of them and goes first.
    DefaultsStore defaults;
    // Has to precede the player, whose constructor receives it.
    std::shared_ptr<FakePlaybackEngineFactory> engines;
    AudioPlayerManager player;
    WorkspaceCloseRegistry registry;
    ToastManager toasts;
    ReduceMotion motion;
    QuenlaApp app;
    // Goes up once for each quit that got through; a refused quit leaves it unchanged.
    int terminations = 0;
};

// Writes separators as "-", so that comparing with an expected list fixes the grouping of the
// commands as well as their order. Texts are taken raw, so a mnemonic's ampersand would show up in
// the result.
QStringList menuTitles(QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// Shortcuts and keyboard focus need an active window, so tests call this before sending keys. A
// failed ASSERT returns only from this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well.
void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Asks the main window for less than its minimum and the settings window for more than its size,
// so that each limit is seen to hold and not merely reported.
TEST(ShellWindow, opensAtItsDefaultSizeAndKeepsItsMinimum)
{
    AppFixture f;
    ShellWindow *window = f.app.openMainWindow();
    EXPECT_EQ(window->size(), QSize(1220, 760));
    // The minimum is the content's: the menu bar comes on top of it.
    EXPECT_EQ(window->centralWidget()->minimumSize(), QSize(1100, 650));
    // Both numbers are below the minimum of 1100 by 650, so the content has to end at exactly
    // that. The layout may need a turn of the event loop, hence the retrying comparison.
    window->resize(800, 500);
    QTRY_COMPARE(window->centralWidget()->size(), QSize(1100, 650));
    EXPECT_EQ(window->width(), 1100);
    // A native menu bar takes no room inside the window, so the sum of 650 and the bar's height
    // applies only to a bar drawn in it.
    if (!window->menuBar()->isNativeMenuBar()) {
        EXPECT_EQ(window->height(), 650 + window->menuBar()->height());
    }

    SettingsWindow *settings = f.app.showSettingsWindow();
    EXPECT_EQ(settings->size(), QSize(760, 680));
    // Asking again must give back the window that is already there, not a second one.
    EXPECT_EQ(f.app.showSettingsWindow(), settings);
    // The size is fixed: a request for 1000 by 900 changes nothing.
    settings->resize(1000, 900);
    EXPECT_EQ(settings->size(), QSize(760, 680));
}

// Goes through the same steps once for each key. The window is requested anew in every round
// because the key of the round before has closed it.
TEST(ShellWindow, theSettingsWindowIsAWindowThatEscAndCtrlWClose)
{
    AppFixture f;
    f.app.openMainWindow();
    // The standard Close key is looked up from the platform, so the second round uses whatever
    // sequence that gives.
    const QKeySequence keys[] = {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)};
    for (const QKeySequence &key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        SettingsWindow *settings = f.app.showSettingsWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(settings);
        ASSERT_NE(accessible, nullptr);
        // A QDialog would report the Dialog role to assistive tools; the settings have to be
        // announced as a window.
        EXPECT_EQ(accessible->role(), QAccessible::Window);
        QTest::keySequence(settings, key);
        EXPECT_FALSE(settings->isVisible());
    }
}

// Replacing content happens in two steps: the old widget is hidden at once and deleted later, so
// that code still running inside it can return.
TEST(ShellWindow, newContentFillsTheWindowAndTheOldLeavesTheScreenAtOnce)
{
    AppFixture f;
    ShellWindow *window = f.app.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A QPointer becomes null when its object is destroyed, which lets the test tell a hidden
    // widget from a deleted one.
    QPointer<QWidget> old = window->content();
    ASSERT_TRUE(old && old->isVisible());
    auto *next = new QWidget;
    window->setContent(next);
    // Still alive for whatever called from inside it, but no longer shown.
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->isVisible());
    EXPECT_TRUE(next->isVisible());
    QTRY_COMPARE(next->geometry(), window->centralWidget()->rect());
    // Runs the pending deferred deletions now, so the check below does not hang on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

// Compares whole lists, so an added command, a moved separator or another order makes it fail, not
// only a missing entry.
TEST(ShellWindow, menusOfferTheCommandsWithTheirShortcutsAndNoNewWindow)
{
    AppFixture f;
    ShellWindow *window = f.app.openMainWindow();
    const QList<QAction *> menus = window->menuBar()->actions();
    // Has to stop the test on failure, because the lines below index both entries.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menuTitles(menus[0]->menu()),
              QStringList({"Open Document...", "-", "Settings...", "-", "Quit Quenla"}));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Speech"));
    EXPECT_EQ(menuTitles(menus[1]->menu()), QStringList({"Generate", "-", "Play/Pause", "Stop"}));

    // Other tests send these same sequences as key events, so a changed shortcut has to be changed
    // there too.
    EXPECT_EQ(window->openDocumentAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(window->generateAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Return")));
    EXPECT_EQ(window->playPauseAction()->shortcut(), QKeySequence(QStringLiteral("Space")));
    EXPECT_EQ(window->stopAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+.")));
    EXPECT_EQ(window->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

// The menu bar is made only as the window first shows, after its content: it is there at the
// first show all the same, and a screen reader still meets it after the content's root and
// before the focus ring, as when the window made it with the rest.
TEST(ShellWindow, theMenuBarIsThereAtTheFirstShowInItsPlaceInTheReadingOrder)
{
    // Notes how many menus exist when the first Show event arrives. The value -1 stands for not
    // seen yet, so later shows cannot overwrite the first count. Declared before the fixture, it
    // outlives the window it watches.
    struct MenusAtShow : QObject {
        int menus = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // A filter sees the event before the window handles it. QMainWindow creates an empty
            // bar when asked for one it lacks, so a bar made too late would be counted as 0 menus,
            // not crash.
            if (event->type() == QEvent::Show && menus < 0)
                menus = int(static_cast<QMainWindow *>(watched)->menuBar()->actions().size());
            // Returning true would swallow the event, and the window would never get its own show
            // handling.
            return false;
        }
    } atShow;
    AppFixture f;
    // The factory runs while the window is being opened, ahead of its first show. Installing the
    // filter after openMainWindow returned would be too late.
    f.app.setMainContentFactory([&atShow](ShellWindow &window) {
        window.installEventFilter(&atShow);
        return new QLineEdit;
    });
    ShellWindow *window = f.app.openMainWindow();
    EXPECT_EQ(atShow.menus, 2);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
    ASSERT_TRUE(accessible);
    // Collects the objects in the order of the accessibility tree, so that reading positions can
    // be compared as plain indexes.
    QList<QObject *> order;
    for (int i = 0; i < accessible->childCount(); ++i)
        order.append(accessible->child(i)->object());
    const auto *ring =
        window->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(ring);
    // A missing object gives index -1. Only the root needs a check against 0: the menu bar must
    // lie above it and the ring above the bar, which rules out -1 for both.
    const qsizetype root = order.indexOf(window->centralWidget());
    const qsizetype menuBar = order.indexOf(window->menuBar());
    ASSERT_GE(root, 0);
    EXPECT_GT(menuBar, root);
    EXPECT_GT(order.indexOf(ring), menuBar);
}

// Each call to setWorkspaceActions replaces the whole set, so the test goes from none to Generate
// alone, then to both, then back to none.
TEST(ShellWindow, documentAndGenerateFollowThePublishedActions)
{
    AppFixture f;
    ShellWindow *window = f.app.openMainWindow();
    ASSERT_NO_FATAL_FAILURE(activate(window));
    EXPECT_FALSE(window->openDocumentAction()->isEnabled());
    EXPECT_FALSE(window->generateAction()->isEnabled());
    // Never disabled: they act on the one player.
    EXPECT_TRUE(window->playPauseAction()->isEnabled());
    EXPECT_TRUE(window->stopAction()->isEnabled());

    int generated = 0, opened = 0;
    // The first function belongs to Generate and the second to Open Document; an empty one leaves
    // its action disabled.
    window->setWorkspaceActions({[&] { ++generated; }, {}});
    EXPECT_TRUE(window->generateAction()->isEnabled());
    EXPECT_FALSE(window->openDocumentAction()->isEnabled());
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 0);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(generated, 1);

    window->setWorkspaceActions({[&] { ++generated; }, [&] { ++opened; }});
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    // The menu route, next to the shortcut above: the same function runs, taking the count from 1
    // to 2.
    window->openDocumentAction()->trigger();
    EXPECT_EQ(opened, 2);

    // An empty set withdraws both functions; the key press that follows leaves the count at 1.
    window->setWorkspaceActions({});
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(generated, 1);
}

// An editor's own Generate (an open project's Generate Script) stands in while the content
// publishes none, only its own editor clears it, and it lapses with the editor.
TEST(ShellWindow, generateRunsTheShownEditorsOwnGenerateWhileTheContentHasNone)
{
    // The editor object acts as the key of its function: the same pointer sets it and clears it,
    // and its destruction ends it.
    AppFixture f;
    ShellWindow *window = f.app.openMainWindow();
    ASSERT_NO_FATAL_FAILURE(activate(window));
    int composer = 0, project = 0;
    // Held by a unique_ptr so the test can destroy it halfway through.
    auto editor = std::make_unique<QObject>();
    QObject other;
    window->setEditorGenerate(editor.get(), [&] { ++project; });
    EXPECT_TRUE(window->generateAction()->isEnabled());
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(project, 1);

    // The composer's own comes first whenever it is there.
    window->setWorkspaceActions({[&] { ++composer; }, {}});
    // Both functions are set now, and only the composer's may run: it goes to 1 while the
    // project's count stays at 1.
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(composer, 1);
    EXPECT_EQ(project, 1);
    window->setWorkspaceActions({});

    // Clearing in the name of another object must change nothing; the same call with the real
    // owner, two lines on, disables the action.
    window->setEditorGenerate(&other, {});
    EXPECT_TRUE(window->generateAction()->isEnabled());
    window->setEditorGenerate(editor.get(), {});
    EXPECT_FALSE(window->generateAction()->isEnabled());
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(project, 1);

    // Set once more and not cleared, so that only the editor's destruction can explain the
    // disabled action.
    window->setEditorGenerate(editor.get(), [&] { ++project; });
    editor.reset();
    EXPECT_FALSE(window->generateAction()->isEnabled());
    // Triggers the action directly too, so a path around the disabled shortcut would also be
    // noticed.
    window->generateAction()->trigger();
    EXPECT_EQ(project, 1);
}

// Both halves concern keys that are a menu shortcut and an editing key at once: in a line edit
// Space has to type, while in the composer Ctrl+Return has to generate and leave the text alone.
TEST(ShellWindow, spaceInATextFieldTypesAndCtrlReturnInTheComposerGeneratesWithoutANewline)
{
    AppFixture f;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *field = new QLineEdit(content);
    auto *composer = new QPlainTextEdit(content);
    layout->addWidget(field);
    layout->addWidget(composer);
    f.app.setMainContentFactory([content](ShellWindow &) { return content; });
    ShellWindow *window = f.app.openMainWindow();
    ASSERT_NO_FATAL_FAILURE(activate(window));
    int generated = 0;
    window->setWorkspaceActions({[&] { ++generated; }, {}});
    // Without a track Play/Pause changes nothing visible, so the test watches the action's signal
    // to notice a Space that slipped through to the shortcut.
    QSignalSpy toggles(window->playPauseAction(), &QAction::triggered);

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("a b"));
    EXPECT_EQ(field->text(), QStringLiteral("a b"));
    EXPECT_EQ(toggles.count(), 0);

    composer->setFocus();
    QTest::keyClicks(composer, QStringLiteral("Hello world"));
    // The comparison of the text below is what catches a newline slipping in alongside the
    // command.
    QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(generated, 1);
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("Hello world"));
    EXPECT_EQ(toggles.count(), 0);
}

// A window with a loaded, paused track and one control of each kind that uses Space or Return.
struct KeyboardWindow {
    AppFixture f;
    // Made without a parent and handed to the window by the content factory. The controls below
    // take it as their parent, so it has to be declared above them.
    QWidget *content = new QWidget;
    QPushButton *button = new QPushButton(QStringLiteral("Push"), content);
    QToolButton *tool = new QToolButton(content);
    QCheckBox *check = new QCheckBox(QStringLiteral("Check"), content);
    QLineEdit *field = new QLineEdit(content);
    // A focusable pane that does nothing with Space, like a page or a card's background.
    QWidget *pane = new QWidget(content);
    ShellWindow *window = nullptr;
    int pushes = 0;
    int tools = 0;

    KeyboardWindow()
    {
        auto *layout = new QVBoxLayout(content);
        tool->setText(QStringLiteral("Tool"));
        // A plain QWidget accepts no focus by default, and without focus the pane could not
        // receive Space.
        pane->setFocusPolicy(Qt::StrongFocus);
        // An empty widget has no size hint of its own; the minimum gives it room in the layout.
        pane->setMinimumHeight(40);
        // The casts give the braced list a single element type, without which the loop could not
        // deduce it.
        for (QWidget *widget : {static_cast<QWidget *>(button), static_cast<QWidget *>(tool),
                                static_cast<QWidget *>(check), static_cast<QWidget *>(field), pane})
            layout->addWidget(widget);
        QObject::connect(button, &QPushButton::clicked, [this] { ++pushes; });
        QObject::connect(tool, &QToolButton::clicked, [this] { ++tools; });
        // Must be set before the next line, which opens the window and asks the factory for its
        // content.
        f.app.setMainContentFactory([this](ShellWindow &) { return content; });
        window = f.app.openMainWindow();
        // The final false loads the track without starting it. Loading finishes later, so a test
        // that needs the track waits for isReady.
        f.player.play(std::vector<float>(24000, 0.1f), 24000,
                      TrackMetadata{.text = QStringLiteral("Hi")}, std::nullopt, std::nullopt,
                      false);
    }
    // The reason counts as much as the focus: a button shows the ring after Tab but not after a
    // mouse click. Waits until the widget really holds the focus.
    void focus(QWidget *widget, Qt::FocusReason reason = Qt::TabFocusReason)
    {
        widget->setFocus(reason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }
};

// Sends Space to four controls that use it and then to a pane that does not. The spy must still
// read 0 after the four, which shows that no key press did two things.
TEST(ShellWindow, spaceStaysWithTheFocusedControlThatUsesItAndElsePlaysOrPauses)
{
    KeyboardWindow k;
    ASSERT_NO_FATAL_FAILURE(activate(k.window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return k.f.player.isReady(); }, 5000));
    QSignalSpy toggles(k.window->playPauseAction(), &QAction::triggered);

    k.focus(k.button);
    QTest::keyClick(k.button, Qt::Key_Space);
    EXPECT_EQ(k.pushes, 1);
    k.focus(k.tool);
    QTest::keyClick(k.tool, Qt::Key_Space);
    EXPECT_EQ(k.tools, 1);
    k.focus(k.check);
    QTest::keyClick(k.check, Qt::Key_Space);
    EXPECT_TRUE(k.check->isChecked());
    k.focus(k.field);
    QTest::keyClick(k.field, Qt::Key_Space);
    EXPECT_EQ(k.field->text(), QStringLiteral(" "));
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_FALSE(k.f.player.isPlaying());

    // The pane leaves Space unused, so the shortcut gets it: the first press starts the paused
    // track and the second pauses it again.
    k.focus(k.pane);
    QTest::keyClick(k.pane, Qt::Key_Space);
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_TRUE(k.f.player.isPlaying());
    QTest::keyClick(k.pane, Qt::Key_Space);
    EXPECT_FALSE(k.f.player.isPlaying());
}

// The retrying comparisons leave room for a press that completes only after a turn of the event
// loop.
TEST(ShellWindow, returnAndEnterPressTheFocusedButton)
{
    KeyboardWindow k;
    ASSERT_NO_FATAL_FAILURE(activate(k.window));
    k.focus(k.button);
    QTest::keyClick(k.button, Qt::Key_Return);
    QTRY_COMPARE(k.pushes, 1);
    // The keypad's Enter is a key code of its own and carries the keypad modifier, so it is
    // checked apart from Return.
    QTest::keyClick(k.button, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(k.pushes, 2);
    k.focus(k.tool);
    QTest::keyClick(k.tool, Qt::Key_Return);
    QTRY_COMPARE(k.tools, 1);
    k.focus(k.check);
    QTest::keyClick(k.check, Qt::Key_Return);
    QTRY_VERIFY(k.check->isChecked());
    // Return on the other two controls must not have reached the push button, whose count is still
    // 2.
    EXPECT_EQ(k.pushes, 2);
}

// Checks the ring three ways: the control it names, its geometry, and the pixels that end up in
// the window's picture.
TEST(ShellWindow, theFocusRingFollowsKeyboardFocusAndShowsAroundTheControl)
{
    KeyboardWindow k;
    ASSERT_NO_FATAL_FAILURE(activate(k.window));
    auto *ring = k.window->findChild<FocusRing *>();
    ASSERT_NE(ring, nullptr);
    for (QWidget *control : {static_cast<QWidget *>(k.button), static_cast<QWidget *>(k.tool),
                             static_cast<QWidget *>(k.check), static_cast<QWidget *>(k.field)}) {
        SCOPED_TRACE(control->metaObject()->className());
        k.focus(control);
        QTRY_COMPARE(ring->target(), control);
        EXPECT_TRUE(ring->isVisible());
        // The ring is placed in window coordinates, so the control's origin is mapped to the
        // window before comparing.
        EXPECT_EQ(ring->geometry(), QRect(control->mapTo(k.window, QPoint()), control->size()));
        // Drawn: the accent colour shows on the control's edge in the window's picture.
        const QImage picture = k.window->grab().toImage();
        // The middle of the top edge keeps clear of the corners. For a control 200 wide this is
        // the point 100, 0 within it.
        const QPoint edge = control->mapTo(k.window, QPoint(control->width() / 2, 0));
        const QColor drawn = picture.pixelColor(edge);
        const QColor accent = k.window->palette().color(QPalette::Highlight);
        // Leaves room for blending at the edge: differences of 20 in blue and 30 in red add up to
        // 50 and pass, while 40 and 30 make 70 and fail.
        EXPECT_LE(std::abs(drawn.blue() - accent.blue()) + std::abs(drawn.red() - accent.red()), 60)
            << drawn.name().toStdString();
    }
    k.focus(k.button);
    EXPECT_FALSE(test::saveScreenshot(k.window, QStringLiteral("focus-ring")).isEmpty());

    // A click moves focus without a ring on a button, with one in a text field.
    QTest::mouseClick(k.tool, Qt::LeftButton);
    // A QToolButton takes focus from Tab but not from clicks by default, so the focus with a mouse
    // reason is given by hand.
    k.tool->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(ring->target(), nullptr);
    k.field->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(ring->target(), k.field);
    k.field->clearFocus();
    QTRY_COMPARE(ring->target(), nullptr);
}

// Covers focus that Qt moves by itself when the focused widget is hidden. The ring must not follow
// it to a control the user never chose.
TEST(ShellWindow, focusThatMovesOnBecauseItsControlWentAwayShowsNoRing)
{
    KeyboardWindow k;
    ASSERT_NO_FATAL_FAILURE(activate(k.window));
    auto *ring = k.window->findChild<FocusRing *>();
    ASSERT_NE(ring, nullptr);
    // A click into the field (a ring, as in any text field), then the page around it goes, as
    // when a sidebar row switches the workspace: Qt hands focus to the next control in the tab
    // chain, which the user did not choose.
    k.focus(k.field, Qt::MouseFocusReason);
    QTRY_COMPARE(ring->target(), k.field);
    k.field->hide();
    QTRY_VERIFY(QApplication::focusWidget() != k.field);
    // Some control has to hold the focus here; with none focused, the missing ring would prove
    // nothing.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(ring->target(), nullptr);

    // The keyboard still brings the ring back on the next stop.
    k.focus(k.check);
    QTRY_COMPARE(ring->target(), k.check);
}

// Uses the shortcuts and the actions in turn, and judges both by the state of the one player in
// the fixture.
TEST(ShellWindow, playPauseAndStopActOnTheOnePlayer)
{
    AppFixture f;
    ShellWindow *window = f.app.openMainWindow();
    ASSERT_NO_FATAL_FAILURE(activate(window));

    // Without a track nothing changes.
    window->playPauseAction()->trigger();
    EXPECT_FALSE(f.player.isPlaying());
    window->stopAction()->trigger();
    EXPECT_DOUBLE_EQ(f.player.currentTime(), 0);

    auto load = f.player.play(std::vector<float>(24000, 0.1f), 24000,
                              TrackMetadata{.text = QStringLiteral("Hi")}, std::nullopt,
                              std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.player.isReady(); }, 5000));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(f.player.isPlaying());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(f.player.isPlaying());
    window->playPauseAction()->trigger();
    EXPECT_TRUE(f.player.isPlaying());
    // Stop does more than pause: the position also goes back to 0.
    QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_FALSE(f.player.isPlaying());
    EXPECT_DOUBLE_EQ(f.player.currentTime(), 0);
}

TEST(QuenlaApp, setupGateShowsTheFirstRunFlowUntilItCompletes)
{
    AppFixture f;
    QWidget *setup = nullptr;
    // Keeps the callback given to the first-run flow, so the test can finish the flow at a moment
    // of its choosing.
    std::function<void()> complete;
    f.app.setSetupFactory([&](ShellWindow &, std::function<void()> onComplete) {
        complete = std::move(onComplete);
        return setup = new QWidget;
    });
    QWidget *main = nullptr;
    f.app.setMainContentFactory([&](ShellWindow &) { return main = new QWidget; });

    ShellWindow *window = f.app.openMainWindow();
    EXPECT_FALSE(f.app.isSetupComplete());
    EXPECT_EQ(window->content(), setup);
    EXPECT_EQ(window->size(), QSize(1220, 760));

    // Finishing the flow stores the flag and swaps the content within this call; the checks below
    // do not wait.
    complete();
    EXPECT_TRUE(f.defaults.boolean(QStringLiteral("com.quenla.setupComplete")));
    EXPECT_EQ(window->content(), main);

    // A later window opens on the main content directly.
    ShellWindow *second = f.app.openMainWindow();
    // The factory has run again and reassigned the variable, so this compares with the widget made
    // for the second window.
    EXPECT_EQ(second->content(), main);
}

TEST(QuenlaApp, withoutAFirstRunFlowTheMainContentShowsAndTheFlagStays)
{
    AppFixture f;
    QWidget *main = nullptr;
    f.app.setMainContentFactory([&](ShellWindow &) { return main = new QWidget; });
    ShellWindow *window = f.app.openMainWindow();
    EXPECT_EQ(window->content(), main);
    // Asks whether the key exists at all, because reading a boolean might not tell a stored false
    // from a flag never written.
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("com.quenla.setupComplete")));
}

// The tasks are registered as automation, survey, usage but start as survey, usage, automation:
// the slot decides the order, not the registration.
TEST(QuenlaApp, launchTasksRunInOrderPerWindowAndEndWithIt)
{
    AppFixture f;
    QStringList started;
    // Keeps a copy of each window's token, so cancellation can still be read after the window has
    // closed or been deleted.
    std::vector<CancellationToken> tokens;
    f.app.launchTasks().set(LaunchTaskSlot::automation, [&](const CancellationToken &token) {
        started.append(QStringLiteral("automation"));
        tokens.push_back(token);
    });
    f.app.launchTasks().set(LaunchTaskSlot::surveyRetry, [&](const CancellationToken &) {
        started.append(QStringLiteral("survey"));
    });
    f.app.launchTasks().set(LaunchTaskSlot::usageEventLifecycle, [&](const CancellationToken &) {
        started.append(QStringLiteral("usage"));
    });

    ShellWindow *first = f.app.openMainWindow();
    EXPECT_EQ(started, QStringList({"survey", "usage", "automation"}));
    ShellWindow *second = f.app.openMainWindow();
    // Every window starts the full set, so two windows make 2 times 3 starts.
    EXPECT_EQ(started.size(), 6);
    ASSERT_EQ(tokens.size(), 2u);

    // Closing one window cancels its own token and leaves the other window's task running.
    EXPECT_TRUE(first->close());
    EXPECT_TRUE(tokens[0].isCancelled());
    EXPECT_FALSE(tokens[1].isCancelled());
    // Deleting a window without closing it first has to cancel its task as well.
    delete second;
    EXPECT_TRUE(tokens[1].isCancelled());
}

// A window content whose preparation step is scripted by the test.
struct GuardedWindow {
    // Opens its own window from the fixture and then gives it the preparation step, which captures
    // this object; the object therefore has to stay in place while the window can still be closed.
    explicit GuardedWindow(AppFixture &f)
        : window(f.app.openMainWindow())
    {
        // The count goes up before the hook runs, so a nested quit finds it already counted. The
        // answer is read last, so the hook may still change it.
        window->setPrepareToClose([this] {
            ++asked;
            if (duringPrepare)
                duringPrepare();
            return agrees;
        });
    }
    ShellWindow *window;
    int asked = 0;
    bool agrees = true;
    // Empty unless a test sets it, and therefore checked before the call.
    std::function<void()> duringPrepare;
};

// The quit comes from a second, active window, so the refusing one can only become active through
// the application bringing it forward.
TEST(CloseGuard, aRefusingWindowKeepsTheApplicationRunningAndComesToTheFront)
{
    AppFixture f;
    GuardedWindow guarded(f);
    guarded.agrees = false;
    ShellWindow *other = f.app.openMainWindow();
    ASSERT_NO_FATAL_FAILURE(activate(other));

    QSignalSpy cancelled(&f.app.lifecycle(), &QuenlaLifecycleDelegate::terminationCancelled);
    QTest::keyClick(other, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(f.terminations, 0);
    EXPECT_EQ(guarded.asked, 1);
    EXPECT_TRUE(guarded.window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(guarded.window));

    // The refusal must not stick: once the window agrees, a new quit goes through.
    guarded.agrees = true;
    guarded.window->quitAction()->trigger();
    EXPECT_EQ(f.terminations, 1);
}

TEST(CloseGuard, aSecondQuitDuringThePreparationIsIgnored)
{
    AppFixture f;
    GuardedWindow guarded(f);
    // Triggers Quit again from inside the preparation step, while the first quit is still waiting
    // for its answer. If the second were not ignored, the window would be asked once more.
    guarded.duringPrepare = [&] { guarded.window->quitAction()->trigger(); };
    guarded.window->quitAction()->trigger();
    EXPECT_EQ(guarded.asked, 1);
    EXPECT_EQ(f.terminations, 1);
}

// A refused close leaves the window visible and registered, so a later attempt asks again; an
// accepted one removes it from the registry.
TEST(CloseGuard, closingAWindowPassesItsPreparationStep)
{
    AppFixture f;
    GuardedWindow guarded(f);
    guarded.agrees = false;
    EXPECT_FALSE(guarded.window->close());
    EXPECT_TRUE(guarded.window->isVisible());
    EXPECT_EQ(f.registry.participants().size(), 1);

    guarded.agrees = true;
    // The window is destroyed some time after closing, so it is followed through a pointer that
    // turns null.
    QPointer<ShellWindow> window = guarded.window;
    EXPECT_TRUE(window->close());
    // One question for each of the two close attempts.
    EXPECT_EQ(guarded.asked, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_TRUE(f.registry.participants().isEmpty());
}

// Holds the focus whenever something tries to take it, like an entry that does not validate.
class StubbornField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // Lets the base class finish its own handling first, then takes the focus straight back, so
    // nothing can move it away for good.
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        setFocus();
    }
};

// A count of 0 shows the order of the steps: ending the edit comes first, and when it fails,
// neither closing nor quitting gets as far as asking.
TEST(CloseGuard, anEditThatCannotEndRefusesWithoutAskingThePreparationStep)
{
    AppFixture f;
    auto *content = new QWidget;
    auto *field = new StubbornField(content);
    (new QVBoxLayout(content))->addWidget(field);
    f.app.setMainContentFactory([content](ShellWindow &) { return content; });
    GuardedWindow guarded(f);
    ASSERT_NO_FATAL_FAILURE(activate(guarded.window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    EXPECT_FALSE(guarded.window->close());
    guarded.window->quitAction()->trigger();
    EXPECT_EQ(f.terminations, 0);
    EXPECT_EQ(guarded.asked, 0);
}

// A window whose own close handling refuses, like a former window delegate answering no.
class KeepOpenWindow : public QWidget {
public:
    bool allowClose = false;

protected:
    // Ignoring the event makes close() return false and keeps the window open; accepting lets it
    // close.
    void closeEvent(QCloseEvent *event) override
    {
        if (allowClose)
            event->accept();
        else
            event->ignore();
    }
};

// Two parties have a say in closing: the guard is asked first, and its agreement does not overrule
// the window's own close event.
TEST(CloseGuard, theWindowsOwnCloseHandlingStillDecidesAfterTheGuardAgrees)
{
    WorkspaceCloseRegistry registry;
    KeepOpenWindow window;
    int asked = 0;
    // The comma operator counts the question and then always agrees, so a refusal can only come
    // from the window.
    WorkspaceCloseGuard *guard = WorkspaceCloseGuard::install(
        &window, [&] { return ++asked, true; }, registry);
    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible());
    // The window stayed open, so the guard has to remain registered for the next attempt.
    EXPECT_EQ(registry.participants(), QList<WorkspaceCloseParticipant *>{guard});

    window.allowClose = true;
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(registry.participants().isEmpty());
    // Shown again, the window is guarded again.
    window.show();
    EXPECT_EQ(registry.participants(), QList<WorkspaceCloseParticipant *>{guard});
}

// The guard belongs to whatever window holds its anchor widget, not to the window it was installed
// on.
TEST(CloseGuard, followsItsWidgetIntoAnotherWindowAndLeavesWithIt)
{
    WorkspaceCloseRegistry registry;
    QWidget first, second;
    bool agrees = false;
    WorkspaceCloseGuard *guard = WorkspaceCloseGuard::install(
        &first, [&] { return agrees; }, registry);
    first.show();
    second.show();
    EXPECT_EQ(guard->window(), &first);

    // Moving the anchor moves the protection: the first window now closes freely, while the second
    // is refused because the answer is still false.
    guard->anchor()->setParent(&second);
    EXPECT_EQ(guard->window(), &second);
    EXPECT_TRUE(first.close());
    EXPECT_FALSE(second.close());
    EXPECT_EQ(registry.participants(), QList<WorkspaceCloseParticipant *>{guard});

    // Removing the anchor ends the guarding, so the second window closes although the answer never
    // changed. The guard pointer is not used after this.
    delete guard->anchor();
    EXPECT_TRUE(registry.participants().isEmpty());
    EXPECT_TRUE(second.close());
}

} // namespace
