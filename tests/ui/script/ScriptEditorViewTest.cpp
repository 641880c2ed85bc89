/*
 * Exercises the script editor from the outside: a view is shown on an in-memory project, and the
 * tests act through keys, mouse events or the popover controller. A request to the controller sets
 * an anchor or a target, the view opens the matching popover for it, and the popover's choice ends
 * up in the script behind the binding. Because popovers open and close on the event loop, most
 * steps wait for a popover pointer to become set or null. Results are read from the stored script
 * more often than from the widgets.
 */
#include "ScriptTextViewFixture.h"

#include "support/TestEnvironment.h"
#include "ui/script/ExpressionTagPopover.h"
#include "ui/script/ScriptEditorView.h"
#include "ui/script/ScriptStatsFooter.h"
#include "ui/script/SpeakerCommandPopover.h"
#include "ui/script/SpeakerPillEditPopover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;

namespace {

const QString kObject(QChar::ObjectReplacementCharacter);

// A script editor on a project in memory, shown at 1000 x 640.
struct EditorFixture {
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    DefaultsStore settings{QDir(dataFolder).filePath(QStringLiteral("defaults.conf")),
                           QDir(dataFolder).filePath(QStringLiteral("policy.conf"))};
    // The project and the controller are declared before the view that works on them, so the view
    // is destroyed first.
    Project project;
    std::unique_ptr<ProjectScriptBinding> binding;
    // Held by the project editor in the program; it outlives the view.
    ScriptEditorController popovers;
    std::unique_ptr<ScriptEditorView> view;

    // The same speakers go into both the script and the project, so the two casts agree from the
    // start.
    explicit EditorFixture(std::vector<Speaker> speakers = {}, const QString &body = {},
                           const SpeechModelDescriptor &model = SpeechModelDescriptor::kokoro())
    {
        project = test::makeProject(
            QStringLiteral("P"), {test::makeScript(QStringLiteral("S"), speakers, body)}, speakers);
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        view = std::make_unique<ScriptEditorView>(*binding, popovers, settings);
        view->setModel(model);
        view->resize(1000, 640);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Keyboard focus is given only within an active window, and several tests depend on focus,
        // so the fixture waits for activation before it hands over.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        test::ScriptTextViewFixture::nextTurn();
    }
    // Returns a copy of the script as it is now. A copy taken before a click or a write does not
    // follow the change, so tests call this again after acting.
    Script script() const { return binding->value(); }
    ScriptTextEdit *edit() const { return view->textView()->textEdit(); }
    ScriptEditorController &controller() const { return view->controller(); }
};

} // namespace

TEST(ScriptEditorView, footerAndHintFollowTheBodyAndTheModel)
{
    // When footer is false, the fields for tags, warning, length and words are not looked at.
    struct Case {
        const char *name;
        QString body;
        bool fish;
        bool hint, footer, tags, warning;
        QString length, words;
    };
    const QString pill = pillText(fixedUuid(1));
    // An empty body shows the hint with both models but hides the footer only with Kokoro. A pill
    // counts as no words, yet it is enough to remove the hint. In "hi [laugh] there" the tag is
    // not counted, which leaves 2 words and about 1 second, and Kokoro warns about it. A single
    // word rounds down to 0 seconds and takes the singular "1 word".
    const Case cases[] = {
        {"empty, Kokoro", QString(), false, true, false, false, false, {}, {}},
        {"empty, Fish", QString(), true, true, true, true, false, "\u22480s", "0 words"},
        {"a pill", pill, false, false, true, false, false, "\u22480s", "0 words"},
        {"Kokoro with a tag", QStringLiteral("hi [laugh] there"), false, false, true, false, true,
         "\u22481s", "2 words"},
        {"one word", QStringLiteral("hello"), true, false, true, true, false, "\u22480s", "1 word"},
    };
    for (const Case &c : cases) {
        EditorFixture f({makeSpeaker(QStringLiteral("Anna"), fixedUuid(1))}, c.body,
                        c.fish ? test::fishModel() : SpeechModelDescriptor::kokoro());
        EXPECT_EQ(f.view->emptyStateHint()->isVisible(), c.hint) << c.name;
        EXPECT_EQ(f.view->footer()->isVisible(), c.footer) << c.name;
        if (c.hint) {
            EXPECT_EQ(f.view->emptyStateHint()->tagLine()->isVisible(), c.fish) << c.name;
            EXPECT_FALSE(test::saveScreenshot(f.view.get(),
                                              QStringLiteral("script-editor-empty-") +
                                                  QString::fromLatin1(c.fish ? "fish" : "kokoro"))
                             .isEmpty());
        }
        if (!c.footer)
            continue;
        EXPECT_EQ(f.view->footer()->tagsButton()->isVisible(), c.tags) << c.name;
        EXPECT_EQ(f.view->footer()->warning()->isVisible(), c.warning) << c.name;
        EXPECT_EQ(f.view->footer()->lengthLabel()->text(), c.length) << c.name;
        EXPECT_EQ(f.view->footer()->wordsLabel()->text(), c.words) << c.name;
    }
    // Removing the last tag removes the warning.
    EditorFixture f({}, QStringLiteral("hi [laugh]"));
    ASSERT_TRUE(f.view->footer()->warning()->isVisible());
    // The change goes through the binding and not through the keyboard, so this also shows that
    // the footer follows a script written from elsewhere.
    Script script = f.script();
    script.bodyMarkup = QStringLiteral("hi");
    f.binding->write(script);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.view->footer()->warning()->isVisible(); }));
}

// In a script pane as narrow as the smallest window leaves it, every line of the blank script's
// hint shows its whole text, wrapped where it must be, for a model with tags and one without.
TEST(ScriptEditorView, theHintOfABlankScriptShowsWholeInANarrowPane)
{
    for (const bool fish : {false, true}) {
        EditorFixture f({}, {}, fish ? test::fishModel() : SpeechModelDescriptor::kokoro());
        f.view->resize(330, 640);
        test::ScriptTextViewFixture::nextTurn();
        ASSERT_TRUE(f.view->emptyStateHint()->isVisible());
        for (QLabel *label : f.view->emptyStateHint()->findChildren<QLabel *>()) {
            // Labels that are hidden for the current model, such as the tag line with Kokoro, have
            // no layout worth measuring and are passed over.
            if (label->text().isEmpty() || !label->isVisibleTo(f.view.get()))
                continue;
            const int width = label->contentsRect().width();
            // A wrapping label is whole when it is at least as high as its text needs at its
            // present width. A label on one line is whole when the text is no wider than the space
            // inside its margins.
            const bool whole = label->wordWrap()
                                   ? label->height() >= label->heightForWidth(label->width())
                                   : label->fontMetrics().horizontalAdvance(label->text()) <= width;
            EXPECT_TRUE(whole) << (fish ? "fish: " : "kokoro: ") << label->text().toStdString()
                               << " in " << width << " px";
        }
    }
}

TEST(ScriptEditorView, speakerChipsShowWithTwoSpeakersAndANarrator)
{
    const Speaker anna = makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben <b>"), fixedUuid(2));
    // With a single speaker there are no chips, even though that speaker has three words.
    EditorFixture one({anna}, pillText(anna.id) + QStringLiteral("a b c"));
    EXPECT_TRUE(one.view->footer()->speakerChipTexts().isEmpty());
    // Words before the first pill belong to the narrator, which gives 2 for "Intro words" and 3
    // for Anna. Ben's pill has no words after it, so he gets no chip. The narrator comes last in
    // the list although its words come first in the text.
    EditorFixture two({anna, ben}, QStringLiteral("Intro words") + pillText(anna.id) +
                                       QStringLiteral("a b c") + pillText(ben.id));
    EXPECT_EQ(two.view->footer()->speakerChipTexts(), (QStringList{"Anna 3", "Narrator 2"}));
    EXPECT_FALSE(test::saveScreenshot(two.view.get(), QStringLiteral("script-editor-footer-chips"))
                     .isEmpty());
}

TEST(ScriptEditorView, slashThenReturnCreatesTheSpeakerAndInsertsItsPill)
{
    EditorFixture f({makeSpeaker(QStringLiteral("Anna"), fixedUuid(1))},
                    pillText(fixedUuid(1)) + QStringLiteral("Hello."));
    f.edit()->setFocus();
    // The caret goes to the end first, so that the slash is typed after "Hello." and not in front
    // of the pill.
    QTextCursor end(f.edit()->document());
    end.movePosition(QTextCursor::End);
    f.edit()->setTextCursor(end);
    QTest::keyClicks(f.edit(), QStringLiteral(" /"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->speakerCommandPopover() != nullptr; }));
    auto *command =
        static_cast<SpeakerCommandPopover *>(f.view->speakerCommandPopover()->content());
    QTest::keyClicks(command->searchField(), QStringLiteral("Ann"));
    // "Ann" matches Anna: Return picks her rather than making a new speaker.
    command->searchField()->setText(QStringLiteral("Cleo"));
    // The field now reads "Cleo", which matches nobody in the cast, so Return creates a speaker
    // instead of picking one.
    QTest::keyClick(command->searchField(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->speakerCommandPopover() == nullptr; }));
    const Script script = f.script();
    ASSERT_EQ(script.speakers.size(), 2u);
    EXPECT_EQ(script.speakers[1].name, QStringLiteral("Cleo"));
    EXPECT_EQ(script.speakers[1].colorHex, QStringLiteral("10B981"));
    // Neither the slash nor the space typed before it remains: the new pill follows directly after
    // "Hello.".
    EXPECT_EQ(script.bodyMarkup,
              pillText(fixedUuid(1)) + QStringLiteral("Hello.") + pillText(script.speakers[1].id));
    EXPECT_FALSE(f.controller().speakerCommandAnchor());
}

// "/" over a selection: the pill takes the selection's place whether the speaker is picked or
// made there, although making one writes the cast first and the text is built again.
TEST(ScriptEditorView, slashOverASelectionReplacesItWithTheNewOrPickedSpeakersPill)
{
    // "Duo" is not in the cast and has to be created, while "Solo" is already there and is picked.
    // In both cases the wanted speaker is the last in the cast, which the checks below rely on.
    for (const QString &name : {QStringLiteral("Duo"), QStringLiteral("Solo")}) {
        EditorFixture f({makeSpeaker(QStringLiteral("Solo"), fixedUuid(1))},
                        pillText(fixedUuid(1)));
        f.edit()->setFocus();
        // Typed, as a user writes it: the text is no longer the one the editor last built.
        f.edit()->moveCursor(QTextCursor::End);
        QTest::keyClicks(f.edit(), QStringLiteral("one two three"));
        QTextCursor two(f.edit()->document());
        // An index in the plain text can serve as a cursor position because the pill takes up
        // exactly one character in both. Here the pill is at 0, "one" starts at 1 and "two" at 5,
        // so the selection runs from 5 to 8.
        const int at = int(f.edit()->document()->toPlainText().indexOf(QStringLiteral("two")));
        two.setPosition(at);
        two.setPosition(at + 3, QTextCursor::KeepAnchor);
        f.edit()->setTextCursor(two);
        QTest::keyClicks(f.edit(), QStringLiteral("/"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->speakerCommandPopover() != nullptr; }));
        auto *command =
            static_cast<SpeakerCommandPopover *>(f.view->speakerCommandPopover()->content());
        command->searchField()->setText(name);
        QTest::keyClick(command->searchField(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->speakerCommandPopover() == nullptr; }));
        const Script script = f.script();
        EXPECT_EQ(script.speakers.back().name, name);
        // The spaces on both sides of the replaced word go with it, so "one two three" becomes
        // "one", the pill and "three" with nothing between them.
        EXPECT_EQ(script.bodyMarkup, pillText(fixedUuid(1)) + QStringLiteral("one") +
                                         pillText(script.speakers.back().id) +
                                         QStringLiteral("three"))
            << name.toStdString();
    }
}

TEST(ScriptEditorView, aClickOutsideClosesOnlyItsOwnPopover)
{
    EditorFixture f({makeSpeaker(QStringLiteral("Anna"), fixedUuid(1))},
                    pillText(fixedUuid(1)) + QStringLiteral("Hello."));
    // Both requests are made before anything is closed, so the controller holds a quick switch
    // target and a command anchor at the same time.
    f.controller().requestPillQuickSwitch(fixedUuid(1), 0, 1, {100, 100});
    f.controller().requestSpeakerCommand({200, 200});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->speakerCommandPopover() != nullptr; }));
    // Closing the popover itself stands in for the click outside. The view has to pass that on to
    // the controller, which is why the anchor is waited for and not read at once.
    f.view->speakerCommandPopover()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.controller().speakerCommandAnchor(); }));
    EXPECT_TRUE(f.controller().pillQuickSwitchTarget());
}

// The controller outlives its view in the project editor, which makes a new view for every
// script: what one view showed is not shown again by the next.
TEST(ScriptEditorView, aViewThatGoesLeavesItsControllerWithNoPopoverOpen)
{
    EditorFixture f({makeSpeaker(QStringLiteral("Anna"), fixedUuid(1))},
                    pillText(fixedUuid(1)) + QStringLiteral("Hello."));
    f.controller().requestSpeakerCommand({200, 200});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->speakerCommandPopover() != nullptr; }));
    // The view is destroyed while its popover is still open. After this the controller is reached
    // through the popovers member, because the accessor goes through the view, which is now null.
    f.view.reset();
    EXPECT_FALSE(f.popovers.speakerCommandAnchor());
    // The new view gets the same binding and controller, so an anchor left behind would open the
    // command popover again here.
    f.view = std::make_unique<ScriptEditorView>(*f.binding, f.popovers, f.settings);
    EXPECT_EQ(f.view->speakerCommandPopover(), nullptr);
}

TEST(ScriptEditorView, deletingFromThePillEditorRemovesTheSpeakerAndKeepsTheWords)
{
    const Speaker anna = makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben"), fixedUuid(2));
    // Anna speaks twice with Ben in between, so the deletion has to remove both of her pills and
    // leave the text around them.
    EditorFixture f({anna, ben}, pillText(anna.id) + QStringLiteral("One") + pillText(ben.id) +
                                     QStringLiteral("Two") + pillText(anna.id) +
                                     QStringLiteral("Three"));
    f.controller().requestPillEdit(anna.id, 0, 1, {50, 60});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->pillEditPopover() != nullptr; }));
    auto *edit = static_cast<SpeakerPillEditPopover *>(f.view->pillEditPopover()->content());
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Anna"));
    // A colour applies at once and leaves the popover open.
    QTest::mouseClick(edit->swatches()[4], Qt::LeftButton);
    // The colour is read without waiting because the click writes it to the script before
    // returning. The ring around the swatch may follow later, so it is waited for.
    EXPECT_EQ(f.script().speakers[0].colorHex, QStringLiteral("EC4899"));
    ASSERT_NE(f.view->pillEditPopover(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->ringedSwatch() == 4; }));
    QTest::mouseClick(edit->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->pillEditPopover() == nullptr; }));
    // The script is read again here, since the deletion changes both the cast and the body.
    const Script script = f.script();
    ASSERT_EQ(script.speakers.size(), 1u);
    EXPECT_EQ(script.speakers[0].id, ben.id);
    EXPECT_FALSE(script.bodyMarkup.contains(test::pillText(anna.id)));
    EXPECT_TRUE(script.bodyMarkup.contains(QStringLiteral("One")));
    EXPECT_TRUE(script.bodyMarkup.contains(QStringLiteral("Three")));
}

TEST(ScriptEditorView, theQuickSwitchHandsThePillToAnotherSpeaker)
{
    const Speaker anna = makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben"), fixedUuid(2));
    EditorFixture f({anna, ben}, pillText(anna.id) + QStringLiteral("One"));
    f.controller().requestPillQuickSwitch(anna.id, 0, 1, {50, 60});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->quickSwitchPopover() != nullptr; }));
    // The popover has one button for each speaker, the present one included, in the order of the
    // cast, so the second row is Ben.
    const auto rows = f.view->quickSwitchPopover()->content()->findChildren<QPushButton *>();
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->quickSwitchPopover() == nullptr; }));
    // The pill is exchanged where it stands, and the words after it now belong to Ben.
    EXPECT_EQ(f.script().bodyMarkup, pillText(ben.id) + QStringLiteral("One"));
}

// The quick switch a press on a pill opens is a popup, which takes the next press itself: the
// second press of a double click on the pill reaches the text only through it.
TEST(ScriptEditorView, aSecondPressOnThePillThroughTheQuickSwitchOpensThePillEditor)
{
    // The platform decides how long a double click may take, so the late case is set relative to
    // it: with an interval of 400 ms, the second press would come after 500.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Case {
        const char *name;
        int afterMs;
        bool onPill;
        bool opensEditor;
    };
    const Case cases[] = {
        {"on the pill, soon", 100, true, true},
        {"on the pill, too late", interval + 100, true, false},
        {"on the text beside it, soon", 100, false, false},
    };
    for (const Case &c : cases) {
        const Speaker anna = makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
        EditorFixture f({anna}, pillText(anna.id) + QStringLiteral("Hello there, everyone."));
        // The cursor rectangles at positions 0 and 1 stand at the two sides of the pill, and the
        // point halfway between them lies on it.
        QTextCursor at(f.edit()->document());
        const QRect left = f.edit()->cursorRect(at);
        at.setPosition(1);
        const QRect right = f.edit()->cursorRect(at);
        const QPoint pill((left.x() + right.x()) / 2, left.center().y());
        // The pill takes one position and "Hello there" eleven, so position 12 is just before the
        // comma, well away from the pill.
        at.setPosition(12);
        const QPoint text = f.edit()->cursorRect(at).center();
        QWidget *viewport = f.edit()->viewport();
        const ulong first = 100000;
        // Builds each event by hand to set its timestamp, so the gap between presses is exact and
        // the late case needs no real delay. A release reports no button as held, a press the left
        // one.
        auto send = [](QWidget *to, QEvent::Type type, QPoint local, QPoint global, ulong time) {
            QMouseEvent event(type, local, local, global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(to, &event);
        };
        const QPoint pillOnScreen = viewport->mapToGlobal(pill);
        send(viewport, QEvent::MouseButtonPress, pill, pillOnScreen, first);
        send(viewport, QEvent::MouseButtonRelease, pill, pillOnScreen, first + 30);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->quickSwitchPopover() != nullptr; }))
            << c.name;
        PillPopover *popup = f.view->quickSwitchPopover();
        const QPoint second = viewport->mapToGlobal(c.onPill ? pill : text);
        // If the popup covered this point, the press would land on the popup's own content and the
        // case would test something else.
        ASSERT_FALSE(popup->geometry().contains(second)) << c.name;
        // The press goes to the popup, as a real one would while the popup is open, with the
        // position translated into the popup's own coordinates.
        send(popup, QEvent::MouseButtonPress, popup->mapFromGlobal(second), second,
             first + ulong(c.afterMs));
        // The popup closes on the press either way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->quickSwitchPopover() == nullptr; }))
            << c.name;
        // The pill editor may open only after the quick switch has closed. Without this extra
        // turn, the cases that expect no editor could pass simply by looking too early.
        test::ScriptTextViewFixture::nextTurn();
        EXPECT_EQ(f.view->pillEditPopover() != nullptr, c.opensEditor) << c.name;
        if (c.opensEditor) {
            ASSERT_TRUE(f.controller().pillEditTarget()) << c.name;
            EXPECT_EQ(f.controller().pillEditTarget()->speakerID, anna.id) << c.name;
            // The target has to be the pill that was pressed, at character 0, and not merely some
            // pill of the same speaker.
            EXPECT_EQ(f.controller().pillEditTarget()->charLocation, 0) << c.name;
        }
    }
}

TEST(ScriptEditorView, theTagsBrowserClosesACaretPopoverAndInsertsAtTheCaret)
{
    EditorFixture f({}, QStringLiteral("Hi "), test::fishModel());
    f.controller().requestPronunciationCommand({100, 100});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->pronunciationPopover() != nullptr; }));
    f.view->toggleTagBrowser();
    // The anchor is read without waiting: opening the browser has to clear the caret popover
    // within the same call.
    EXPECT_FALSE(f.controller().pronunciationCommandAnchor());
    ASSERT_NE(f.view->tagBrowser(), nullptr);
    auto *tags = static_cast<ExpressionTagPopover *>(f.view->tagBrowser()->content());
    // The caret is moved while the browser is already open, so the tag has to go where the caret
    // is at the moment of choosing.
    QTextCursor end(f.edit()->document());
    end.movePosition(QTextCursor::End);
    f.edit()->setTextCursor(end);
    // With nothing typed in the search, Return takes the tag in row 1. It is looked up here so
    // that the expected text does not depend on a particular label.
    const auto first = tags->rows()->tag(1);
    ASSERT_TRUE(first);
    QTest::keyClick(tags->searchField(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.view->tagBrowser() == nullptr; }));
    // The tag is written in brackets with a space after it, so that typing can go on directly.
    EXPECT_EQ(f.script().bodyMarkup, QStringLiteral("Hi [") + first->label + QStringLiteral("] "));
}

// The tag browser opens with the keys in its search, and Tab walks it as it reads: from the last
// quick tag round to the documentation link at its top, then the search.
TEST(ScriptEditorView, theTagBrowserTabsFromItsLastTagToItsTop)
{
    EditorFixture f({}, QStringLiteral("Hi "), test::fishModel());
    f.view->toggleTagBrowser();
    ASSERT_NE(f.view->tagBrowser(), nullptr);
    auto *tags = static_cast<ExpressionTagPopover *>(f.view->tagBrowser()->content());
    // Focus arrives through the event loop. Waiting for it here also keeps a late focus change
    // from disturbing the Tab steps below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tags->searchField()->hasFocus(); }));
    QToolButton *link = nullptr;
    QToolButton *last = nullptr;
    // The documentation link is told apart by its accessible name. Of the other visible buttons
    // the last one found wins, which relies on the tags being created in reading order.
    for (QToolButton *button : tags->findChildren<QToolButton *>()) {
        if (button->accessibleName() == QLatin1String("Open model tag documentation"))
            link = button;
        else if (button->isVisible())
            last = button;
    }
    ASSERT_TRUE(link && last);
    // Focus is placed directly on the last tag, so a single Tab is enough to test the step from
    // the end back to the top.
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    EXPECT_TRUE(link->hasFocus()) << "the focus is on "
                                  << QApplication::focusWidget()->accessibleName().toStdString();
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_TRUE(tags->searchField()->hasFocus());
}
