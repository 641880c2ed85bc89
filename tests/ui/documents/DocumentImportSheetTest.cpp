/*
 * Drives the import sheet on its own, without a window model behind it. One test feeds it a real
 * import of the bzip2 manual; others hand-build an ImportResult with just the fields they need.
 * Results go in through the constructor together with a generate and a cancel callback, and what
 * comes out is read from the sheet's labels, stat values and the calls those callbacks record. The
 * sheets are shown and exposed before visibility, key presses or sizes are checked, because those
 * depend on a laid-out window.
 */
#include "ui/documents/DocumentImportSheet.h"

#include "documents/DocumentTestFiles.h"
#include "foundation/Text.h"
#include "support/TestEnvironment.h"
#include "ui/design/QuenlaButton.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using Service = DocumentImportService;

TEST(DocumentImportSheet, estimatesListeningTimeAtTwoWordsASecond)
{
    // Half the word count, rounded down, gives the seconds: 119 words make 59s, 120 make 60 and so
    // "1m 0s". Minutes do not roll over into hours, so 10000 words are 5000 seconds, shown as "83m
    // 20s".
    const std::pair<int, const char *> cases[] = {
        {9, "4s"}, {119, "59s"}, {120, "1m 0s"}, {1000, "8m 20s"}, {10000, "83m 20s"}, {0, "0s"}};
    for (const auto &[words, text] : cases)
        EXPECT_EQ(DocumentImportSheet::estimatedDuration(words), QString::fromUtf8(text)) << words;
}

TEST(DocumentImportSheet, showsTheBzip2ManualAndGeneratesEveryChunk)
{
    const auto result = Service().importPDFSynchronously(test::bzip2ManualPdf());
    std::vector<QStringList> generated;
    int cancels = 0;
    DocumentImportSheet sheet(
        result, [&](const QStringList &texts) { generated.push_back(texts); }, [&] { ++cancels; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    test::saveScreenshot(&sheet, QStringLiteral("import-sheet-bzip2"));

    EXPECT_EQ(sheet.kindText(), QStringLiteral("PDF Document"));
    EXPECT_EQ(sheet.statValue(QStringLiteral("Pages")), QStringLiteral("38"));
    EXPECT_EQ(sheet.statValue(QStringLiteral("Chunks")), QString::number(result.chunks.size()));
    EXPECT_EQ(sheet.statValue(QStringLiteral("Words")), QString::number(result.wordCount));
    EXPECT_TRUE(sheet.previewLabel()->text().startsWith(
        QStringLiteral("bzip2 and libbzip2, version 1.0.8")));
    // The real manual is longer than the preview, so the sheet has to say that it was cut. The
    // first number counts graphemes, not the UTF-16 units of QString::size().
    ASSERT_TRUE(sheet.truncationLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.truncationLabel()->text(),
              QStringLiteral("Showing the first %1 of %2 characters.")
                  .arg(graphemeCount(result.previewText))
                  .arg(result.totalCharacters));
    EXPECT_LE(graphemeCount(result.previewText), 6003);

    // Collapsed to twelve lines until expanded.
    const QString collapsed = sheet.previewLabel()->text();
    // Taken before the click, so the sheet is shown to start collapsed, with less text in the
    // label than the preview holds.
    EXPECT_LT(collapsed.size(), result.previewText.size());
    sheet.expandButton()->click();
    EXPECT_EQ(sheet.expandButton()->text(), QStringLiteral("Collapse Preview"));
    EXPECT_EQ(sheet.previewLabel()->text(), result.previewText);
    sheet.expandButton()->click();
    EXPECT_EQ(sheet.expandButton()->text(), QStringLiteral("Expand Preview"));

    // Escape only calls the cancel callback. The sheet stays visible because closing it is left to
    // its owner, which also lets the same sheet be used for the steps below.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(generated.empty());
    EXPECT_TRUE(sheet.isVisible());

    // Ctrl+Return must call the generate callback once, with the text of each chunk in document
    // order. The sizes are asserted first because the loop indexes both lists.
    QTest::keyClick(&sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(generated.size(), 1u);
    ASSERT_EQ(std::size_t(generated[0].size()), result.chunks.size());
    for (std::size_t i = 0; i < result.chunks.size(); ++i)
        EXPECT_EQ(generated[0][int(i)], result.chunks[i].text);

    // Both buttons go through the same callback as Escape: one call from the key and one from each
    // button make 3.
    sheet.cancelButton()->click();
    sheet.closeButton()->click();
    EXPECT_EQ(cancels, 3);
}

// The page count of an EPUB is shown under "Sections" instead of "Pages", and 120 words at two a
// second give "1m 0s".
TEST(DocumentImportSheet, namesSectionsForABookAndHidesAnUncutPreviewLine)
{
    Service::ImportResult result;
    result.documentName = QStringLiteral("Short Book");
    result.documentKind = Service::DocumentKind::epub;
    result.pageCount = 3;
    result.wordCount = 120;
    Service::TextChunk chunk;
    chunk.text = QStringLiteral("A short book of one chunk.");
    result.chunks = {chunk};
    // The preview is the whole text and its length equals totalCharacters, so nothing was cut and
    // the truncation line has to stay hidden.
    result.previewText = chunk.text;
    result.totalCharacters = int(chunk.text.size());
    DocumentImportSheet sheet(result, {}, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    test::saveScreenshot(&sheet, QStringLiteral("import-sheet-epub"));
    EXPECT_EQ(sheet.kindText(), QStringLiteral("EPUB Book"));
    EXPECT_EQ(sheet.statValue(QStringLiteral("Sections")), QStringLiteral("3"));
    EXPECT_EQ(sheet.statValue(QStringLiteral("Est. Duration")), QStringLiteral("1m 0s"));
    EXPECT_FALSE(sheet.truncationLabel()->isVisibleTo(&sheet));
}

TEST(DocumentImportSheet, showsTheDocumentNameAsWrittenNotAsMarkup)
{
    // QLabel's default text format detects tags and would render this name as bold and italic,
    // losing the characters the user's file really has. The preview text carries tags for the same
    // reason.
    Service::ImportResult result;
    result.documentName = QStringLiteral("<b>x</b> & <i>y</i>");
    result.pageCount = 1;
    Service::TextChunk chunk;
    chunk.text = QStringLiteral("<u>Underlined?</u> No, plain.");
    result.chunks = {chunk};
    result.previewText = chunk.text;
    DocumentImportSheet sheet(result, {}, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto *name = sheet.findChild<QLabel *>(QStringLiteral("documentName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), result.documentName);
    // Every label that shows the document's own words takes them as plain text.
    for (QLabel *label : sheet.findChildren<QLabel *>()) {
        // Only labels whose text contains a '<' are held to plain text; others may use whatever
        // format they like.
        if (label->text().contains(u'<')) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

TEST(DocumentImportSheet, everyLineShowsWholeBesideTheButtons)
{
    // The sheet has a fixed width; the footer's line grows with the chunk count and must not be
    // cut under the buttons.
    for (const int chunkCount : {3, 44, 100000}) {
        Service::ImportResult result;
        result.documentName = QStringLiteral("shared-mime-info-spec");
        result.pageCount = 17;
        result.wordCount = 5236;
        Service::TextChunk chunk;
        chunk.text = QStringLiteral("A chunk.");
        // The same small chunk repeated is enough, since only the count matters here: up to six
        // digits in the footer's line.
        result.chunks.assign(std::size_t(chunkCount), chunk);
        result.previewText = chunk.text;
        result.totalCharacters = int(chunk.text.size());
        DocumentImportSheet sheet(result, {}, {});
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        auto *detail = sheet.findChild<QLabel *>(QStringLiteral("readyDetail"));
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(detail->text().contains(QString::number(chunkCount)));
        for (const QLabel *label : sheet.findChildren<QLabel *>()) {
            // Hidden or empty labels have nothing that could be cut.
            if (!label->isVisibleTo(&sheet) || label->text().isEmpty())
                continue;
            // A wrapping label may be narrower than its text but needs the height for all its
            // lines at that width; a single-line label needs its full hinted width.
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << chunkCount << ": " << label->text().left(60).toStdString();
            else
                EXPECT_GE(label->width(), label->sizeHint().width())
                    << chunkCount << ": " << label->text().left(60).toStdString();
        }
    }
}
