#include "TimelineViewFixture.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/timeline/TimelineMinimapView.h"
#include "ui/timeline/TimelineTrackSidebar.h"

#include <QMap>
#include <QPaintEvent>
#include <QScreen>

using namespace quenla;
using namespace quenla::test;

namespace {

TEST_F(TimelineViewTest, placesBlocksThePlayheadTheLoopBandAndASelectedGapAt64PointsPerSecond)
{
    open({clipAt(2, 3), clipAt(6, 2)});
    at64();
    ASSERT_EQ(lanes()->blockRect(editor->script().timeline.clips[0].id)->left(), 144);

    player.seek(1.5);
    drain();
    QImage image = grab();
    const int y = 120; // inside the dialogue lane, clear of the blocks' label row
    for (int x = 0; x < image.width(); ++x) {
        if (std::abs(x - 112) > 1) {
            ASSERT_FALSE(reddish(image.pixelColor(x, y))) << "red at column " << x;
        }
    }
    EXPECT_TRUE(reddish(image.pixelColor(112, y)));

    // The loop band: a green tint over 144 ... 272 from the ruler to the media lane's bottom.
    const QColor before = image.pixelColor(200, 180);
    controller.setLoopInPoint(2);
    controller.setLoopOutPoint(4);
    drain();
    image = grab();
    const QColor tinted = image.pixelColor(200, 180);
    EXPECT_GT(tinted.green() - tinted.red(), before.green() - before.red());
    EXPECT_EQ(image.pixelColor(300, 180), before);
    EXPECT_EQ(image.pixelColor(200, 190), image.pixelColor(300, 190)) << "183 pt high only";
    controller.setLoopOutPoint(2); // 2 ... 2: no region
    drain();
    EXPECT_EQ(grab().pixelColor(200, 180), before);

    // The gap between 5 s and 6 s (x 336 ... 400), selected: the accent's light fill.
    const QColor gapBefore = grab().pixelColor(368, 22 + 36);
    controller.setSelectedGap(editor->gapBlocks().front().gap);
    drain();
    const QColor gap = grab().pixelColor(368, 22 + 36);
    EXPECT_GT(gap.blue() - gap.green(), gapBefore.blue() - gapBefore.green() + 5);

    // Selecting the first clip draws its 2 pt border in the tint; clearing it gives back the
    // exact pixels of the unselected block.
    const QPoint edge(240, 22 + 8);
    controller.clearSelection();
    drain();
    const QImage unselected = grab();
    controller.selectOnly(editor->script().timeline.clips[0].id);
    drain();
    const QColor border = grab().pixelColor(edge);
    EXPECT_GT(border.blue() - border.green(),
              unselected.pixelColor(edge).blue() - unselected.pixelColor(edge).green() + 40);
    controller.clearSelection();
    drain();
    EXPECT_EQ(grab(), unselected);
}

TEST_F(TimelineViewTest, theHeaderShowsWhatTheTimelineHolds)
{
    open({});
    TimelineHeader *header = view->header();
    auto shown = [&](QWidget *widget) { return widget->isVisibleTo(view.get()); };
    EXPECT_FALSE(shown(header->summary()));
    EXPECT_FALSE(shown(header->rippleToggle()));
    EXPECT_FALSE(shown(header->gapsButton()));
    EXPECT_FALSE(shown(header->zoomToFitButton()));
    EXPECT_FALSE(shown(header->zoomSlider()));
    EXPECT_TRUE(shown(header->addMediaButton()));
    EXPECT_TRUE(shown(view->emptyCard()));

    const struct {
        std::vector<TimelineClip> clips;
        QString summary;
        bool gaps;
    } cases[] = {
        {{clipAt(0, 7, Kind::imported)}, QStringLiteral("1 clip · 0:07"), false},
        {{clipAt(0, 59.5)}, QStringLiteral("1 clip · 1:00"), true},
        {{clipAt(0, 2), clipAt(3, 2, Kind::imported)}, QStringLiteral("2 clips · 0:05"), true},
    };
    for (const auto &c : cases) {
        Timeline timeline;
        timeline.clips = c.clips;
        writeTimeline(timeline);
        EXPECT_EQ(header->summary()->text(), c.summary);
        EXPECT_TRUE(shown(header->summary()));
        EXPECT_TRUE(shown(header->rippleToggle()));
        EXPECT_TRUE(shown(header->zoomToFitButton()));
        EXPECT_EQ(shown(header->gapsButton()), c.gaps) << c.summary.toStdString();
        EXPECT_FALSE(shown(view->emptyCard()));
    }

    const std::vector<TimelineClip> &clips = editor->script().timeline.clips;
    controller.selectOnly(clips[1].id); // imported
    drain();
    EXPECT_FALSE(shown(header->regenerateButton()));
    EXPECT_FALSE(shown(header->takeButton()));
    controller.selectOnly(clips[0].id);
    drain();
    EXPECT_TRUE(shown(header->regenerateButton()));
    EXPECT_TRUE(shown(header->takeButton()));
    editor->setGenerating(true);
    drain();
    EXPECT_TRUE(shown(header->regenerateButton()));
    EXPECT_FALSE(header->regenerateButton()->isEnabled());

    EXPECT_EQ(header->rippleToggle()->toolTip(),
              QStringLiteral("Ripple editing is OFF. Click to enable: trimming slides neighbors "
                             "to keep timing."));
    QTest::mouseClick(header->rippleToggle(), Qt::LeftButton);
    EXPECT_TRUE(controller.rippleMode());
    EXPECT_EQ(
        header->rippleToggle()->toolTip(),
        QStringLiteral("Ripple editing is ON. Trimming a clip slides later clips to fill gaps."));
}

// A strip too narrow for all its parts gives up the buttons' titles, then the summary, and never
// cuts a part off or squeezes it below its size; it asks its window for the room of every
// control, so a narrower window stops there. The buttons still work and keep their names.
TEST_F(TimelineViewTest, theHeaderGivesUpRoomRatherThanCuttingAControlOff)
{
    open({clipAt(0, 2), clipAt(3, 2, Kind::imported)});
    TimelineHeader *header = view->header();
    controller.selectOnly(editor->script().timeline.clips[0].id);
    drain();
    using Room = TimelineHeader::Room;
    const struct {
        int width;
        Room room;
    } cases[] = {
        {1200, Room::full},     {700, Room::iconsOnly}, {560, Room::noSummary},
        {440, Room::noSummary}, {1200, Room::full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        view->resize(c.width, 360);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return header->width() == std::max(c.width, header->minimumSizeHint().width());
        }));
        EXPECT_EQ(header->room(), c.room);
        for (QWidget *part : header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!part->isVisibleTo(header))
                continue;
            SCOPED_TRACE(part->metaObject()->className());
            EXPECT_LE(part->geometry().right(), header->width() - 16);
            EXPECT_GE(part->width(), part->sizeHint().width());
        }
        EXPECT_EQ(header->regenerateButton()->text().isEmpty(), c.room != Room::full);
        EXPECT_EQ(header->regenerateButton()->accessibleName(), QStringLiteral("Regenerate"));
        EXPECT_EQ(header->addMediaButton()->accessibleName(), QStringLiteral("Add Media"));
        EXPECT_EQ(header->summary()->isVisibleTo(header), c.room < Room::noSummary);
        EXPECT_EQ(header->zoomSlider()->isVisibleTo(header), c.room < Room::noZoomSlider);
    }
    view->resize(440, 360);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->room() == Room::noSummary; }));
    QTest::mouseClick(header->regenerateButton(), Qt::LeftButton);
    EXPECT_EQ(regenerated, std::vector<QUuid>{editor->script().timeline.clips[0].id});
}

TEST_F(TimelineViewTest, theSidebarDotsFollowTheFirstThreeSpeakers)
{
    std::vector<Speaker> cast;
    const char *colors[] = {"FF0000", "00C000", "0000FF", "FFFF00"};
    for (int i = 0; i < 4; ++i)
        cast.push_back(makeSpeaker(QStringLiteral("S%1").arg(i), fixedUuid(i + 1), {}, {},
                                   QString::fromLatin1(colors[i])));
    std::vector<TimelineClip> clips;
    for (int i = 0; i < 4; ++i) {
        TimelineClip clip = clipAt(i * 2.5, 2);
        clip.speakerID = cast[size_t(3 - i)].id; // first to appear: yellow, blue, green
        clips.push_back(clip);
    }
    open(clips, cast);
    const QImage image = view->sidebar()->grab().toImage();
    const int y = view->sidebar()->spacerHeight() + 40;
    auto dominant = [&](int x) {
        const QColor c = image.pixelColor(x, y);
        return QString("%1%2%3")
            .arg(c.red() > 150 ? 'R' : '-')
            .arg(c.green() > 150 ? 'G' : '-')
            .arg(c.blue() > 150 ? 'B' : '-');
    };
    EXPECT_EQ(dominant(12), "RG-"); // yellow, overlapped on its right
    EXPECT_EQ(dominant(16), "--B");
    EXPECT_EQ(dominant(21), "-G-");
    EXPECT_NE(dominant(26), "R--") << "no fourth dot";

    Timeline media;
    media.clips = {clipAt(0, 2, Kind::imported)};
    writeTimeline(media);
    const QColor grey = view->sidebar()->grab().toImage().pixelColor(13, y);
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 10) << "one grey dot without dialogue";
    EXPECT_LT(grey.lightness(), 240);
}

// Three speakers' dots and a four-digit count leave "Dialogue" too little room: it ends in an
// ellipsis that fits, never a word cut between two letters; a short count leaves it whole.
TEST_F(TimelineViewTest, theDialogueTitleEndsInAnEllipsisBesideALongCount)
{
    std::vector<Speaker> cast;
    for (int i = 0; i < 3; ++i)
        cast.push_back(makeSpeaker(QStringLiteral("S%1").arg(i), fixedUuid(i + 1)));
    const auto dialogue = [&](int count) {
        Timeline timeline;
        for (int i = 0; i < count; ++i) {
            TimelineClip clip = clipAt(i * 0.5, 0.4);
            clip.speakerID = cast[size_t(i % 3)].id;
            timeline.clips.push_back(clip);
        }
        return timeline;
    };
    open(dialogue(3).clips, cast);
    const QFontMetrics metrics(QuenlaDesign::systemFont(10.5, QFont::DemiBold));
    for (const int count : {3, 1000}) {
        SCOPED_TRACE(count);
        if (count != 3)
            writeTimeline(dialogue(count));
        const TimelineTrackSidebar::DialogueTitle shown = view->sidebar()->dialogueTitle();
        EXPECT_EQ(shown.count, QString::number(count));
        EXPECT_LE(metrics.horizontalAdvance(shown.title), shown.titleWidth)
            << shown.title.toStdString();
        if (count == 3)
            EXPECT_EQ(shown.title, QStringLiteral("Dialogue"));
        else
            EXPECT_TRUE(shown.title.endsWith(u'\u2026')) << shown.title.toStdString();
        EXPECT_LE(shown.titleLeft + shown.titleWidth + 4, shown.countLeft);
    }
}

// The widths of the areas a widget is asked to paint.
class PaintWidths : public QObject {
public:
    std::vector<int> widths;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                widths.push_back(rect.width());
        return false;
    }
};

TEST_F(TimelineViewTest, aPlayheadStepAt60HzRepaintsAStripOfAtMost12Pixels)
{
    open({clipAt(0, 20)});
    at64();
    player.seek(1);
    drain();
    PaintWidths paints;
    lanes()->viewport()->installEventFilter(&paints);
    // 64 pt/s at 60 Hz: 1.07 pt a step, so the exact place crosses pixel edges at every phase.
    for (int step = 1; step <= 120; ++step) {
        player.seek(1 + step / 60.0);
        drain();
    }
    lanes()->viewport()->removeEventFilter(&paints);
    ASSERT_GE(paints.widths.size(), 100u);
    EXPECT_LE(*std::max_element(paints.widths.begin(), paints.widths.end()), 12);

    // Drawn on its whole pixel: at 112.4 the line's columns are those at 112.
    player.seek(1.5 + 0.4 / 64);
    drain();
    const QImage image = grab();
    player.seek(1.5);
    drain();
    EXPECT_EQ(grab(), image);
}

TEST_F(TimelineViewTest, zoomKeepsThePlayheadInPlaceAndThePlayingPlayheadCentred)
{
    open({clipAt(0, 20)}, {}, QSize(600, 360));
    drain();
    EXPECT_DOUBLE_EQ(editor->viewport().viewportWidth(), 600);
    editor->viewport().zoomToFit();
    drain();
    EXPECT_NEAR(editor->viewport().pixelsPerSecond(), 21.65, 1e-9);
    EXPECT_EQ(lanes()->scrollOffset(), 0);
    EXPECT_EQ(view->header()->zoomSlider()->value(), 22);

    view->resize(1200, 360);
    Timeline longer;
    longer.clips = {clipAt(0, 60)};
    writeTimeline(longer);
    editor->viewport().setPixelsPerSecond(64);
    drain();
    player.seek(20);
    lanes()->horizontalScrollBar()->setValue(int(16 + 64 * 20 - 300));
    drain();
    editor->viewport().setPixelsPerSecond(128);
    drain();
    EXPECT_NEAR(16 + 128 * 20 - lanes()->scrollOffset(), 300, 1);
    EXPECT_EQ(view->header()->zoomSlider()->value(), 128);

    player.play(editor->script(), project.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying() && !outputs.empty(); }));
    const double centre = lanes()->viewport()->width() / 2.0;
    QWidget *window = lanes()->window();
    const QPoint origin = lanes()->viewport()->mapTo(window, QPoint(0, 0));
    for (double t : {25.0, 25.01, 25.02, 31.5, 31.53, 40.25}) {
        outputs.back()->time = t;
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.playheadTime() == t; }));
        drain();
        EXPECT_NEAR(16 + 128 * t - lanes()->scrollOffset(), centre, 1) << t;
        // What the window shows, not a fresh render: the lanes move what is on screen as they
        // scroll, and no playhead is left behind where it was.
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const int y = origin.y() + 120;
        for (int x = 0; x < lanes()->viewport()->width(); ++x) {
            if (reddish(shown.pixelColor(origin.x() + x, y))) {
                EXPECT_NEAR(x, centre, 2) << "red at column " << x << " at " << t << " s";
            }
        }
        EXPECT_TRUE(reddish(shown.pixelColor(origin.x() + int(centre), y))) << t;
    }
}

namespace {

int accessibleButtons(QAccessibleInterface *parent)
{
    int buttons = 0;
    for (int i = 0; i < parent->childCount(); ++i)
        if (QAccessibleInterface *child = parent->child(i);
            child && child->role() == QAccessible::Button)
            ++buttons;
    return buttons;
}

} // namespace

TEST_F(TimelineViewTest, screenReadersSeeOneButtonPerClip)
{
    TimelineClip spoken = clipAt(2, 3);
    spoken.sourceText = QStringLiteral("Hello <b>there</b>");
    open({clipAt(0, 1.5), spoken, clipAt(1, 1, Kind::imported)});
    QAccessibleInterface *lanesAccess = QAccessible::queryAccessibleInterface(lanes());
    ASSERT_TRUE(lanesAccess);
    ASSERT_EQ(accessibleButtons(lanesAccess), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *child = lanesAccess->child(i);
        ASSERT_TRUE(child && child->isValid());
        EXPECT_EQ(child->role(), QAccessible::Button);
        EXPECT_EQ(child->parent(), lanesAccess);
        EXPECT_EQ(lanesAccess->indexOfChild(child), i);
        names << child->text(QAccessible::Name);
    }
    EXPECT_EQ(names,
              QStringList({"Generated audio clip", "Imported media clip", "Hello <b>there</b>"}));
    QAccessibleInterface *third = lanesAccess->child(2);
    EXPECT_EQ(third->text(QAccessible::Value),
              QStringLiteral("Starts at 2.0 seconds, duration 3.0 seconds"));
    EXPECT_EQ(third->text(QAccessible::Description),
              QStringLiteral("Press to select. Use the context menu for clip actions."));
    QAccessibleActionInterface *actions = third->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), QStringList({"Select"}));
    actions->doAction(QStringLiteral("Select"));
    EXPECT_EQ(controller.selectedClipID(), spoken.id);
    EXPECT_TRUE(third->state().selected);

    Timeline fewer = editor->script().timeline;
    fewer.clips.pop_back();
    writeTimeline(fewer);
    EXPECT_EQ(accessibleButtons(lanesAccess), 2);
}

// The texts the lanes paint besides the clips (the ruler's labels, the empty media lane's hint) are
// static texts a screen reader and the clipping gate can read, each with the rectangle it is
// drawn in.
TEST_F(TimelineViewTest, screenReadersReadThePaintedTextsWhereTheyStand)
{
    open({clipAt(0, 1.5)});
    at64();
    QAccessibleInterface *lanesAccess = QAccessible::queryAccessibleInterface(lanes());
    ASSERT_TRUE(lanesAccess);
    const QRect shownLanes(lanes()->viewport()->mapToGlobal(QPoint(0, 0)),
                           lanes()->viewport()->size());
    const auto texts = [&] {
        QMap<QString, QRect> found;
        for (int i = 0; i < lanesAccess->childCount(); ++i) {
            QAccessibleInterface *child = lanesAccess->child(i);
            if (!child || child->role() != QAccessible::StaticText)
                continue;
            EXPECT_TRUE(child->isValid());
            EXPECT_EQ(lanesAccess->indexOfChild(child), i);
            EXPECT_EQ(child->parent(), lanesAccess);
            found.insert(child->text(QAccessible::Name), child->rect());
        }
        return found;
    };
    const QString hint = QStringLiteral("Drop music or sound effects here");
    QMap<QString, QRect> shown = texts();
    ASSERT_TRUE(shown.contains(QStringLiteral("0:00"))) << shown.keys().join(u'|').toStdString();
    ASSERT_TRUE(shown.contains(QStringLiteral("0:01")));
    EXPECT_LT(shown[QStringLiteral("0:00")].right(), shown[QStringLiteral("0:01")].left());
    ASSERT_TRUE(shown.contains(hint));
    const QFontMetrics hintMetrics(QuenlaDesign::systemFont(10.5));
    EXPECT_GE(shown[hint].width(), hintMetrics.horizontalAdvance(hint) - 1);
    for (const QRect &rect : std::as_const(shown))
        EXPECT_TRUE(shownLanes.contains(rect)) << rect.x() << "," << rect.y();
}

// Takes made by sox go through the real extractor: a tone, silence and a stereo file.
TEST_F(TimelineViewTest, aBlockAsksForItsPeaksOnceWhenFirstPaintedAndNotAfterItLeftTheView)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "sox is not installed";
    open({});
    const struct {
        const char *name;
        QStringList args;
    } takes[] = {
        {"tone.wav", {"-n", "-r", "24000", "-c", "1", "%1", "synth", "2", "sine", "440"}},
        {"silence.wav", {"-n", "-r", "24000", "-c", "1", "%1", "trim", "0", "1"}},
        {"stereo.wav", {"-n", "-r", "24000", "-c", "2", "%1", "synth", "2", "sine", "220"}},
        {"late.wav", {"-n", "-r", "24000", "-c", "1", "%1", "synth", "1", "sine", "330"}},
    };
    for (const auto &take : takes) {
        QStringList args = take.args;
        args.replaceInStrings("%1", audioPath(QString::fromLatin1(take.name)));
        ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), args), 0) << take.name;
    }
    // 2,000 clips over an hour, both lanes, three files; a fourth only at the very end.
    Timeline timeline;
    const char *files[] = {"tone.wav", "silence.wav", "stereo.wav"};
    for (int i = 0; i < 1999; ++i)
        timeline.clips.push_back(clipAt(i * 1.8, 1.5, i % 2 ? Kind::imported : Kind::generated,
                                        QString::fromLatin1(files[i % 3])));
    timeline.clips.push_back(clipAt(3598, 1, Kind::generated, QStringLiteral("late.wav")));
    writeTimeline(timeline);
    at64();

    const qint64 before = lanes()->paintedBlockCount();
    lanes()->viewport()->repaint();
    const qint64 painted = lanes()->paintedBlockCount() - before;
    // 1,089 pt at 64 pt/s show about 17 s: 10 clips, give or take the edges.
    EXPECT_GE(painted, 8);
    EXPECT_LE(painted, 12);

    // The late block is painted, then scrolled away before its request runs: it is dropped.
    QScrollBar *bar = lanes()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    lanes()->viewport()->repaint();
    bar->setValue(0);
    lanes()->viewport()->repaint();
    drain();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return lanes()->peaksFor(audioPath("tone.wav")) &&
               lanes()->peaksFor(audioPath("silence.wav")) &&
               lanes()->peaksFor(audioPath("stereo.wav"));
    }));
    EXPECT_EQ(lanes()->peakRequestCount(), 3);
    EXPECT_FALSE(lanes()->peaksFor(audioPath("late.wav")));
    EXPECT_EQ(lanes()->peaksFor(audioPath("tone.wav"))->size(), 160u);

    // Scrolling the whole hour in viewport steps asks for nothing more but the late file.
    for (int x = 0; x <= bar->maximum(); x += lanes()->viewport()->width()) {
        bar->setValue(x);
        lanes()->viewport()->repaint();
    }
    bar->setValue(bar->maximum());
    lanes()->viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lanes()->peaksFor(audioPath("late.wav")); }));
    EXPECT_EQ(lanes()->peakRequestCount(), 4);

    // A zoom re-slices the peaks it has.
    editor->viewport().setPixelsPerSecond(4);
    lanes()->viewport()->repaint();
    drain();
    EXPECT_EQ(lanes()->peakRequestCount(), 4);
}

// A long timeline's lanes are laid out as far as they are looked at and the rest in turns: before
// the rest is there, a block far right is where a screen reader and a hit test look for it, the
// lanes scroll to it when it is revealed, and it is painted there; a view closed meanwhile leaves
// no turn behind.
TEST_F(TimelineViewTest, aLongTimelinesFarBlocksAreThereBeforeTheLanesAreWhole)
{
    constexpr int kClips = 60000;
    std::vector<TimelineClip> clips;
    for (int i = 0; i < kClips; ++i)
        clips.push_back(clipAt(i * 2.0, 1.5));
    makeEditor(clips);
    const TimelineClip &far = editor->script().timeline.clips[kClips - 3];
    editor->viewport().setPixelsPerSecond(64);
    view = std::make_unique<TimelineView>(*editor, motion);
    view->resize(1200, 360);
    ASSERT_FALSE(lanes()->isLaidOutWhole());

    const std::vector<QUuid> &order = lanes()->accessibleClipIDs();
    ASSERT_EQ(order.size(), size_t(kClips));
    const int index = lanes()->indexOfClip(far.id);
    ASSERT_EQ(index, kClips - 3);
    QAccessibleInterface *reading = lanes()->clipAccessible(index);
    ASSERT_TRUE(reading);
    const std::optional<QRectF> rect = lanes()->blockRect(far.id);
    ASSERT_TRUE(rect);
    EXPECT_DOUBLE_EQ(rect->left(), 16 + far.startTime * 64 - lanes()->scrollOffset());
    EXPECT_DOUBLE_EQ(rect->width(), 1.5 * 64);
    ASSERT_FALSE(lanes()->isLaidOutWhole()) << "the far block alone was laid out";

    // Revealed: the lanes scroll to it, it is hit there and painted.
    editor->setRevealedClip(far.id, editor->revealClipPulseToken() + 1);
    const std::optional<QRectF> shown = lanes()->blockRect(far.id);
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->left(), 0);
    EXPECT_LT(shown->right(), lanes()->viewport()->width());
    EXPECT_EQ(lanes()->clipAt(shown->center()), far.id);
    EXPECT_EQ(reading->rect().size(), shown->toAlignedRect().size());

    // Closed before the turns are done.
    ASSERT_FALSE(lanes()->isLaidOutWhole());
    view.reset();
    drain();

    // Shown, the far end is painted; left alone, the rest comes in turns.
    view = std::make_unique<TimelineView>(*editor, motion);
    view->resize(1200, 360);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar *bar = lanes()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    const qint64 before = lanes()->paintedBlockCount();
    lanes()->viewport()->repaint();
    EXPECT_GT(lanes()->paintedBlockCount(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lanes()->isLaidOutWhole(); }));
    const double pps = editor->viewport().pixelsPerSecond();
    EXPECT_DOUBLE_EQ(lanes()->blockRect(far.id)->left(),
                     16 + far.startTime * pps - lanes()->scrollOffset());
}

TEST_F(TimelineViewTest, onlyANewRevealTokenPulsesAndOnlyTheRevealedClip)
{
    DesignAnimation::setMotionEnabled(true);
    const auto still = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    TimelineClip first = clipAt(0, 2);
    TimelineClip second = clipAt(3, 2);
    Script script = makeScript(QStringLiteral("Scene"));
    script.timeline.clips = {first, second};
    project = projects.createProject(QStringLiteral("Show"), std::nullopt, {script});
    binding = std::make_unique<ProjectScriptBinding>(project, project.scripts[0].id);
    editor = std::make_unique<TimelineEditor>(*binding, project.id, projects, player, controller,
                                              toasts);
    editor->setRevealedClip(second.id, 4);
    view = std::make_unique<TimelineView>(*editor, motion);
    view->resize(1200, 360);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(lanes()->pulsingClip(), std::nullopt) << "not on the first build";
    editor->setRevealedClip(second.id, 5);
    EXPECT_EQ(lanes()->pulsingClip(), second.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lanes()->pulsingClip(); }));
}

} // namespace

namespace {

// The empty timeline, then a three-speaker dialogue with media, a selected gap, a selected clip
// and a loop band, for a developer to look at.
TEST_F(TimelineViewTest, screenshots)
{
    open({});
    EXPECT_FALSE(saveScreenshot(view.get(), QStringLiteral("timeline-empty")).isEmpty());

    std::vector<Speaker> cast = {makeSpeaker("Ava", fixedUuid(1), {}, {}, "EC4899"),
                                 makeSpeaker("Ben", fixedUuid(2), {}, {}, "3B82F6"),
                                 makeSpeaker("Cleo", fixedUuid(3), {}, {}, "10B981")};
    Script script = binding->value();
    script.speakers = cast;
    std::vector<TimelineClip> clips;
    const double starts[] = {0, 3.6, 6.4, 11, 14.2};
    for (int i = 0; i < 5; ++i) {
        TimelineClip clip = clipAt(starts[i], i == 2 ? 4 : 3);
        clip.speakerID = cast[size_t(i % 3)].id;
        clips.push_back(clip);
    }
    clips[1].volume = 2;
    clips[2].fadeInSeconds = 0.8;
    clips[3].isMuted = true;
    TimelineClip music = clipAt(1, 12, Kind::imported);
    music.fadeInSeconds = 2;
    clips.push_back(music);
    script.timeline.clips = clips;
    TimelineMarker act;
    act.id = fixedUuid(9);
    act.name = QStringLiteral("Act two");
    act.time = 11;
    script.timeline.markers = {act};
    binding->write(script);
    drain();
    editor->viewport().setPixelsPerSecond(60);
    controller.selectOnly(clips[0].id);
    controller.setSelectedGap(editor->gapBlocks().at(2).gap);
    controller.setLoopInPoint(6.4);
    controller.setLoopOutPoint(10.4);
    player.seek(7.5);
    drain();
    EXPECT_EQ(view->minimap()->input().markers.size(), 1u);
    EXPECT_FALSE(saveScreenshot(view.get(), QStringLiteral("timeline-dialogue")).isEmpty());
}

// Paints the lanes' viewport takes, and where.
class PaintWatch : public QObject {
public:
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        return false;
    }
};

// Each key typed in the script pulses its clip: the pulse draws on its block alone, and leaves
// nothing behind when it ends or when another block's pulse cuts it short.
TEST_F(TimelineViewTest, theRevealPulseRepaintsItsBlockAloneAndLeavesNoTint)
{
    open({clipAt(0, 2), clipAt(3, 2), clipAt(6, 2)});
    at64();
    DesignAnimation::setMotionEnabled(true);
    auto motionOff = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    // What the window shows, as drawn (a grab of the widget would paint it afresh).
    const auto onScreen = [&] {
        QWidget *viewport = lanes()->viewport();
        const QPoint at = viewport->mapTo(view->window(), QPoint(0, 0));
        return view->screen()
            ->grabWindow(view->window()->winId(), at.x(), at.y(), viewport->width(),
                         viewport->height())
            .toImage();
    };
    const QImage still = onScreen();
    const std::vector<TimelineClip> clips = editor->script().timeline.clips;
    // The block and a margin for its growth and its outline.
    const auto around = [&](const TimelineClip &clip) {
        const QRectF block = *lanes()->blockRect(clip.id);
        const double dx = block.width() * 0.1 + 24;
        const double dy = block.height() * 0.1 + 24;
        return QRegion(block.adjusted(-dx, -dy, dx, dy).toAlignedRect());
    };

    PaintWatch watch;
    lanes()->viewport()->installEventFilter(&watch);
    editor->setRevealedClip(clips[1].id, editor->revealClipPulseToken() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.paints >= 2; }));
    EXPECT_NE(onScreen(), still);
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen() == still; }));
    EXPECT_TRUE((watch.painted - around(clips[1])).isEmpty())
        << watch.painted.boundingRect().width() << " x " << watch.painted.boundingRect().height();

    watch.painted = {};
    watch.paints = 0;
    editor->setRevealedClip(clips[0].id, editor->revealClipPulseToken() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.paints >= 1; }));
    editor->setRevealedClip(clips[2].id, editor->revealClipPulseToken() + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return onScreen() == still; }));
    // (The first pulse's last frame may come after its block looked still again.)
    EXPECT_TRUE((watch.painted - around(clips[0]) - around(clips[1]) - around(clips[2])).isEmpty());
}

} // namespace
