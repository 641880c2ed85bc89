#include "domain/GenerationRecord.h"
#include "workspace/history/HistoryBrowserController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

GenerationRecord recording(const QString &text, const QString &model, double duration,
                           qint64 minutesAgo, const QString &prompt = {})
{
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = text;
    record.modelName = model;
    record.voiceLabel = QStringLiteral("Heart");
    record.durationSeconds = duration;
    record.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    record.audioFilename = text + QStringLiteral(".wav");
    if (!prompt.isEmpty()) {
        SpeechGenerationRequest request;
        request.voiceDesignPrompt = prompt;
        record.request = request;
    }
    return record;
}

QStringList texts(const std::vector<GenerationRecord> &records)
{
    QStringList shown;
    for (const GenerationRecord &record : records)
        shown << record.text;
    return shown;
}

struct BrowserState : ::testing::Test {
    HistoryBrowserController browser;
    // Newest first, as the store keeps them; the preview is never listed.
    std::vector<GenerationRecord> store = {
        recording("alpha", "Kokoro", 3, 1), recording("beta", "Breeze", 9, 2),
        recording("designed", "Qwen3", 2, 3, "a bright voice"), recording("gamma", "Kokoro", 5, 4)};
};

} // namespace

TEST_F(BrowserState, listsGeneralRecordingsThroughSearchFilterAndSort)
{
    browser.setRecords(store);
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(browser.availableModels(), (QStringList{"Breeze", "Kokoro"}));
    EXPECT_EQ(browser.countText(), QStringLiteral("3 of 3"));
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::cards);

    browser.setSortOrder(HistorySortOrder::longest);
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"beta", "gamma", "alpha"}));
    browser.chooseChip(QStringLiteral("Kokoro"));
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"gamma", "alpha"}));
    EXPECT_EQ(browser.countText(), QStringLiteral("2 of 3"));
    // The selected chip again, or "All", clears the filter.
    browser.chooseChip(QStringLiteral("Kokoro"));
    EXPECT_EQ(browser.filterModel(), std::nullopt);
    browser.chooseChip(QStringLiteral("Breeze"));
    browser.chooseChip(std::nullopt);
    EXPECT_EQ(browser.filterModel(), std::nullopt);

    browser.setSearchText(QStringLiteral("nothing like it"));
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::noResults);
    browser.clearFilters();
    EXPECT_EQ(browser.searchText(), QString());
    EXPECT_EQ(browser.sortOrder(), HistorySortOrder::longest);
    EXPECT_EQ(browser.countText(), QStringLiteral("3 of 3"));

    browser.setRecords({store[2]});
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::noHistory);
    EXPECT_EQ(browser.countText(), QStringLiteral("0 of 0"));
}

TEST_F(BrowserState, aModelGoneFromTheStoreNoLongerFiltersExceptBeforeTheFirstRecords)
{
    // A filter chosen before any records arrived is kept when they come.
    browser.setFilterModel(QStringLiteral("Spark"));
    browser.setRecords(store);
    EXPECT_EQ(browser.filterModel(), std::optional<QString>("Spark"));
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::noResults);

    browser.chooseChip(QStringLiteral("Breeze"));
    QSignalSpy filter(&browser, &HistoryBrowserController::filterModelChanged);
    std::vector<GenerationRecord> withoutBreeze = store;
    withoutBreeze.erase(withoutBreeze.begin() + 1);
    browser.setRecords(withoutBreeze);
    EXPECT_EQ(browser.filterModel(), std::nullopt);
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(browser.availableModels(), QStringList{"Kokoro"});
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"alpha", "gamma"}));
}

TEST_F(BrowserState, resetStartsFreshAndEachValueSignalsOnlyWhenItChanges)
{
    browser.setRecords(store);
    QSignalSpy search(&browser, &HistoryBrowserController::searchTextChanged);
    QSignalSpy filter(&browser, &HistoryBrowserController::filterModelChanged);
    QSignalSpy sort(&browser, &HistoryBrowserController::sortOrderChanged);
    QSignalSpy shown(&browser, &HistoryBrowserController::shownRecordsChanged);
    QSignalSpy models(&browser, &HistoryBrowserController::availableModelsChanged);

    browser.setSearchText(QStringLiteral("a"));
    browser.setSearchText(QStringLiteral("a"));
    browser.setFilterModel(QStringLiteral("Kokoro"));
    browser.setFilterModel(QStringLiteral("Kokoro"));
    browser.setSortOrder(HistorySortOrder::oldest);
    browser.setSortOrder(HistorySortOrder::oldest);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(sort.count(), 1);
    // "a" matches all three, so only the filter and the order changed the list.
    EXPECT_EQ(shown.count(), 2);
    browser.setRecords(store);
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(shown.count(), 2);

    browser.reset();
    EXPECT_EQ(browser.searchText(), QString());
    EXPECT_EQ(browser.filterModel(), std::nullopt);
    EXPECT_EQ(browser.sortOrder(), HistorySortOrder::newest);
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(filter.count(), 2);
    EXPECT_EQ(sort.count(), 2);

    // A fresh browser does not signal a reset that changes nothing.
    browser.reset();
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(sort.count(), 2);
}
