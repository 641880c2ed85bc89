/*
 * Checks the language picker at two levels: the list model alone, for searching and marking rows,
 * and the whole sheet, for what a click reports. The model turns a query into a flat list of rows
 * in which headings and the no-match notice take up row numbers just as languages do, so the
 * indexes used here count them too. The sheet reports through two callbacks, one for the choice
 * and one for closing, and the tests check their order.
 */
#include "ui/composer/OmniVoiceLanguagePickerSheet.h"
#include "ui/composer/OmniVoiceLanguageListModel.h"

#include "support/ModelTester.h"
#include "support/TestEnvironment.h"

#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using Kind = OmniVoiceLanguageListModel::RowKind;

namespace {

// Parallel lists: kinds[i] and texts[i] describe the same row.
struct Rows {
    std::vector<Kind> kinds;
    QStringList texts;
};

Rows rowsOf(const OmniVoiceLanguageListModel &model)
{
    Rows rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        rows.kinds.push_back(model.kind(i));
        rows.texts << model.index(i).data().toString();
    }
    return rows;
}

// Returns texts and not row numbers, so a language listed in two sections appears twice.
QStringList selectedRows(const OmniVoiceLanguageListModel &model)
{
    QStringList selected;
    for (int i = 0; i < model.rowCount(); ++i) {
        if (model.index(i).data(OmniVoiceLanguageListModel::SelectedRole).toBool())
            selected << model.index(i).data().toString();
    }
    return selected;
}

} // namespace

TEST(OmniVoiceLanguagePicker, searchesNamesAndCodesWithoutCase)
{
    OmniVoiceLanguageListModel model;
    // Attached before the first query, so that it is in place for each later change of the rows.
    test::ModelContractCheck check(&model);
    // Empty query: auto, POPULAR, 19 languages, ALL LANGUAGES (646), 646 languages.
    EXPECT_EQ(model.rowCount(), 1 + 1 + 19 + 1 + 646);
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("POPULAR"));
    // Auto detect, the first heading and 19 popular languages fill rows 0 to 20, so the second
    // heading is row 21.
    EXPECT_EQ(model.index(21).data().toString(), QStringLiteral("ALL LANGUAGES (646)"));

    // Case and surrounding spaces do not count, so all three queries give the same rows. Bengali
    // is among them because "eng" may stand anywhere in a name.
    for (const QString &query :
         {QStringLiteral("ENG"), QStringLiteral("eng"), QStringLiteral(" eNg ")}) {
        model.setQuery(query);
        const Rows rows = rowsOf(model);
        EXPECT_EQ(rows.texts,
                  (QStringList{QStringLiteral("Auto detect"), QStringLiteral("3 MATCHES"),
                               QStringLiteral("Bengali"), QStringLiteral("English"),
                               QStringLiteral("Liberian English")}))
            << query.toStdString();
    }
    model.setQuery(QStringLiteral("standard arabic"));
    // mid(1) skips the auto-detect row, which stays at the top during a search. The heading uses
    // the singular for one match.
    EXPECT_EQ(rowsOf(model).texts.mid(1),
              (QStringList{QStringLiteral("1 MATCH"), QStringLiteral("Standard Arabic")}));

    model.setQuery(QStringLiteral("zzz"));
    const Rows none = rowsOf(model);
    EXPECT_EQ(none.kinds, (std::vector<Kind>{Kind::autoDetect, Kind::noMatches}));
    EXPECT_EQ(none.texts[1], QStringLiteral("No languages match \"zzz\""));

    // Marks are not folded.
    model.setQuery(QStringLiteral("\u00d6mie"));
    // mid(2) skips the auto-detect row and the heading, leaving the languages alone.
    EXPECT_EQ(rowsOf(model).texts.mid(2), QStringList{QStringLiteral("\u00d6mie")});
    model.setQuery(QStringLiteral("Omie"));
    EXPECT_EQ(rowsOf(model).kinds.back(), Kind::noMatches);

    // A query of spaces only counts as empty, so the popular section comes back.
    model.setQuery(QStringLiteral("   "));
    EXPECT_TRUE(model.showsPopularSection());
}

TEST(OmniVoiceLanguagePicker, marksTheStoredChoiceExactly)
{
    OmniVoiceLanguageListModel model;
    test::ModelContractCheck check(&model);
    // No code, a null string and "auto" all mean automatic detection and mark the same single row.
    for (const std::optional<QString> &code :
         {std::optional<QString>(), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("auto"))}) {
        model.setSelectedCode(code);
        EXPECT_EQ(selectedRows(model), QStringList{QStringLiteral("Auto detect")});
    }
    model.setSelectedCode(QStringLiteral("eng"));
    // English is marked twice, once under the popular languages and once in the full list.
    EXPECT_EQ(selectedRows(model),
              (QStringList{QStringLiteral("English"), QStringLiteral("English")}));
    // Unlike the search, a stored code is compared with its case, so "ENG" marks nothing, not even
    // auto detect.
    model.setSelectedCode(QStringLiteral("ENG"));
    EXPECT_TRUE(selectedRows(model).isEmpty());
}

TEST(OmniVoiceLanguagePicker, reportsTheChoiceThenAsksToClose)
{
    // One log for both callbacks, so that their order can be checked and not just that they were
    // called.
    std::vector<QString> calls;
    OmniVoiceLanguagePickerSheet sheet(
        QStringLiteral("fra"),
        [&](std::optional<QString> code) {
            calls.push_back(code ? QStringLiteral("select:") + *code
                                 : QStringLiteral("select:none"));
        },
        [&] { calls.push_back(QStringLiteral("dismiss")); });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    test::saveScreenshot(&sheet, QStringLiteral("omnivoice-picker"));

    EXPECT_FALSE(sheet.clearButton()->isVisible());
    QTest::keyClicks(sheet.searchField(), QStringLiteral("ENG"));
    EXPECT_TRUE(sheet.clearButton()->isVisible());
    test::saveScreenshot(&sheet, QStringLiteral("omnivoice-picker-eng"));
    QListView *list = sheet.list();
    // Row 3 is English.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(sheet.model()->index(3)).center());
    EXPECT_EQ(calls,
              (std::vector<QString>{QStringLiteral("select:eng"), QStringLiteral("dismiss")}));

    // The dismiss callback only records here, so the sheet stays open and can be clicked again.
    calls.clear();
    sheet.searchField()->setText(QStringLiteral("zzz"));
    test::saveScreenshot(&sheet, QStringLiteral("omnivoice-picker-nomatch"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(sheet.model()->index(0)).center());
    // Auto detect remains a valid choice when nothing matches; it is reported as no code at all.
    EXPECT_EQ(calls,
              (std::vector<QString>{QStringLiteral("select:none"), QStringLiteral("dismiss")}));

    calls.clear();
    // Row 1 is now the no-match notice, and clicking it must neither select nor close.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(sheet.model()->index(1)).center());
    EXPECT_TRUE(calls.empty());
    sheet.clearButton()->click();
    EXPECT_TRUE(sheet.searchField()->text().isEmpty());
    sheet.closeButton()->click();
    // The close button reports only the dismissal, so the stored language is left as it was.
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("dismiss")});
}
