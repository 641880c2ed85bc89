#include "ProgramWindow.h"

#include "ui/composer/ComposerView.h"
#include "ui/history/HistoryFixture.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/shell/SidebarView.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>

using namespace quenla;

namespace {

// What a label puts on the screen: its text as written when plain, else what Qt renders of it.
QString shownText(const QLabel *label)
{
    const Qt::TextFormat format = label->textFormat();
    const bool rendered = format == Qt::RichText || format == Qt::MarkdownText ||
                          (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rendered)
        return label->text();
    QTextDocument document;
    if (format == Qt::MarkdownText)
        document.setMarkdown(label->text());
    else
        document.setHtml(label->text());
    return document.toPlainText();
}

struct LabelWalk {
    // The labels that show one of the user's texts with its markup taken as formatting.
    QStringList misread;
    // How many labels show one of them exactly as it was written.
    int asWritten = 0;
};

// Every visible label of `root` that shows a piece of `texts` (each holds markup around a word
// found nowhere else) must show the whole text, markup characters included.
LabelWalk walkLabels(QWidget *root, const QStringList &texts)
{
    LabelWalk walk;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        const QString shown = shownText(label);
        for (const QString &text : texts) {
            QTextDocument markup;
            markup.setHtml(text);
            const QString word = markup.toPlainText();
            if (shown.contains(text))
                ++walk.asWritten;
            else if (shown.contains(word))
                walk.misread << label->objectName() + QStringLiteral(": ") + label->text();
        }
    }
    return walk;
}

} // namespace

TEST(MainWindowContent, userAndDocumentTextsShowTheirMarkupCharactersAsWritten)
{
    const QString text = QStringLiteral("<b>Zqtext</b>");
    const QString model = QStringLiteral("<i>Zqmodel</i>");
    const QString voice = QStringLiteral("<u>Zqvoice</u>");
    const QString typed = QStringLiteral("<b>Zqtyped</b>");
    const QStringList texts{text, model, voice, typed};
    const QString folder =
        QDir(test::currentEnvironment().dataHome()).filePath(QStringLiteral("Quenla/History"));
    QDir().mkpath(folder);
    test::writeIndex(folder, {test::makeRecording(folder, text, model, voice, 3, 1)});

    test::ProgramWindow f;
    ASSERT_TRUE(f.view);
    QPlainTextEdit *editor = nullptr;
    for (QPlainTextEdit *each : f.view->composer()->findChildren<QPlainTextEdit *>()) {
        if (each->isVisible())
            editor = each;
    }
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, typed);

    auto check = [&](const char *where, int atLeast) {
        SCOPED_TRACE(where);
        // The page fills its labels as the recording loads, which a loaded machine takes a
        // moment over: the walk waits for the texts to appear, then checks how they read.
        LabelWalk walk;
        (void)QTest::qWaitFor(
            [&] {
                walk = walkLabels(&f.window, texts);
                return walk.asWritten >= atLeast;
            },
            5000);
        EXPECT_TRUE(walk.misread.isEmpty())
            << walk.misread.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GE(walk.asWritten, atLeast);
    };
    check("composer and sidebar", 0);

    // The recording's page shows its text, model and voice.
    QListView *recent = f.view->sidebar()->historyList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recent->model()->rowCount() == 1; }, 5000));
    QTest::mouseClick(recent->viewport(), Qt::LeftButton, {},
                      recent->visualRect(recent->model()->index(0, 0)).center() - QPoint(40, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->historyPlayer() != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->historyPlayer()->isVisible(); }, 5000));
    check("recording page and player bar", 3);

    QTest::mouseClick(f.view->sidebar()->viewAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view->historyBrowser()->isVisible(); }, 5000));
    check("history browser", 0);
}
