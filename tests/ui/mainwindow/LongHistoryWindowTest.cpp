// The window as the program builds it, over a history of 10,000 recordings in the test's own
// profile: typing in the composer must leave the sidebar's list alone, whatever the length of
// the history.
#include "ProgramWindow.h"

#include "foundation/AppPaths.h"
#include "support/TestEnvironment.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/shell/SidebarHistoryModel.h"
#include "ui/shell/SidebarView.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/ComposerDraft.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

constexpr int kRecordings = 10000;

// Writes the History folder the benchmarks use: the index, and per recording a short WAV, its
// text and its sidecar, so that the load has nothing to repair.
bool makeHistory(const QString &folder, int count)
{
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    maker.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QUENLA_TEST_SOURCE_DIR "/../bench/peers/audio_make_history.py"),
                 folder, QString::number(count)});
    return maker.waitForFinished(120000) && maker.exitStatus() == QProcess::NormalExit &&
           maker.exitCode() == 0;
}

// What the sidebar's list announces: any of these lays rows out again.
struct ListChanges {
    int count = 0;
    explicit ListChanges(QAbstractItemModel *model)
    {
        auto note = [this] { ++count; };
        QObject::connect(model, &QAbstractItemModel::modelReset, model, note);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model, note);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, note);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, model, note);
        QObject::connect(model, &QAbstractItemModel::dataChanged, model, note);
    }
};

} // namespace

TEST(LongHistoryWindow, typingInTheComposerLeavesTheSidebarsRowsAlone)
{
    ASSERT_TRUE(makeHistory(QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("History")),
                            kRecordings));
    test::ProgramWindow program;
    ContentView *view = program.view;
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program.window));

    // The window shows first; the history fills the sidebar right after.
    SidebarHistoryModel *rows = view->sidebar()->historyModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == kRecordings; }, 10000))
        << rows->rowCount();
    QListView *list = view->sidebar()->historyList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 5000));
    auto *editor = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor) << "the composer's text does not have the focus";
    const qsizetype widgetsBefore = view->sidebar()->findChildren<QWidget *>().size();

    const QString typed = QStringLiteral("Forty characters typed one at a time....");
    ListChanges changes(rows);
    for (const QChar c : typed) {
        QTest::keyClick(editor, c.toLatin1());
        QApplication::processEvents();
        ASSERT_EQ(changes.count, 0) << "the sidebar's list changed on a keystroke";
        ASSERT_EQ(rows->rowCount(), kRecordings);
    }
    EXPECT_EQ(view->model()->draft().text(), typed);
    EXPECT_EQ(view->sidebar()->findChildren<QWidget *>().size(), widgetsBefore);
    EXPECT_EQ(list->model()->rowCount(), kRecordings);
}
