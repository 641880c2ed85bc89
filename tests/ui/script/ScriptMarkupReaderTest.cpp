/*
 * Puts script documents through long, seeded sequences of random edits and checks that readers
 * which live across the edits give the same answers as a fresh walk of the whole document.
 * RandomEditor supplies both the starting scripts and the edits from one generator, and each test
 * then compares the long-lived reader with the full reading. A reader is made once the document is
 * built, is told with invalidate only before a rebuild, and gets no other notice from the test of
 * what was edited. Two smaller tests cover chosen edits in front of a pill and the text that a
 * build returns.
 */
#include "projects/ProjectTestSupport.h"
#include "projects/ScriptMarkupCodec.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptRichText.h"
#include "ui/script/ScriptSegmentLocations.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quenla;
using namespace Qt::StringLiterals;
using quenla::test::fixedUuid;
using ScriptRun = ScriptDocument::Run;
using LayoutMode = ScriptRichText::LayoutMode;
namespace Formats = ScriptChipFormats;

namespace {

// With a chip format this single character is a chip; without one it is ordinary text that happens
// to hold the placeholder. Both forms occur in these tests.
const QString kObject(QChar::ObjectReplacementCharacter);

// The expected value of the comparisons: it starts from the document at each call and keeps
// nothing, so it cannot go stale as a long-lived reader could.
QString fullReadBack(const QTextDocument &document)
{
    return ScriptMarkupCodec::encode(ScriptRichText::read(document));
}

// Random edits of a script text, as typing, deleting, pasting, undoing and restyling make
// them; every edit goes through the document's own cursor and undo stack.
class RandomEditor {
public:
    // The same seed repeats the same edits in the same binary, as long as the calls that draw
    // numbers stay the same.
    RandomEditor(QTextDocument &document, quint32 seed)
        : m_document(document)
        , m_random(seed)
    {
    }

    // Gives 0 to limit - 1. A limit of 0 or less counts as 1 and so gives 0, because the generator
    // needs a range that is not empty.
    int bounded(int limit) { return int(m_random.bounded(std::max(1, limit))); }
    // The draw is 0 to 99, so chance(30) holds for 30 of 100 values, chance(0) for none and
    // chance(100) for all.
    bool chance(int percent) { return bounded(100) < percent; }

    // The text is never empty: randomText(5) gives 1 to 5 characters.
    QString randomText(int maxLength)
    {
        // Spaces and line breaks often: they are what the reading rules drop around pills.
        static const QString alphabet = QStringLiteral("ab  \n\n.é\u2029");
        QString text;
        const int length = 1 + bounded(maxLength);
        for (int i = 0; i < length; ++i)
            text += alphabet[bounded(int(alphabet.size()))];
        return text;
    }

    // Two draws in five give a proper speaker pill, the others one kind each. Only three speaker
    // numbers are used, so neighbouring pills often share a speaker.
    QTextCharFormat randomChipFormat()
    {
        switch (bounded(5)) {
        case 0:
        case 1:
            return Formats::speakerPillFormat(fixedUuid(bounded(3)));
        case 2: {
            // A pill that stands for no speaker.
            QTextCharFormat broken = Formats::speakerPillFormat(fixedUuid(1));
            // Only the ID is overwritten; the other properties of a real pill stay, so the format
            // differs from a valid one in that value alone.
            broken.setProperty(Formats::speakerIDProperty, QStringLiteral("nobody"));
            return broken;
        }
        case 3:
            return Formats::expressionTagFormat(chance(50) ? QStringLiteral("laugh")
                                                           : QStringLiteral("sigh"));
        default:
            return Formats::pronunciationHintFormat(QStringLiteral("Nguyen"),
                                                    chance(50) ? QStringLiteral("win")
                                                               : QStringLiteral("(w)"));
        }
    }

    // Makes 0 to maxRuns runs, so empty scripts occur. Text runs can follow one another, as
    // nothing here joins them.
    ScriptDocument randomScript(int maxRuns)
    {
        ScriptDocument script;
        const int count = bounded(maxRuns + 1);
        for (int i = 0; i < count; ++i) {
            switch (bounded(5)) {
            case 0:
            case 1:
                script.runs.push_back(ScriptRun::text(randomText(12)));
                break;
            case 2:
                script.runs.push_back(ScriptRun::speakerPill(fixedUuid(bounded(3))));
                break;
            case 3:
                script.runs.push_back(ScriptRun::expressionTag(QStringLiteral("laugh")));
                break;
            default:
                script.runs.push_back(
                    ScriptRun::pronunciationHint(QStringLiteral("Nguyen"), QStringLiteral("win")));
            }
        }
        return script;
    }

    // A text document always ends in a paragraph separator that characterCount includes. An empty
    // document therefore counts 1 and has length 0, and this value is also the last position a
    // cursor can take.
    int length() const { return m_document.characterCount() - 1; }
    // Makes a new cursor at each call and clamps the position, since QTextCursor refuses one
    // outside the document and would stay at 0.
    QTextCursor cursorAt(int position) const
    {
        QTextCursor cursor(&m_document);
        cursor.setPosition(std::clamp(position, 0, length()));
        return cursor;
    }
    // The anchor falls anywhere in the text and the caret up to maxLength characters after it, cut
    // off at the end. With length 10, a start of 8 and a draw of 5, the caret goes to min(10, 13)
    // = 10 and two characters are selected. A maxLength of 0 gives a plain caret.
    QTextCursor randomSelection(int maxLength)
    {
        QTextCursor cursor = cursorAt(bounded(length() + 1));
        cursor.setPosition(std::min(length(), cursor.position() + bounded(maxLength + 1)),
                           QTextCursor::KeepAnchor);
        return cursor;
    }

    // One edit of the kinds below; `name` says which, for a failure's message.
    void edit(const char *&name)
    {
        // Thirteen draws share the kinds: typing and undo or redo have two each, the other kinds
        // one. Each branch sets name to a string literal, so the pointer stays valid after the
        // call.
        switch (bounded(13)) {
        case 0:
        case 1: {
            name = "type";
            QTextCursor cursor = cursorAt(bounded(length() + 1));
            // Typed text takes the format before the caret unless the editor sets the body's.
            if (chance(50))
                cursor.insertText(randomText(5));
            else
                cursor.insertText(randomText(5), Formats::baseCharFormat());
            break;
        }
        case 2: {
            name = "delete a range";
            // Up to 40 characters often reach over several blocks, which the removal joins. An
            // empty selection changes nothing.
            QTextCursor cursor = randomSelection(40);
            cursor.removeSelectedText();
            break;
        }
        case 3: {
            name = "backspace or delete";
            // At the start of a block a backspace joins it to the one before, and a delete at the
            // end of a block joins the next. At either end of the document the outward one does
            // nothing.
            QTextCursor cursor = cursorAt(bounded(length() + 1));
            if (chance(50))
                cursor.deletePreviousChar();
            else
                cursor.deleteChar();
            break;
        }
        case 4: {
            name = "chip";
            QTextCursor cursor = randomSelection(chance(70) ? 0 : 6);
            // The edit block makes chip and space one change and one undo step. The space carries
            // the body's format, so text typed after it does not take on the chip's.
            cursor.beginEditBlock();
            cursor.insertText(kObject, randomChipFormat());
            cursor.insertText(QStringLiteral(" "), Formats::baseCharFormat());
            cursor.endEditBlock();
            break;
        }
        case 5: {
            name = "paste";
            QTextCursor cursor = randomSelection(chance(50) ? 0 : 30);
            cursor.beginEditBlock();
            // Removal and insertion share the edit block, so one undo brings the replaced text
            // back. The insertion then starts from a cursor without a selection.
            cursor.removeSelectedText();
            // The script may have no runs, which leaves only the removal. Its layout is drawn
            // apart from the one the document was built with, so both can meet in one text.
            ScriptRichText::insert(cursor, randomScript(6),
                                   chance(50) ? LayoutMode::prose : LayoutMode::dialogue);
            cursor.endEditBlock();
            break;
        }
        case 6:
        case 7: {
            name = "undo or redo";
            // Takes one to three steps. When the draw favours undo but nothing can be undone, a
            // redo is tried instead; with neither available the step is empty. Undoing an edit
            // block changes all its places at once.
            const int steps = 1 + bounded(3);
            for (int i = 0; i < steps; ++i) {
                if (chance(65) && m_document.isUndoAvailable())
                    m_document.undo();
                else if (m_document.isRedoAvailable())
                    m_document.redo();
            }
            break;
        }
        case 8: {
            name = "character format";
            QTextCursor cursor = randomSelection(12);
            switch (bounded(4)) {
            case 0:
                // Over a chip this leaves the placeholder character in the text but takes its chip
                // properties away.
                cursor.setCharFormat(Formats::baseCharFormat());
                break;
            case 1:
                // The reverse case: ordinary characters get chip properties, several at a time if
                // the range is longer than one.
                cursor.setCharFormat(randomChipFormat());
                break;
            case 2: {
                // Another speaker on the pills of the range, or bold text.
                QTextCharFormat change;
                // The value is copied out of a real pill format, so it has the type and form the
                // pills use. Merging touches this property alone; ordinary text in the range gets
                // a speaker ID without the rest of a pill's format.
                change.setProperty(Formats::speakerIDProperty,
                                   Formats::speakerPillFormat(fixedUuid(bounded(3)))
                                       .property(Formats::speakerIDProperty));
                cursor.mergeCharFormat(change);
                break;
            }
            default: {
                QTextCharFormat bold;
                bold.setFontWeight(QFont::Bold);
                cursor.mergeCharFormat(bold);
            }
            }
            break;
        }
        case 9: {
            name = "block format";
            QTextCursor cursor = randomSelection(30);
            // Applies to the block of the caret and to every block the selection touches. The
            // characters stay as they are, so this is a change of format with no change of text.
            cursor.setBlockFormat(chance(50) ? Formats::separatorBlockFormat()
                                             : Formats::baseBlockFormat());
            break;
        }
        case 10: {
            name = "new block";
            QTextCursor cursor = randomSelection(chance(70) ? 0 : 8);
            cursor.insertBlock();
            break;
        }
        case 11: {
            // Several edits far apart that the document reports as one change.
            name = "one edit block";
            // This cursor only opens and closes the edit block. Edit blocks belong to the
            // document, so the edits made through the other cursors inside the loop join it.
            QTextCursor block(&m_document);
            block.beginEditBlock();
            const int count = 2 + bounded(3);
            for (int i = 0; i < count; ++i) {
                // The selection is drawn from the document as the previous edit left it, so
                // positions stay valid although the text grows and shrinks within the block.
                QTextCursor cursor = randomSelection(chance(50) ? 0 : 10);
                if (chance(50)) {
                    cursor.removeSelectedText();
                } else if (chance(50)) {
                    cursor.insertText(randomText(4));
                } else {
                    // No space follows the chip here, unlike in the chip edit, so chips can stand
                    // directly against each other or against text.
                    cursor.insertText(kObject, randomChipFormat());
                }
            }
            block.endEditBlock();
            break;
        }
        default: {
            // Rarely, since it leaves little to edit.
            if (!chance(10))
                return edit(name);
            name = "select all and type";
            QTextCursor cursor(&m_document);
            cursor.select(QTextCursor::Document);
            cursor.insertText(randomText(3));
        }
        }
    }

private:
    // Held by reference: the document must outlive the editor.
    QTextDocument &m_document;
    // Scripts, edits and the tests' own choices all draw from this one sequence, so an added or
    // removed draw changes everything after it for that seed.
    QRandomGenerator m_random;
};

} // namespace

TEST(ScriptMarkupReader, followsLongRunsOfRandomEdits)
{
    // Every sequence starts from a built script; the reader is asked after most edits, and after
    // some only once several more have piled up.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QTextDocument document;
        RandomEditor editor(document, seed);
        // Odd seeds start in dialogue layout, even ones in prose.
        ScriptRichText::build(document, editor.randomScript(30),
                              seed % 2 ? LayoutMode::dialogue : LayoutMode::prose);
        ScriptRichText::MarkupReader reader(document);
        // Compares before any edit, so that a later mismatch can be put down to the edits, and
        // gives the reader a first reading to bring up to date.
        ASSERT_EQ(reader.markup(), fullReadBack(document)) << "seed " << seed;
        for (int step = 0; step < 400; ++step) {
            const char *name = "";
            // One step in a hundred, about four in each sequence of 400.
            if (editor.chance(1)) {
                // The editor replaces the whole text when the body changes elsewhere.
                name = "rebuild";
                // The reader is told before the text is replaced, and its next markup must then
                // match the new document.
                reader.invalidate();
                ScriptRichText::build(document, editor.randomScript(30), LayoutMode::dialogue);
            } else {
                editor.edit(name);
            }
            if (editor.chance(30))
                continue;
            // Stops at the first mismatch noticed. The message names only the latest edit; when
            // checks were skipped, the cause may be any edit since the last comparison.
            ASSERT_EQ(reader.markup(), fullReadBack(document))
                << "seed " << seed << ", step " << step << ", after " << name;
        }
        // The last steps may have gone unread, so the piled-up edits are checked once more.
        ASSERT_EQ(reader.markup(), fullReadBack(document)) << "seed " << seed;
    }
}

TEST(ScriptSegmentMap, followsLongRunsOfRandomEdits)
{
    // The same runs of edits: the kept segments, and the segment at a few positions, against a
    // walk of the whole text after each.
    const QUuid scriptID = fixedUuid(7);
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QTextDocument document;
        // Seeds 101 to 140 give other sequences than the reader test's, with the same kinds of
        // edit.
        RandomEditor editor(document, seed + 100);
        ScriptRichText::build(document, editor.randomScript(30),
                              seed % 2 ? LayoutMode::dialogue : LayoutMode::prose);
        ScriptRichText::SegmentMap map(document);
        ASSERT_EQ(map.locations(scriptID), ScriptRichText::segmentLocations(document, scriptID));
        for (int step = 0; step < 400; ++step) {
            const char *name = "";
            if (editor.chance(1)) {
                name = "rebuild";
                map.invalidate();
                ScriptRichText::build(document, editor.randomScript(30), LayoutMode::dialogue);
            } else {
                editor.edit(name);
            }
            if (editor.chance(30))
                continue;
            // The probes come before the call to locations, so segmentAt has to take in the latest
            // edits itself and cannot lean on a map that locations has just brought up to date.
            for (int probe = 0; probe < 4; ++probe) {
                // The range includes the position behind the last character, where a caret can
                // stand.
                const int position = editor.bounded(document.characterCount());
                ASSERT_EQ(map.segmentAt(scriptID, position),
                          ScriptRichText::segmentAt(document, scriptID, position))
                    << "seed " << seed << ", step " << step << ", after " << name << ", at "
                    << position;
            }
            ASSERT_EQ(map.locations(scriptID), ScriptRichText::segmentLocations(document, scriptID))
                << "seed " << seed << ", step " << step << ", after " << name;
        }
        // Goes through every caret position once at the end, where the steps only sampled four. An
        // empty document still has position 0.
        for (int position = 0; position < document.characterCount(); ++position)
            ASSERT_EQ(map.segmentAt(scriptID, position),
                      ScriptRichText::segmentAt(document, scriptID, position))
                << "seed " << seed << ", at " << position;
    }
}

TEST(ScriptMarkupReader, aChangeReachesTheBlocksAfterItThatItsReadingChanges)
{
    // "a" and spaces, then blocks of spaces only, then a pill: the pill drops every space and
    // line break back to the "a". Typing into the first block changes what its end leaves
    // pending, which the untouched blocks after it pass on to the pill.
    struct Case {
        const char *name;
        // Receives a cursor at position 3, the end of the first block, and may move it before
        // editing.
        std::function<void(QTextCursor &)> edit;
    };
    const Case cases[] = {
        {"a letter after the spaces", [](QTextCursor &cursor) { cursor.insertText("b"); }},
        {"the letter removed",
         [](QTextCursor &cursor) {
             // From position 3 back to 0, so the "a" goes and the first block keeps only its two
             // spaces.
             cursor.movePosition(QTextCursor::StartOfBlock);
             cursor.deleteChar();
         }},
        {"the pill removed",
         [](QTextCursor &cursor) {
             // The start of the last block is where the pill stands, so the deletion removes the
             // pill and leaves the text after it.
             cursor.movePosition(QTextCursor::End);
             cursor.movePosition(QTextCursor::StartOfBlock);
             cursor.deleteChar();
         }},
    };
    for (const Case &c : cases) {
        QTextDocument document;
        QTextCursor cursor(&document);
        // Makes the blocks "a" with two spaces, two spaces, one space, and an empty one for the
        // pill. Counting each break as one character, the pill lands at position 9.
        cursor.insertText(QStringLiteral("a  \n  \n \n"));
        cursor.insertText(kObject, Formats::speakerPillFormat(fixedUuid(1)));
        cursor.insertText(QStringLiteral(" x"));
        ScriptRichText::MarkupReader reader(document);
        // This first reading is what the edit makes outdated. Without it the later call would be a
        // first reading and show nothing about updating.
        ASSERT_EQ(reader.markup(), fullReadBack(document)) << c.name;
        QTextCursor edit(&document);
        edit.setPosition(3);
        c.edit(edit);
        EXPECT_EQ(reader.markup(), fullReadBack(document)) << c.name;
    }
}

TEST(ScriptRichTextBuild, readsTheTextAsItWritesIt)
{
    // What a build returns is what reading the built document gives, or nothing; never another
    // reading. Random scripts in both layouts, then the characters the reading rules or the
    // document treat apart.
    for (quint32 seed = 1; seed <= 100; ++seed) {
        QTextDocument document;
        RandomEditor editor(document, seed + 500);
        const ScriptDocument script = editor.randomScript(30);
        // The second layout is built into the document that still holds the first, so replacing
        // earlier content is covered too.
        for (const LayoutMode layout : {LayoutMode::dialogue, LayoutMode::prose}) {
            const std::optional<QString> reading = ScriptRichText::build(document, script, layout);
            // For these scripts a build has to return a reading; only the chosen cases below may
            // return nothing.
            ASSERT_TRUE(reading) << "seed " << seed;
            ASSERT_EQ(*reading, fullReadBack(document)) << "seed " << seed;
        }
    }
    const QUuid ann = fixedUuid(1);
    const struct {
        const char *what;
        ScriptDocument script;
    } cases[] = {
        {"a placeholder in the text",
         {{ScriptRun::text(QStringLiteral("a ") + kObject + QStringLiteral(" b")),
           ScriptRun::speakerPill(ann), ScriptRun::text(kObject)}}},
        {"a pill of no speaker", {{ScriptRun::speakerPill(QUuid()), ScriptRun::text(u" x"_s)}}},
        {"line breaks and spaces around pills",
         {{ScriptRun::text(u"\r\n  \n"_s), ScriptRun::speakerPill(ann), ScriptRun::text(u"   \n"_s),
           ScriptRun::speakerPill(ann), ScriptRun::text(u"a\r\rb \u2029"_s)}}},
        {"frame marks in the text",
         {{ScriptRun::text(u"a\ufdd0b"_s), ScriptRun::speakerPill(ann),
           ScriptRun::text(u"c\ufdd1"_s)}}},
    };
    for (const auto &each : cases) {
        for (const LayoutMode layout : {LayoutMode::dialogue, LayoutMode::prose}) {
            QTextDocument document;
            const std::optional<QString> reading =
                ScriptRichText::build(document, each.script, layout);
            // When the build returns nothing, both sides are the full reading and the check
            // passes. When it returns a text, that text must match.
            EXPECT_EQ(reading.value_or(fullReadBack(document)), fullReadBack(document))
                << each.what;
        }
    }
}
