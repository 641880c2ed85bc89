// The queue workspace with 2,000 items beside a plain QListView over a QStringListModel of the
// same texts, in the same program, pair by pair:
//   bench_ui_queue --pairs shows N    N pairs of "ours peer" milliseconds: the whole workspace
//                                     (bars, list and its model) made, filled and painted for the
//                                     first time, beside the plain list made, filled and painted;
//   bench_ui_queue --pairs scroll N   N pairs: the 95th-percentile frame of wheel-scrolling through
//                                     the whole list offscreen, one repaint per step.
// Print them with bench/peer_pairs.py --pairs-from - --measure wall:2.0.
//   bench_ui_queue --changes N        a run over the 2,000 items with a stand-in engine that
//                                     answers at once: for N status changes, the list model's
//                                     diff and the repaint of the rows it changed (median, 95th
//                                     percentile, largest) beside the 1 ms goal, and how many rows
//                                     were painted outside the viewport.
#include "instant_engine.h"
#include "queue_bench_support.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Json.h"
#include "queue/BatchQueueParts.h"
#include "queue/QueueSnapshot.h"
#include "ui/queue/BatchQueueView.h"
#include "ui/queue/QueueListModel.h"
#include "ui/queue/QueueListView.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"
#include "workspace/queue/QueueViewState.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace quenla;
using namespace quenla::bench;

namespace {

constexpr int kBlocks = 2000;
const QString kInstantModel = QStringLiteral("bench-instant");

QStringList textsOf(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("Item %1: the narrator reads one more line of a long book aloud, "
                                "slowly and clearly, for the batch queue.")
                     .arg(i);
    return texts;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void showAndPaint(QAbstractItemView &list)
{
    list.resize(900, 700);
    list.show();
    QApplication::processEvents();
    list.viewport()->repaint();
}

// The 95th-percentile time of one wheel step and its repaint, top to bottom.
double scrollP95(QAbstractItemView &list)
{
    std::vector<double> frames;
    list.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QPointF at(100, 100);
    while (list.verticalScrollBar()->value() < list.verticalScrollBar()->maximum()) {
        QElapsedTimer frame;
        frame.start();
        QWheelEvent wheel(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &wheel);
        list.viewport()->repaint();
        frames.push_back(elapsedMs(frame));
    }
    std::sort(frames.begin(), frames.end());
    return frames.empty() ? 0 : frames[size_t(double(frames.size() - 1) * 0.95)];
}

// Paints through the list's own delegate and counts the rows painted outside the viewport.
class CountingDelegate : public QAbstractItemDelegate {
public:
    CountingDelegate(QAbstractItemDelegate &inner, const QWidget &viewport)
        : m_inner(inner)
        , m_viewport(viewport)
    {
    }

    int painted = 0;
    int outside = 0;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        auto *self = const_cast<CountingDelegate *>(this);
        ++self->painted;
        if (!option.rect.intersects(m_viewport.rect()))
            ++self->outside;
        m_inner.paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_inner.sizeHint(option, index);
    }

private:
    QAbstractItemDelegate &m_inner;
    const QWidget &m_viewport;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(double(values.size() - 1) * fraction)];
}

int statusChanges(int wanted)
{
    QTemporaryDir folder;
    writeQueue(folder.path(), textsOf(kBlocks), kInstantModel, QStringLiteral("one"));
    InstantEngine *engine = nullptr;
    std::unique_ptr<SpeechEngineManager> manager =
        instantEngineManager(instantModel(kInstantModel), engine);
    AudioPlayerManager player(std::make_shared<FakePlaybackEngineFactory>());
    BatchQueueParts parts(*manager, player, folder.path());
    BatchQueue &queue = parts.queue;
    BatchQueueRunner &runner = parts.runner;
    ToastManager toasts;
    QueueViewState state(parts, toasts, QueueViewActions{});

    // Connected before the list model, so the timer starts ahead of its diff.
    QElapsedTimer change;
    QObject::connect(&queue, &BatchQueue::blocksChanged, [&] { change.start(); });
    QueueListModel rows(state, player);
    std::vector<double> diffs;
    QObject::connect(&queue, &BatchQueue::blocksChanged,
                     [&] { diffs.push_back(elapsedMs(change)); });
    QueueListView list(state, rows);
    QSet<int> changedRows;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int row = from.row(); row <= to.row(); ++row)
                             changedRows.insert(row);
                     });
    QAbstractItemDelegate *own = list.itemDelegate();
    CountingDelegate counting(*own, *list.viewport());
    list.setItemDelegate(&counting);
    showAndPaint(list);

    std::vector<double> changes;
    QObject::connect(&queue, &BatchQueue::blocksChanged, [&] {
        for (int row : std::as_const(changedRows))
            list.viewport()->repaint(list.visualRect(rows.index(row)));
        changedRows.clear();
        changes.push_back(elapsedMs(change));
        // The stand-in answers at once, so the whole run goes by inside generateAll().
        if (int(changes.size()) == wanted)
            runner.cancelProcessing();
    });
    runner.generateAll();
    QElapsedTimer limit;
    limit.start();
    while (int(changes.size()) < wanted && runner.isProcessing() && limit.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    runner.cancelProcessing();
    while (runner.isProcessing() && limit.elapsed() < 70000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    list.setItemDelegate(own);

    const double median = percentile(changes, 0.5);
    std::printf("%zu status changes over %d items: model diff and row repaint median %.3f ms, "
                "95th percentile %.3f ms, largest %.3f ms (goal median < 1 ms: %s)\n"
                "of which the model's diff alone: median %.3f ms\n"
                "rows painted: %d, outside the viewport: %d\n",
                changes.size(), kBlocks, median, percentile(changes, 0.95),
                percentile(changes, 1.0), median < 1.0 ? "met" : "missed", percentile(diffs, 0.5),
                counting.painted, counting.outside);
    return changes.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--changes") == 0)
        return statusChanges(std::max(1, std::atoi(argv[2])));
    if (argc != 4 || std::strcmp(argv[1], "--pairs") != 0 ||
        (std::strcmp(argv[2], "shows") != 0 && std::strcmp(argv[2], "scroll") != 0)) {
        std::fprintf(stderr, "usage: %s --pairs shows|scroll N | --changes N\n", argv[0]);
        return 2;
    }
    const bool scroll = std::strcmp(argv[2], "scroll") == 0;
    const int pairs = std::max(1, std::atoi(argv[3]));
    QTemporaryDir folder;
    const QStringList texts = textsOf(kBlocks);
    writeQueue(folder.path(), texts, SpeechModelDescriptor::kokoro().id,
               QStringLiteral("af_heart"));
    SpeechEngineManager manager{DefaultsStore::standard()};
    AudioPlayerManager player(std::make_shared<FakePlaybackEngineFactory>());
    BatchQueueParts queue(manager, player, folder.path());
    ToastManager toasts;
    DefaultsStore defaults(QDir(folder.path()).filePath(QStringLiteral("defaults.json")),
                           QDir(folder.path()).filePath(QStringLiteral("managed.json")));
    VoicePreviewService preview({}, toasts);
    VoiceExplorerService catalogue(QDir(folder.path()).filePath(QStringLiteral("voices")), nullptr,
                                   defaults);

    for (int pair = 0; pair < pairs; ++pair) {
        QElapsedTimer timer;
        timer.start();
        auto ours = std::make_unique<BatchQueueView>(
            BatchQueueView::Services{queue, toasts, player, preview, catalogue, &defaults, {}, {}},
            QueueViewActions{});
        ours->resize(900, 860);
        ours->show();
        QApplication::processEvents();
        ours->repaint();
        const double oursMs = scroll ? scrollP95(*ours->list()) : elapsedMs(timer);
        ours.reset();

        timer.restart();
        QStringListModel plainRows(texts);
        QListView plain;
        plain.setModel(&plainRows);
        plain.setWordWrap(true);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        showAndPaint(plain);
        const double peerMs = scroll ? scrollP95(plain) : elapsedMs(timer);
        std::printf("%.3f %.3f\n", oursMs, peerMs);
        std::fflush(stdout);
    }
    return 0;
}
