#include "OpenTimeline.h"

#include "ui/timeline/TimelineHeader.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QAccessible>
#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quenla;

namespace {

// The leftmost red column of the lanes' row `y`, or -1.
int redColumn(TimelineLanesView *lanes, int y)
{
    const QImage image = lanes->viewport()->grab().toImage();
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 150 && c.red() > c.green() + 60 && c.red() > c.blue() + 60)
            return x;
    }
    return -1;
}

} // namespace

// A three-clip script opened from the Projects page: the project editor's timeline slot shows the
// view with one block (and one screen-reader button) per clip; zoom to fit moves the slider; Space
// plays the timeline on a private sound server's null sink and the playhead moves right.
TEST(TimelineViewInTheWindow, blocksZoomToFitAndSpacePlays)
{
    test::PrivatePulseServer server;
    if (!test::useSoundServer(server))
        GTEST_SKIP() << "no PulseAudio server could be started: " << server.log().toStdString();

    test::ProgramWindow w({}, QSize(1200, 860));
    ProjectEditorView *editorView = test::openThreeClipProject(w).editorView;
    ASSERT_TRUE(editorView);
    TimelineView *view = editorView->timelineView();
    TimelineLanesView *lanes = view->lanes();
    QAccessibleInterface *lanesAccessible = QAccessible::queryAccessibleInterface(lanes);
    // The clips are the lanes' buttons; the ruler's labels and the lanes' hints are texts.
    const auto blocks = [&] {
        QList<QAccessibleInterface *> buttons;
        for (int i = 0; i < lanesAccessible->childCount(); ++i)
            if (lanesAccessible->child(i)->role() == QAccessible::Button)
                buttons.append(lanesAccessible->child(i));
        return buttons;
    };
    ASSERT_EQ(blocks().size(), 3);
    // The first fit has run: every block lies within the lanes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<QAccessibleInterface *> shown = blocks();
        return shown.size() == 3 && !shown.last()->state().offscreen;
    }));

    QSlider *slider = view->header()->zoomSlider();
    slider->setValue(150);
    EXPECT_DOUBLE_EQ(view->editor().viewport().pixelsPerSecond(), 150);
    QTest::mouseClick(view->header()->zoomToFitButton(), Qt::LeftButton);
    EXPECT_LT(slider->value(), 150);
    EXPECT_EQ(slider->value(), qRound(view->editor().viewport().pixelsPerSecond()));

    const int row = int(TimelineLanesView::kDialogueLaneTop) + 70;
    const int start = redColumn(lanes, row);
    EXPECT_GE(start, 0);
    lanes->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(lanes->hasFocus());
    QTest::keyClick(lanes, Qt::Key_Space);
    TimelinePlayer &player = *editorView->editor().timelinePlayer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playheadTime() > 0.5; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return redColumn(lanes, row) > start; }))
        << "the playhead stays at column " << start;
    QTest::keyClick(lanes, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }));
}
