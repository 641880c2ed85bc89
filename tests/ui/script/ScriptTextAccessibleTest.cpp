/*
 * Checks what a screen reader is given for the script editor: one string in which each chip is
 * written out as words, though the document holds it as a single character. Offsets in that
 * reading and positions in the document therefore drift apart, and the tests go from one to the
 * other through the caret, the selection and the edit calls. The stored body then shows what an
 * edit did to the script.
 */
#include "ScriptTextViewFixture.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;
using quenla::test::ScriptTextViewFixture;

namespace {

std::vector<Speaker> cast()
{
    return {makeSpeaker(QStringLiteral("Anna"), fixedUuid(1)),
            makeSpeaker(QStringLiteral("Ben"), fixedUuid(2), {}, {}, QStringLiteral("10B981"))};
}

QString body()
{
    return pillText(fixedUuid(1)) + QStringLiteral("Hello [laugh] ((Nguyen|win)) there") +
           pillText(fixedUuid(2)) + QStringLiteral("Bye");
}

// Null when the editor offers no accessible text, so callers assert before use. Qt keeps ownership
// of the interface.
QAccessibleTextInterface *textOf(const ScriptTextViewFixture &f)
{
    QAccessibleInterface *edit = QAccessible::queryAccessibleInterface(f.edit());
    return edit ? edit->textInterface() : nullptr;
}

// A document position, where a chip counts as one character, and not an offset in the reading:
// "Hello" is at position 2 but at offset 5. A word that is not found gives -1.
int positionOf(const ScriptTextViewFixture &f, const QString &word)
{
    return int(f.document()->toPlainText().indexOf(word));
}

} // namespace

TEST(ScriptTextAccessible, readsEveryChipAsItsWordsWithOffsetsThatFollowTheCaret)
{
    ScriptTextViewFixture f(cast(), body());
    QAccessibleTextInterface *text = textOf(f);
    ASSERT_TRUE(text);
    const QString reading = QStringLiteral("Anna Hello [laugh] Nguyen there\nBen Bye");
    EXPECT_EQ(text->text(0, text->characterCount()), reading);
    EXPECT_EQ(text->characterCount(), reading.size());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.edit())->text(QAccessible::Value), reading);

    // Where the caret stands, the reader hears what follows it.
    struct Case {
        const char *before;
        int position;
    };
    // Adding 6 passes the five letters of "there" and the line feed, which puts the caret in front
    // of Ben's pill.
    const Case cases[] = {
        {"Anna Hello", 0},
        {"Hello [laugh]", positionOf(f, QStringLiteral("Hello"))},
        {"there\nBen", positionOf(f, QStringLiteral("there"))},
        {"Ben Bye", positionOf(f, QStringLiteral("there")) + 6},
        {"Bye", positionOf(f, QStringLiteral("Bye"))},
    };
    for (const Case &c : cases) {
        const QString expected = QString::fromUtf8(c.before);
        f.setCaret(c.position);
        const int offset = text->cursorPosition();
        EXPECT_EQ(text->text(offset, offset + int(expected.size())), expected) << c.before;
        // And a caret put at that offset lands where it was.
        f.setCaret(0);
        text->setCursorPosition(offset);
        EXPECT_EQ(f.edit()->textCursor().position(), c.position) << c.before;
    }
    f.moveCaretToEnd();
    EXPECT_EQ(text->cursorPosition(), text->characterCount());

    // A caret put inside a chip's words stands before the chip; a selection that reaches into
    // them takes the whole chip.
    text->setCursorPosition(int(reading.indexOf(QStringLiteral("laugh"))));
    EXPECT_EQ(f.edit()->textCursor().position(), positionOf(f, QStringLiteral("Hello")) + 6);
    // Offset 2 lies inside "Anna" and 14 inside "[laugh]". The start moves back to the pill and
    // the end moves on past the tag, so the selection covers offsets 0 to 18.
    text->setSelection(0, 2, int(reading.indexOf(QStringLiteral("ugh"))));
    EXPECT_EQ(f.edit()->textCursor().selectionStart(), 0);
    EXPECT_EQ(f.edit()->textCursor().selectionEnd(), positionOf(f, QStringLiteral("Hello")) + 7);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("Anna Hello [laugh]"));
}

TEST(ScriptTextAccessible, aRenamedSpeakerIsReadByItsNewNameAndChipsEditAsWholes)
{
    ScriptTextViewFixture f(cast(), body());
    QAccessibleTextInterface *text = textOf(f);
    ASSERT_TRUE(text);
    // Read once under the old name: a reading kept from then must not outlive the rename.
    ASSERT_TRUE(text->text(0, text->characterCount()).endsWith(QStringLiteral("\nBen Bye")));
    // Only the name changes; the id stays the same, so the pill in the text still belongs to this
    // speaker.
    std::vector<Speaker> renamed = cast();
    renamed[1].name = QStringLiteral("Bea");
    f.writeSpeakers(renamed);
    const QString reading = text->text(0, text->characterCount());
    EXPECT_TRUE(reading.endsWith(QStringLiteral("\nBea Bye"))) << reading.toStdString();

    // Deleting part of a pill's name deletes the pill; the text reads and stores the rest.
    auto *editable = QAccessible::queryAccessibleInterface(f.edit())->editableTextInterface();
    ASSERT_TRUE(editable);
    // Offsets 1 to 3 cover the "nn" of "Anna". The space after the pill is a character of its own
    // and stays.
    editable->deleteText(1, 3);
    EXPECT_TRUE(text->text(0, text->characterCount()).startsWith(QStringLiteral(" Hello")));
    EXPECT_FALSE(f.body().contains(pillText(fixedUuid(1))));
    editable->insertText(0, QStringLiteral("Hi"));
    EXPECT_TRUE(f.body().startsWith(QStringLiteral("Hi"))) << f.body().toStdString();
}
