/*
 * Checks that a segmentation brought along edit by edit stays equal to one cut afresh from the
 * same markup. The edit tests keep one Segmentation alive, change its markup a little, update it
 * and compare segments, ids and the reported change with a fresh cut through expectFollows. The
 * count of whole cuts shows whether an update took the short way or started over. The last test
 * adds readers that look at the shared segmentation at different intervals, and tallies that must
 * keep up with it. Each edit builds on the markup left by the one before, so the order of the
 * steps is part of what is tested.
 */
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"

#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <random>

using namespace quenla;
using ScriptSegmenter::Segment;
using ScriptSegmenter::Segmentation;

namespace {

// Fixed ids, so the markup built from them is the same on each run. The results are dereferenced
// unchecked, which holds only while each literal parses as a UUID.
const QUuid kScript = *parseUuid(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
const QUuid kAda = *parseUuid(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid kBen = *parseUuid(QStringLiteral("66666666-7777-4888-9999-AAAAAAAAAAAA"));

// The token that hands the text after it to a speaker. Edits below search for pills built here, so
// they rely on this giving exactly the text that dialogue() wrote.
QString pill(const QUuid &id)
{
    return QStringLiteral("<<speaker:") + uuidText(id) + QStringLiteral(">>");
}

// Answers from a full decode of the markup, so it does not depend on what the segmentation
// remembers about tags.
bool hasTag(const QString &markup)
{
    const ScriptDocument document = ScriptMarkupCodec::decode(markup);
    return std::any_of(document.runs.begin(), document.runs.end(),
                       [](const ScriptDocument::Run &run) { return run.asExpressionTag(); });
}

// Brings `segmentation` to `markup` and checks it against a whole segmentation of the same text,
// and that its change, followed on the texts it had, gives the texts it has.
void expectFollows(Segmentation &segmentation, const QString &markup, const std::string &what)
{
    // The texts are copied before the update, because afterwards the segmentation only holds the
    // new ones and there would be nothing left to follow the change on.
    std::vector<QString> texts;
    for (const Segment &segment : segmentation.segments())
        texts.push_back(segment.text);
    segmentation.update(markup, kScript);
    const std::vector<Segment> whole = ScriptSegmenter::segmentMarkup(markup, kScript);
    // A failed ASSERT leaves this function only, not the test that called it. Callers that loop
    // check HasFatalFailure() to stop.
    ASSERT_EQ(segmentation.segments(), whole) << what << "\n" << markup.toStdString();
    EXPECT_EQ(segmentation.hasExpressionTags(), hasTag(markup)) << what;
    // Replays the change on the old texts, reading each added text by its index in the new list.
    // If the markup was the same as before, the change must still give the old texts back as they
    // were.
    Segmentation::follow(texts, segmentation.lastChange(),
                         [&](qsizetype i) { return whole[size_t(i)].text; });
    std::vector<QString> expected;
    for (const Segment &segment : whole)
        expected.push_back(segment.text);
    EXPECT_EQ(texts, expected) << what;
}

QString dialogue(int lines)
{
    QString markup = QStringLiteral("A title before anyone speaks.\n");
    for (int n = 0; n < lines; ++n)
        markup += pill(n % 2 ? kBen : kAda) + QStringLiteral("Line %1 is said.\n").arg(n);
    return markup;
}

} // namespace

// Each edit, made on the markup the one before it left, is what a user does in the script text.
TEST(ScriptSegmentation, followsEditsAsTheWholeMarkupWouldBeCut)
{
    struct Edit {
        const char *what;
        std::function<QString(QString)> apply;
        // Whether the edit may be followed without cutting the whole markup again.
        bool local;
    };
    // Replaces the first match only, and returns the text untouched when there is none. An edit
    // whose search text no longer occurs would therefore pass without testing anything, so keep
    // the strings in step with what the earlier edits leave.
    const auto replace = [](QString text, const QString &from, const QString &to) {
        const qsizetype at = text.indexOf(from);
        return at < 0 ? text : text.replace(at, from.size(), to);
    };
    const std::vector<Edit> edits = {
        {"a letter typed inside a line",
         [&](QString t) { return replace(t, "Line 3 is", "Line 3x is"); }, true},
        {"a letter typed before the first pill",
         [&](QString t) { return replace(t, "A title", "A big title"); }, true},
        {"a letter typed at the very end", [](QString t) { return t + u'z'; }, true},
        {"a line emptied: its segment goes and the later ones move up",
         [&](QString t) { return replace(t, "Line 4 is said.", " "); }, true},
        {"the emptied line typed into again",
         [&](QString t) {
             return replace(t, pill(kAda) + " \n" + pill(kBen) + "Line 5",
                            pill(kAda) + "Back\n" + pill(kBen) + "Line 5");
         },
         true},
        {"deleting across two segments and their pills",
         [&](QString t) {
             const qsizetype from = t.indexOf("is said.\n" + pill(kBen) + "Line 7");
             const qsizetype to = t.indexOf("Line 9");
             return t.remove(from, to - from);
         },
         true},
        {"pasting lines with pills of their own",
         [&](QString t) {
             return replace(t, "Line 10 is",
                            "Line 10\n" + pill(kBen) + "Pasted one.\n" + pill(kAda) +
                                "Pasted two. is");
         },
         true},
        {"a pill added inside a line",
         [&](QString t) { return replace(t, "Line 11 is", "Line 11" + pill(kBen) + " is"); }, true},
        {"a pill removed", [&](QString t) { return replace(t, pill(kBen) + " is", " is"); }, true},
        {"a tag typed: its opening bracket, then its name and its end",
         [&](QString t) { return replace(t, "Line 12 is", "Line 12 [laugh is"); }, true},
        {"the tag closed", [&](QString t) { return replace(t, "[laugh is", "[laugh] is"); }, true},
        {"the tag's name spoilt", [&](QString t) { return replace(t, "[laugh]", "[la!ugh]"); },
         true},
        {"a pill's id spoilt, which makes it text",
         [&](QString t) { return replace(t, uuidText(kBen).left(8), "6666666Z"); }, true},
        {"the spoilt id mended",
         [&](QString t) { return replace(t, "6666666Z", uuidText(kBen).left(8)); }, true},
        {"a hint's opening left open before a pill",
         [&](QString t) { return replace(t, "Line 14 is", "Line 14 ((tomato is"); }, false},
        {"its bar and blank sound typed after the next pill",
         [&](QString t) { return replace(t, "Line 15 is", "Line 15 | ))is"); }, false},
        {"the blank sound given a letter: the hint now swallows the pill between",
         [&](QString t) { return replace(t, "| ))is", "|x))is"); }, false},
        {"the hint taken apart again", [&](QString t) { return replace(t, "((tomato", "tomato"); },
         false},
        {"everything selected and replaced by plain text",
         [](QString) { return QStringLiteral("Plain words only."); }, true},
        {"emptied", [](QString) { return QString(); }, true},
        {"undo: the dialogue back", [](QString) { return dialogue(20); }, true},
    };
    Segmentation segmentation;
    QString markup = dialogue(20);
    expectFollows(segmentation, markup, "the first update");
    // The first update has no earlier cut to work from, so it must count as one whole cut.
    EXPECT_EQ(segmentation.wholeCuts(), 1);
    for (const Edit &edit : edits) {
        // Read before the update, so that the check below sees only what this one edit added.
        const int cuts = segmentation.wholeCuts();
        markup = edit.apply(markup);
        expectFollows(segmentation, markup, edit.what);
        // Only the local edits are held to the short way. The hint edits may take either way,
        // since a hint can reach over a pill and change segments far from the typed letters; their
        // result is still compared in full.
        if (edit.local) {
            EXPECT_EQ(segmentation.wholeCuts(), cuts) << edit.what;
        }
    }
}

// The return value of update() tells whether anything changed: the same markup for the same script
// must give false, while a new script id gives true even though the text is the same.
TEST(ScriptSegmentation, anotherScriptOrTheSameMarkupAgain)
{
    Segmentation segmentation;
    const QString markup = dialogue(3);
    EXPECT_TRUE(segmentation.update(markup, kScript));
    EXPECT_FALSE(segmentation.update(markup, kScript));
    // The ids derive from the script's id: another script's are its own.
    const QUuid other = QUuid::createUuid();
    EXPECT_TRUE(segmentation.update(markup, other));
    EXPECT_EQ(segmentation.segments(), ScriptSegmenter::segmentMarkup(markup, other));
    // Three updates, two whole cuts: the first one and the one for the other script. The repeated
    // markup must not have been cut again.
    EXPECT_EQ(segmentation.wholeCuts(), 2);
}

// Random edits of random markup, where tokens of every kind form, break and reach across pills.
TEST(ScriptSegmentation, randomEditsOfRandomMarkup)
{
    // Holds whole tokens as well as halves of them, so "((" can arrive at once or grow from two
    // single brackets. An accented letter, a combining accent and a carriage return are there to
    // catch cuts that count or normalise characters differently.
    const std::vector<QString> alphabet = {"a", " ",      "\n",     "[",        "]",        "(",
                                           ")", "((",     "))",     "|",        "<",        ">",
                                           "b", "\u00E9", "\u0301", pill(kAda), pill(kBen), "\r"};
    // The seed is fixed so that a failure can be repeated. The distributions may draw other values
    // with another standard library, so the same seed need not give the same markup everywhere.
    std::mt19937 random(20261228);
    // Weights match the alphabet by position, so an entry added there needs a weight here. They
    // add up to 34, of which the two pills have 6, so roughly every sixth piece starts a new
    // speaker.
    std::discrete_distribution<size_t> pick({6, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 3, 3, 1});
    std::uniform_int_distribution<int> pieces(0, 3);
    const auto randomText = [&](int count) {
        QString text;
        for (int n = 0; n < count; ++n)
            text += alphabet[pick(random)];
        return text;
    };
    int local = 0;
    int edits = 0;
    for (int round = 0; round < 60; ++round) {
        Segmentation segmentation;
        QString markup = randomText(120);
        expectFollows(segmentation, markup, "start");
        for (int step = 0; step < 60; ++step) {
            // The upper end is included, so an edit can also append at the very end.
            std::uniform_int_distribution<qsizetype> place(0, markup.size());
            const qsizetype at = place(random);
            // Removes up to 6 characters but not more than are left: with 2 characters after the
            // place, the span is 0 to 2.
            std::uniform_int_distribution<qsizetype> span(
                0, std::min<qsizetype>(markup.size() - at, 6));
            const QString before = markup;
            // The place is a character offset and not a token boundary, so an edit may cut into a
            // pill and turn it into text, or join two halves into a token.
            markup.replace(at, span(random), randomText(pieces(random)));
            const int cuts = segmentation.wholeCuts();
            expectFollows(segmentation, markup,
                          "from " + before.toStdString() + "\nat " + std::to_string(at));
            // Without this, one wrong segmentation would make the following steps fail too and
            // bury the edit that caused it.
            if (HasFatalFailure())
                return;
            local += segmentation.wholeCuts() == cuts;
            ++edits;
        }
    }
    // Most edits must take the short way, or the comparisons above say little about it.
    EXPECT_GT(local, edits / 2) << local << " of " << edits;
}

// A long script is cut in pieces side by side: whatever stands where the pieces meet (a hint
// left open across a pill, a spoilt pill, a tag, a blank line, a pill within a line), the
// segments, their ids, the tags and the blocks later edits are followed on are those of one cut.
TEST(ScriptSegmentation, aLongScriptCutInPiecesIsCutAsAWhole)
{
    // About 5 MB of dialogue: many pieces.
    const QString base = dialogue(12000);
    // Fractions are taken of the plain dialogue and not of the edited text, so after insertions a
    // place only comes near its fraction. The cases need spread, not exact spots.
    const auto at = [&](double fraction) { return qsizetype(double(base.size()) * fraction); };
    // Moves on to the start of the next line, so the insertion does not split a pill. With no line
    // break after the place, indexOf gives -1 and the text goes in at the front.
    const auto insertAt = [](QString text, qsizetype place, const QString &what) {
        return text.insert(text.indexOf(u'\n', place) + 1, what);
    };
    struct Case {
        const char *what;
        QString markup;
    };
    // In the first hint case the far end is inserted before the near one, so the insertion at 0.6
    // does not shift the place at 0.05.
    std::vector<Case> cases = {
        {"dialogue", base},
        {"a hint left open before the pills where pieces meet, closed much later",
         insertAt(insertAt(base, at(0.6), QStringLiteral("(( far |x))")), at(0.05),
                  QStringLiteral("((opened"))},
        {"a hint left open to the end", insertAt(base, at(0.5), QStringLiteral("((never"))},
        {"spoilt pills at the starts of lines",
         [&] {
             // About fifty lines begin with something shaped like a pill whose id does not parse.
             // They must stay text of the segment before them, even when a piece would like to
             // start there.
             QString text = base;
             for (double f = 0.02; f < 1; f += 0.02)
                 text = insertAt(text, at(f), QStringLiteral("<<speaker:not-an-id>>Said.\n"));
             return text;
         }()},
        {"tags, blank blocks and pills within lines",
         [&] {
             // Each insertion puts a tag at the start of a line, then a pill with only a blank
             // after it, then a line with a complete hint and a second pill in its middle.
             QString text = base;
             for (double f = 0.01; f < 1; f += 0.03)
                 text = insertAt(text, at(f),
                                 QStringLiteral("[laugh] ") + pill(kAda) + QStringLiteral(" \n") +
                                     pill(kBen) + QStringLiteral("A ((word|wurd)) in ") +
                                     pill(kAda) + QStringLiteral("two.\n"));
             return text;
         }()},
        {"lines without pills at their starts",
         QStringLiteral("Just prose.\n").repeated(40000) + pill(kAda) + QStringLiteral("End.")},
    };
    for (const Case &c : cases) {
        Segmentation segmentation;
        expectFollows(segmentation, c.markup, c.what);
        if (HasFatalFailure())
            return;
        // Edits where the pieces met are followed on the blocks the pieces left.
        QString markup = c.markup;
        // The prose case holds no "Line", so its lookup gives -1 and the edit is skipped. In the
        // others the typed letter goes right behind a pill or within a line, near the chosen
        // fraction.
        for (const double f : {0.1, 0.5, 0.9}) {
            const qsizetype place = markup.indexOf(QStringLiteral("Line"), at(f));
            if (place < 0)
                continue;
            markup.insert(place, QStringLiteral("x"));
            expectFollows(segmentation, markup, std::string(c.what) + ", an edit");
        }
        // Goes in at a bare offset, which may lie within a word or a pill. The opened hint has to
        // be judged against everything after it, on blocks that the edits above have already
        // changed.
        markup.insert(at(0.3), QStringLiteral("(("));
        expectFollows(segmentation, markup, std::string(c.what) + ", a hint opened");
    }
}

namespace {

// Two counts that differ for the same text: "ab a" gives 2 here and 4 for length(), so a tally
// kept for one cannot pass for the other.
qsizetype letterA(QStringView text)
{
    return text.count(u'a');
}

qsizetype length(QStringView text)
{
    return text.size();
}

// A reader of a shared segmentation: it keeps a value for each segment, follows the changes
// since the revision it read last, and reads everything again when the segmentation no longer
// remembers that far back.
struct Reader {
    explicit Reader(int every)
        : every(every)
    {
    }

    // Steps between two reads. The test loop applies it; read() itself does not look at it.
    int every = 1;
    // Revision 0 goes with the empty list of texts: a change since 0 must add every segment to it.
    int seen = 0;
    std::vector<QString> texts;
    int caughtUp = 0;
    int readAgain = 0;

    // The changes missed since the last read arrive as one: where it begins, how many old texts go
    // and how many new ones come. The texts must be exactly those of revision `seen`, or the
    // change would be applied to the wrong entries.
    void read(const Segmentation &segmentation)
    {
        const std::vector<Segment> &segments = segmentation.segments();
        const auto text = [&](qsizetype i) { return segments[size_t(i)].text; };
        const std::optional<Segmentation::Change> change = segmentation.changeSince(seen);
        // Checks the range against both lists before following. With 5 old texts, a change at 3
        // that removes 4 would reach past the end.
        if (change && change->first + change->removed <= qsizetype(texts.size()) &&
            change->first + change->added <= qsizetype(segments.size())) {
            Segmentation::follow(texts, *change, text);
            ++caughtUp;
        } else if (change) {
            // Leaves a text that no segment has, so the caller's comparison fails with a readable
            // message instead of an access out of range.
            texts = {QStringLiteral("a change that does not fit the list")};
        } else {
            texts.clear();
            // A full read written as a change: nothing removed, all segments added at 0 of an
            // empty list.
            Segmentation::follow(texts, {0, 0, qsizetype(segments.size())}, text);
            ++readAgain;
        }
        // Moved on whichever way was taken. Otherwise the next read would follow the same changes
        // a second time.
        seen = segmentation.revision();
    }
};

} // namespace

// Readers that look at different times each catch up with what they missed, and the counts kept
// with the segments stay those of a fresh count of the whole body.
TEST(ScriptSegmentation, readersAndTalliesFollowRandomEdits)
{
    const std::vector<QString> alphabet = {"a",  " ", "\n", "[",      "]",        "((",
                                           "))", "|", "b",  "\u00E9", pill(kAda), pill(kBen)};
    std::mt19937 random(76003);
    std::discrete_distribution<size_t> pick({6, 4, 2, 1, 1, 1, 1, 1, 3, 1, 3, 3});
    const auto randomText = [&](int count) {
        QString text;
        for (int n = 0; n < count; ++n)
            text += alphabet[pick(random)];
        return text;
    };
    Segmentation segmentation;
    QString markup = dialogue(12) + randomText(80);
    segmentation.update(markup, kScript);
    // Asked once before the edits and once after they began: both are kept in step from then on.
    (void)segmentation.tally(&letterA);
    // The reader of every step sees single changes, the others get 3, 7 or 50 updates merged into
    // one. With 400 steps the last one reads 8 times.
    std::vector<Reader> readers = {Reader(1), Reader(3), Reader(7), Reader(50)};
    for (int step = 1; step <= 400; ++step) {
        std::uniform_int_distribution<qsizetype> place(0, markup.size());
        const qsizetype at = place(random);
        std::uniform_int_distribution<qsizetype> span(0,
                                                      std::min<qsizetype>(markup.size() - at, 5));
        std::uniform_int_distribution<int> pieces(0, 3);
        markup.replace(at, span(random), randomText(pieces(random)));
        segmentation.update(markup, kScript);
        // This tally is first asked for in the middle of the edits, so it starts from segments
        // that were themselves reached by following changes.
        if (step == 20)
            (void)segmentation.tally(&length);
        const std::vector<Segment> whole = ScriptSegmenter::segmentMarkup(markup, kScript);
        ASSERT_EQ(segmentation.segments(), whole) << step;

        for (Reader &reader : readers) {
            if (step % reader.every != 0)
                continue;
            reader.read(segmentation);
            std::vector<QString> expected;
            for (const Segment &segment : whole)
                expected.push_back(segment.text);
            ASSERT_EQ(reader.texts, expected)
                << "a reader every " << reader.every << " at " << step;
        }
        // Looks up each id by its segment. Besides stale positions this would catch two segments
        // sharing an id, since one id cannot give two indexes.
        for (qsizetype i = 0; i < qsizetype(whole.size()); ++i)
            ASSERT_EQ(segmentation.indexOf(whole[size_t(i)].id), std::optional(i)) << step;
        EXPECT_FALSE(segmentation.indexOf(QUuid::createUuid()));

        // Counts the same markup in a new Segmentation, which has no earlier tallies to adjust,
        // and compares it with the kept one: per segment, in total, without a speaker and for both
        // speakers.
        const auto expectTally = [&](Segmentation::Count count, const char *what) {
            Segmentation fresh;
            fresh.update(markup, kScript);
            const Segmentation::Tally &kept = segmentation.tally(count);
            const Segmentation::Tally &counted = fresh.tally(count);
            ASSERT_EQ(kept.counts, counted.counts) << what << " at " << step;
            EXPECT_EQ(kept.total, counted.total) << what << " at " << step;
            EXPECT_EQ(kept.withoutSpeaker, counted.withoutSpeaker) << what << " at " << step;
            for (const QUuid &speaker : {kAda, kBen})
                EXPECT_EQ(kept.bySpeaker.value(speaker), counted.bySpeaker.value(speaker))
                    << what << " at " << step;
        };
        expectTally(&letterA, "the letters a");
        if (step >= 20)
            expectTally(&length, "the lengths");
        // An ASSERT in expectTally leaves only the lambda, so the test has to stop here itself.
        if (HasFatalFailure())
            return;
    }
    // The readers that look often only ever catch up; the one that looks rarely found the log too
    // short now and then, which must have been told.
    EXPECT_EQ(readers[0].readAgain, 0);
    EXPECT_EQ(readers[1].readAgain, 0);
    // Reads 50 updates apart must at least once reach back further than the log, or the path that
    // reads everything again would go untested.
    EXPECT_GT(readers[3].readAgain, 0);
}
