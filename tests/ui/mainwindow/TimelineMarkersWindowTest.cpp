#include "OpenTimeline.h"

#include "ui/design/CapsuleBadge.h"
#include "ui/design/DesignAnimation.h"
#include "ui/timeline/ClipInspectorReveal.h"
#include "ui/timeline/ClipInspectorView.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/PointerEvents.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineMinimapView.h"
#include "ui/timeline/TimelineView.h"
#include "workspace/projects/editor/ProjectEditorModel.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using test::mouse;

namespace {

// The names project.json holds for the first script's markers.
QStringList storedMarkerNames(const QString &projectFolder)
{
    QFile file(QDir(projectFolder).filePath(QStringLiteral("project.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject script = root.value("scripts").toArray().first().toObject();
    QStringList names;
    for (const QJsonValue &marker : script.value("timeline").toObject().value("markers").toArray())
        names << marker.toObject().value("name").toString();
    return names;
}

// The first script's first clip as project.json holds it.
QJsonObject storedFirstClip(const QString &projectFolder)
{
    QFile file(QDir(projectFolder).filePath(QStringLiteral("project.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject script = root.value("scripts").toArray().first().toObject();
    return script.value("timeline").toObject().value("clips").toArray().first().toObject();
}

} // namespace

// The clip inspector in the real window: a double click on a block opens it with the clip's
// take and state; Mute and a drag of the volume slider are stored, Ctrl+Z on the lanes takes the
// whole drag back in one step, and clearing the selection closes it.
TEST(TimelineInspectorInTheWindow, aDoubleClickOpensItAndItsEditsReachTheStoredProject)
{
    test::ProgramWindow w({}, QSize(1200, 860));
    const test::OpenedTimeline opened = test::openThreeClipProject(w);
    ASSERT_TRUE(opened.editorView);
    TimelineLanesView *lanes = opened.lanes();
    TimelineEditor &editor = opened.editor();
    const QUuid first = opened.stored.clips[0].id;
    const QPointF at = lanes->blockRect(first)->center();
    mouse(lanes->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(lanes->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    mouse(lanes->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(lanes->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    ClipInspectorView *inspector = opened.view()->inspector();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector->isVisible(); }));
    EXPECT_EQ(inspector->clip(), first);
    EXPECT_EQ(inspector->takeCounter()->text(), QStringLiteral("Take 1 of 1"));
    EXPECT_EQ(inspector->badge()->text(), QStringLiteral("Generated"));

    inspector->muteSwitch()->click();
    QSlider *slider = inspector->volumeSlider();
    const QPoint handle(slider->width() / 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    for (int dx = 4; dx <= 40; dx += 4) {
        QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(dx, 0)),
                         slider->mapToGlobal(QPointF(handle + QPoint(dx, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(40, 0));
    const double dragged = editor.clipWithID(first)->volume;
    ASSERT_GT(dragged, 1.0);
    EXPECT_TRUE(editor.clipWithID(first)->isMuted);

    lanes->setFocus();
    QTest::keyClick(lanes, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.clipWithID(first)->volume, 1) << "the whole drag in one step";
    EXPECT_TRUE(editor.clipWithID(first)->isMuted) << "the Mute before it stays";
    QTest::keyClick(lanes, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(editor.clipWithID(first)->volume, dragged);

    // The close button clears the selection; the panel slides out, then is gone.
    DesignAnimation::setMotionEnabled(true);
    const auto still = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    QTest::mouseClick(inspector->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(editor.editingController().selectedClipIDs().empty());
    EXPECT_TRUE(opened.view()->inspectorReveal()->isMoving());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isVisible(); }));

    w.window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.editorView->editor().autosave().isDirty(); }));
    const QJsonObject stored =
        storedFirstClip(QFileInfo(w.projects.audioDirectory(opened.projectID)).absolutePath());
    EXPECT_TRUE(stored.value("isMuted").toBool());
    EXPECT_DOUBLE_EQ(stored.value("volume").toDouble(), dragged);
}

// The project editor's marker strip and minimap in the real window: the strip sits above the
// ruler, a double press renames a marker in place while Space and M typed into the name are the
// name's and not the window's or the timeline's, Ctrl+Z undoes a later marker move but not the
// rename, and a click on the minimap moves the playhead; the new name is in project.json after
// the save.
TEST(TimelineMarkersInTheWindow, aMarkerRenamedInPlaceAndAMinimapClickReachTheStoredProject)
{
    test::ProgramWindow w({}, QSize(1200, 860));
    const QUuid intro = QUuid::createUuid();
    const QUuid outro = QUuid::createUuid();
    const test::OpenedTimeline opened =
        test::openThreeClipProject(w, {TimelineMarker{intro, QStringLiteral("Intro"), 1},
                                       TimelineMarker{outro, QStringLiteral("Outro"), 9}});
    ASSERT_TRUE(opened.editorView);
    TimelineEditor &editor = opened.editor();
    TimelinePlayer &player = opened.player();
    QSignalSpy windowPlayPause(w.window.playPauseAction(), &QAction::triggered);

    TimelineLanesView *lanes = opened.lanes();
    MarkerStripView *strip = lanes->markerStrip();
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(lanes->viewport()->geometry().top(), MarkerStripView::kHeight);
    const QPointF diamond(strip->hitRect(intro)->left() + 6, 9);
    mouse(strip, QEvent::MouseButtonPress, diamond, Qt::LeftButton);
    mouse(strip, QEvent::MouseButtonRelease, diamond, Qt::NoButton);
    mouse(strip, QEvent::MouseButtonDblClick, diamond, Qt::LeftButton);
    mouse(strip, QEvent::MouseButtonRelease, diamond, Qt::NoButton);
    QLineEdit *field = strip->nameField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Big Moment "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(editor.script().timeline.markers.size(), 2u) << "M added no marker";
    EXPECT_EQ(editor.script().timeline.markers[0].name, QStringLiteral("Big Moment"));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(windowPlayPause.count(), 0) << "Space was the name's";

    // A move of the other marker, then Ctrl+Z on the lanes: the move is undone, the rename kept.
    const QPointF other(strip->hitRect(outro)->left() + 6, 9);
    mouse(strip, QEvent::MouseButtonPress, other, Qt::LeftButton);
    mouse(strip, QEvent::MouseMove, other - QPointF(40, 0), Qt::LeftButton);
    mouse(strip, QEvent::MouseButtonRelease, other - QPointF(40, 0), Qt::NoButton);
    ASSERT_LT(editor.script().timeline.markers[1].time, 9);
    lanes->setFocus();
    QTest::keyClick(lanes, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.script().timeline.markers[1].time, 9);
    EXPECT_EQ(editor.script().timeline.markers[0].name, QStringLiteral("Big Moment"));

    TimelineMinimapView *minimap = opened.view()->minimap();
    ASSERT_TRUE(minimap->isVisible());
    const QPoint at(minimap->width() / 2, 16);
    QTest::mouseClick(minimap, Qt::LeftButton, {}, at);
    EXPECT_NEAR(player.playheadTime(), at.x() / double(minimap->width()) * minimap->span(), 1e-6);
    EXPECT_GT(player.playheadTime(), 1);

    w.window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.editorView->editor().autosave().isDirty(); }));
    EXPECT_EQ(
        storedMarkerNames(QFileInfo(w.projects.audioDirectory(opened.projectID)).absolutePath()),
        (QStringList{"Big Moment", "Outro"}));
}
