#include "ScriptTextViewFixture.h"

#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptChipObjects.h"
#include "ui/script/ScriptTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;
using quenla::test::ScriptTextViewFixture;

namespace {

constexpr int kLines = 260;

std::vector<Speaker> twoSpeakers()
{
    return {makeSpeaker(QStringLiteral("Host"), fixedUuid(1)),
            makeSpeaker(QStringLiteral("Guest"), fixedUuid(2))};
}

// A dialogue long enough that the rich-text layout keeps bookmarks into it (one every couple
// of thousand pixels): lines of every length, some wrapped, some nearly full, a few empty.
QString dialogue()
{
    QString body;
    for (int n = 0; n < kLines; ++n) {
        body += pillText(fixedUuid(1 + n % 2));
        switch (n % 5) {
        case 0:
            body += QStringLiteral("Line %1 is short.").arg(n);
            break;
        case 1:
            body += QStringLiteral("Line %1 goes on for a while, long enough to wrap onto a second "
                                   "line of the column and then some more words after that.")
                        .arg(n);
            break;
        case 2:
            break;
        case 3:
            body += QStringLiteral("Line %1 ").arg(n) + QStringLiteral("fills ").repeated(17);
            break;
        default:
            body += QStringLiteral("Yes.");
        }
        body += u'\n';
    }
    return body;
}

// The same text laid out from scratch by Qt's rich-text layout, for the same width and device.
std::unique_ptr<QTextDocument> laidOutAfresh(const ScriptTextViewFixture &f)
{
    std::unique_ptr<QTextDocument> copy(f.document()->clone());
    copy->setDefaultFont(f.document()->defaultFont());
    copy->setDefaultTextOption(f.document()->defaultTextOption());
    copy->setDocumentMargin(f.document()->documentMargin());
    copy->documentLayout()->setPaintDevice(f.edit()->viewport());
    registerScriptChipObjects(*copy, *f.edit()->pillAppearance(), copy.get());
    copy->setPageSize(f.document()->pageSize());
    return copy;
}

QImage drawn(QTextDocument &document, const QRectF &clip)
{
    QImage image(clip.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-clip.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    QTextCursor selection(&document);
    selection.setPosition(document.findBlockByNumber(kLines - 40).position());
    selection.setPosition(document.findBlockByNumber(kLines - 30).position() + 3,
                          QTextCursor::KeepAnchor);
    context.selections.push_back({selection, ScriptChipFormats::baseCharFormat()});
    context.selections.back().format.setBackground(Qt::yellow);
    context.cursorPosition = document.findBlockByNumber(kLines - 35).position() + 2;
    document.documentLayout()->draw(&painter, context);
    return image;
}

// Every paragraph and line where a fresh layout puts them, the same positions under the same
// points, and the same pixels drawn near the end (with a selection and the caret there).
void expectLaidOutAsAfresh(const ScriptTextViewFixture &f, const std::string &when)
{
    SCOPED_TRACE(when);
    const std::unique_ptr<QTextDocument> fresh = laidOutAfresh(f);
    QAbstractTextDocumentLayout *ours = f.document()->documentLayout();
    QAbstractTextDocumentLayout *theirs = fresh->documentLayout();
    ASSERT_EQ(f.document()->blockCount(), fresh->blockCount());
    EXPECT_EQ(ours->documentSize(), theirs->documentSize());
    for (QTextBlock a = f.document()->firstBlock(), b = fresh->firstBlock(); a.isValid();
         a = a.next(), b = b.next()) {
        SCOPED_TRACE("paragraph " + std::to_string(a.blockNumber()));
        ASSERT_EQ(ours->blockBoundingRect(a), theirs->blockBoundingRect(b));
        ASSERT_EQ(a.layout()->lineCount(), b.layout()->lineCount());
        for (int n = 0; n < a.layout()->lineCount(); ++n) {
            const QTextLine x = a.layout()->lineAt(n);
            const QTextLine y = b.layout()->lineAt(n);
            ASSERT_EQ(x.naturalTextRect(), y.naturalTextRect());
            ASSERT_EQ(x.rect(), y.rect());
            ASSERT_EQ(x.textStart(), y.textStart());
            ASSERT_EQ(x.textLength(), y.textLength());
        }
    }
    const QSizeF size = theirs->documentSize();
    for (qreal y = -10; y < size.height() + 20; y += 13) {
        for (const qreal x : {1.0, 333.0, size.width() + 30}) {
            for (const Qt::HitTestAccuracy accuracy : {Qt::FuzzyHit, Qt::ExactHit})
                ASSERT_EQ(ours->hitTest({x, y}, accuracy), theirs->hitTest({x, y}, accuracy))
                    << x << "," << y;
        }
    }
    const QRectF end = theirs->blockBoundingRect(fresh->findBlockByNumber(kLines - 45));
    const QRectF clip(0, end.top() + 3, size.width(), 900);
    EXPECT_TRUE(drawn(*f.document(), clip) == drawn(*fresh, clip));
}

ScriptTextLayout *layoutOf(const ScriptTextViewFixture &f)
{
    return dynamic_cast<ScriptTextLayout *>(f.document()->documentLayout());
}

int blockStart(const ScriptTextViewFixture &f, int block)
{
    return f.document()->findBlockByNumber(block).position();
}

int blockEnd(const ScriptTextViewFixture &f, int block)
{
    const QTextBlock found = f.document()->findBlockByNumber(block);
    return found.position() + found.length() - 1;
}

// The caret's rectangle at `position` as the text edit works it out from a layout.
QRectF caretRectIn(QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return {};
    return {blockRect.left() + line.cursorToX(position - block.position()),
            blockRect.top() + line.y(), 1, line.height()};
}

void expectCaretAsAfresh(const ScriptTextViewFixture &f, int position)
{
    const std::unique_ptr<QTextDocument> fresh = laidOutAfresh(f);
    EXPECT_EQ(caretRectIn(*f.document(), position), caretRectIn(*fresh, position)) << position;
}

} // namespace

// Each edit in turn, on the same text: an edit lays out the paragraphs it touched, moves the
// ones below only when the height above them changed, and the result is what a fresh layout of
// the same text gives.
TEST(ScriptTextLayout, laysOutEveryEditAsAFreshLayoutWould)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    ASSERT_NE(layoutOf(f), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    expectLaidOutAsAfresh(f, "as built");

    struct Edit {
        std::string name;
        std::function<void(QTextCursor &)> apply;
        // How many paragraphs it lays out, and whether the ones below move; unset where the
        // fonts decide.
        int laidOut = 1;
        std::optional<bool> moves;
    };
    const auto at = [&](std::function<int()> position, QString text) {
        return [position, text](QTextCursor &cursor) {
            cursor.setPosition(position());
            cursor.insertText(text);
        };
    };
    const auto removing = [&](std::function<int()> from, std::function<int()> to) {
        return [from, to](QTextCursor &cursor) {
            cursor.setPosition(from());
            cursor.setPosition(to(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        };
    };
    const std::vector<Edit> edits = {
        {"letters inside a short line", at([&] { return blockStart(f, 10) + 6; }, "abc"), 1, false},
        {"letters at the end of a wrapped line", at([&] { return blockEnd(f, 11); }, " so"), 1,
         false},
        {"a letter before a line's pill", at([&] { return blockStart(f, 20); }, "x"), 1, false},
        {"a letter into an empty line", at([&] { return blockEnd(f, 22); }, "y"), 1, false},
        {"a letter at the end of the text", at([&] { return blockEnd(f, kLines); }, "z"), 1, false},
        {"a Backspace inside a line",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 10) + 8);
             cursor.deletePreviousChar();
         },
         1, false},
        {"a Delete inside a line",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 10) + 4);
             cursor.deleteChar();
         },
         1, false},
        {"the last letter of a line taken back",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockEnd(f, 22));
             cursor.deletePreviousChar();
         },
         1, false},
        {"words that wrap a line",
         at([&] { return blockEnd(f, 13); }, QStringLiteral(" and more").repeated(12)), 1, true},
        {"the words taken back",
         removing([&] { return blockEnd(f, 13) - 9 * 12; }, [&] { return blockEnd(f, 13); }), 1,
         true},
        {"a new paragraph", at([&] { return blockEnd(f, 30); }, "\nA new line"), 2, true},
        {"two paragraphs joined by a Delete",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockEnd(f, 30));
             cursor.deleteChar();
         },
         1, true},
        {"an empty paragraph taken by a Backspace",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 34));
             cursor.deletePreviousChar();
         },
         1, true},
        {"a cut across three paragraphs",
         removing([&] { return blockStart(f, 40) + 5; }, [&] { return blockStart(f, 42) + 3; }), 1,
         true},
        {"a paste of three lines", at([&] { return blockStart(f, 45) + 4; }, "one\ntwo\nthree"), 3,
         true},
        {"right-to-left letters into an empty line",
         at([&] { return blockEnd(f, 32); }, QStringLiteral("\u05E9\u05DC\u05D5\u05DD")), 1,
         std::nullopt},
        {"a tag chip",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockEnd(f, 50));
             cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                               ScriptChipFormats::expressionTagFormat(QStringLiteral("laughs")));
         },
         1, std::nullopt},
        {"a pill removed",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 52));
             cursor.deleteChar();
         },
         1, std::nullopt},
        {"a larger word",
         [&](QTextCursor &cursor) {
             QTextCharFormat large = ScriptChipFormats::baseCharFormat();
             large.setFontPointSize(30);
             cursor.setPosition(blockEnd(f, 54));
             cursor.insertText(QStringLiteral("Big"), large);
         },
         1, true},
        {"a selection typed over",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 61) + 3);
             cursor.setPosition(blockStart(f, 61) + 6, QTextCursor::KeepAnchor);
             cursor.insertText(QStringLiteral("and"));
         },
         1, std::nullopt},
        // (A paragraph's format reaches to the start of the next one, which is laid out too.)
        {"a paragraph's margins changed",
         [&](QTextCursor &cursor) {
             QTextBlockFormat spaced = ScriptChipFormats::baseBlockFormat();
             spaced.setTopMargin(30);
             cursor.setPosition(blockStart(f, 64));
             cursor.setBlockFormat(spaced);
         },
         2, true},
    };
    for (const Edit &edit : edits) {
        QTextCursor cursor(f.document());
        edit.apply(cursor);
        EXPECT_EQ(layoutOf(f)->laidOutByLastChange(), edit.laidOut) << edit.name;
        if (edit.moves) {
            EXPECT_EQ(layoutOf(f)->movedByLastChange() > 0, *edit.moves) << edit.name;
        }
        expectLaidOutAsAfresh(f, edit.name);
        expectCaretAsAfresh(f, cursor.position());
        // The undo step takes the text back to a layout a fresh one gives too.
        if (edit.name == "a cut across three paragraphs" || edit.name == "a new paragraph") {
            f.document()->undo();
            expectLaidOutAsAfresh(f, edit.name + ", undone");
            f.document()->redo();
            expectLaidOutAsAfresh(f, edit.name + ", redone");
        }
    }
}

// Random edits of every kind a user makes, one after another on the same text: letters,
// Backspaces and Deletes, paragraphs split and joined, chips put in and taken out, pastes and
// cuts. Every few edits, every line, hit and pixel is where a fresh layout puts it.
TEST(ScriptTextLayout, followsRandomEditsAsAFreshLayoutWould)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    std::mt19937 random(76);
    const auto pick = [&](int below) {
        return int(std::uniform_int_distribution<int>(0, std::max(0, below - 1))(random));
    };
    for (int n = 1; n <= 240; ++n) {
        const int length = f.document()->characterCount() - 1;
        QTextCursor cursor(f.document());
        // Near the end more often, where the drawing is compared.
        cursor.setPosition(n % 3 == 0 ? length - pick(length / 5) : pick(length));
        switch (pick(9)) {
        case 0:
        case 1:
            cursor.insertText(QString(QChar(u'a' + pick(26))));
            break;
        case 2:
            cursor.deletePreviousChar();
            break;
        case 3:
            cursor.deleteChar();
            break;
        case 4:
            cursor.insertText(QStringLiteral("\n"));
            break;
        case 5:
            cursor.setPosition(std::min(length, cursor.position() + pick(120)),
                               QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        case 6:
            cursor.insertText(QStringLiteral("pasted words\nand a line ").repeated(1 + pick(3)));
            break;
        case 7:
            cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                              ScriptChipFormats::expressionTagFormat(QStringLiteral("sighs")));
            break;
        default:
            cursor.insertText(QStringLiteral(" and some more words to wrap the line").repeated(2));
        }
        if (n % 20 == 0)
            expectLaidOutAsAfresh(f, "after " + std::to_string(n) + " edits");
        else
            expectCaretAsAfresh(f, cursor.position());
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Edits made while the text is still being laid out in turns (a new width lays out the first
// screen at once and the rest later): inside what is laid out, below it, and across its end.
TEST(ScriptTextLayout, followsEditsMadeWhileTheTextIsStillBeingLaidOut)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    f.document()->setPageSize(QSizeF(f.document()->pageSize().width() - 300, -1));
    ASSERT_LT(layoutOf(f)->layoutStatus(), 50);
    // A paragraph the turns have not come to reads as it will be laid out (never in the lines
    // of the old width): a caret moved a line down in it lands where a fresh layout puts it.
    QTextBlock far = f.document()->findBlockByNumber(300);
    while (far.isValid() && far.length() < 120)
        far = far.next();
    ASSERT_TRUE(far.isValid());
    {
        const std::unique_ptr<QTextDocument> fresh = laidOutAfresh(f);
        QTextCursor ours(f.document());
        QTextCursor theirs(fresh.get());
        for (QTextCursor *down : {&ours, &theirs}) {
            down->setPosition(far.position() + 20);
            down->movePosition(QTextCursor::Down);
        }
        EXPECT_EQ(ours.position(), theirs.position());
    }
    QTextCursor cursor(f.document());
    cursor.setPosition(blockStart(f, 1) + 3);
    cursor.insertText(QStringLiteral("typed "));
    cursor.setPosition(blockStart(f, 300));
    cursor.deletePreviousChar();
    cursor.setPosition(blockStart(f, 3) + 2);
    cursor.insertText(QStringLiteral("pasted\nlines\n"));
    cursor.setPosition(blockStart(f, 8) + 1);
    cursor.setPosition(blockStart(f, 200) + 4, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_LT(layoutOf(f)->layoutStatus(), 100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    expectLaidOutAsAfresh(f, "laid out to its end");
}

// A user's road: a sentence typed a key at a time near the top, through several wraps of its
// line, and taken back with Backspaces, with the text below it drawn and hit as before.
TEST(ScriptTextLayout, keepsTheTextBelowInPlaceWhileALineIsTypedAndTakenBack)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    const QString typed =
        QStringLiteral("And then, with every word typed, the line grows and wraps again. ")
            .repeated(3);
    f.setCaret(blockEnd(f, 5));
    f.edit()->setFocus();
    int wrapped = 0;
    int stayed = 0;
    int lines = f.document()->findBlockByNumber(5).layout()->lineCount();
    const auto key = [&](auto press) {
        press();
        EXPECT_EQ(layoutOf(f)->laidOutByLastChange(), 1);
        const int now = f.document()->findBlockByNumber(5).layout()->lineCount();
        if (now != lines) {
            ++wrapped;
            lines = now;
            expectLaidOutAsAfresh(f, "wrapped at " + std::to_string(wrapped));
        } else if (layoutOf(f)->movedByLastChange() == 0) {
            ++stayed;
        }
    };
    for (const QChar c : typed)
        key([&] { QTest::keyClick(f.edit(), c.toLatin1()); });
    for (qsizetype n = 0; n < typed.size(); ++n)
        key([&] { QTest::keyClick(f.edit(), Qt::Key_Backspace); });
    EXPECT_GE(wrapped, 4);
    // Most keys moved nothing below them, and the result is the same as laying everything out
    // again.
    EXPECT_GT(stayed, int(typed.size()) * 2 * 3 / 4);
    expectLaidOutAsAfresh(f, "typed and taken back");
}

// Places are real numbers: a script taller than Qt's fixed point reaches (33,554,431 px; lines
// 100,000 px tall take a short text there) is laid out to its end, every line below the one
// before it, and its last line is hit where it is drawn.
TEST(ScriptTextLayout, laysOutAScriptTallerThanQtsFixedPointToItsEnd)
{
    QString body;
    for (int n = 0; n < 400; ++n)
        body += pillText(fixedUuid(1 + n % 2)) + QStringLiteral("Line %1.\n").arg(n);
    ScriptTextViewFixture f(twoSpeakers(), body);
    QTextCursor all(f.document());
    all.select(QTextCursor::Document);
    QTextBlockFormat tall;
    tall.setLineHeight(100'000, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(tall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));

    QAbstractTextDocumentLayout *layout = f.document()->documentLayout();
    const qreal height = layout->documentSize().height();
    EXPECT_GT(height, 400 * 100'000.0);
    qreal bottom = 0;
    for (QTextBlock block = f.document()->firstBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        for (int n = 0; n < block.layout()->lineCount(); ++n) {
            SCOPED_TRACE("line " + std::to_string(n) + " of paragraph " +
                         std::to_string(block.blockNumber()));
            const QRectF line = block.layout()->lineAt(n).rect().translated(rect.topLeft());
            ASSERT_GE(line.top(), bottom);
            bottom = line.bottom();
        }
    }
    EXPECT_LE(bottom, height);
    const QTextBlock last = f.document()->lastBlock().previous();
    const QRectF lastRect = layout->blockBoundingRect(last);
    const QTextLine lastLine = last.layout()->lineAt(0);
    const int hit = layout->hitTest(
        lastRect.topLeft() + QPointF(lastLine.cursorToX(4), lastLine.y() + lastLine.height() / 2),
        Qt::ExactHit);
    EXPECT_GE(hit, last.position());
    EXPECT_LT(hit, last.position() + last.length());
}

// The text edit sets and reads its caret's width by name on its document's layout.
TEST(ScriptTextLayout, drawsTheCaretAsWideAsTheTextEditAsks)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    f.setCaret(blockStart(f, 3) + 2);
    f.edit()->setCursorWidth(4);
    EXPECT_EQ(f.edit()->cursorWidth(), 4);
    EXPECT_EQ(layoutOf(f)->cursorWidth(), 4);
    EXPECT_EQ(f.edit()->cursorRect().width(), 4);
}

// A paragraph long enough to be laid out once for the last of several widths in a turn: the
// text shown and edited in between still fits the column it is in, and an edit made before
// that turn lands in a layout of the width the view has then.
TEST(ScriptTextLayout, laysALongParagraphOutForTheWidthTheViewEndsWith)
{
    const QString words = QStringLiteral("word ").repeated(ScriptTextLayout::kGlyphsKeptFrom / 4);
    ScriptTextViewFixture f(twoSpeakers(), pillText(fixedUuid(1)) + words);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    const QTextBlock paragraph = f.document()->firstBlock();
    ASSERT_GE(paragraph.length(), ScriptTextLayout::kGlyphsKeptFrom);
    const auto widest = [&] {
        qreal most = 0;
        for (int n = 0; n < paragraph.layout()->lineCount(); ++n)
            most = std::max(most, paragraph.layout()->lineAt(n).naturalTextRect().right());
        return most;
    };
    const auto fitsTheColumn = [&] {
        const int width = f.edit()->viewport()->width();
        return f.document()->pageSize().width() == width && widest() <= width &&
               widest() > width - 80;
    };
    EXPECT_TRUE(fitsTheColumn());
    int typed = 0;
    for (const int width : {760, 600, 700}) {
        SCOPED_TRACE(width);
        f.view->resize(width, 600);
        // A letter typed in the same turn, before the long paragraph's layout for the new width.
        f.setCaret(paragraph.position() + 7);
        QTest::keyClick(f.edit(), 'x');
        EXPECT_TRUE(fitsTheColumn());
        EXPECT_TRUE(QTest::qWaitFor(fitsTheColumn));
        EXPECT_EQ(f.document()->toPlainText().count(u'x'), ++typed);
    }
    // Every letter is in the script the view writes, and nothing else changed.
    QString expected = words;
    expected.insert(5, QString(typed, u'x'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.body().endsWith(expected); }))
        << f.body().left(120).toStdString();
}
