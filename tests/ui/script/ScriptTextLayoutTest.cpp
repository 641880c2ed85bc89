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

} // namespace

// Each edit in turn, on the same text: where the layout must take the short way and where it
// must not, the result is what a fresh layout of the same text gives.
TEST(ScriptTextLayout, laysOutEveryEditAsAFreshLayoutWould)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    ASSERT_NE(layoutOf(f), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    expectLaidOutAsAfresh(f, "as built");

    struct Edit {
        std::string name;
        std::function<void(QTextCursor &)> apply;
        // Whether it must be laid out the short way; unset where the fonts decide.
        std::optional<bool> inPlace;
    };
    const auto at = [&](std::function<int()> position, QString text) {
        return [position, text](QTextCursor &cursor) {
            cursor.setPosition(position());
            cursor.insertText(text);
        };
    };
    const std::vector<Edit> edits = {
        {"letters inside a short line", at([&] { return blockStart(f, 10) + 6; }, "abc"), true},
        {"letters at the end of a wrapped line", at([&] { return blockEnd(f, 11); }, " so"), true},
        {"a letter before a line's pill", at([&] { return blockStart(f, 20); }, "x"), true},
        {"a letter into an empty line", at([&] { return blockEnd(f, 22); }, "y"), true},
        {"a letter at the end of the text", at([&] { return blockEnd(f, kLines); }, "z"), true},
        {"words that wrap a line",
         at([&] { return blockEnd(f, 13); }, QStringLiteral(" and more").repeated(12)), false},
        {"a new paragraph", at([&] { return blockEnd(f, 30); }, "\nA new line"), false},
        {"right-to-left letters into an empty line",
         at([&] { return blockEnd(f, 32); }, QStringLiteral("\u05E9\u05DC\u05D5\u05DD")), false},
        {"a tag chip",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockEnd(f, 40));
             cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                               ScriptChipFormats::expressionTagFormat(QStringLiteral("laughs")));
         },
         std::nullopt},
        {"a larger word",
         [&](QTextCursor &cursor) {
             QTextCharFormat large = ScriptChipFormats::baseCharFormat();
             large.setFontPointSize(30);
             cursor.setPosition(blockEnd(f, 50));
             cursor.insertText(QStringLiteral("Big"), large);
         },
         false},
        {"a deletion inside a line",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 60) + 3);
             cursor.setPosition(blockStart(f, 60) + 6, QTextCursor::KeepAnchor);
             cursor.removeSelectedText();
         },
         false},
        {"a selection typed over",
         [&](QTextCursor &cursor) {
             cursor.setPosition(blockStart(f, 61) + 3);
             cursor.setPosition(blockStart(f, 61) + 6, QTextCursor::KeepAnchor);
             cursor.insertText(QStringLiteral("and"));
         },
         false},
    };
    for (const Edit &edit : edits) {
        const int before = layoutOf(f)->inPlaceCount();
        QTextCursor cursor(f.document());
        edit.apply(cursor);
        if (edit.inPlace) {
            EXPECT_EQ(layoutOf(f)->inPlaceCount() > before, *edit.inPlace) << edit.name;
        }
        expectLaidOutAsAfresh(f, edit.name);
    }
}

// A user's road: a sentence typed a key at a time near the top, through several wraps of its
// line, with the text below it (and the layout's bookmarks into it) drawn and hit as before.
TEST(ScriptTextLayout, keepsTheTextBelowInPlaceWhileALineIsTypedKeyByKey)
{
    ScriptTextViewFixture f(twoSpeakers(), dialogue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutOf(f)->layoutStatus() == 100; }));
    const QString typed =
        QStringLiteral("And then, with every word typed, the line grows and wraps again. ")
            .repeated(3);
    f.setCaret(blockEnd(f, 5));
    f.edit()->setFocus();
    const int before = layoutOf(f)->inPlaceCount();
    int wrapped = 0;
    int lines = f.document()->findBlockByNumber(5).layout()->lineCount();
    for (const QChar c : typed) {
        QTest::keyClick(f.edit(), c.toLatin1());
        const int now = f.document()->findBlockByNumber(5).layout()->lineCount();
        if (now != lines) {
            ++wrapped;
            lines = now;
            expectLaidOutAsAfresh(f, "wrapped at " + std::to_string(wrapped));
        }
    }
    EXPECT_GE(wrapped, 2);
    // Most keys took the short way, and the result is the same as laying everything out again.
    EXPECT_GT(layoutOf(f)->inPlaceCount() - before, int(typed.size()) * 3 / 4);
    expectLaidOutAsAfresh(f, "typed");
}

// Qt's rich-text layout keeps places in 26.6 fixed point, and on an endless page a line that
// reaches 8,388,607 px had nowhere to go: the layout looped there for good (a 100,000-clip
// script is that tall). Lines 100,000 px tall take a short text there; it is laid out to its
// end, every line below the one before it and none across a page's end.
TEST(ScriptTextLayout, laysOutAScriptTallerThanOneEndlessPageToItsEnd)
{
    QString body;
    for (int n = 0; n < 120; ++n)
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
    EXPECT_GT(height, 8'388'607 + 3 * 100'000);
    qreal bottom = 0;
    for (QTextBlock block = f.document()->firstBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        for (int n = 0; n < block.layout()->lineCount(); ++n) {
            SCOPED_TRACE("line " + std::to_string(n) + " of paragraph " +
                         std::to_string(block.blockNumber()));
            const QRectF line = block.layout()->lineAt(n).rect().translated(rect.topLeft());
            ASSERT_GE(line.top(), bottom);
            const qreal pageEnd = (std::floor(line.top() / ScriptTextLayout::kPageHeight) + 1) *
                                  ScriptTextLayout::kPageHeight;
            ASSERT_LE(line.bottom(), pageEnd);
            bottom = line.bottom();
        }
    }
    EXPECT_LE(bottom, height);
    // The last line is where it is drawn: a point on it hits its text.
    const QTextBlock last = f.document()->lastBlock().previous();
    const QRectF lastRect = layout->blockBoundingRect(last);
    const QTextLine lastLine = last.layout()->lineAt(0);
    const int hit = layout->hitTest(
        lastRect.topLeft() + QPointF(lastLine.cursorToX(4), lastLine.y() + lastLine.height() / 2),
        Qt::ExactHit);
    EXPECT_GE(hit, last.position());
    EXPECT_LT(hit, last.position() + last.length());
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
