/*
 * Drives a live script view through keystrokes, mouse clicks, the clipboard and direct calls, then
 * checks what came of it. A test gives the fixture a cast and a body in markup, acts on the
 * editor, and compares two sides: the body stored through the binding and the text of the
 * document, where a chip is one character and a pill carries separators that the markup leaves
 * out. Popover requests, pill clicks and segment reports arrive on a later event-loop turn, so
 * tests let a turn pass or wait before they look. Changes from outside go in through the binding,
 * as edits of the cast do.
 */
#include "ScriptTextViewFixture.h"

#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptFindBar.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;
using quenla::test::ScriptTextViewFixture;

namespace {

// A chip takes up one such character in the document, however long its markup is. Positions in
// these tests count it as 1, so "[laugh]" is seven characters in the body and one in the text.
const QString kObject(QChar::ObjectReplacementCharacter);

// Shares its id with pillText(fixedUuid(1)), which is what ties a pill in a body to this speaker.
// Tests rename a speaker by making another one with the same id.
Speaker anna()
{
    return makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
}
Speaker ben()
{
    return makeSpeaker(QStringLiteral("Ben"), fixedUuid(2), {}, {}, QStringLiteral("10B981"));
}

// The shown text, with separators around pills included. It differs from f.body(), which is the
// stored markup, so many tests check both.
QString plainText(const ScriptTextViewFixture &f)
{
    return f.document()->toPlainText();
}

} // namespace

TEST(ScriptTextView, typingWritesTheBodyOnceAndKeepsTheUndoHistory)
{
    // The body has no space between pill and "Hello"; the one in the text below is put there for
    // display. Zero writes shows that loading a body does not store it back.
    ScriptTextViewFixture f({anna()}, pillText(fixedUuid(1)) + QStringLiteral("Hello"));
    EXPECT_EQ(f.writes, 0);
    EXPECT_EQ(plainText(f), kObject + QStringLiteral(" Hello"));
    f.moveCaretToEnd();
    QTest::keyClicks(f.edit(), QStringLiteral("a"));
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.body(), pillText(fixedUuid(1)) + QStringLiteral("Helloa"));
    EXPECT_TRUE(f.document()->isUndoAvailable());
    // characterCount() includes the final paragraph separator, so the last caret position is one
    // less. The caret staying at the end shows that the view's own write did not come back as a
    // rebuild that moved it.
    EXPECT_EQ(f.edit()->textCursor().position(), f.document()->characterCount() - 1);

    // A second speaker: dialogue, rebuilt once, with the undo history gone.
    QTest::keyClicks(f.edit(), QStringLiteral(" "));
    // Starts from the stored value, so the space just typed is part of the body that the new pill
    // is appended to. It is still shown before the line break in the text expected below.
    Script script = f.binding->value();
    script.bodyMarkup += pillText(fixedUuid(1)) + QStringLiteral("Again");
    script.speakers = {anna(), ben()};
    f.binding->write(script);
    EXPECT_EQ(f.view->lastAppliedLayoutMode(), ScriptChipRules::LayoutMode::dialogue);
    EXPECT_EQ(plainText(f), kObject + QStringLiteral(" Helloa \n") + kObject + " Again");
    EXPECT_FALSE(f.document()->isUndoAvailable());
    // From then on typing is an edit again, and an edit of the cast repaints only.
    QTest::keyClicks(f.edit(), QStringLiteral("!"));
    EXPECT_TRUE(f.document()->isUndoAvailable());
    // Still two speakers, so the layout mode holds and the rename needs no new text. Undo
    // surviving is the sign of that, since a rebuild clears it.
    f.writeSpeakers({anna(), makeSpeaker(QStringLiteral("Bea"), fixedUuid(2))});
    EXPECT_TRUE(f.document()->isUndoAvailable());
    // Both pills in the body are Anna's throughout, so it is the cast shrinking from two to one
    // that turns dialogue back into prose.
    f.writeSpeakers({anna()});
    EXPECT_EQ(f.view->lastAppliedLayoutMode(), ScriptChipRules::LayoutMode::prose);
}

TEST(ScriptTextView, keysAskForPopoversOrType)
{
    // The body is what must be left after the keys: empty where they open a popover and are
    // swallowed, the same as the keys where they are plain typing. The three flags say which
    // popover is asked for.
    struct Case {
        const char *name;
        bool fish;
        QString keys;
        QString body;
        bool speaker, tag, pronunciation;
    };
    // The bracket appears twice because its meaning depends on the model: with the fish model it
    // opens the tag popover and leaves no text, with kokoro it is an ordinary character.
    const Case cases[] = {
        {"slash", false, QStringLiteral("/"), QString(), true, false, false},
        {"bracket without tags", false, QStringLiteral("["), QStringLiteral("["), false, false,
         false},
        {"bracket with tags", true, QStringLiteral("["), QString(), false, true, false},
        {"double parenthesis", false, QStringLiteral("(("), QString(), false, false, true},
        {"typed tag", false, QStringLiteral("[laugh]"), QStringLiteral("[laugh]"), false, false,
         false},
        {"dotted tag", false, QStringLiteral("[a.b]"), QStringLiteral("[a.b]"), false, false,
         false},
    };
    for (const Case &c : cases) {
        // A new view for each case, so an anchor set by one cannot satisfy the next.
        ScriptTextViewFixture f({}, {},
                                c.fish ? test::fishModel() : SpeechModelDescriptor::kokoro());
        f.edit()->setFocus();
        QTest::keyClicks(f.edit(), c.keys);
        // Asked for one turn later, at the caret.
        EXPECT_FALSE(f.controller.speakerCommandAnchor()) << c.name;
        // Lets the deferred request run. The three anchors are then compared with their flags, so
        // a popover opening where none is due fails as well as a missing one.
        ScriptTextViewFixture::nextTurn();
        EXPECT_EQ(f.body(), c.body) << c.name;
        EXPECT_EQ(f.controller.speakerCommandAnchor().has_value(), c.speaker) << c.name;
        EXPECT_EQ(f.controller.tagCommandAnchor().has_value(), c.tag) << c.name;
        EXPECT_EQ(f.controller.pronunciationCommandAnchor().has_value(), c.pronunciation) << c.name;
    }
    // "[laugh]" became one chip; "[a.b]" stayed five characters.
    ScriptTextViewFixture typed;
    QTest::keyClicks(typed.edit(), QStringLiteral("[laugh]"));
    EXPECT_EQ(plainText(typed), kObject);
    QTest::keyClicks(typed.edit(), QStringLiteral(" [a.b]"));
    EXPECT_EQ(plainText(typed), kObject + QStringLiteral(" [a.b]"));

    // "(" then an arrow then "(" types both.
    ScriptTextViewFixture arrows;
    QTest::keyClicks(arrows.edit(), QStringLiteral("("));
    // With the caret before the first parenthesis, the second one still gives "((" in the body.
    // The pair is therefore judged by how it was typed, not by the text around the caret, and the
    // absent anchor is what tells the two apart.
    QTest::keyClick(arrows.edit(), Qt::Key_Left);
    QTest::keyClicks(arrows.edit(), QStringLiteral("("));
    ScriptTextViewFixture::nextTurn();
    EXPECT_EQ(arrows.body(), QStringLiteral("(("));
    EXPECT_FALSE(arrows.controller.pronunciationCommandAnchor());

    // The anchor is 4 below the caret, after the first "(" went.
    ScriptTextViewFixture anchored({}, QStringLiteral("Hi "));
    anchored.moveCaretToEnd();
    QTest::keyClicks(anchored.edit(), QStringLiteral("(("));
    ScriptTextViewFixture::nextTurn();
    ASSERT_TRUE(anchored.controller.pronunciationCommandAnchor());
    // Read after the turn, when both parentheses are gone and the caret stands after "Hi " again.
    // A rectangle taken before that would describe another caret position.
    const QRectF caret = anchored.edit()->caretRect();
    EXPECT_EQ(*anchored.controller.pronunciationCommandAnchor(),
              QPointF(caret.center().x(), caret.bottom() + 4));
    EXPECT_EQ(anchored.body(), QStringLiteral("Hi "));
}

TEST(ScriptTextView, clicksOnAPillAskForTheSwitchAndTheEditorWithoutMovingTheCaret)
{
    ScriptTextViewFixture f({anna()}, pillText(fixedUuid(1)) + QStringLiteral("Hello there"));
    // The caret starts far from the pill, so a click that moved it would show up as a position
    // other than end.
    f.moveCaretToEnd();
    const int end = f.edit()->textCursor().position();
    // The pill is the character between positions 0 and 1. The caret rectangles at those two
    // positions give its left and right edges, and the point halfway between them lies on the pill
    // whatever its label's width.
    QTextCursor before(f.document());
    const QRect left = f.edit()->cursorRect(before);
    before.setPosition(1);
    const QRect right = f.edit()->cursorRect(before);
    const QPoint onPill((left.x() + right.x()) / 2, left.center().y());
    QTest::mouseClick(f.edit()->viewport(), Qt::LeftButton, {}, onPill);
    EXPECT_EQ(f.edit()->textCursor().position(), end);
    // The caret is checked straight after the click, but the target is set later, so this has to
    // wait. Location 0 and length 1 are document positions, with the pill as one character.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.controller.pillQuickSwitchTarget().has_value(); }));
    EXPECT_EQ(f.controller.pillQuickSwitchTarget()->speakerID, fixedUuid(1));
    EXPECT_EQ(f.controller.pillQuickSwitchTarget()->charLocation, 0);
    EXPECT_EQ(f.controller.pillQuickSwitchTarget()->charLength, 1);
    EXPECT_FALSE(f.controller.pillEditTarget());

    // A double click in a text edit normally selects the word under it. Here it must ask for the
    // editor and leave both caret and selection alone.
    QTest::mouseDClick(f.edit()->viewport(), Qt::LeftButton, {}, onPill);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.controller.pillEditTarget().has_value(); }));
    EXPECT_EQ(f.controller.pillEditTarget()->speakerID, fixedUuid(1));
    EXPECT_EQ(f.edit()->textCursor().position(), end);
    EXPECT_FALSE(f.edit()->textCursor().hasSelection());

    // A click on the text moves the caret as ever.
    QTextCursor inText(f.document());
    // Position 4 falls inside "Hello": the pill is 0, its space 1, "H" 2 and "e" 3. The check asks
    // just for a caret before the end, as the exact spot depends on hit testing.
    inText.setPosition(4);
    QTest::mouseClick(f.edit()->viewport(), Qt::LeftButton, {},
                      f.edit()->cursorRect(inText).center());
    EXPECT_LT(f.edit()->textCursor().position(), end);
}

TEST(ScriptTextView, pastedDialogueBecomesSpeakersAndPills)
{
    // Starts with no speakers, so the paste has to make them. Their ids are not known beforehand,
    // which is why the expected body is built from the ids found in the script.
    ScriptTextViewFixture f;
    QGuiApplication::clipboard()->setText(
        QStringLiteral("Host: Welcome to the show.\nGuest: Thanks for having me!"));
    f.edit()->setFocus();
    QTest::keyClick(f.edit(), Qt::Key_V, Qt::ControlModifier);
    const Script script = f.binding->value();
    ASSERT_EQ(script.speakers.size(), 2u);
    EXPECT_EQ(script.speakers[0].name, QStringLiteral("Host"));
    EXPECT_EQ(script.speakers[0].colorHex, QStringLiteral("3B82F6"));
    EXPECT_EQ(script.speakers[1].name, QStringLiteral("Guest"));
    EXPECT_EQ(script.speakers[1].colorHex, QStringLiteral("10B981"));
    // The line break between the two turns is missing from the markup, because in dialogue the
    // pill itself starts a new line. The text below shows it again as a display separator.
    EXPECT_EQ(script.bodyMarkup,
              pillText(script.speakers[0].id) + QStringLiteral("Welcome to the show.") +
                  pillText(script.speakers[1].id) + QStringLiteral("Thanks for having me!"));
    EXPECT_EQ(plainText(f),
              kObject + " Welcome to the show.\n" + kObject + " Thanks for having me!");
    // The pill of a speaker made by the paste already has its label, with no event-loop turn in
    // between.
    EXPECT_EQ(f.view->pillAppearance().entry(script.speakers[1].id).label, QStringLiteral("Guest"));
}

TEST(ScriptTextView, everyPasteChordReadsTheClipboardsTextAsMarkup)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
                          {"Ctrl+Shift+V", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier},
                          {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier}};
    for (const Case &c : cases) {
        ScriptTextViewFixture f;
        auto *data = new QMimeData;
        // The clipboard offers HTML beside the text to show that the text wins. "[sigh]" is read
        // as markup and becomes a chip, while the "<b>" tags stay as literal characters.
        data->setText(QStringLiteral("Hi [sigh] <b>bold</b>"));
        data->setHtml(QStringLiteral("<img src=x>"));
        // The clipboard takes ownership of the data, so each case makes its own and none of them
        // deletes it.
        QGuiApplication::clipboard()->setMimeData(data);
        f.edit()->setFocus();
        QTest::keyClick(f.edit(), c.key, c.modifiers);
        EXPECT_EQ(f.body(), QStringLiteral("Hi [sigh] <b>bold</b>")) << c.name;
        EXPECT_EQ(plainText(f), QStringLiteral("Hi ") + kObject + " <b>bold</b>") << c.name;
    }
}

TEST(ScriptTextView, copiedChipsComeBackWhenPasted)
{
    const QString pill = pillText(fixedUuid(1));
    ScriptTextViewFixture f({anna()},
                            pill + QStringLiteral("Hi [laugh] ((tomato|tuh-may-toh)) end"));
    // From the pill through the hint.
    QTextCursor selection(f.document());
    selection.setPosition(0);
    // The pill is 0, its space 1, "Hi" 2 and 3, a space 4, the laugh chip 5, a space 6 and the
    // hint 7. Ending at 8 therefore takes in the hint and stops before " end".
    selection.setPosition(8, QTextCursor::KeepAnchor);
    f.edit()->setTextCursor(selection);
    f.edit()->copy();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // Plain text is the sole format offered. The chips travel as markup inside it, which is what
    // lets the paste rebuild them.
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(copied->text(), pill + QStringLiteral("Hi [laugh] ((tomato|tuh-may-toh))"));

    f.moveCaretToEnd();
    // This typed space does not reach the expected body. It ends up directly before the pasted
    // pill, where a space reads as a separator and is dropped, so "end" meets the pill.
    QTest::keyClicks(f.edit(), QStringLiteral(" "));
    f.edit()->paste();
    EXPECT_EQ(f.body(), pill + QStringLiteral("Hi [laugh] ((tomato|tuh-may-toh)) end") + pill +
                            QStringLiteral("Hi [laugh] ((tomato|tuh-may-toh))"));
    // A chip's placeholder character must not leak into the stored body, where it would stand for
    // nothing.
    EXPECT_FALSE(f.body().contains(kObject));
}

TEST(ScriptTextView, aBodyThatReadsBackOtherwiseIsNotRebuiltByEveryUpdate)
{
    // Line breaks as CR, and separators the reader drops: shown as they are, rewritten by the
    // first edit, and never rebuilt before it by a change elsewhere in the script.
    struct Case {
        // A body that changes when it is read back, so comparing the stored markup with the
        // document's own reading would find a difference before the user has edited anything.
        QString body;
        QString afterEdit;
    };
    const QString pill = pillText(fixedUuid(1));
    // In the second case the space before the pill and the two after it are separators. Typing "d"
    // at the end makes the whole body read back, which turns "Hi " into "Hi" and "  there" into
    // "thered".
    const Case cases[] = {
        {QStringLiteral("a\r\nb\rc"), QStringLiteral("a\nb\ncd")},
        {QStringLiteral("Hi ") + pill + QStringLiteral("  there"),
         QStringLiteral("Hi") + pill + QStringLiteral("thered")},
    };
    for (const Case &c : cases) {
        ScriptTextViewFixture f({anna()}, c.body);
        // Counts changes to the document itself. Renaming the speaker under the same id must cause
        // none, and the caret at 2 and the untouched body confirm it from the other side.
        QSignalSpy changes(f.document(), &QTextDocument::contentsChange);
        f.setCaret(2);
        f.writeSpeakers({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1))});
        EXPECT_EQ(changes.count(), 0) << c.body.toStdString();
        EXPECT_EQ(f.edit()->textCursor().position(), 2);
        EXPECT_EQ(f.body(), c.body);
        f.moveCaretToEnd();
        QTest::keyClicks(f.edit(), QStringLiteral("d"));
        EXPECT_EQ(f.body(), c.afterEdit);
        // Once the edit has normalised the body, another cast change must not rebuild either,
        // since that would clear the undo step just made.
        f.writeSpeakers({anna()});
        EXPECT_TRUE(f.document()->isUndoAvailable());
    }
}

TEST(ScriptTextView, theCaretsSegmentIsReportedAndALinkedSegmentRevealed)
{
    const QString body = pillText(fixedUuid(1)) + QStringLiteral("Hello there") +
                         pillText(fixedUuid(2)) + QStringLiteral("Second line");
    ScriptTextViewFixture f({anna(), ben()}, body);
    // Ids are derived from the script's id and the segment's index, so the test can work out the
    // two it expects without asking the view.
    const QUuid first = ScriptSegmenter::stableSegmentID(f.scriptID(), 0);
    const QUuid second = ScriptSegmenter::stableSegmentID(f.scriptID(), 1);
    QSignalSpy reports(f.view.get(), &ScriptTextView::segmentSelectionChanged);

    f.setCaret(4);
    // The report is deferred, so nothing has been sent right after the caret moves.
    EXPECT_EQ(reports.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count() == 1; }));
    EXPECT_EQ(reports.last().at(0).value<std::optional<QUuid>>(), first);
    // Right after a pill the probe is the pill itself: no segment.
    f.setCaret(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count() == 2; }));
    EXPECT_EQ(reports.last().at(0).value<std::optional<QUuid>>(), std::nullopt);

    f.view->setLinkedSegment(second, 1);
    // The quoted text is 13 characters long and the two pills add one each, giving 15. That is
    // just behind the second pill and before its display space.
    const int secondStart = int(QStringLiteral(" Hello there\n").size()) + 2;
    EXPECT_EQ(f.edit()->textCursor().position(), secondStart);
    EXPECT_EQ(f.edit()->extraSelections().size(), 1);
    // Gives a pending report the chance to arrive. The count staying at 2 shows that revealing a
    // segment is not announced as if the user had moved there.
    ScriptTextViewFixture::nextTurn();
    EXPECT_EQ(reports.count(), 2);
    // Moves the caret away from the revealed segment, so that the next reveal has something to
    // undo. This move is an ordinary one and is reported.
    f.setCaret(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count() == 3; }));
    // The same segment again through the token alone, and the caret move is not reported.
    f.view->setLinkedSegment(second, 2);
    EXPECT_EQ(f.edit()->textCursor().position(), secondStart);
    ScriptTextViewFixture::nextTurn();
    EXPECT_EQ(reports.count(), 3);
    // The same pair changes nothing; the indicator goes after a second.
    f.setCaret(4);
    f.view->setLinkedSegment(second, 2);
    EXPECT_EQ(f.edit()->textCursor().position(), 4);
    // The wait of three seconds leaves a slow machine room beyond the one second that the
    // indicator lasts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.edit()->extraSelections().isEmpty(); }, 3000));
}

TEST(ScriptTextView, chipsGoInWithASpaceAndASpeakersPillsComeOut)
{
    ScriptTextViewFixture f({anna(), ben()}, pillText(fixedUuid(1)) + QStringLiteral("One") +
                                                 pillText(fixedUuid(2)) + QStringLiteral("Two") +
                                                 pillText(fixedUuid(1)) + QStringLiteral("Three"));
    QTextCursor selection(f.document());
    selection.setPosition(2);
    // Selects "One", at positions 2 to 4, so that the tag has to replace a selection instead of
    // just being inserted.
    selection.setPosition(5, QTextCursor::KeepAnchor);
    f.edit()->setTextCursor(selection);
    f.controller.coordinator()->insertExpressionTag(QStringLiteral("whisper"));
    // The tag is one character at 2 and the space added after it is at 3, which leaves the caret
    // at 4, ready for the next insertion.
    EXPECT_EQ(f.edit()->textCursor().position(), 4);
    f.controller.coordinator()->insertPronunciationHint(QStringLiteral("Nguyen"),
                                                        QStringLiteral("win"));
    // The space that followed the hint now stands before a pill and drops out of the body. Two
    // pills of one speaker in a row are both kept.
    f.controller.coordinator()->insertSpeakerPill(fixedUuid(2), QStringLiteral("Ben"),
                                                  QStringLiteral("10B981"));
    EXPECT_EQ(f.body(), pillText(fixedUuid(1)) + QStringLiteral("[whisper] ((Nguyen|win))") +
                            pillText(fixedUuid(2)) + pillText(fixedUuid(2)) +
                            QStringLiteral("Two") + pillText(fixedUuid(1)) +
                            QStringLiteral("Three"));
    // The space shown after a pill belongs to no markup while the pill is there. With the pill
    // gone it is ordinary text, hence the leading space and the one before "Three".
    f.controller.coordinator()->removePills(fixedUuid(1));
    // Dialogue: the separator before the removed pill stays too.
    EXPECT_EQ(f.body(), QStringLiteral(" [whisper] ((Nguyen|win))") + pillText(fixedUuid(2)) +
                            pillText(fixedUuid(2)) + QStringLiteral("Two\n Three"));
}

TEST(ScriptTextView, theColumnIsAtMost760WideAndCentred)
{
    ScriptTextViewFixture f({}, QStringLiteral("Some words"));
    // The column is the viewport placed inside the edit, so its left edge is the margin. At 1000
    // wide, (1000 - 760) / 2 gives the 120 expected below.
    const auto inset = [&] { return f.edit()->viewport()->geometry().left(); };
    EXPECT_EQ(f.edit()->viewport()->width(), 760);
    EXPECT_EQ(inset(), 120);
    EXPECT_EQ(f.document()->rootFrame()->frameFormat().topMargin(), 44);
    f.view->resize(700, 600);
    // Below the cap the margins stop shrinking at 24 a side, so a width of 700 leaves a column of
    // 652. The new inset comes with later events, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inset() == 24; }));
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width.
    // Without the extra 1 the right margin would come out as 25.
    EXPECT_EQ(f.edit()->width() - f.edit()->viewport()->geometry().right() - 1, 24);
    // Margins are set on the document's frame as well, and that must neither become something the
    // user can undo nor count as an edit of the body.
    EXPECT_FALSE(f.document()->isUndoAvailable());
    EXPECT_EQ(f.writes, 0);
}

TEST(ScriptTextView, aBlankBodyTakesTheFocusAndCtrlFFinds)
{
    // Spaces and a line break count as blank here. Focus needs an active window, so the window is
    // activated before waiting for it.
    ScriptTextViewFixture blank({}, QStringLiteral("  \n "));
    blank.view->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return blank.edit()->hasFocus(); }));

    ScriptTextViewFixture f({}, QStringLiteral("one two one"));
    f.view->activateWindow();
    f.edit()->setFocus();
    // The search runs from the caret, so the start is fixed at 0 to make the order of the matches
    // certain.
    f.setCaret(0);
    QTest::keyClick(f.edit(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(f.view->findBar()->isVisible());
    QTest::keyClicks(f.view->findBar()->field(), QStringLiteral("one"));
    QTest::keyClick(f.view->findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(f.edit()->textCursor().selectionStart(), 0);
    // "one two " is 8 characters, so the second match starts at 8. The keys went to the find bar's
    // field, and the unchanged body at the end shows that none reached the script.
    QTest::keyClick(f.view->findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(f.edit()->textCursor().selectionStart(), 8);
    QTest::keyClick(f.view->findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(f.view->findBar()->isVisible());
    EXPECT_EQ(f.body(), QStringLiteral("one two one"));
}

TEST(ScriptTextView, longRandomKeyboardEditingAlwaysStoresWhatTheTextReadsBackAs)
{
    // What the user's keys, the clipboard and the popovers do to a dialogue; after each step
    // the stored body is what the whole text reads back as, so no block the view did not read
    // again leaves stale markup behind.
    QString body;
    // Speakers alternate, and turns 0, 5, 10, 15 and 20 also get a hint and a blank line, so edits
    // meet chips, pills and paragraphs that hold no pill.
    for (int n = 0; n < 24; ++n) {
        body += pillText(fixedUuid(1 + n % 2)) + QStringLiteral("Line %1 [laugh] goes on.").arg(n);
        if (n % 5 == 0)
            body += QStringLiteral(" ((Nguyen|win)) and\n\nmore.");
    }
    ScriptTextViewFixture f({anna(), ben()}, body);
    // The seed is fixed, so a failing step comes up again at the same number with the same edits
    // before it.
    QRandomGenerator random(1540);
    const auto bounded = [&](int limit) { return int(random.bounded(limit)); };
    // Three kinds of paste: dialogue that names a speaker not in the cast, chips within plain
    // text, and a pill surrounded by spaces and a break that count partly as separators.
    const QString clips[] = {
        QStringLiteral("Cara: A new voice.\nAnna: And an old one."),
        QStringLiteral("[sigh] plain ((Siobhan|shiv-awn)) text"),
        pillText(fixedUuid(2)) + QStringLiteral("  spaced  \n"),
    };
    // Reads the entire document afresh and encodes it, bypassing whatever the view keeps between
    // edits. That makes it an independent measure of the stored body.
    const auto readBack = [&] {
        return ScriptMarkupCodec::encode(ScriptRichText::read(*f.document()));
    };
    ASSERT_EQ(f.body(), readBack());
    for (int step = 0; step < 600; ++step) {
        QString name;
        ScriptTextEdit *edit = f.edit();
        switch (bounded(12)) {
        case 0:
            name = "caret moved";
            // Any value below characterCount() is a valid caret position, the very end included.
            f.setCaret(bounded(f.document()->characterCount()));
            break;
        case 1:
        case 2: {
            // The mix covers plain typing, a tag that turns into a chip, keys that open popovers
            // and a parenthesis that must stay text.
            static const QString typed[] = {"a", " ", "word ", "[laugh]", "((", "/", "(x)"};
            const QString keys = typed[bounded(7)];
            name = "typed " + keys;
            QTest::keyClicks(edit, keys);
            break;
        }
        case 3:
            name = "Return";
            QTest::keyClick(edit, Qt::Key_Return);
            break;
        case 4: {
            name = "Backspace or Delete";
            const int count = 1 + bounded(3);
            for (int i = 0; i < count; ++i)
                QTest::keyClick(edit, bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
            break;
        }
        case 5: {
            // A selection over chips and line breaks, typed over or cut.
            name = "selection replaced";
            const int count = 1 + bounded(60);
            for (int i = 0; i < count; ++i)
                QTest::keyClick(edit, bounded(4) ? Qt::Key_Right : Qt::Key_Down, Qt::ShiftModifier);
            if (bounded(2))
                QTest::keyClicks(edit, QStringLiteral("z"));
            else
                QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
            break;
        }
        case 6:
            name = "undo or redo";
            // Undo is twice as likely as redo. Either may find nothing to do, and the body must
            // match then too.
            if (bounded(3))
                QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
            else
                QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case 7: {
            name = "paste";
            if (bounded(2)) {
                QGuiApplication::clipboard()->setText(clips[bounded(3)]);
            } else {
                // Copies the two characters before the caret, chips or breaks among them, and
                // pastes over that same selection, so copy and paste are tested against each
                // other.
                QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
                QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
                QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
            }
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            break;
        }
        case 8:
            name = "pill inserted";
            f.view->insertSpeakerPill(fixedUuid(1 + bounded(2)), QStringLiteral("Anna"),
                                      QStringLiteral("3B82F6"));
            break;
        case 9:
            name = "tag or hint inserted";
            if (bounded(2))
                f.view->insertExpressionTag(QStringLiteral("whisper"));
            else
                f.view->insertPronunciationHint(QStringLiteral("Aoife"), QStringLiteral("ee-fa"));
            break;
        case 10:
            name = "a speaker's pills removed";
            // Removes pills in one of four such steps, so that the dialogue keeps enough of them
            // for the other edits to meet.
            if (bounded(4) == 0)
                f.view->removePills(fixedUuid(1 + bounded(2)));
            break;
        default:
            name = "a turn passed";
            // Lets deferred work run between edits, so steps are tried both with requests still
            // pending and after they are done.
            ScriptTextViewFixture::nextTurn();
        }
        // Checked at each step and fatal, so the step named is the first one where body and text
        // part, before later edits blur the cause.
        ASSERT_EQ(f.body(), readBack()) << "step " << step << ", after " << name.toStdString();
    }
}

// The column's lines end inside it, as first shown (the inset set while the view is being shown)
// and after every resize: a line laid out wider than the column runs past its right edge.
TEST(ScriptTextView, theTextWrapsInsideTheColumnFromItsFirstShowing)
{
    const QString body = pillText(fixedUuid(1)) +
                         QStringLiteral("Before we get into today's episode, a quick thought. "
                                        "[pause] Every person I've talked to on this show has one "
                                        "thing in common: they did the thing everyone else was "
                                        "afraid to do.\n") +
                         pillText(fixedUuid(2)) + QStringLiteral("[chuckle] And most of them.");
    ScriptTextViewFixture f({anna(), ben()}, body);
    // Finds the furthest right edge of the text actually laid out, over the lines of each block.
    // Natural text rectangles are used because a line's own width would just repeat the width it
    // was given.
    const auto widestLine = [&] {
        qreal widest = 0;
        for (QTextBlock block = f.document()->begin(); block.isValid(); block = block.next()) {
            for (int i = 0; i < block.layout()->lineCount(); ++i)
                widest = std::max(widest, block.layout()->lineAt(i).naturalTextRect().right());
        }
        return widest;
    };
    // As shown first (1000 wide), then narrower, at the cap, below it and back.
    for (int width : {0, 834, 808, 700, 1000}) {
        SCOPED_TRACE(width);
        if (width > 0) {
            f.view->resize(width, 600);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return f.edit()->viewport()->width() == std::min(width - 48, 760); }));
        }
        // The page width is what the text wraps to, so it has to follow the viewport. Left at an
        // older value, lines would break at the wrong place though the column itself looked right.
        EXPECT_EQ(f.document()->pageSize().width(), f.edit()->viewport()->width());
        EXPECT_LE(widestLine(), f.edit()->viewport()->width());
        // The lower bound catches the opposite error, text wrapped to a column much too narrow,
        // which the check above would let through. The 80 pixels allow for a word that did not
        // fit.
        EXPECT_GT(widestLine(), f.edit()->viewport()->width() - 80);
    }
}

TEST(ScriptTextView, aLongScriptOpensAtItsStart)
{
    // Long enough to need the scroll bar many times over: a view that put the caret at the end
    // would lay the whole text out and scroll down to it before showing anything.
    QString body;
    for (int n = 0; n < 600; ++n)
        body += pillText(fixedUuid(1 + n % 2)) +
                QStringLiteral("Line %1 of the play goes on until it has said its words.\n").arg(n);
    ScriptTextViewFixture f({anna(), ben()}, body);
    EXPECT_EQ(f.edit()->textCursor().position(), 0);
    EXPECT_EQ(f.edit()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(f.writes, 0);

    // A rebuild later (a second look at the cast) keeps the caret where the user left it.
    f.moveCaretToEnd();
    // Going from two speakers to one changes the layout to prose and so rebuilds the text. The end
    // is measured again afterwards, because the rebuilt document may have another length.
    f.writeSpeakers({anna()});
    EXPECT_EQ(f.edit()->textCursor().position(), f.document()->characterCount() - 1);
}
