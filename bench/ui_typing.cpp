// Typing into the real window: 40 characters into the composer of the window the program builds
// (its own history store on a private profile), once with an empty history and once with the
// 10,000 recordings of bench/peers/audio_make_history.py. Reports the GUI thread's CPU time per
// keystroke, the event handling and the repaint included, as the median of paired rounds (the
// two windows typed into in turn). Goal: the same with 10,000 recordings as with none, within
// 0.5 ms a keystroke.
#include "ui_program_window.h"

#include "ui/shell/SidebarHistoryModel.h"
#include "ui/shell/SidebarView.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace quenla;

namespace {

constexpr int kRecordings = 10000;
const QString kTyped = QStringLiteral("Forty characters typed one at a time....");

// One window of the program on a profile of its own.
struct TypingWindow : bench::ProgramWindow {
    QPlainTextEdit *editor = nullptr;

    bool open(int recordings)
    {
        if (recordings > 0) {
            QProcess maker;
            maker.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(QUENLA_SOURCE_DIR "/bench/peers/audio_make_history.py"),
                         dataFolder() + QStringLiteral("/Quenla/History"),
                         QString::number(recordings)});
            if (!maker.waitForFinished(300000) || maker.exitCode() != 0)
                return false;
        }
        if (!show(QSize(1280, 800), false))
            return false;
        SidebarHistoryModel *rows = view->sidebar()->historyModel();
        if (!QTest::qWaitFor([&] { return rows->rowCount() == recordings; }, 20000))
            return false;
        // Every row laid out and the window idle before typing starts.
        QTest::qWait(1500);
        for (QPlainTextEdit *candidate : view->findChildren<QPlainTextEdit *>()) {
            if (candidate->isVisible() && !candidate->isReadOnly())
                editor = candidate;
        }
        return editor != nullptr;
    }

    // Types the text into an emptied composer; returns the GUI thread's CPU milliseconds of
    // each keystroke, until its repaint has been handled.
    std::vector<double> type()
    {
        window->activateWindow();
        editor->setFocus();
        editor->clear();
        QApplication::processEvents();
        std::vector<double> costs;
        for (const QChar c : kTyped) {
            const double before = bench::threadMilliseconds();
            QTest::keyClick(editor, c.toLatin1());
            QApplication::processEvents();
            QApplication::processEvents();
            costs.push_back(bench::threadMilliseconds() - before);
        }
        return costs;
    }
};

using bench::median;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    TypingWindow empty;
    TypingWindow full;
    if (!empty.open(0) || !full.open(kRecordings)) {
        std::fprintf(stderr, "the windows could not be opened\n");
        return 1;
    }
    std::vector<double> emptyRounds, fullRounds, differences;
    for (int round = 0; round < rounds; ++round) {
        const double a = median(empty.type());
        const double b = median(full.type());
        emptyRounds.push_back(a);
        fullRounds.push_back(b);
        differences.push_back(b - a);
    }
    std::sort(differences.begin(), differences.end());
    const double difference = median(differences);
    std::printf("typing 40 characters into the real window (%d paired rounds, GUI-thread CPU per "
                "keystroke, median of each round's keystrokes):\n"
                "  empty history %.3f ms, 10,000 recordings %.3f ms, difference %.3f ms "
                "(min %.3f, max %.3f) (goal <= 0.5 ms: %s)\n",
                rounds, median(emptyRounds), median(fullRounds), difference, differences.front(),
                differences.back(), difference <= 0.5 ? "met" : "NOT met");
    return 0;
}
