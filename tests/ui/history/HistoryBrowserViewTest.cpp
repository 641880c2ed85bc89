/*
 * Runs the history browser against a real HistoryService over a temporary folder, with a fake
 * playback engine behind the player. The fixture writes an index, builds the service and then the
 * browser on it, and the tests act through the search field, chips, alerts and card menu, then
 * compare what the browser shows with what the store holds. A contract check watches the browser's
 * list model during those changes. Sorting and the list model are also tested on their own, with
 * records made in memory.
 */
#include "HistoryFixture.h"
#include "support/ModelTester.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "audio/HistoryService.h"
#include "ui/design/QuenlaAlert.h"
#include "workspace/history/HistoryBrowserFilter.h"
#include "ui/history/HistoryBrowserView.h"
#include "ui/history/HistoryCardDelegate.h"
#include "ui/history/HistoryListModel.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Members are destroyed in reverse order, and the declarations rely on it: the contract check goes
// before the browser whose model it watches, and the browser before the history and the player it
// holds pointers to.
struct BrowserFixture : ::testing::Test {
    QString folder = test::historyFolder();
    std::shared_ptr<FakePlaybackEngineFactory> engines =
        std::make_shared<FakePlaybackEngineFactory>();
    AudioPlayerManager player{engines};
    std::unique_ptr<HistoryService> history;
    std::unique_ptr<HistoryBrowserView> browser;
    // Every list change of the browser, checked against the item model contract.
    std::optional<test::ModelContractCheck> contract;

    // Puts the given records, and any raw JSON entries in `extra`, into the index and opens a
    // browser on them. The index has to be written first, because the service is built on that
    // folder and nothing here asks it to load again.
    void open(const std::vector<GenerationRecord> &records, const QJsonArray &extra = {})
    {
        test::writeIndex(folder, records, extra);
        history = std::make_unique<HistoryService>(std::nullopt, std::nullopt, folder);
        // The check is tied to the model of the previous browser, so it is dropped before that
        // browser is replaced.
        contract.reset();
        browser = std::make_unique<HistoryBrowserView>(history.get(), &player);
        contract.emplace(browser->listView()->model());
        browser->resize(760, 620);
    }

    // Makes a recording in the fixture's folder; pass it to open() to have it in the index. Calls
    // that leave `minutesAgo` at its default give nearly equal dates, so tests that depend on the
    // order pass different values.
    GenerationRecord rec(const QString &text, const QString &model = QStringLiteral("Kokoro"),
                         const QString &voice = QStringLiteral("Heart"), double duration = 4,
                         qint64 minutesAgo = 5)
    {
        return test::makeRecording(folder, text, model, voice, duration, minutesAgo);
    }

    // Keeps the order on screen, so comparing with a list checks the sorting as well as the
    // filtering.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const GenerationRecord &record : browser->shownRecords())
            texts << record.text;
        return texts;
    }

    // Looks only at buttons directly inside the chip strip, so another button with the same label
    // is not taken for a chip. The label must match in case too; null if there is no such chip.
    QPushButton *chip(const QString &label) const
    {
        for (auto *button : browser->findChildren<QPushButton *>())
            if (button->text() == label &&
                button->parentWidget()->objectName() == QStringLiteral("HistoryChipStrip"))
                return button;
        return nullptr;
    }

    // Pending events run first so that a requested alert can appear. Only a visible one counts,
    // since an alert answered earlier may still be a child of the browser.
    QuenlaAlert *openAlert() const
    {
        QApplication::processEvents();
        for (auto *box : browser->findChildren<QuenlaAlert *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }

    // Buttons may carry a '&' for their mnemonic, so it is removed from the copy of the text
    // before comparing. A missing button records a failure but does not stop the test.
    static void press(QuenlaAlert *box, const QString &text)
    {
        for (QPushButton *button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == text)
                return button->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

} // namespace

TEST_F(BrowserFixture, previewsOnlyShowNoHistory)
{
    // The last argument, a voice description, is what makes this recording a Voice Design preview.
    // The index is therefore not empty, yet the browser counts 0 of 0 and offers no chip for its
    // model.
    open(
        {test::makeRecording(folder, QStringLiteral("A designed voice"), QStringLiteral("Qwen3"),
                             QStringLiteral("Designer"), 3, 1, QStringLiteral("a calm narrator"))});
    EXPECT_EQ(browser->shownState(), QStringLiteral("noHistory"));
    EXPECT_EQ(browser->countText(), QStringLiteral("0 of 0"));
    EXPECT_FALSE(browser->isClearAllButtonShown());
    EXPECT_EQ(browser->chipLabels(), QStringList{QStringLiteral("All")});
}

TEST_F(BrowserFixture, searchesTextModelAndVoice)
{
    // Ages of 1, 2 and 3 minutes fix the newest-first order that the "kokoro" case expects for its
    // two hits.
    open({rec(QStringLiteral("Hello there, friend"), QStringLiteral("Kokoro"),
              QStringLiteral("Heart"), 4, 1),
          rec(QStringLiteral("Un caf\u00E9 au lait"), QStringLiteral("Chatterbox"),
              QStringLiteral("Warm Narrator"), 4, 2),
          rec(QStringLiteral("Plain words"), QStringLiteral("Kokoro"), QStringLiteral("Bella"), 4,
              3)});
    // Case and surrounding whitespace do not matter, but accents do: "cafe" misses the text, while
    // "cafe" with a combining accent finds the precomposed spelling. A query of spaces alone
    // matches nothing rather than everything.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {QStringLiteral("HELLO"), {QStringLiteral("Hello there, friend")}},
        {QStringLiteral("  hello \n"), {QStringLiteral("Hello there, friend")}},
        {QStringLiteral("cafe"), {}},
        {QStringLiteral("cafe\u0301"), {QStringLiteral("Un caf\u00E9 au lait")}},
        {QStringLiteral("narrator"), {QStringLiteral("Un caf\u00E9 au lait")}},
        {QStringLiteral("chatter"), {QStringLiteral("Un caf\u00E9 au lait")}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("kokoro"),
         {QStringLiteral("Hello there, friend"), QStringLiteral("Plain words")}},
    };
    for (const auto &[query, expected] : cases) {
        browser->findChild<QLineEdit *>(QStringLiteral("HistorySearchField"))->setText(query);
        EXPECT_EQ(shownTexts(), expected) << query.toStdString();
        // The second number stays the full count whatever the search: "kokoro" gives "2 of 3", the
        // blank query "0 of 3".
        EXPECT_EQ(browser->countText(), QStringLiteral("%1 of 3").arg(expected.size()));
        EXPECT_EQ(browser->shownState(),
                  expected.isEmpty() ? QStringLiteral("noResults") : QStringLiteral("cards"));
    }

    // Showing the browser starts it fresh, so the search is typed once it is on screen.
    browser->show();
    browser->setSearchText(QStringLiteral("   "));
    QApplication::processEvents();
    EXPECT_FALSE(
        test::saveScreenshot(browser.get(), QStringLiteral("history-no-results")).isEmpty());

    // "Clear Filters" brings everything back and keeps the order.
    browser->setSortOrder(HistorySortOrder::oldest);
    // A model filter and a search are both active, so the one button has to clear both. The sort
    // order is set away from newest to show that it is not treated as a filter.
    browser->setFilterModel(QStringLiteral("Chatterbox"));
    browser->setSearchText(QStringLiteral("nothing like this"));
    for (auto *button : browser->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Clear Filters"))
            button->click();
    EXPECT_EQ(browser->searchText(), QString());
    EXPECT_EQ(browser->filterModel(), std::nullopt);
    EXPECT_EQ(browser->sortOrder(), HistorySortOrder::oldest);
    EXPECT_EQ(browser->countText(), QStringLiteral("3 of 3"));
}

TEST_F(BrowserFixture, modelChipsToggleAndFollowTheStore)
{
    // Kept in a variable because its id is needed for the deletion below. Its model name differs
    // from the first recording's only in case.
    const GenerationRecord lower =
        rec(QStringLiteral("lower"), QStringLiteral("kokoro"), QStringLiteral("Heart"), 4, 2);
    open({rec(QStringLiteral("upper"), QStringLiteral("Kokoro"), QStringLiteral("Heart"), 4, 1),
          lower,
          rec(QStringLiteral("other"), QStringLiteral("Breeze"), QStringLiteral("Heart"), 4, 3)});
    // Names that differ only in case get separate chips. "All" comes first and the rest are sorted
    // by name, not by date: Breeze leads although its recording is the oldest.
    EXPECT_EQ(browser->chipLabels(),
              (QStringList{QStringLiteral("All"), QStringLiteral("Breeze"),
                           QStringLiteral("Kokoro"), QStringLiteral("kokoro")}));
    chip(QStringLiteral("kokoro"))->click();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("lower")});
    EXPECT_EQ(browser->countText(), QStringLiteral("1 of 3"));
    // A second click on the active chip takes the filter off again.
    chip(QStringLiteral("kokoro"))->click();
    EXPECT_EQ(browser->filterModel(), std::nullopt);
    EXPECT_EQ(browser->countText(), QStringLiteral("3 of 3"));

    // Deletes the only recording of the model being filtered by. Its chip disappears, so the
    // filter has to go too, or the list would stay empty with no chip left to switch it off. The
    // checks run without processing events, so the browser must follow within the delete call.
    chip(QStringLiteral("kokoro"))->click();
    history->deleteRecords({lower.id});
    EXPECT_EQ(browser->filterModel(), std::nullopt);
    EXPECT_EQ(browser->chipLabels(), (QStringList{QStringLiteral("All"), QStringLiteral("Breeze"),
                                                  QStringLiteral("Kokoro")}));
    EXPECT_EQ(browser->countText(), QStringLiteral("2 of 2"));
}

TEST(HistoryBrowserFilter, sortsStably)
{
    // One base time for all records; reading the clock for each would give a and b slightly
    // different dates and the tie would be lost.
    const QDateTime same = QDateTime::currentDateTimeUtc();
    auto make = [&](const QString &text, double duration, qint64 secondsAgo) {
        GenerationRecord record;
        record.id = QUuid::createUuid();
        record.text = text;
        record.durationSeconds = duration;
        record.createdAt = same.addSecs(-secondsAgo);
        return record;
    };
    // Store order (newest first): a and b share a date, b and c share a duration.
    const std::vector<GenerationRecord> store = {make("a", 1, 0), make("b", 2, 0), make("c", 2, 10),
                                                 make("d", 3, 20)};
    // Ties keep the store order in both directions. Oldest puts d (20 s) and c (10 s) first, then
    // a before b, giving "dcab" and not the reversed "dcba". Longest puts d first, then b before c
    // at 2 seconds each, then a.
    const std::vector<std::pair<HistorySortOrder, QString>> cases = {
        {HistorySortOrder::newest, "abcd"},
        {HistorySortOrder::oldest, "dcab"},
        {HistorySortOrder::longest, "dbca"},
        {HistorySortOrder::shortest, "abcd"},
    };
    for (const auto &[order, expected] : cases) {
        QString texts;
        // No search text and no model, so all four records come through and only their order
        // differs between the cases.
        for (const GenerationRecord &record :
             HistoryBrowserFilter::filteredRecords(store, {}, std::nullopt, order))
            texts += record.text;
        EXPECT_EQ(texts, expected) << rawValue(order).toStdString();
    }
    // Raw values are matched with their case; an unknown one gives no order instead of a default.
    EXPECT_EQ(historySortOrderFromRawValue(QStringLiteral("Longest")), HistorySortOrder::longest);
    EXPECT_EQ(historySortOrderFromRawValue(QStringLiteral("longest")), std::nullopt);
}

TEST_F(BrowserFixture, clearAllCountsEveryGeneralRecordingAndKeepsPreviews)
{
    const GenerationRecord preview =
        test::makeRecording(folder, QStringLiteral("Designed"), QStringLiteral("Qwen3"),
                            QStringLiteral("Designer"), 2, 1, QStringLiteral("a bright voice"));
    open({rec(QStringLiteral("one")), rec(QStringLiteral("two"), QStringLiteral("Breeze")),
          preview});
    // The filter hides "one", so 1 of 2 is shown. Clear All must still cover both.
    browser->setFilterModel(QStringLiteral("Breeze"));
    EXPECT_EQ(browser->countText(), QStringLiteral("1 of 2"));

    browser->requestClearAll();
    QuenlaAlert *alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Clear Speech History?"));
    // The 2 counts the general recordings in the store: not the 1 left by the filter, and not 3,
    // which would include the preview.
    EXPECT_EQ(
        alert->message(),
        QStringLiteral("This permanently deletes all 2 speech recordings, including those "
                       "hidden by filters. Voice Design previews and saved voices are kept."));
    press(alert, QStringLiteral("Cancel"));
    // The store's own count includes the preview, hence 3 where the browser speaks of 2.
    EXPECT_EQ(history->records().size(), 3u);

    browser->requestClearAll();
    press(openAlert(), QStringLiteral("Clear All"));
    // Only the preview survives. The browser still reports no history, because previews do not
    // count as speech recordings.
    ASSERT_EQ(history->records().size(), 1u);
    EXPECT_EQ(history->records().front().id, preview.id);
    EXPECT_EQ(browser->shownState(), QStringLiteral("noHistory"));
    EXPECT_FALSE(browser->isClearAllButtonShown());
}

TEST_F(BrowserFixture, deleteAsksAndRemovesExactlyOne)
{
    const GenerationRecord first =
        rec(QStringLiteral("first"), QStringLiteral("Kokoro"), QStringLiteral("Heart"), 4, 1);
    open({first,
          rec(QStringLiteral("second"), QStringLiteral("Kokoro"), QStringLiteral("Heart"), 4, 2)});
    // The request only opens the alert; the recording goes when the delete button is pressed.
    browser->requestDelete(first);
    QuenlaAlert *dialog = openAlert();
    ASSERT_NE(dialog, nullptr);
    press(dialog, QStringLiteral("Cancel"));
    EXPECT_EQ(history->records().size(), 2u);

    browser->requestDelete(first);
    // Dismissing the alert without pressing a button has to count as Cancel.
    openAlert()->reject();
    EXPECT_EQ(history->records().size(), 2u);

    browser->requestDelete(first);
    press(openAlert(), QStringLiteral("Delete Recording"));
    ASSERT_EQ(history->records().size(), 1u);
    EXPECT_EQ(history->records().front().text, QStringLiteral("second"));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("second")});
}

TEST_F(BrowserFixture, malformedEntryShowsTheBannerAndKeepsTheRest)
{
    // A number where the text belongs makes this entry unreadable. It goes into the index as raw
    // JSON, since a GenerationRecord could not hold it.
    QJsonObject broken;
    broken.insert(QStringLiteral("text"), 42);
    open({rec(QStringLiteral("kept")), rec(QStringLiteral("kept too"))}, QJsonArray{broken});
    ASSERT_TRUE(browser->bannerText().has_value());
    EXPECT_TRUE(browser->bannerText()->startsWith(QStringLiteral("History could not be loaded")))
        << browser->bannerText()->toStdString();
    // The broken entry raises the banner but is left out of both counts, and the two good
    // recordings stay listed.
    EXPECT_EQ(browser->countText(), QStringLiteral("2 of 2"));
}

TEST_F(BrowserFixture, cardClickSelectsAndScreenshot)
{
    GenerationRecord quick = rec(QStringLiteral("A short line."), QStringLiteral("Kokoro"),
                                 QStringLiteral("Heart"), 2, 3);
    // Ages of 3, 90 and 1560 minutes fix the rows: the short text is row 0, the long one row 1 and
    // yesterday's row 2. The steps below address the cards by these numbers.
    open(
        {quick,
         rec(QStringLiteral("[warm] This is a much longer recording text that goes on and on "
                            "about the river, the hills and the long road home, so that it "
                            "needs more than three lines on a card of this width and must be "
                            "cut off with an ellipsis at the end of the third line, because a card "
                            "never grows past three lines of text however long the recording "
                            "is, while the "
                            "tooltip still shows every word of it."),
             QStringLiteral("Chatterbox"), QStringLiteral("Warm Narrator"), 75, 90),
         rec(QStringLiteral("Generated yesterday"), QStringLiteral("Breeze"),
             QStringLiteral("Sage"), 12, 60 * 26)});
    GenerationRecord selected;
    QObject::connect(browser.get(), &HistoryBrowserView::recordSelected,
                     [&](const GenerationRecord &record) { selected = record; });
    browser->show();
    QApplication::processEvents();
    QListView *list = browser->listView();
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. The browser is shown first so that the rows have been laid out.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    ASSERT_TRUE(first.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(selected.id, quick.id);
    // The keyboard has to select as the mouse does: Return on the current card reports its
    // recording.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(selected.text, QStringLiteral("Generated yesterday"));

    // The card menu: "Open in Editor" hands the recording back, "Delete" asks first.
    GenerationRecord regenerated;
    QObject::connect(browser.get(), &HistoryBrowserView::regenerateRequested,
                     [&](const GenerationRecord &record) { regenerated = record; });
    // Sends the list's context menu signal for a point inside the first card, so the actions apply
    // to `quick`. This works only while the menu opens without blocking. Each call asks for a new
    // menu, and the visibility check passes over one that has closed.
    auto menuAction = [&](const QString &text) -> QAction * {
        emit list->customContextMenuRequested(first.center());
        QApplication::processEvents();
        for (auto *menu : browser->findChildren<QMenu *>())
            if (menu->isVisible())
                for (QAction *action : menu->actions())
                    if (action->text() == text)
                        return action;
        return nullptr;
    };
    QAction *edit = menuAction(QStringLiteral("Open in Editor"));
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    EXPECT_EQ(regenerated.id, quick.id);
    QAction *remove = menuAction(QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    QuenlaAlert *dialog = openAlert();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Delete this recording?"));
    // Delete in the menu asks just as requestDelete() does, so dismissing the alert leaves all 3
    // recordings.
    dialog->reject();
    EXPECT_EQ(history->records().size(), 3u);
    // The tooltip must end with the last 14 characters of the recording, "ry word of it.",
    // although the card itself cuts the text short.
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString().right(14),
              QStringLiteral("every word of it.").right(14));
    // Card heights follow the text: the long recording's card has to be taller than the one-line
    // card of row 0.
    EXPECT_GT(list->visualRect(list->model()->index(1, 0)).height(), first.height());
    // A generation time of zero still gives a text, with one decimal.
    EXPECT_EQ(HistoryCardDelegate::generationText(0), QStringLiteral("Gen: 0.0s"));
    EXPECT_FALSE(test::saveScreenshot(browser.get(), QStringLiteral("history-browser")).isEmpty());
}

TEST(HistoryListModel, keepsTheItemModelContractThroughNewListsRepaintsAndEmptying)
{
    HistoryListModel model;
    // Attached before the first setRecords() call so that each change is observed, and declared
    // after the model so that it is destroyed first.
    test::ModelContractCheck contract(&model);
    auto record = [](const QString &text) {
        GenerationRecord made;
        made.id = QUuid::createUuid();
        made.text = text;
        made.modelName = QStringLiteral("Kokoro");
        made.voiceLabel = QStringLiteral("Heart");
        return made;
    };
    const std::vector<GenerationRecord> two = {record("one"), record("two")};
    model.setRecords(two);
    EXPECT_EQ(model.rowCount(), 2);
    // The same rows with a changed text: a repaint of those rows, the list itself unchanged.
    std::vector<GenerationRecord> edited = two;
    // The copy keeps its ids, so the model sees the same rows in the same order with one text
    // changed.
    edited[1].text = QStringLiteral("two, edited");
    model.setRecords(edited);
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toString(),
              QStringLiteral("two, edited"));
    // Swaps the two known rows and adds a third in one call. Row 0 must then carry the id of the
    // former second record.
    model.setRecords({edited[1], edited[0], record("three")});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0), HistoryListModel::RecordIdRole).toUuid(), two[1].id);
    model.setRecords({});
    EXPECT_EQ(model.rowCount(), 0);
    // In an empty list index(0, 0) is invalid, and data() has to answer with an invalid value
    // instead of reading a record.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
}
