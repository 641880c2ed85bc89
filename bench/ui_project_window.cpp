// The open project in the real window the program builds (its own project store on a private
// profile), beside a plain peer doing the same work:
//   typing [ROUNDS] [WORDS...]   40 letters typed one at a time into the middle of a script of
//                                WORDS words (5,000 and 28,000 unless told) whose every segment
//                                has its clip on the timeline, beside a QPlainTextEdit of the same
//                                size holding the same words, the same keys sent the same way to
//                                both. Reports the GUI thread's CPU time and the wall time per
//                                key, the event handling and the repaint included, as medians of
//                                paired rounds (the two windows typed into in turn).
// Goals: at most 2 times the plain editor's CPU at 5,000 words, at most 3 ms at 28,000.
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
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace quenla;

namespace {

constexpr int kSpeakers = 4;
constexpr int kWordsPerLine = 14;
const QString kTyped = QStringLiteral("Forty characters typed one at a time....");
const QSize kWindowSize(1220, 760);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One line of dialogue of `kWordsPerLine` words.
QString line(int n)
{
    return QStringLiteral("Line %1 of the play goes on like this until it has said all of its "
                          "words.")
        .arg(n);
}

// A project of one script of about `words` words: four speakers taking turns, a line each, and a
// clip on the timeline for every line, made from it.
Project scriptProject(int words)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("Radio play");
    project.createdAt = now;
    project.updatedAt = now;
    project.modelID = QStringLiteral("kokoro");
    for (int s = 0; s < kSpeakers; ++s) {
        Speaker speaker;
        speaker.id = QUuid::createUuid();
        speaker.name = QStringLiteral("Speaker %1").arg(s + 1);
        speaker.colorHex = QStringLiteral("3B82F6");
        speaker.voiceID = QStringLiteral("af_heart");
        project.speakers.push_back(speaker);
    }
    Script script;
    script.id = QUuid::createUuid();
    script.name = QStringLiteral("Episode");
    script.modelID = project.modelID;
    script.speakers = project.speakers;
    script.createdAt = now;
    script.updatedAt = now;
    const int lines = std::max(1, words / kWordsPerLine);
    double start = 0;
    for (int n = 0; n < lines; ++n) {
        const Speaker &speaker = project.speakers[size_t(n % kSpeakers)];
        script.bodyMarkup += QStringLiteral("<<speaker:") + uuidText(speaker.id) +
                             QStringLiteral(">>") + line(n) + u'\n';
        TimelineClip clip;
        clip.id = QUuid::createUuid();
        clip.sourceSegmentID = ScriptSegmenter::stableSegmentID(script.id, n);
        clip.speakerID = speaker.id;
        clip.sourceText = line(n);
        TimelineClip::Take take;
        take.id = QUuid::createUuid();
        take.audioFilename = uuidText(take.id) + QStringLiteral(".wav");
        take.durationSeconds = 4.5;
        take.sampleRate = 24000;
        take.createdAt = now;
        clip.takes.push_back(take);
        clip.activeTakeID = take.id;
        clip.startTime = start;
        start += 5;
        script.timeline.clips.push_back(std::move(clip));
    }
    project.scripts.push_back(std::move(script));
    return project;
}

// The plain text the script view shows for the project's body: the lines, one a paragraph.
QString plainWords(int words)
{
    QStringList lines;
    for (int n = 0; n < std::max(1, words / kWordsPerLine); ++n)
        lines << QString(QChar::ObjectReplacementCharacter) + u' ' + line(n);
    return lines.join(u'\n');
}

// Types `kTyped` into `target` one key at a time; returns the GUI thread's CPU and wall
// milliseconds of each key, until its repaint has been handled.
struct Costs {
    std::vector<double> cpu;
    std::vector<double> wall;
};

Costs typeInto(QWidget *target)
{
    target->activateWindow();
    target->setFocus();
    QApplication::processEvents();
    Costs costs;
    for (const QChar c : kTyped) {
        QElapsedTimer wall;
        wall.start();
        const double before = bench::threadMilliseconds();
        QTest::keyClick(target, c.toLatin1());
        QApplication::processEvents();
        QApplication::processEvents();
        costs.cpu.push_back(bench::threadMilliseconds() - before);
        costs.wall.push_back(double(wall.nsecsElapsed()) / 1e6);
    }
    return costs;
}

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

int typingPairs(int rounds, const std::vector<int> &sizes)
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
        std::vector<double> ours, peer, oursWall, peerWall, ratios;
        for (int round = 0; round < rounds; ++round) {
            program.window->raise();
            const Costs a = typeInto(text);
            plain.edit.raise();
            const Costs b = typeInto(&plain.edit);
            ours.push_back(median(a.cpu));
            peer.push_back(median(b.cpu));
            oursWall.push_back(median(a.wall));
            peerWall.push_back(median(b.wall));
            ratios.push_back(ours.back() / std::max(peer.back(), 1e-3));
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("a key typed into a script of %d words in the real window (%d paired rounds "
                    "of %lld keys): GUI-thread CPU %.3f ms (wall %.3f ms), plain QPlainTextEdit "
                    "%.3f ms (wall %.3f ms), ratio %.2f (min %.2f, max %.2f)\n",
                    words, rounds, static_cast<long long>(kTyped.size()), median(ours),
                    median(oursWall), median(peer), median(peerWall), median(ratios),
                    ratios.front(), ratios.back());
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
    if (mode == QLatin1String("typing")) {
        const int rounds = std::max(1, arguments.value(2, QStringLiteral("7")).toInt());
        std::vector<int> sizes;
        for (qsizetype i = 3; i < arguments.size(); ++i)
            sizes.push_back(arguments[i].toInt());
        if (sizes.empty())
            sizes = {5000, 28000};
        return typingPairs(rounds, sizes);
    }
    std::fprintf(stderr, "usage: bench_ui_project_window typing [ROUNDS] [WORDS...]\n");
    return 2;
}
