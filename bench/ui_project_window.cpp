// The open project in the real window the program builds (its own project store on a private
// profile), beside a plain peer doing the same work:
//   typing [ROUNDS] [WORDS...]   40 letters typed one at a time into the middle of a script of
//                                WORDS words (5,000 and 28,000 unless told) whose every segment
//                                has its clip on the timeline, beside a QPlainTextEdit of the same
//                                size holding the same words, the same keys sent the same way to
//                                both. Reports the GUI thread's CPU time and the wall time per
//                                key, the event handling and the repaint included, as medians of
//                                paired rounds (the two windows typed into in turn); then the
//                                same for rounds of Backspaces that take the letters back.
//   typing-alone [ROUNDS] [WORDS...]  the same keys into the program's window alone (5,000 words
//                                unless told), each round's Backspaces right after its letters,
//                                for a profiler to watch.
//   open [PAIRS] [SEGMENTS...]   a stored project of SEGMENTS segments (10,000 and 100,000
//                                unless told), each with its clip, opened from the projects home
//                                in turn with the same project of 10 segments: the time from the
//                                open to the editor's first frame that shows the script's text
//                                (wall and GUI-thread CPU), the GUI thread's longest stall from
//                                the open until it has settled (and from the first frame on,
//                                apart), and the resident memory the open project added. A
//                                SEGMENTS of 0 stands for one script of one 5 MB line.
//   accessible [PAIRS] [SEGMENTS...]  the same opens (5,000 segments unless told) with a screen
//                                reader on the accessibility bus (run it in a desktop session:
//                                peers/ui_project_window_accessible.sh): beside the first frame,
//                                when the program answered the reader's question asked at that
//                                frame, and how many events reached the reader.
// Goals: typing, at most 2 times the plain editor's CPU at 5,000 words, at most 3 ms at 28,000;
// open, the first frame at most 300 ms at 10,000 segments, the project shown within 2 s at
// 100,000 with no stall over 100 ms.
#include "accessibility_bus_reader.h"
#include "project_bench_support.h"
#include "ui_program_window.h"

#include "foundation/Uuid.h"
#include "projects/ScriptSegmenter.h"
#include "ui/projects/editor/ProjectEditorView.h"
#include "ui/projects/home/ProjectsRootView.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "ui/shell/SidebarRows.h"
#include "ui/shell/SidebarView.h"
#include "workspace/projects/home/ProjectsRootController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

using namespace quenla;

namespace {

constexpr int kSpeakers = 4;
constexpr int kWordsPerLine = 14;
const QString kTyped = QStringLiteral("Forty characters typed one at a time....");
const QSize kWindowSize(1220, 760);

using bench::median;

// One line of dialogue of `kWordsPerLine` words.
QString line(int n)
{
    return QStringLiteral("Line %1 of the play goes on like this until it has said all of its "
                          "words.")
        .arg(n);
}

// A project of one script of `lines` lines (each `text(n)`): four speakers taking turns, a line
// each, and a clip on the timeline for every line, made from it.
template <typename Text> Project projectOfLines(int lines, Text text)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Radio play");
    project.createdAt = now;
    project.updatedAt = now;
    project.modelID = QStringLiteral("kokoro");
    project.speakers = bench::fourSpeakers(QStringLiteral("af_heart"));
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Episode");
    script.modelID = project.modelID;
    script.speakers = project.speakers;
    script.createdAt = now;
    script.updatedAt = now;
    double start = 0;
    for (int n = 0; n < lines; ++n) {
        const Speaker &speaker = project.speakers[size_t(n % kSpeakers)];
        script.bodyMarkup += QStringLiteral("<<speaker:") + uuidText(speaker.id) +
                             QStringLiteral(">>") + text(n) + u'\n';
        script.timeline.clips.push_back(bench::clipWithOneTake(
            speaker.id, text(n), ScriptSegmenter::stableSegmentID(script.id, n), start, 4.5, now));
        start += 5;
    }
    project.scripts.push_back(std::move(script));
    return project;
}

// A project of one script of about `words` words, a line of `kWordsPerLine` words a segment.
Project scriptProject(int words)
{
    return projectOfLines(std::max(1, words / kWordsPerLine), line);
}

// A project of one script of one line of about `bytes` letters: words without a sentence's end.
Project oneLineProject(int bytes)
{
    const QString word = QStringLiteral("word ");
    const QString text = word.repeated(bytes / int(word.size()));
    return projectOfLines(1, [&](int) { return text; });
}

// The plain text the script view shows for the project's body: the lines, one a paragraph.
QString plainWords(int words)
{
    QStringList lines;
    for (int n = 0; n < std::max(1, words / kWordsPerLine); ++n)
        lines << QString(QChar::ObjectReplacementCharacter) + u' ' + line(n);
    return lines.join(u'\n');
}

// The GUI thread's CPU and wall milliseconds of each key, until its repaint has been handled.
struct Costs {
    std::vector<double> cpu;
    std::vector<double> wall;
};

// Presses `keys` on `target` one at a time: letters as typed, '\b' for Backspace.
Costs press(QWidget *target, const QString &keys)
{
    target->activateWindow();
    target->setFocus();
    QApplication::processEvents();
    Costs costs;
    for (const QChar c : keys) {
        QElapsedTimer wall;
        wall.start();
        const double before = bench::threadMilliseconds();
        if (c == u'\b')
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            QTest::keyClick(target, c.toLatin1());
        QApplication::processEvents();
        QApplication::processEvents();
        costs.cpu.push_back(bench::threadMilliseconds() - before);
        costs.wall.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    return costs;
}

// As many Backspaces as `kTyped` has letters: what a round typed is taken back.
const QString kBackspaces = QString(kTyped.size(), u'\b');

// The program's window on a profile of its own, showing one project's editor.
struct ProjectWindow : bench::ProgramWindow {
    ProjectsRootView *root() const
    {
        return view ? qobject_cast<ProjectsRootView *>(view->projectsPage()) : nullptr;
    }
    ProjectEditorView *editor() const
    {
        return root() ? qobject_cast<ProjectEditorView *>(root()->editor()) : nullptr;
    }

    bool make(const Project &stored)
    {
        useProfile();
        ProjectsService(ProjectsService::defaultProjectsDirectory()).save(stored);
        return show(kWindowSize, true);
    }

    // Projects, then the stored project: its editor, shown and idle.
    bool openProject()
    {
        QTest::mouseClick(view->sidebar()->navRow(NavigationItem::projects), Qt::LeftButton);
        // The store reads its folder after the first frame.
        if (!QTest::qWaitFor(
                [&] { return root() && root()->home() && !projects->projects().empty(); }, 20000))
            return false;
        root()->controller().open(projects->projects().front());
        return QTest::qWaitFor([&] { return editor() && editor()->isVisible(); }, 60000);
    }
};

// The peer: a plain text editor in a window of the same size holding the same words.
struct PlainWindow {
    QPlainTextEdit edit;

    explicit PlainWindow(int words)
    {
        edit.setPlainText(plainWords(words));
        edit.resize(kWindowSize);
        edit.show();
        (void)QTest::qWaitForWindowExposed(&edit);
    }
};

// Puts the caret at the end of the line in the middle of the text and scrolls it into view.
template <typename Edit> void caretToTheMiddle(Edit *edit)
{
    QTextCursor cursor(edit->document()->findBlockByNumber(edit->document()->blockCount() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

// The medians of one kind of key over paired rounds.
struct KeyFigures {
    std::vector<double> ours, peer, oursWall, peerWall, ratios;

    void add(const Costs &a, const Costs &b)
    {
        ours.push_back(median(a.cpu));
        peer.push_back(median(b.cpu));
        oursWall.push_back(median(a.wall));
        peerWall.push_back(median(b.wall));
        ratios.push_back(ours.back() / std::max(peer.back(), 1e-3));
    }

    void print(const char *what, int words, int rounds, bool alone)
    {
        if (alone) {
            std::printf("%s a script of %d words in the real window (%d rounds of %lld keys): "
                        "GUI-thread CPU %.3f ms (wall %.3f ms)\n",
                        what, words, rounds, static_cast<long long>(kTyped.size()), median(ours),
                        median(oursWall));
            return;
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("%s a script of %d words in the real window (%d paired rounds of %lld keys): "
                    "GUI-thread CPU %.3f ms (wall %.3f ms), plain QPlainTextEdit %.3f ms (wall "
                    "%.3f ms), ratio %.2f (min %.2f, max %.2f)\n",
                    what, words, rounds, static_cast<long long>(kTyped.size()), median(ours),
                    median(oursWall), median(peer), median(peerWall), median(ratios),
                    ratios.front(), ratios.back());
    }
};

// Each round types `kTyped` into both windows in turn; as many rounds of Backspaces then take
// the letters back, in both in turn. `alone` leaves the peer out: the program's keys only, for a
// profiler.
int typingPairs(int rounds, const std::vector<int> &sizes, bool alone = false)
{
    for (const int words : sizes) {
        ProjectWindow program;
        if (!program.make(scriptProject(words)) || !program.openProject()) {
            std::fprintf(stderr, "the project could not be opened\n");
            return 1;
        }
        ScriptTextEdit *text = program.editor()->scriptTextView()->textEdit();
        caretToTheMiddle(text);
        PlainWindow plain(words);
        caretToTheMiddle(&plain.edit);
        // Everything the opening started has settled before typing starts.
        QTest::qWait(1500);
        KeyFigures typed, deleted;
        if (alone) {
            // Each round takes its letters back at once: the line stays as long however many
            // rounds a profiler asks for.
            for (int round = 0; round < rounds; ++round) {
                const Costs a = press(text, kTyped);
                typed.add(a, a);
                const Costs b = press(text, kBackspaces);
                deleted.add(b, b);
            }
        }
        // The typed line grows from round to round; the Backspaces then take it back round by
        // round.
        for (KeyFigures *figures : {&typed, &deleted}) {
            const QString &keys = figures == &typed ? kTyped : kBackspaces;
            for (int round = 0; round < rounds && !alone; ++round) {
                program.window->raise();
                const Costs a = press(text, keys);
                plain.edit.raise();
                figures->add(a, press(&plain.edit, keys));
            }
        }
        typed.print("a key typed into", words, rounds, alone);
        deleted.print("a Backspace in", words, rounds, alone);
        std::fflush(stdout);
    }
    return 0;
}

// The GUI thread's longest wait for a turn of its event loop: a timer asks for a turn every
// 2 ms and keeps the longest gap between two of them.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_clock.start();
        startTimer(2, Qt::PreciseTimer);
    }
    void restart()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMilliseconds() const { return double(m_longest) / 1e6; }

protected:
    void timerEvent(QTimerEvent *) override
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Notes the first paint of an editor of an open project that shows its script's text: the
// script's viewport painted with its first paragraph laid out.
class EditorPaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !painted) {
            const auto *edit = qobject_cast<ScriptTextEdit *>(watched->parent());
            if (edit && watched == edit->viewport() &&
                edit->document()->firstBlock().layout()->lineCount() > 0) {
                for (QObject *o = watched; o && !painted; o = o->parent())
                    painted = qobject_cast<ProjectEditorView *>(o) != nullptr;
            }
        }
        return false;
    }
};

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &row : status.readAll().split('\n')) {
        if (row.startsWith("VmRSS:"))
            return row.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

struct OpenCost {
    double firstFrame = 0;    // wall ms from the open to the editor's first painted frame
    double firstFrameCpu = 0; // the GUI thread's CPU ms meanwhile
    double settled = 0;       // wall ms until the GUI thread has settled
    double settledCpu = 0;
    double longestStall = 0;    // ms, from the open until settled
    double stallAfterFrame = 0; // ms, the longest from the first frame until settled
    double addedMegabytes = 0;
    double busAnswer = 0; // wall ms from the open to the answer of a question asked at the frame
    int busEvents = 0;    // events that reached the reader from the open until settled
};

// A screen reader on the accessibility bus and the program's name there.
struct BusQuestion {
    bench::AccessibilityBusReader &reader;
    QString service;
    const QElapsedTimer &clock;
};

// Opens the stored project `id` from the home and waits until the editor has painted and the
// GUI thread has settled (under 15 ms of CPU in 300 ms, the script's whole text made), then goes
// back to the home.
std::optional<OpenCost> openAndClose(ProjectWindow &program, const QUuid &id, StallWatch &stalls,
                                     const std::optional<BusQuestion> &bus = std::nullopt)
{
    std::optional<Project> stored;
    for (const Project &project : program.projects->projects()) {
        if (project.id == id)
            stored = project;
    }
    if (!stored)
        return std::nullopt;
    EditorPaintWatch paints;
    qApp->installEventFilter(&paints);
    const long residentBefore = residentKilobytes();
    OpenCost cost;
    QElapsedTimer wall;
    stalls.restart();
    wall.start();
    const double cpuBefore = bench::threadMilliseconds();
    const qint64 openedAt = bus ? bus->clock.nsecsElapsed() : 0;
    const int eventsBefore = bus ? bus->reader.events() : 0;
    program.root()->controller().open(*stored);
    while (!paints.painted && wall.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    qApp->removeEventFilter(&paints);
    if (!paints.painted)
        return std::nullopt;
    cost.firstFrame = double(wall.nsecsElapsed()) / 1e6;
    cost.firstFrameCpu = bench::threadMilliseconds() - cpuBefore;
    // What the open held before its frame apart from what came after it (the rest of the text
    // laid out, the lanes and the player's first render).
    const double stallBeforeFrame = stalls.longestMilliseconds();
    stalls.restart();
    if (bus)
        bus->reader.ask(bus->service);
    for (;;) {
        const double quietFrom = double(wall.nsecsElapsed()) / 1e6;
        const double cpuFrom = bench::threadMilliseconds();
        QEventLoop slice;
        QTimer::singleShot(300, &slice, &QEventLoop::quit);
        slice.exec();
        // Quiet, and the script's whole text made (a long one is made on a worker while the
        // GUI thread idles, and then laid out on it).
        const ScriptTextView *script =
            program.editor() ? program.editor()->scriptTextView() : nullptr;
        const bool built = !script || !script->isBuilding();
        if ((built && bench::threadMilliseconds() - cpuFrom < 15) || wall.elapsed() > 60000) {
            cost.settled = quietFrom;
            cost.settledCpu = cpuFrom - cpuBefore;
            break;
        }
    }
    if (bus) {
        if (!QTest::qWaitFor([&] { return bus->reader.answeredAt() >= 0; }, 120000))
            return std::nullopt;
        cost.busAnswer = double(bus->reader.answeredAt() - openedAt) / 1e6;
        cost.busEvents = bus->reader.events() - eventsBefore;
    }
    cost.stallAfterFrame = stalls.longestMilliseconds();
    cost.longestStall = std::max(stallBeforeFrame, cost.stallAfterFrame);
    cost.addedMegabytes = double(residentKilobytes() - residentBefore) / 1024.0;
    program.root()->controller().close();
    if (!QTest::qWaitFor([&] { return program.root()->home() && !program.editor(); }, 20000))
        return std::nullopt;
    QTest::qWait(50);
    return cost;
}

int openPairs(int pairs, const std::vector<int> &sizes, bool accessible = false)
{
    constexpr int kPeerSegments = 10;
    constexpr int kOneLineBytes = 5 * 1024 * 1024;
    for (const int segments : sizes) {
        ProjectWindow program;
        program.useProfile();
        const Project large =
            segments > 0 ? projectOfLines(segments, line) : oneLineProject(kOneLineBytes);
        const Project small = projectOfLines(kPeerSegments, line);
        {
            ProjectsService store(ProjectsService::defaultProjectsDirectory());
            store.save(large);
            store.save(small);
        }
        if (!program.show(kWindowSize, true)) {
            std::fprintf(stderr, "the window did not show\n");
            return 1;
        }
        QTest::mouseClick(program.view->sidebar()->navRow(NavigationItem::projects),
                          Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return program.root() && program.root()->home(); }, 20000))
            return 1;
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<bench::AccessibilityBusReader> reader;
        std::optional<BusQuestion> bus;
        if (accessible) {
            reader = std::make_unique<bench::AccessibilityBusReader>(clock);
            // The program's own bridge joins the bus a moment after its window shows.
            const QDBusConnection bridge(QStringLiteral("a11y"));
            if (!reader->start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")) ||
                !QTest::qWaitFor([&] { return bridge.isConnected(); }, 20000)) {
                std::fprintf(stderr, "no accessibility bus: run in a desktop session\n");
                return 1;
            }
            bus.emplace(BusQuestion{*reader, bridge.baseService(), clock});
            QTest::qWait(500);
        }
        StallWatch stalls;
        std::vector<OpenCost> ours, peer;
        for (int pair = 0; pair < pairs; ++pair) {
            const std::optional<OpenCost> a = openAndClose(program, large.id, stalls, bus);
            const std::optional<OpenCost> b = openAndClose(program, small.id, stalls, bus);
            if (!a || !b) {
                std::fprintf(stderr, "a project did not open\n");
                return 1;
            }
            ours.push_back(*a);
            peer.push_back(*b);
            std::fprintf(stderr,
                         "pair %d: first frame %.1f / %.1f ms, settled %.1f / %.1f ms, longest "
                         "stall %.1f / %.1f ms (after the frame %.1f / %.1f ms), +%.1f / +%.1f "
                         "MB\n",
                         pair, a->firstFrame, b->firstFrame, a->settled, b->settled,
                         a->longestStall, b->longestStall, a->stallAfterFrame, b->stallAfterFrame,
                         a->addedMegabytes, b->addedMegabytes);
            if (accessible)
                std::fprintf(stderr, "  bus answered %.1f / %.1f ms (%d / %d events)\n",
                             a->busAnswer, b->busAnswer, a->busEvents, b->busEvents);
        }
        auto of = [](const std::vector<OpenCost> &costs, double OpenCost::*field) {
            std::vector<double> values;
            for (const OpenCost &cost : costs)
                values.push_back(cost.*field);
            return median(values);
        };
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size(); ++i)
            ratios.push_back(ours[i].firstFrame / std::max(peer[i].firstFrame, 1e-3));
        const QString what = segments > 0 ? QStringLiteral("%1 segments").arg(segments)
                                          : QStringLiteral("one 5 MB line");
        std::printf("opening a project of %s (%d pairs against %d segments): first frame %.1f ms "
                    "(GUI CPU %.1f ms), %d segments %.1f ms (CPU %.1f ms), ratio %.2f; settled "
                    "after %.1f ms (CPU %.1f ms) against %.1f ms; longest GUI stall %.1f ms "
                    "against %.1f ms (after the first frame %.1f ms against %.1f ms); resident "
                    "+%.1f MB (first open +%.1f MB)\n",
                    qPrintable(what), pairs, kPeerSegments, of(ours, &OpenCost::firstFrame),
                    of(ours, &OpenCost::firstFrameCpu), kPeerSegments,
                    of(peer, &OpenCost::firstFrame), of(peer, &OpenCost::firstFrameCpu),
                    median(ratios), of(ours, &OpenCost::settled), of(ours, &OpenCost::settledCpu),
                    of(peer, &OpenCost::settled), of(ours, &OpenCost::longestStall),
                    of(peer, &OpenCost::longestStall), of(ours, &OpenCost::stallAfterFrame),
                    of(peer, &OpenCost::stallAfterFrame), of(ours, &OpenCost::addedMegabytes),
                    ours.front().addedMegabytes);
        if (accessible) {
            std::vector<double> oursEvents, peerEvents;
            for (size_t i = 0; i < ours.size(); ++i) {
                oursEvents.push_back(ours[i].busEvents);
                peerEvents.push_back(peer[i].busEvents);
            }
            std::printf("  with a screen reader on the accessibility bus: the program answered "
                        "it %.1f ms after the open against %.1f ms; %.0f events reached it "
                        "against %.0f\n",
                        of(ours, &OpenCost::busAnswer), of(peer, &OpenCost::busAnswer),
                        median(oursEvents), median(peerEvents));
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString mode = arguments.value(1, QStringLiteral("typing"));
    // The count of rounds or pairs, then the sizes (`defaults` when none is given).
    const auto sizesOr = [&](std::vector<int> defaults) {
        std::vector<int> sizes;
        for (qsizetype i = 3; i < arguments.size(); ++i)
            sizes.push_back(arguments[i].toInt());
        return sizes.empty() ? defaults : sizes;
    };
    const auto count = [&](const char *otherwise) {
        return std::max(1, arguments.value(2, QString::fromLatin1(otherwise)).toInt());
    };
    if (mode == QLatin1String("typing"))
        return typingPairs(count("7"), sizesOr({5000, 28000}));
    if (mode == QLatin1String("typing-alone"))
        return typingPairs(count("7"), sizesOr({5000}), true);
    if (mode == QLatin1String("open"))
        return openPairs(count("5"), sizesOr({10000, 100000, 0}));
    if (mode == QLatin1String("accessible"))
        return openPairs(count("3"), sizesOr({5000}), true);
    std::fprintf(stderr, "usage: bench_ui_project_window typing [ROUNDS] [WORDS...]\n"
                         "       bench_ui_project_window typing-alone [ROUNDS] [WORDS...]\n"
                         "       bench_ui_project_window open [PAIRS] [SEGMENTS...]\n"
                         "       bench_ui_project_window accessible [PAIRS] [SEGMENTS...]\n");
    return 2;
}
