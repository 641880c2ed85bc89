/*
 * Checks how a HistoryBrowserController turns a store's recordings into the list it shows, and how
 * it limits the work of searching them. Tests hand it complete record lists through setRecords,
 * change the search text, model filter or sort order, and read the result straight after the call,
 * with no event loop run in between. Signal spies show that a value is announced only when it
 * changes. The count of search keys made shows which texts were prepared for searching and which
 * were reused, and one test compares the keys themselves with Qt's own lower-casing.
 */
#include "domain/GenerationRecord.h"
#include "workspace/history/HistoryBrowserController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Each call creates a new id, so a test that means the same recording must copy the record, not
// build it again. A larger minutesAgo gives an older recording. A non-empty prompt adds a request
// with a voice design prompt, which is what marks the record as a preview here.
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

// Keeps the order of the records, so one comparison checks the sorting as well as the selection.
QStringList texts(const std::vector<GenerationRecord> &records)
{
    QStringList shown;
    for (const GenerationRecord &record : records)
        shown << record.text;
    return shown;
}

// The durations 3, 9, 2 and 5 follow neither the age nor its reverse, so a list sorted by length
// cannot be mistaken for one sorted by time. GoogleTest builds this fixture anew for each test, so
// changes to the store or the browser do not carry over.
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
    // The models come in name order, not store order, and Kokoro appears once for its two
    // recordings. Qwen3 is missing because its only recording is the preview.
    EXPECT_EQ(browser.availableModels(), (QStringList{"Breeze", "Kokoro"}));
    EXPECT_EQ(browser.countText(), QStringLiteral("3 of 3"));
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::cards);

    browser.setSortOrder(HistorySortOrder::longest);
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"beta", "gamma", "alpha"}));
    browser.chooseChip(QStringLiteral("Kokoro"));
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"gamma", "alpha"}));
    // The second number stays at 3 under a filter: it counts the listed recordings before
    // filtering and leaves the preview out.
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
    // Clearing the filters drops the search text and the model but keeps the sort order. Only
    // reset, tested below, returns that to newest.
    EXPECT_EQ(browser.sortOrder(), HistorySortOrder::longest);
    EXPECT_EQ(browser.countText(), QStringLiteral("3 of 3"));

    // The store now holds the preview alone. One record came in, yet the browser must report an
    // empty history rather than a search without results.
    browser.setRecords({store[2]});
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::noHistory);
    EXPECT_EQ(browser.countText(), QStringLiteral("0 of 0"));
}

TEST_F(BrowserState, aModelGoneFromTheStoreNoLongerFiltersExceptBeforeTheFirstRecords)
{
    // A filter chosen before any records arrived is kept when they come.
    browser.setFilterModel(QStringLiteral("Spark"));
    browser.setRecords(store);
    // No recording uses Spark, so the list is empty, but the choice survives. Dropping it here
    // would lose a filter set before the store had delivered anything.
    EXPECT_EQ(browser.filterModel(), std::optional<QString>("Spark"));
    EXPECT_EQ(browser.body(), HistoryBrowserController::Body::noResults);

    browser.chooseChip(QStringLiteral("Breeze"));
    QSignalSpy filter(&browser, &HistoryBrowserController::filterModelChanged);
    std::vector<GenerationRecord> withoutBreeze = store;
    // Removes beta, the only Breeze recording. The model leaves the store while it is the chosen
    // filter, so the browser has to clear the filter itself and signal that once; otherwise the
    // list would stay empty with no chip left to undo it.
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
    // The model filter leaves alpha and gamma, and this order turns them round to gamma and alpha.
    // Those are the two changes of the shown list counted below; each repeated call adds nothing.
    browser.setSortOrder(HistorySortOrder::oldest);
    browser.setSortOrder(HistorySortOrder::oldest);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(sort.count(), 1);
    // "a" matches all three, so only the filter and the order changed the list.
    EXPECT_EQ(shown.count(), 2);
    // Handing over equal records again must stay silent, or views would rebuild their list at each
    // store update.
    browser.setRecords(store);
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(shown.count(), 2);

    browser.reset();
    EXPECT_EQ(browser.searchText(), QString());
    EXPECT_EQ(browser.filterModel(), std::nullopt);
    EXPECT_EQ(browser.sortOrder(), HistorySortOrder::newest);
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"alpha", "beta", "gamma"}));
    // Each count rises from 1 to 2, so reset announces each of the three values exactly once.
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(filter.count(), 2);
    EXPECT_EQ(sort.count(), 2);

    // A fresh browser does not signal a reset that changes nothing.
    browser.reset();
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(sort.count(), 2);
}

// The expected key is lower-cased and then composed to NFC, so an e followed by U+0301 gives the
// same key as the single letter é and either spelling finds the other. The samples include letters
// that stress a quick path: U+0130 becomes two code points when lower-cased, and the Deseret
// letters take two UTF-16 units each.
TEST(HistoryBrowserFilter, searchKeysLowerAsTheUnicodeDefaultMappingDoes)
{
    // Plain letters go a quick way, everything else through the Unicode tables; both must give
    // what lower-casing the whole text with the default mapping gives.
    QStringList texts = {
        QStringLiteral("The Narrator READS"),
        QStringLiteral("\u00C0\u00C9\u00CE\u00D5\u00DC\u00DE \u00D7 \u00DF\u00FF\u00B5 \u00E9"),
        QStringLiteral("\u201CQuoted\u201D \u2014 It\u2019s \u2026 Done\u2000\u2001"),
        QStringLiteral("\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3 \u03C2 Greek"),
        QStringLiteral("\u0130stanbul I\u0131 Turkish"),
        QStringLiteral("\u041F\u0420\u0418\u0412\u0415\u0422 mixed \u00C5ngstr\u00F6m \u212B"),
        QStringLiteral("Deseret \U00010400\U00010401 and \U0001F600 Smile"),
        QStringLiteral("Cafe\u0301 CAF\u00C9"),
        QStringLiteral("already lower"),
        QString(),
    };
    // Long runs of Latin-1 broken by other letters at every offset.
    QString mixed;
    // The phrase has 25 characters, so left(i) grows from an empty run to the full phrase at i =
    // 25 and repeats it whole after that. Each run ends in letters outside Latin-1, which moves
    // the change between the two ways to a new offset each time.
    for (int i = 0; i < 40; ++i)
        mixed += QStringLiteral("The NARRATOR reads ÀÉ×Þÿ ").left(i) + QStringLiteral("ΔΣ’");
    texts.append(mixed);
    for (const QString &text : texts)
        EXPECT_EQ(HistoryBrowserFilter::searchKey(text),
                  text.toLower().normalized(QString::NormalizationForm_C))
            << text.toStdString();
}

TEST_F(BrowserState, searchKeysAreMadeOnTheFirstSearchAndKeptThroughStoreChanges)
{
    // An opening browser, or a store change while nothing is searched, lower-cases no text; a
    // search makes each recording's keys once, and a new recording adds only its own.
    browser.setRecords(store);
    EXPECT_EQ(browser.searchKeysMade(), 0);
    browser.setSearchText(QStringLiteral("A"));
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"alpha", "beta", "gamma"}));
    // The store has four records but only three are counted, because the preview is never listed
    // and gets no keys.
    EXPECT_EQ(browser.searchKeysMade(), 3);
    browser.setSearchText(QStringLiteral("GAMM"));
    EXPECT_EQ(browser.searchKeysMade(), 3);

    std::vector<GenerationRecord> grown = store;
    grown.insert(grown.begin(), recording("Gammon", "Kokoro", 1, 0));
    // The search for GAMM is still active, so the new recording needs its keys at once. The count
    // goes from 3 to 4, which shows that the other three were reused.
    browser.setRecords(grown);
    EXPECT_EQ(texts(browser.shownRecords()), (QStringList{"Gammon", "gamma"}));
    EXPECT_EQ(browser.searchKeysMade(), 4);

    // A recording whose text changed under the same id is searched by its new text.
    grown[0].text = QStringLiteral("Backgammon");
    // Clearing the search first separates the two steps: the changed record arrives without any
    // key being made, and the next search makes the fifth. Matching by id alone would reuse the
    // key of "Gammon" and never find "backg".
    browser.setSearchText({});
    browser.setRecords(grown);
    EXPECT_EQ(browser.searchKeysMade(), 4);
    browser.setSearchText(QStringLiteral("backg"));
    EXPECT_EQ(texts(browser.shownRecords()), QStringList{"Backgammon"});
    EXPECT_EQ(browser.searchKeysMade(), 5);
}

TEST(HistoryBrowserController, aLongHistoryIsSearchedByTheKeysOfEveryRecording)
{
    // Enough recordings for the keys to be made on several threads at once: each recording is
    // found by its own text, and each has its keys made once.
    std::vector<GenerationRecord> store;
    for (int i = 0; i < 1000; ++i)
        store.push_back(
            recording(QStringLiteral("Recording %1 \u00C9T\u00C9").arg(i), "Kokoro", 1, i));
    HistoryBrowserController browser;
    browser.setRecords(store);
    // Matches number 99 and the numbers 990 to 999, eleven recordings in all. The expected list
    // keeps the store's order, so keys assigned to the wrong recording would show up here.
    browser.setSearchText(QStringLiteral("recording 99"));
    QStringList expected = {QStringLiteral("Recording 99 \u00C9T\u00C9")};
    for (int i = 990; i < 1000; ++i)
        expected << QStringLiteral("Recording %1 \u00C9T\u00C9").arg(i);
    EXPECT_EQ(texts(browser.shownRecords()), expected);
    browser.setSearchText(QStringLiteral("\u00E9t\u00E9"));
    EXPECT_EQ(browser.shownRecords().size(), 1000u);
    // Two searches over 1000 recordings still made 1000 sets of keys. A higher count would mean
    // repeated work, a lower one a recording left out.
    EXPECT_EQ(browser.searchKeysMade(), 1000);

    store.insert(store.begin(), recording(QStringLiteral("Recording new"), "Kokoro", 1, 0));
    browser.setRecords(store);
    browser.setSearchText(QStringLiteral("NEW"));
    EXPECT_EQ(texts(browser.shownRecords()), QStringList{"Recording new"});
    EXPECT_EQ(browser.searchKeysMade(), 1001);
}
