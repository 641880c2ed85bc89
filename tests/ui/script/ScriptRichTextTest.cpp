/*
 * Checks how a script of text, pill, tag and hint runs becomes a QTextDocument and how it is read
 * back. Building puts separators around the speaker pills according to the layout, and reading
 * takes them out again without being told the layout, so a round trip must give the same runs
 * under either one. The last tests tie document positions to the ids the segmenter gives. The
 * random tests use fixed seeds, so a failing round can be repeated.
 */
#include "ui/script/ScriptRichText.h"

#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"
#include "projects/ProjectTestSupport.h"

#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using ScriptRun = ScriptDocument::Run;
using LayoutMode = ScriptRichText::LayoutMode;

namespace {

const QString kObject(QChar::ObjectReplacementCharacter);

// toPlainText gives a line feed for paragraph and line separators alike, so the expected strings
// show where a break falls but not which kind it is.
QString built(const ScriptDocument &script, LayoutMode layout)
{
    QTextDocument document;
    ScriptRichText::build(document, script, layout);
    return document.toPlainText();
}

// Only the build is given the layout; the reader must find the separators from the document alone.
ScriptDocument roundTrip(const ScriptDocument &script, LayoutMode layout)
{
    QTextDocument document;
    ScriptRichText::build(document, script, layout);
    return ScriptRichText::read(document);
}

} // namespace

// Each pill is followed by one space. In dialogue, a pill after the first also starts a new line.
// In prose, what goes before it depends on the text since the previous pill: nothing for no text,
// a space for up to 80 characters, a line feed for more. A first pill gets nothing before it, even
// after text.
TEST(ScriptRichText, separatorsFollowTheLayout)
{
    const ScriptRun p1 = ScriptRun::speakerPill(fixedUuid(1));
    const ScriptRun p2 = ScriptRun::speakerPill(fixedUuid(2));
    const ScriptRun t1 = ScriptRun::text(QStringLiteral("One."));
    const ScriptRun t2 = ScriptRun::text(QStringLiteral("Two."));
    // 81 user-perceived characters of 162 UTF-16 units; 80 of them make a space.
    const QString cluster = QStringLiteral("e\u0301");
    // Counted in UTF-16 units, both texts would be over the limit (162 and 160); only a count of
    // whole clusters puts them on different sides of it.
    const ScriptRun long81 = ScriptRun::text(cluster.repeated(81));
    const ScriptRun long80 = ScriptRun::text(cluster.repeated(80));
    const ScriptRun tag = ScriptRun::expressionTag(QStringLiteral("laugh"));
    struct Case {
        const char *name;
        std::vector<ScriptRun> runs;
        QString prose;
        QString dialogue;
    };
    const QString o = kObject;
    // In prose, the one space in "P1 P2 T2" before P2 is the space that follows P1. A tag between
    // the pills therefore touches the second one.
    const Case cases[] = {
        {"P1 T1 P2 T2", {p1, t1, p2, t2}, o + " One. " + o + " Two.", o + " One.\n" + o + " Two."},
        {"P1 P2 T2", {p1, p2, t2}, o + " " + o + " Two.", o + " \n" + o + " Two."},
        {"81 characters",
         {p1, long81, p2},
         o + " " + cluster.repeated(81) + "\n" + o + " ",
         o + " " + cluster.repeated(81) + "\n" + o + " "},
        {"80 characters",
         {p1, long80, p2},
         o + " " + cluster.repeated(80) + " " + o + " ",
         o + " " + cluster.repeated(80) + "\n" + o + " "},
        {"tags do not count", {p1, tag, p2}, o + " " + o + o + " ", o + " " + o + "\n" + o + " "},
        {"T1 P1 T2", {t1, p1, t2}, "One." + o + " Two.", "One." + o + " Two."},
        {"empty", {}, QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(built({c.runs}, LayoutMode::prose), c.prose) << c.name;
        EXPECT_EQ(built({c.runs}, LayoutMode::dialogue), c.dialogue) << c.name;
    }
}

TEST(ScriptRichText, readingDropsTheSeparatorsAgain)
{
    const ScriptRun p1 = ScriptRun::speakerPill(fixedUuid(1));
    // Only the pill side of a text is trimmed: spaces and line feeds before a pill, but just
    // spaces after one. So "  there\n" loses its line feed and keeps the spaces that follow the
    // tag, and "\n next" stays whole because it does not start with a space.
    const ScriptDocument script{{ScriptRun::text(QStringLiteral("Intro \n")), p1,
                                 ScriptRun::text(QStringLiteral("  Hi")),
                                 ScriptRun::expressionTag(QStringLiteral("sigh")),
                                 ScriptRun::text(QStringLiteral("  there\n")), p1,
                                 ScriptRun::text(QStringLiteral("\n next"))}};
    const std::vector<ScriptRun> expected = {ScriptRun::text(QStringLiteral("Intro")),
                                             p1,
                                             ScriptRun::text(QStringLiteral("Hi")),
                                             ScriptRun::expressionTag(QStringLiteral("sigh")),
                                             ScriptRun::text(QStringLiteral("  there")),
                                             p1,
                                             ScriptRun::text(QStringLiteral("\n next"))};
    for (LayoutMode layout : {LayoutMode::prose, LayoutMode::dialogue})
        EXPECT_EQ(roundTrip(script, layout).runs, expected);
    QTextDocument empty;
    EXPECT_TRUE(ScriptRichText::read(empty).runs.empty());
}

TEST(ScriptRichText, randomDocumentsSurviveBuildAndRead)
{
    QRandomGenerator random(40);
    const QString alphabet = QStringLiteral("ab \n.,<>&é\u0301");
    const auto randomText = [&] {
        QString text;
        const int length = 1 + int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            text += alphabet[int(random.bounded(alphabet.size()))];
        return text;
    };
    for (int round = 0; round < 500; ++round) {
        // A document already in the form the reader gives: no text run ends in a space or line
        // feed before a pill, none starts with a space after one, text runs never touch.
        ScriptDocument script;
        const int count = int(random.bounded(8));
        for (int i = 0; i < count; ++i) {
            switch (random.bounded(4)) {
            case 0: {
                QString text = randomText();
                // Only spaces are taken off here, because the reader keeps a line feed after a
                // pill. A text of nothing but spaces ends up empty and is not added.
                if (!script.runs.empty() && script.runs.back().asSpeakerPill()) {
                    while (text.startsWith(u' '))
                        text.remove(0, 1);
                }
                // A text that would follow another text is dropped: the document has no border
                // between the two, so they would be read back as one run.
                if (!text.isEmpty() && !(script.runs.size() && script.runs.back().asText()))
                    script.runs.push_back(ScriptRun::text(text));
                break;
            }
            case 1:
                // The new pill limits what the text before it may end in, so that text is taken
                // off, trimmed and put back: "a \n" returns as "a", while " \n" disappears.
                if (!script.runs.empty() && script.runs.back().asText()) {
                    QString text = script.runs.back().asText()->text;
                    while (text.endsWith(u' ') || text.endsWith(u'\n'))
                        text.chop(1);
                    script.runs.pop_back();
                    if (!text.isEmpty())
                        script.runs.push_back(ScriptRun::text(text));
                }
                script.runs.push_back(ScriptRun::speakerPill(fixedUuid(int(random.bounded(3)))));
                break;
            case 2:
                // Spaces and line feeds inside a tag or hint need no trimming, since these strings
                // travel in the chip's format and not in the document's text.
                script.runs.push_back(ScriptRun::expressionTag(randomText()));
                break;
            default:
                script.runs.push_back(ScriptRun::pronunciationHint(randomText(), randomText()));
            }
        }
        for (LayoutMode layout : {LayoutMode::prose, LayoutMode::dialogue})
            ASSERT_EQ(roundTrip(script, layout), script) << "round " << round;
    }
}

TEST(ScriptRichText, unknownPillsKeepTheirIdAndForeignObjectsStayCharacters)
{
    const QUuid stranger = fixedUuid(99);
    const ScriptDocument script{{ScriptRun::speakerPill(stranger), ScriptRun::text("Hi")}};
    EXPECT_EQ(roundTrip(script, LayoutMode::prose), script);

    // An object character without a chip format, and one of a format that is no chip.
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a") + kObject);
    QTextCharFormat foreign;
    foreign.setObjectType(QTextFormat::UserObject + 9);
    cursor.insertText(kObject, foreign);
    cursor.insertText(QStringLiteral("b"));
    // All four characters come back as one run, although they were inserted with different
    // formats: text runs join across a change of format.
    EXPECT_EQ(
        ScriptRichText::read(document).runs,
        std::vector<ScriptRun>{ScriptRun::text(QStringLiteral("a") + kObject + kObject + "b")});

    // Typed text that took a chip's format is text; only its object characters are chips.
    QTextDocument typed;
    QTextCursor at(&typed);
    // Both objects and the letters between them share one format, so the reader has to decide
    // character by character and not by where the format begins and ends.
    at.insertText(kObject + QStringLiteral("xy") + kObject,
                  ScriptChipFormats::expressionTagFormat(QStringLiteral("t")));
    EXPECT_EQ(ScriptRichText::read(typed).runs,
              (std::vector<ScriptRun>{ScriptRun::expressionTag("t"), ScriptRun::text("xy"),
                                      ScriptRun::expressionTag("t")}));

    // A pill whose id cannot be read stands for no speaker.
    QTextDocument broken;
    QTextCursor brokenCursor(&broken);
    QTextCharFormat noID = ScriptChipFormats::speakerPillFormat(stranger);
    noID.setProperty(ScriptChipFormats::speakerIDProperty, QStringLiteral("not a uuid"));
    brokenCursor.insertText(QStringLiteral("a"));
    brokenCursor.insertText(kObject, noID);
    brokenCursor.insertText(QStringLiteral("b"));
    // The pill leaves nothing behind, not even its object character, and the texts on its two
    // sides become one run.
    EXPECT_EQ(ScriptRichText::read(broken).runs,
              std::vector<ScriptRun>{ScriptRun::text(QStringLiteral("ab"))});
}

TEST(ScriptRichText, segmentLocationsCarryTheSegmentersIds)
{
    const QUuid scriptID = fixedUuid(7);
    const QUuid anna = fixedUuid(1);
    const QUuid ben = fixedUuid(2);
    const ScriptDocument script{{ScriptRun::text("Before"), ScriptRun::speakerPill(anna),
                                 ScriptRun::text("Hello "), ScriptRun::expressionTag("laugh"),
                                 ScriptRun::pronunciationHint("Nguyen", "win"),
                                 ScriptRun::speakerPill(ben), ScriptRun::text("  \n "),
                                 ScriptRun::speakerPill(anna), ScriptRun::text("Bye")}};
    QTextDocument document;
    ScriptRichText::build(document, script, LayoutMode::dialogue);
    const auto locations = ScriptRichText::segmentLocations(document, scriptID);
    const auto segments = ScriptSegmenter::segment(ScriptRichText::read(document), scriptID);
    // Ben's text is blank and gives no segment, which leaves three. The loop below indexes both
    // lists, so a wrong size must stop the test here.
    ASSERT_EQ(locations.size(), 3u);
    ASSERT_EQ(segments.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(locations[i].id, segments[i].id);
        EXPECT_EQ(locations[i].speakerID, segments[i].speakerID);
        EXPECT_EQ(locations[i].text, segments[i].text);
    }
    EXPECT_EQ(locations[0].start, 0);
    EXPECT_EQ(locations[0].length, 6);
    // From the space after Anna's pill to Ben's pill: " Hello ", the tag, the hint, the line feed.
    EXPECT_EQ(locations[1].start, 7);
    // Seven characters of text, one for each chip and one for the line feed make 10, so the range
    // ends just before Ben's pill at 17.
    EXPECT_EQ(locations[1].length, 10);
    // These 10 positions read as 19 characters, since the chips are written out and the outer
    // blanks left off: length measures the document, not this text.
    EXPECT_EQ(locations[1].text, QStringLiteral("Hello [laugh]Nguyen"));
}

TEST(ScriptRichText, theSegmentAtAPositionIsTheLocationHoldingIt)
{
    // Random texts with blank segments, pills that stand for no speaker, empty hints and line
    // breaks; every position, gaps and pills included, against the full list.
    const QUuid scriptID = fixedUuid(7);
    QRandomGenerator random(41);
    QTextCharFormat nobody = ScriptChipFormats::speakerPillFormat(fixedUuid(1));
    nobody.setProperty(ScriptChipFormats::speakerIDProperty, QStringLiteral("nobody"));
    const QTextCharFormat chips[] = {ScriptChipFormats::speakerPillFormat(fixedUuid(1)),
                                     ScriptChipFormats::speakerPillFormat(fixedUuid(2)), nobody,
                                     ScriptChipFormats::expressionTagFormat("laugh"),
                                     ScriptChipFormats::pronunciationHintFormat("", "win")};
    const QString pieces[] = {" ", "\n", "a", "hello there", "  \n "};
    for (int round = 0; round < 60; ++round) {
        QTextDocument document;
        QTextCursor cursor(&document);
        const int count = int(random.bounded(20));
        for (int i = 0; i < count; ++i) {
            if (random.bounded(2))
                cursor.insertText(kObject, chips[random.bounded(5)]);
            else
                cursor.insertText(pieces[random.bounded(5)], QTextCharFormat());
        }
        const auto locations = ScriptRichText::segmentLocations(document, scriptID);
        // characterCount includes the final paragraph separator, so the place after the last
        // character is tried too, and an empty document is still asked once.
        for (int position = 0; position < document.characterCount(); ++position) {
            std::optional<QUuid> expected;
            for (const auto &location : locations) {
                if (location.start <= position && position < location.start + location.length)
                    expected = location.id;
            }
            ASSERT_EQ(ScriptRichText::segmentAt(document, scriptID, position), expected)
                << "round " << round << ", position " << position;
        }
    }
}
