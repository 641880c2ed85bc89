// History cards over long texts. A card shows three lines of its recording's text, so a text of
// megabytes must cost no more than a short one:
// - BM_CardSizeHint/<bytes>: one card's size (its layout) for a text of that many characters;
// - BM_ListOpens/<characters>: a list of 10,000 cards in the browser's model and delegate shown
//   and painted for the first time, texts of that many characters each (compare 200 with 100,000);
// - BM_BrowserOpens/<characters>: the same list reached as the browser reaches it, through its
//   controller (general recordings, search, filter and sort), then a first search typed into it.
#include "domain/GenerationRecord.h"
#include "ui/history/HistoryCardDelegate.h"
#include "ui/history/HistoryListModel.h"
#include "workspace/history/HistoryBrowserController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <memory>

#include <benchmark/benchmark.h>

using namespace quenla;

namespace {

QString textOf(qsizetype characters)
{
    static const QString sentence = QStringLiteral(
        "The narrator reads one more line of a long book aloud, slowly and clearly. ");
    QString text;
    text.reserve(characters + sentence.size());
    while (text.size() < characters)
        text += sentence;
    text.truncate(characters);
    return text;
}

std::vector<GenerationRecord> recordsOf(int count, qsizetype characters)
{
    const QString text = textOf(characters);
    std::vector<GenerationRecord> records;
    records.reserve(size_t(count));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        GenerationRecord record;
        record.id = QUuid::createUuid();
        // Each text its own string, as texts read from an index are.
        record.text = QString::number(i) + QLatin1Char(' ') + text;
        record.modelName = QStringLiteral("Kokoro");
        record.voiceLabel = QStringLiteral("Heart");
        record.createdAt = now.addSecs(-60 * i);
        record.durationSeconds = 12.5;
        records.push_back(std::move(record));
    }
    return records;
}

// Shows a list and paints it once, as a browser opening does.
void showFirstTime(QListView &list)
{
    list.resize(900, 700);
    list.show();
    QApplication::processEvents();
    list.viewport()->repaint();
    QApplication::processEvents();
}

void BM_CardSizeHint(benchmark::State &state)
{
    HistoryListModel model;
    model.setRecords(recordsOf(1, state.range(0)));
    HistoryCardDelegate delegate;
    const QModelIndex index = model.index(0, 0);
    int width = 600;
    for (auto _ : state) {
        // A new width empties the delegate's cache, as a resize of the window does.
        delegate.setCardWidth(width);
        width = width == 600 ? 601 : 600;
        benchmark::DoNotOptimize(delegate.sizeHint(QStyleOptionViewItem(), index));
    }
}
BENCHMARK(BM_CardSizeHint)->Arg(200)->Arg(100'000)->Arg(5'000'000)->Unit(benchmark::kMicrosecond);

void BM_ListOpens(benchmark::State &state)
{
    const std::vector<GenerationRecord> records = recordsOf(10'000, state.range(0));
    for (auto _ : state) {
        QListView list;
        list.setUniformItemSizes(false);
        HistoryListModel model;
        HistoryCardDelegate delegate;
        delegate.setCardWidth(852);
        list.setItemDelegate(&delegate);
        list.setModel(&model);
        model.setRecords(records);
        showFirstTime(list);
    }
}
BENCHMARK(BM_ListOpens)->Arg(200)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BrowserOpens(benchmark::State &state)
{
    const std::vector<GenerationRecord> records = recordsOf(10'000, state.range(0));
    for (auto _ : state) {
        auto list = std::make_unique<QListView>();
        auto controller = std::make_unique<HistoryBrowserController>();
        auto model = std::make_unique<HistoryListModel>();
        HistoryCardDelegate delegate;
        delegate.setCardWidth(852);
        list->setItemDelegate(&delegate);
        list->setModel(model.get());
        controller->setRecords(records);
        model->setRecords(controller->shownRecords());
        showFirstTime(*list);
        state.PauseTiming();
        // The first search is timed apart: it makes the keys that the opening left unmade.
        QElapsedTimer search;
        search.start();
        controller->setSearchText(QStringLiteral("narrator"));
        model->setRecords(controller->shownRecords());
        QApplication::processEvents();
        state.counters["firstSearchMs"] = double(search.nsecsElapsed()) / 1e6;
        // Closing the browser (and freeing the keys the search made) is no part of an opening.
        list.reset();
        model.reset();
        controller.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BrowserOpens)->Arg(200)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
