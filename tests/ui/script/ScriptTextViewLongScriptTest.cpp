// A script long enough to show its start first and be made whole on a worker thread.
#include "ScriptTextViewFixture.h"

#include "foundation/BackgroundPool.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptTextAccessible.h"

#include <QAccessible>
#include <QTextBlock>
#include <QTextFrame>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::pillText;
using LayoutMode = ScriptChipRules::LayoutMode;

namespace {

Speaker anna()
{
    return makeSpeaker(QStringLiteral("Anna"), fixedUuid(1));
}
Speaker ben()
{
    return makeSpeaker(QStringLiteral("Ben"), fixedUuid(2), {}, {}, QStringLiteral("10B981"));
}

// About 190,000 characters: tags, hints, accents and a line break inside a line now and then.
QString longBody(bool dialogue, const QString &word = QStringLiteral("play"))
{
    QString body;
    for (int n = 0; n < 1800; ++n) {
        if (dialogue)
            body += pillText(fixedUuid(1 + n % 2));
        body +=
            QStringLiteral("Line %1 of the %2 [sigh] goes on ((tomato|tuh-may-toh)) café\u0301 ")
                .arg(n)
                .arg(word);
        body +=
            n % 7 == 0 ? QStringLiteral("until\nit ends.\n") : QStringLiteral("until it ends.\n");
    }
    return body;
}

// The script's view, made but not yet shown: nothing has had a turn of the event loop, so the
// whole text, wherever the worker is, has not yet taken the start's place.
struct LongScript {
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    DefaultsStore settings{QDir(dataFolder).filePath(QStringLiteral("defaults.conf")),
                           QDir(dataFolder).filePath(QStringLiteral("policy.conf"))};
    Project project;
    std::unique_ptr<ProjectScriptBinding> binding;
    ScriptEditorController controller;
    std::unique_ptr<ScriptTextView> view;
    int writes = 0;

    LongScript(std::vector<Speaker> speakers, const QString &body)
    {
        project = test::makeProject(
            QStringLiteral("P"), {test::makeScript(QStringLiteral("S"), speakers, body)}, speakers);
        binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
        QObject::connect(binding.get(), &ScriptBinding::changed, [this] { ++writes; });
        view = std::make_unique<ScriptTextView>(*binding, controller, settings);
        view->resize(1000, 600);
    }

    QTextDocument *document() const { return view->textEdit()->document(); }
    QString body() const { return binding->text(); }
    QUuid scriptID() const { return project.scripts[0].id; }
    void show() const
    {
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    bool whole() const
    {
        return QTest::qWaitFor([&] { return !view->isBuilding(); }, 20000);
    }
};

// What the view shows for `body` when built whole, as a script view builds it.
std::unique_ptr<QTextDocument> builtWhole(const QString &body, LayoutMode layout)
{
    auto document = std::make_unique<QTextDocument>();
    ScriptRichText::build(*document, ScriptMarkupCodec::decode(body), layout);
    return document;
}

// Every block with its format, every fragment with its text and format.
void expectSameText(const QTextDocument &shown, const QTextDocument &whole)
{
    ASSERT_EQ(shown.blockCount(), whole.blockCount());
    ASSERT_EQ(shown.characterCount(), whole.characterCount());
    for (QTextBlock a = shown.begin(), b = whole.begin(); a.isValid(); a = a.next(), b = b.next()) {
        ASSERT_EQ(a.text(), b.text()) << "block " << a.blockNumber();
        ASSERT_EQ(a.blockFormat(), b.blockFormat()) << "block " << a.blockNumber();
        QTextBlock::iterator i = a.begin(), j = b.begin();
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            ASSERT_EQ(i.fragment().text(), j.fragment().text()) << "block " << a.blockNumber();
            ASSERT_EQ(i.fragment().charFormat(), j.fragment().charFormat())
                << "block " << a.blockNumber();
        }
        ASSERT_TRUE(i.atEnd() && j.atEnd()) << "block " << a.blockNumber();
    }
}

QString readBack(const QTextDocument &document)
{
    return ScriptMarkupCodec::encode(ScriptRichText::read(document));
}

QString accessibleText(QWidget *edit)
{
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(edit);
    return text && text->textInterface() ? text->textInterface()->text(0, -1) : QString();
}

} // namespace

TEST(ScriptTextViewLongScript, showsItsStartAndEndsAsAWholeBuildWouldBe)
{
    installScriptTextAccessibility();
    for (const bool dialogue : {true, false}) {
        SCOPED_TRACE(dialogue ? "dialogue" : "prose");
        const std::vector<Speaker> cast =
            dialogue ? std::vector<Speaker>{anna(), ben()} : std::vector<Speaker>{anna()};
        const QString body = longBody(dialogue);
        const auto whole = builtWhole(body, ScriptChipRules::layoutMode(cast));
        LongScript s(cast, body);
        ASSERT_TRUE(s.view->isBuilding());
        // The start: the characters the whole text begins with, and only some of them.
        const QString start = s.document()->toPlainText();
        EXPECT_GT(start.size(), 10000);
        EXPECT_LT(start.size(), whole->characterCount() / 2);
        EXPECT_TRUE(whole->toPlainText().startsWith(start));
        const QString readBefore = accessibleText(s.view->textEdit());
        EXPECT_FALSE(readBefore.isEmpty());

        s.show();
        ASSERT_TRUE(s.whole());
        expectSameText(*s.document(), *whole);
        EXPECT_EQ(s.document()->rootFrame()->frameFormat().topMargin(), ScriptTextView::kTopInset);
        EXPECT_EQ(s.view->markup(0, s.document()->characterCount() - 1), readBack(*whole));
        EXPECT_EQ(s.view->segmentLocations(),
                  ScriptRichText::segmentLocations(*whole, s.scriptID()));
        // A screen reader reads the whole text now, not the start it was shown.
        const QString readAfter = accessibleText(s.view->textEdit());
        EXPECT_GT(readAfter.size(), readBefore.size() * 2);
        EXPECT_TRUE(readAfter.startsWith(readBefore));
        // Nothing was written back: the body stays as stored.
        EXPECT_EQ(s.writes, 0);
        EXPECT_EQ(s.body(), body);
        EXPECT_EQ(s.view->textEdit()->textCursor().position(), 0);
    }
}

TEST(ScriptTextViewLongScript, whatWouldEditTheTextWaitsForTheWholeText)
{
    const int caret = 500;
    const struct {
        const char *what;
        std::function<void(LongScript &)> edit;
        // The same edit on the whole text.
        std::function<void(QTextCursor &)> expected;
    } cases[] = {
        {"a typed letter", [](LongScript &s) { QTest::keyClick(s.view->textEdit(), Qt::Key_X); },
         [](QTextCursor &c) { c.insertText(QStringLiteral("x")); }},
        {"an inserted tag",
         [](LongScript &s) { s.view->insertExpressionTag(QStringLiteral("laugh")); },
         [](QTextCursor &c) {
             c.insertText(QString(QChar::ObjectReplacementCharacter),
                          ScriptChipFormats::expressionTagFormat(QStringLiteral("laugh")));
             c.insertText(QStringLiteral(" "), ScriptChipFormats::baseCharFormat());
         }},
        {"a pasted line", [](LongScript &s) { s.view->pasteText(QStringLiteral("[cough] ok")); },
         [](QTextCursor &c) {
             c.insertText(QString(QChar::ObjectReplacementCharacter),
                          ScriptChipFormats::expressionTagFormat(QStringLiteral("cough")));
             c.insertText(QStringLiteral(" ok"), ScriptChipFormats::baseCharFormat());
         }},
        {"a speaker's pills removed", [](LongScript &s) { s.view->removePills(fixedUuid(2)); },
         [](QTextCursor &c) {
             QTextDocument *document = c.document();
             for (int at = document->characterCount() - 2; at >= 0; --at) {
                 QTextCursor one(document);
                 one.setPosition(at + 1);
                 if (document->characterAt(at) == QChar::ObjectReplacementCharacter &&
                     ScriptChipFormats::pillSpeakerID(one.charFormat()) == fixedUuid(2)) {
                     one.setPosition(at, QTextCursor::KeepAnchor);
                     one.removeSelectedText();
                 }
             }
         }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        const QString body = longBody(true);
        LongScript s({anna(), ben()}, body);
        ASSERT_TRUE(s.view->isBuilding());
        QTextCursor at(s.document());
        at.setPosition(caret);
        s.view->textEdit()->setTextCursor(at);
        each.edit(s);
        EXPECT_FALSE(s.view->isBuilding());

        const auto whole = builtWhole(body, LayoutMode::dialogue);
        QTextCursor cursor(whole.get());
        cursor.setPosition(caret);
        each.expected(cursor);
        // The edit went into the whole text, and the whole text into the script.
        EXPECT_EQ(s.body(), readBack(*whole));
        expectSameText(*s.document(), *whole);
        s.show();
        EXPECT_FALSE(s.view->isBuilding());
        EXPECT_EQ(s.body(), readBack(*whole));
    }
}

TEST(ScriptTextViewLongScript, aScriptChangedMeanwhileIsTheOneMade)
{
    const QString body = longBody(true);
    LongScript s({anna(), ben()}, body);
    ASSERT_TRUE(s.view->isBuilding());
    // Another long body reaches the script (the timeline, an undo) before the first is whole.
    const QString other = longBody(true, QStringLiteral("film"));
    s.binding->writeText(other);
    s.show();
    ASSERT_TRUE(s.whole());
    expectSameText(*s.document(), *builtWhole(other, LayoutMode::dialogue));
    EXPECT_EQ(s.body(), other);
}

TEST(ScriptTextViewLongScript, aCastChangedMeanwhileGivesTheWholeTextItsLayout)
{
    // Short lines of one speaker: prose runs them on after a space, dialogue gives each its own
    // paragraph.
    QString body;
    for (int n = 0; n < 6000; ++n)
        body += pillText(fixedUuid(1)) + QStringLiteral("Hi there, line %1.\n").arg(n);
    LongScript s({anna()}, body);
    ASSERT_TRUE(s.view->isBuilding());
    Script script = s.binding->value();
    script.speakers = {anna(), ben()};
    s.binding->write(script);
    s.show();
    ASSERT_TRUE(s.whole());
    ASSERT_EQ(ScriptChipRules::layoutMode(s.binding->speakers()), LayoutMode::dialogue);
    expectSameText(*s.document(), *builtWhole(body, LayoutMode::dialogue));
    EXPECT_NE(builtWhole(body, LayoutMode::prose)->blockCount(), s.document()->blockCount());
}

TEST(ScriptTextViewLongScript, aSegmentPastTheStartIsRevealedOnceItIsThere)
{
    LongScript s({anna(), ben()}, longBody(true));
    ASSERT_TRUE(s.view->isBuilding());
    const QUuid late = ScriptSegmenter::stableSegmentID(s.scriptID(), 1500);
    s.view->setLinkedSegment(late, 1);
    s.show();
    ASSERT_TRUE(s.whole());
    const auto locations = s.view->segmentLocations();
    const auto found = std::find_if(locations.begin(), locations.end(),
                                    [&](const auto &location) { return location.id == late; });
    ASSERT_NE(found, locations.end());
    EXPECT_EQ(s.view->textEdit()->textCursor().position(), found->start);
}

TEST(ScriptTextViewLongScript, closingBeforeTheTextIsWholeLeavesTheScriptAsItWas)
{
    const QString body = longBody(true);
    LongScript s({anna(), ben()}, body);
    ASSERT_TRUE(s.view->isBuilding());
    s.view.reset();
    // The worker ends on its own and its text goes on this thread.
    backgroundPool().waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.writes, 0);
    EXPECT_EQ(s.body(), body);
}

TEST(ScriptTextViewLongScript, aSelectionStaysThroughARebuildThatKeepsTheText)
{
    // One speaker, then a second one joins: the text is laid out anew as dialogue but reads the
    // same, so the selection made before stays (a pill can take its place); a new body drops it.
    LongScript s({anna()}, longBody(true));
    s.show();
    ASSERT_TRUE(s.whole());
    const auto select = [&] {
        QTextCursor cursor(s.document());
        cursor.setPosition(100);
        cursor.setPosition(120, QTextCursor::KeepAnchor);
        s.view->textEdit()->setTextCursor(cursor);
    };
    select();
    Script script = s.binding->value();
    script.speakers = {anna(), ben()};
    s.binding->write(script);
    ASSERT_TRUE(s.view->isBuilding());
    ASSERT_TRUE(s.whole());
    EXPECT_EQ(s.view->textEdit()->textCursor().anchor(), 100);
    EXPECT_EQ(s.view->textEdit()->textCursor().position(), 120);

    select();
    s.binding->writeText(longBody(true, QStringLiteral("film")));
    ASSERT_TRUE(s.view->isBuilding());
    ASSERT_TRUE(s.whole());
    EXPECT_FALSE(s.view->textEdit()->textCursor().hasSelection());
    EXPECT_EQ(s.view->textEdit()->textCursor().position(), 120);
}
