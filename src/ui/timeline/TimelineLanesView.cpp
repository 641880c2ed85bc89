#include "ui/timeline/TimelineLanesView.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "timeline/WaveformExtractor.h"
#include "ui/design/Color.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/timeline/ClipBlockPainter.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/PaintedItemAccessible.h"
#include "ui/timeline/TimelineLanesInput.h"
#include "workspace/timeline/ClipControlsText.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineRuler.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

constexpr double kBlockTop = ClipBlockGeometry::centerY - ClipBlockGeometry::height / 2;
// Room around a block for its border, its drag scale and its shadow.
constexpr double kBlockSlack = 4;
constexpr double kDragSlack = 22;

const AnimationSpec &placementSpring()
{
    static const AnimationSpec spec = AnimationSpec::spring(0.15, 1);
    return spec;
}

constexpr double kPulseSeconds = 0.1;
constexpr double kDragScale = 1.02;
constexpr double kScaleReleaseSeconds = 0.12;
constexpr double kRevealAnchor = 0.45;
// Room around a block's picture for its border; wider blocks are drawn directly.
constexpr double kPictureMargin = 3;
// Room around the dragged block's shadow: 8 pt of blur, 6 pt down.
constexpr double kShadowMargin = 16;
constexpr double kWidestPicture = 4096;
constexpr qint64 kPictureBudget = 48LL << 20;

const AnimationSpec &liftSpring()
{
    // Mass 1, stiffness 260, damping 24.
    static const AnimationSpec spec =
        AnimationSpec::spring(2 * M_PI / std::sqrt(260.0), 24 / (2 * std::sqrt(260.0)));
    return spec;
}

const AnimationSpec &revealMotion()
{
    static const AnimationSpec spec = AnimationSpec::timed(AnimationSpec::Kind::easeInOut, 0.12);
    return spec;
}

double easeOut(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    return 1 - (1 - progress) * (1 - progress);
}

struct LaneFonts {
    QFont ruler = QuenlaDesign::systemFont(9.5, QFont::Medium);
    QFont gap = QuenlaDesign::systemFont(9.5, QFont::DemiBold);
    QFont hint = QuenlaDesign::systemFont(10.5);
};

const LaneFonts &laneFonts()
{
    static const LaneFonts fonts;
    return fonts;
}

// One clip block as a screen reader sees it: named by the clip's text, its value its timing.
class ClipAccessible : public PaintedItemAccessible {
public:
    ClipAccessible(TimelineLanesView *view, QUuid clipID)
        : PaintedItemAccessible(view, view->viewport())
        , m_view(view)
        , m_clipID(clipID)
    {
    }

    std::optional<Texts> texts() const override
    {
        const std::optional<TimelineClip> stored = clip();
        if (!stored)
            return std::nullopt;
        return Texts{ClipControlsText::accessibleLabel(*stored),
                     ClipControlsText::accessibleValue(*stored),
                     ClipControlsText::accessibleHint()};
    }
    std::optional<QRectF> area() const override
    {
        return m_view ? m_view->blockRect(m_clipID) : std::nullopt;
    }
    bool isSelected() const override
    {
        return m_view && m_view->editor().editingController().isSelected(m_clipID);
    }
    void select() override
    {
        if (!m_view)
            return;
        if (const auto onSelect = m_view->editor().callbacksFor(m_clipID).onSelect)
            onSelect();
    }

private:
    std::optional<TimelineClip> clip() const
    {
        if (!m_view)
            return std::nullopt;
        for (const TimelineClip &clip : m_view->editor().script().timeline.clips) {
            if (clip.id == m_clipID)
                return clip;
        }
        return std::nullopt;
    }

    QPointer<TimelineLanesView> m_view;
    QUuid m_clipID;
};

class LanesAccessible : public QAccessibleWidget {
public:
    explicit LanesAccessible(TimelineLanesView *view)
        : QAccessibleWidget(view, QAccessible::Pane, QObject::tr("Timeline lanes"))
    {
    }

    // The clips, then the marker strip while it shows.
    int childCount() const override
    {
        return clipCount() + (view()->markerStrip()->isVisibleTo(view()) ? 1 : 0);
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index == clipCount())
            return childCount() > clipCount()
                       ? QAccessible::queryAccessibleInterface(view()->markerStrip())
                       : nullptr;
        return view()->clipAccessible(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (view()->clipAccessible(i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (QAccessibleInterface *strip = child(clipCount()); strip && strip->rect().contains(x, y))
            return strip;
        for (int i = 0; i < clipCount(); ++i) {
            QAccessibleInterface *clip = view()->clipAccessible(i);
            if (clip && clip->rect().contains(x, y))
                return clip;
        }
        return nullptr;
    }

private:
    TimelineLanesView *view() const { return static_cast<TimelineLanesView *>(widget()); }
    int clipCount() const { return int(view()->accessibleClipIDs().size()); }
};

QAccessibleInterface *lanesAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(TimelineLanesView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new LanesAccessible(static_cast<TimelineLanesView *>(object));
    return nullptr;
}

} // namespace

TimelineLanesView::TimelineLanesView(TimelineEditor &editor, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_editor(editor)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&lanesAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("TimelineLanesView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The lanes paint every pixel of what they show, so a scroll moves what is on screen and
    // paints only the strip it uncovers (and the playhead), not the whole view.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Click and Tab give the lanes the keys; Space is theirs while there are clips to play.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Timeline"));
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    m_clock.start();
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, &TimelineLanesView::animate);

    m_coordinator.setScrollArea(this, [this] { return m_editor.contentWidth(); });
    m_editor.setScrollAnchor([this](double time, double oldPPS, double newPPS) {
        m_coordinator.anchorTime(time, oldPPS, newPPS);
    });
    connect(&m_editor, &TimelineEditor::changed, this, &TimelineLanesView::onEditorChanged);
    TimelinePlayer &player = m_editor.player();
    connect(&player, &TimelinePlayer::playheadTimeChanged, this,
            &TimelineLanesView::onPlayheadMoved);
    connect(&player, &TimelinePlayer::isPlayingChanged, this, &TimelineLanesView::onPlayheadMoved);
    connect(&player, &TimelinePlayer::totalDurationChanged, this,
            [this] { onEditorChanged(TimelineEditor::Aspect::clips); });
    TimelineEditingController &controller = m_editor.editingController();
    for (auto signal : {&TimelineEditingController::loopInPointChanged,
                        &TimelineEditingController::loopOutPointChanged})
        connect(&controller, signal, viewport(), qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_editor.setScrollOffset(value); });

    m_seenPulseToken = m_editor.revealClipPulseToken();
    m_input = new TimelineLanesInput(*this);
    m_markerStrip = new MarkerStripView(m_editor, this);
    m_markerStrip->hide();
    relayout();
    updateSelection();
    updateMarkerStrip();
}

void TimelineLanesView::updateMarkerStrip()
{
    const bool shown = !m_editor.script().timeline.markers.empty();
    if (shown != m_markerStrip->isVisibleTo(this)) {
        // The ruler, the lanes and the loop band move down below the strip.
        setViewportMargins(0, shown ? MarkerStripView::kHeight : 0, 0, 0);
        if (!shown)
            m_markerStrip->reset();
        m_markerStrip->setVisible(shown);
    }
    if (!shown)
        return;
    const QRect area = viewport()->geometry();
    m_markerStrip->setGeometry(area.left(), area.top() - MarkerStripView::kHeight, area.width(),
                               MarkerStripView::kHeight);
    m_markerStrip->setScrollOffset(scrollOffset());
    m_markerStrip->refresh();
}

TimelineLanesView::~TimelineLanesView()
{
    m_editor.setScrollAnchor({});
    for (const unsigned id : std::as_const(m_accessibleIDs))
        QAccessible::deleteAccessibleInterface(id);
}

double TimelineLanesView::scrollOffset() const
{
    return horizontalScrollBar()->value();
}

std::optional<QRectF> TimelineLanesView::blockRect(const QUuid &clipID) const
{
    const auto it = m_blocksByID.constFind(clipID);
    if (it == m_blocksByID.cend())
        return std::nullopt;
    const bool media = std::any_of(m_media.blocks.begin(), m_media.blocks.end(),
                                   [&](const Block &block) { return block.id == clipID; });
    const double laneTop = media ? kMediaLaneTop : kDialogueLaneTop;
    const double x =
        TimelineGeometry::xForTime(shownStart(clipID, it->start), m_editor.pixelsPerSecond());
    return QRectF(x - scrollOffset(), laneTop + kBlockTop, it->width, ClipBlockGeometry::height);
}

QAccessibleInterface *TimelineLanesView::clipAccessible(int index)
{
    if (index < 0 || index >= int(m_accessibleOrder.size()))
        return nullptr;
    const QUuid &id = m_accessibleOrder[size_t(index)];
    auto it = m_accessibleIDs.find(id);
    if (it == m_accessibleIDs.end())
        it = m_accessibleIDs.insert(
            id, QAccessible::registerAccessibleInterface(new ClipAccessible(this, id)));
    return QAccessible::accessibleInterface(*it);
}

int TimelineLanesView::indexOfClip(const QUuid &clipID) const
{
    const auto it = std::find(m_accessibleOrder.begin(), m_accessibleOrder.end(), clipID);
    return it == m_accessibleOrder.end() ? -1 : int(it - m_accessibleOrder.begin());
}

const std::vector<float> *TimelineLanesView::peaksFor(const QString &path) const
{
    const auto it = m_peaks.constFind(path);
    return it != m_peaks.cend() && it->state == PeakEntry::State::loaded ? &it->peaks : nullptr;
}

TimelineLanesView::Region TimelineLanesView::regionAt(QPointF point) const
{
    const double y = point.y();
    const double x = point.x() + scrollOffset();
    if (x < 0 || x > m_laidOutWidth || y < 0)
        return Region::outside;
    if (y < kDialogueLaneTop)
        return Region::ruler;
    if (y < kDialogueLaneTop + TimelineGeometry::laneHeight)
        return Region::dialogueLane;
    if (y < kMediaLaneTop)
        return Region::outside;
    if (y < kLanesBottom)
        return Region::mediaLane;
    return Region::outside;
}

std::optional<QUuid> TimelineLanesView::clipAt(QPointF point) const
{
    const Region region = regionAt(point);
    if (region != Region::dialogueLane && region != Region::mediaLane)
        return std::nullopt;
    const Lane &lane = region == Region::mediaLane ? m_media : m_dialogue;
    const double x = point.x() + scrollOffset();
    // Blocks are drawn unselected first, then selected, the dragged one last: the last hit in
    // that order is the one on top.
    std::optional<QUuid> top;
    int topZ = -1;
    auto first = std::lower_bound(lane.reach.begin(), lane.reach.end(), x);
    for (size_t i = size_t(first - lane.reach.begin());
         i < lane.blocks.size() && lane.blocks[i].left <= x; ++i) {
        const Block &block = lane.blocks[i];
        const std::optional<QRectF> rect = blockRect(block.id);
        if (!rect)
            continue;
        QRectF shown = *rect;
        shown.translate(0, liftOffset(block.id));
        if (!shown.contains(point))
            continue;
        const int z = m_draggedID == block.id ? 2 : (m_selected.contains(block.id) ? 1 : 0);
        if (z >= topZ) {
            top = block.id;
            topZ = z;
        }
    }
    return top;
}

std::optional<TimelineGap> TimelineLanesView::gapAt(QPointF point) const
{
    if (regionAt(point) != Region::dialogueLane)
        return std::nullopt;
    const double x = point.x() + scrollOffset();
    const double y = point.y() - kDialogueLaneTop;
    for (const TimelineEditor::GapBlock &gap : m_gapBlocks) {
        if (std::abs(x - gap.centerX) <= gap.width / 2 && std::abs(y - gap.centerY) <= 28)
            return gap.gap;
    }
    return std::nullopt;
}

void TimelineLanesView::updateBlock(const QUuid &clipID)
{
    if (const std::optional<QRectF> rect = blockRect(clipID)) {
        const double lift = liftOffset(clipID);
        viewport()->update(rect->translated(0, lift).toAlignedRect().adjusted(
            -kDragSlack, -kDragSlack, kDragSlack, kDragSlack));
    }
}

void TimelineLanesView::setHoveredClip(std::optional<QUuid> clipID)
{
    if (clipID == m_hovered)
        return;
    const std::optional<QUuid> old = std::exchange(m_hovered, clipID);
    for (const std::optional<QUuid> &id : {old, clipID}) {
        if (id)
            updateBlock(*id);
    }
}

void TimelineLanesView::setLift(const QUuid &clipID, double offset)
{
    if (m_lift && m_lift->clipID == clipID && !m_lift->releasedAt && m_lift->offset == offset)
        return;
    if (m_lift)
        updateBlock(m_lift->clipID);
    m_lift = Lift{clipID, offset, std::nullopt};
    updateBlock(clipID);
}

void TimelineLanesView::releaseLift()
{
    if (!m_lift || m_lift->releasedAt)
        return;
    if (m_lift->offset == 0 || !DesignAnimation::motionEnabled()) {
        updateBlock(m_lift->clipID);
        m_lift.reset();
        return;
    }
    m_lift->releasedAt = m_clock.elapsed();
    if (!m_frame.isActive())
        m_frame.start();
}

double TimelineLanesView::liftOffset(const QUuid &clipID) const
{
    if (!m_lift || m_lift->clipID != clipID)
        return 0;
    if (!m_lift->releasedAt)
        return m_lift->offset;
    const double seconds = double(m_clock.elapsed() - *m_lift->releasedAt) / 1000;
    return m_lift->offset * (1 - liftSpring().valueAt(seconds));
}

void TimelineLanesView::setMediaDropTargeted(bool targeted)
{
    if (m_mediaDropTargeted == targeted)
        return;
    m_mediaDropTargeted = targeted;
    viewport()->update(viewportRectOf(0, m_laidOutWidth, kMediaLaneTop, 80));
}

void TimelineLanesView::scrollToRevealedClip()
{
    const std::optional<QUuid> revealed = m_editor.revealedClipID();
    if (!revealed)
        return;
    const auto block = m_blocksByID.constFind(*revealed);
    if (block == m_blocksByID.cend())
        return;
    QScrollBar *bar = horizontalScrollBar();
    const double visible = viewport()->width();
    const double target = block->x + kRevealAnchor * block->width - kRevealAnchor * visible;
    const int value = std::clamp(int(std::lround(target)), bar->minimum(), bar->maximum());
    if (value == bar->value())
        return;
    if (!isVisible()) {
        bar->setValue(value);
        return;
    }
    DesignAnimation::animate(bar, "value", value, revealMotion());
}

QRectF TimelineLanesView::marqueeRect() const
{
    const std::optional<TimelineEditor::MarqueeSelection> &marquee = m_editor.marqueeSelection();
    if (!marquee)
        return {};
    const double top =
        (marquee->kind == TimelineClip::Kind::imported ? kMediaLaneTop : kDialogueLaneTop) + 5;
    const double left = std::min(marquee->startX, marquee->currentX);
    return QRectF(left, top, std::max(1.0, std::abs(marquee->currentX - marquee->startX)), 70);
}

namespace {

// Draws a picture of `size` points (plus a margin for edges or a shadow) with `paint`, which
// paints in coordinates whose origin is the picture's block corner.
QPixmap blockPicture(QSizeF size, double margin, qreal ratio,
                     const std::function<void(QPainter &)> &paint)
{
    const QSizeF area = size + QSizeF(2 * margin, 2 * margin);
    QPixmap pixmap((area * ratio).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter into(&pixmap);
    into.translate(margin, margin);
    paint(into);
    return pixmap;
}

qint64 bytesOf(const QPixmap &pixmap)
{
    return pixmap.width() * qint64(pixmap.height()) * 4;
}

} // namespace

size_t qHash(const TimelineLanesView::FrameKey &key, size_t seed)
{
    return qHashMulti(seed, key.width, key.selected, key.stale, key.hovered, key.takeControls,
                      key.tint, key.paletteKey, key.ratio);
}

void TimelineLanesView::paintBlock(QPainter &painter, const ClipBlockInput &input,
                                   const ClipBlockVisual &visual)
{
    const ClipBlockGeometry geometry = ClipBlockGeometry::of(input);
    if (visual.pulseOpacity > 0 || geometry.width > kWidestPicture) {
        paintClipBlock(painter, input, visual);
        return;
    }
    // Neither picture depends on where the block stands; the body not on the selection or the
    // pointer either, so a selection change or a hover only picks another frame.
    ClipBlockInput still = input;
    still.effectiveStartTime = 0;
    still.isDragActive = false;
    still.isBeingDragged = false;
    still.isSelected = false;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const qint64 paletteKey = visual.palette.cacheKey();
    const QPointF margin(kPictureMargin, kPictureMargin);
    auto body = m_pictures.find(input.clip.id);
    if (body == m_pictures.end() || !(body->input == still) || body->peaks != visual.peaks ||
        body->paletteKey != paletteKey || body->ratio != ratio) {
        if (body != m_pictures.end())
            m_pictureBytes -= bytesOf(body->pixmap);
        if (m_pictureBytes > kPictureBudget)
            evictPictures();
        BlockPicture picture{still, visual.peaks, paletteKey, ratio, {}};
        ClipBlockVisual bodyVisual = visual;
        bodyVisual.hovered = false;
        picture.pixmap =
            blockPicture(geometry.rect.size(), kPictureMargin, ratio, [&](QPainter &into) {
                into.translate(-ClipBlockGeometry::of(still).rect.topLeft());
                paintClipBlockBody(into, still, bodyVisual);
            });
        m_pictureBytes += bytesOf(picture.pixmap);
        body = m_pictures.insert(input.clip.id, std::move(picture));
    }

    FrameKey key{geometry.width,
                 input.isSelected,
                 input.isStale,
                 visual.hovered,
                 showsTakeControls(input, visual),
                 clipBlockTint(input).rgba(),
                 paletteKey,
                 ratio};
    auto frame = m_frames.find(key);
    if (frame == m_frames.end()) {
        // Frames are few (one per width and look); a zoom makes new widths, so old ones go.
        if (m_frames.size() > 256)
            m_frames.clear();
        frame = m_frames.insert(
            key, blockPicture(geometry.rect.size(), kPictureMargin, ratio, [&](QPainter &into) {
                ClipBlockInput atStart = still;
                atStart.isSelected = input.isSelected;
                into.translate(-ClipBlockGeometry::of(atStart).rect.topLeft());
                paintClipBlockFrame(into, atStart, visual);
            }));
    }

    const bool lifted = input.isBeingDragged || visual.dragScale != 1;
    if (!lifted) {
        painter.drawPixmap(geometry.rect.topLeft() - margin, body->pixmap);
        painter.drawPixmap(geometry.rect.topLeft() - margin, *frame);
        return;
    }
    // The lifted look: the same pictures a little larger about the block's centre, over the
    // shadow while it is dragged and a little translucent.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(geometry.rect.center());
    painter.scale(visual.dragScale, visual.dragScale);
    painter.translate(-geometry.rect.width() / 2, -geometry.rect.height() / 2);
    if (input.isBeingDragged) {
        key.width = -geometry.width; // the shadows share the frames' cache, by width
        auto shadow = m_frames.find(key);
        if (shadow == m_frames.end())
            shadow = m_frames.insert(
                key, blockPicture(geometry.rect.size(), kShadowMargin, ratio, [&](QPainter &into) {
                    paintClipBlockShadow(into, QRectF(QPointF(), geometry.rect.size()));
                }));
        painter.drawPixmap(-QPointF(kShadowMargin, kShadowMargin), *shadow);
        painter.setOpacity(0.92);
    }
    painter.drawPixmap(-margin, body->pixmap);
    painter.drawPixmap(-margin, *frame);
    painter.restore();
}

void TimelineLanesView::evictPictures()
{
    // The pictures farthest from what the lanes show go first, until half the budget is free.
    const double centre = scrollOffset() + viewport()->width() / 2.0;
    std::vector<std::pair<double, QUuid>> byDistance;
    byDistance.reserve(size_t(m_pictures.size()));
    for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it) {
        const auto block = m_blocksByID.constFind(it.key());
        const double x = block == m_blocksByID.cend() ? std::numeric_limits<double>::infinity()
                                                      : std::abs(block->x - centre);
        byDistance.emplace_back(x, it.key());
    }
    std::sort(byDistance.begin(), byDistance.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[distance, id] : byDistance) {
        if (m_pictureBytes <= kPictureBudget / 2)
            break;
        const auto it = m_pictures.find(id);
        m_pictureBytes -= bytesOf(it->pixmap);
        m_pictures.erase(it);
    }
}

bool TimelineLanesView::takesKey(const QKeyEvent &event) const
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    case Qt::Key_Space:
        return !m_editor.script().timeline.clips.empty();
    default:
        break;
    }
    static const QStringList letters{"s", "t", "j", "k", "l", "i", "o", "m", "?"};
    return letters.contains(event.text().toLower());
}

bool TimelineLanesView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps a single-key shortcut of the window (Space for the
        // player) from taking a key that the timeline handles.
        if (takesKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TimelineLanesView::keyPressEvent(QKeyEvent *event)
{
    if (m_editor.handleKey(Qt::Key(event->key()), event->modifiers(), event->text()) ==
        TimelineEditor::KeyResult::handled) {
        event->accept();
        return;
    }
    event->ignore();
}

void TimelineLanesView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (!m_revealedOnce && !event->spontaneous()) {
        m_revealedOnce = true;
        // After the layout has given the viewport its width.
        QTimer::singleShot(0, this, &TimelineLanesView::scrollToRevealedClip);
    }
}

void TimelineLanesView::onEditorChanged(TimelineEditor::Aspects aspects)
{
    using Aspect = TimelineEditor::Aspect;
    if (aspects & Aspect::clips)
        updateMarkerStrip();
    else if (aspects & Aspect::zoom)
        m_markerStrip->refresh();
    if (aspects & Aspect::clips)
        m_gapsStale = true;
    if (aspects & (Aspect::clips | Aspect::drag | Aspect::trim)) {
        if ((aspects & (Aspect::clips | Aspect::trim)) || !relayoutMovedBlocks())
            relayout();
        pulseRevealedClip();
        setProperty("usesSpace", !m_editor.script().timeline.clips.empty());
        viewport()->update();
    } else if (aspects & Aspect::zoom) {
        // A scroll or a resize reports itself as a zoom aspect too; only a new scale or length
        // lays the lanes out again.
        if (m_editor.pixelsPerSecond() != m_laidOutPPS ||
            m_editor.contentWidth() != m_laidOutWidth) {
            relayout();
            viewport()->update();
        }
    }
    if (aspects & Aspect::marquee) {
        // Only the strips where the band's edges moved change on screen.
        const std::optional<QRectF> drawn = std::exchange(m_drawnMarquee, std::nullopt);
        const QRectF band = marqueeRect();
        if (!band.isEmpty())
            m_drawnMarquee = band;
        const auto strip = [this](double from, double to, const QRectF &rect) {
            const double left = std::min(from, to) - 2;
            viewport()->update(
                viewportRectOf(left, std::abs(to - from) + 4, rect.top() - 1, rect.height() + 2));
        };
        if (drawn && m_drawnMarquee && drawn->top() == m_drawnMarquee->top()) {
            strip(drawn->left(), m_drawnMarquee->left(), *drawn);
            strip(drawn->right(), m_drawnMarquee->right(), *drawn);
        } else {
            for (const std::optional<QRectF> &rect : {drawn, m_drawnMarquee}) {
                if (rect)
                    strip(rect->left(), rect->right(), *rect);
            }
        }
    }
    if (aspects & Aspect::selection)
        updateSelection();
}

void TimelineLanesView::relayout()
{
    const double pps = m_editor.pixelsPerSecond();
    const QHash<QUuid, double> positions = m_editor.effectivePositions();
    const std::optional<QUuid> wasDragged = std::exchange(m_draggedID, m_editor.activeDragClipID());
    const bool dragActive = m_draggedID.has_value();
    const bool animate = !dragActive && DesignAnimation::motionEnabled() && isVisible();
    const qint64 now = m_clock.elapsed();
    if (!animate)
        m_motions.clear();

    QHash<QUuid, Block> previous = std::move(m_blocksByID);
    m_blocksByID.clear();
    m_dialogue = {};
    m_media = {};
    m_accessibleOrder.clear();
    // The stored clips in start order, read in place: only the one being trimmed is copied.
    const std::vector<TimelineClip> &clips = m_editor.script().timeline.clips;
    std::vector<const TimelineClip *> order;
    order.reserve(clips.size());
    for (const TimelineClip &clip : clips)
        order.push_back(&clip);
    std::stable_sort(order.begin(), order.end(), [](const TimelineClip *a, const TimelineClip *b) {
        return a->startTime < b->startTime;
    });
    const std::optional<TimelineEditor::ActiveTrim> &trim = m_editor.activeTrim();
    std::optional<TimelineClip> trimmed;
    for (const TimelineClip *storedClip : order) {
        const TimelineClip &stored = *storedClip;
        if (trim && trim->clipID == stored.id)
            trimmed = m_editor.effectiveClip(stored);
        const TimelineClip &clip = trim && trim->clipID == stored.id ? *trimmed : stored;
        Block block;
        block.id = stored.id;
        block.storedStart = clip.startTime;
        block.start = positions.value(stored.id, clip.startTime);
        block.width =
            std::max(ClipControlsText::audibleLength(clip) * pps, ClipBlockGeometry::minimumWidth);
        block.x = TimelineGeometry::xForTime(block.start, pps);
        double from = block.start;
        const auto old = previous.constFind(stored.id);
        if (animate && old != previous.cend() && old->start != block.start) {
            from = shownStart(stored.id, old->start);
            m_motions.insert(stored.id, Motion{from, block.start, now});
        } else if (m_motions.contains(stored.id) && m_motions[stored.id].to != block.start) {
            m_motions.remove(stored.id);
        }
        if (const auto motion = m_motions.constFind(stored.id); motion != m_motions.cend())
            from = motion->from;
        const double slack = m_draggedID == stored.id ? kDragSlack : kBlockSlack;
        block.left = TimelineGeometry::xForTime(std::min(from, block.start), pps) - slack;
        block.right =
            TimelineGeometry::xForTime(std::max(from, block.start), pps) + block.width + slack;
        Lane &lane = stored.kind == TimelineClip::Kind::imported ? m_media : m_dialogue;
        lane.blocks.push_back(block);
        m_blocksByID.insert(block.id, block);
        m_accessibleOrder.push_back(block.id);
    }
    for (Lane *lane : {&m_dialogue, &m_media}) {
        std::stable_sort(lane->blocks.begin(), lane->blocks.end(),
                         [](const Block &a, const Block &b) { return a.left < b.left; });
        lane->reach.resize(lane->blocks.size());
        double reach = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < lane->blocks.size(); ++i)
            lane->reach[i] = reach = std::max(reach, lane->blocks[i].right);
    }
    // A released block shrinks back from its lifted size.
    if (wasDragged && !m_draggedID && animate)
        m_scaleRelease = std::pair(*wasDragged, now);
    // The gaps follow the stored clips and the zoom, not a drag's live positions.
    if (m_gapsStale) {
        m_gapBlocks = m_editor.gapBlocks();
        m_gapsStale = false;
    } else if (pps != m_laidOutPPS) {
        // A zoom moves and widens the same gaps; their labels stay.
        for (TimelineEditor::GapBlock &gap : m_gapBlocks) {
            gap.width = std::max(2.0, (gap.gap.endTime - gap.gap.startTime) * pps);
            gap.centerX = TimelineGeometry::xForTime(gap.gap.startTime, pps) + gap.width / 2;
        }
    }
    m_laidOutPPS = pps;
    m_laidOutWidth = m_editor.contentWidth();
    m_laidOutLength = m_editor.laidOutLength();
    m_mediaHint = m_editor.mediaHintVisible();
    updateScrollRange();
    syncAccessibleChildren();
    if (animating() && !m_frame.isActive())
        m_frame.start();
}

bool TimelineLanesView::relayoutMovedBlocks()
{
    // A drag step moves blocks and nothing else: the others, the widths, the gaps and the
    // screen-reader order stay as they are.
    const double pps = m_editor.pixelsPerSecond();
    if (pps != m_laidOutPPS || m_editor.contentWidth() != m_laidOutWidth || !m_motions.isEmpty())
        return false;
    const QHash<QUuid, double> positions = m_editor.effectivePositions();
    const std::optional<QUuid> wasDragged = std::exchange(m_draggedID, m_editor.activeDragClipID());
    if (wasDragged && !m_draggedID && DesignAnimation::motionEnabled() && isVisible()) {
        m_scaleRelease = std::pair(*wasDragged, m_clock.elapsed());
        if (!m_frame.isActive())
            m_frame.start();
    }
    for (Lane *lane : {&m_dialogue, &m_media}) {
        bool moved = false;
        for (Block &block : lane->blocks) {
            const double start = positions.value(block.id, block.storedStart);
            const double slack = m_draggedID == block.id ? kDragSlack : kBlockSlack;
            if (start == block.start && block.left == block.x - slack)
                continue;
            block.start = start;
            block.x = TimelineGeometry::xForTime(start, pps);
            block.left = block.x - slack;
            block.right = block.x + block.width + slack;
            m_blocksByID[block.id] = block;
            moved = true;
        }
        if (!moved)
            continue;
        std::stable_sort(lane->blocks.begin(), lane->blocks.end(),
                         [](const Block &a, const Block &b) { return a.left < b.left; });
        double reach = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < lane->blocks.size(); ++i)
            lane->reach[i] = reach = std::max(reach, lane->blocks[i].right);
    }
    return true;
}

void TimelineLanesView::updateScrollRange()
{
    QScrollBar *bar = horizontalScrollBar();
    const int range = std::max(0, int(std::ceil(m_laidOutWidth)) - viewport()->width());
    bar->setRange(0, range);
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(16);
}

void TimelineLanesView::updateSelection()
{
    const TimelineEditingController &controller = m_editor.editingController();
    QSet<QUuid> selected;
    for (const QUuid &id : controller.selectedClipIDs())
        selected.insert(id);
    // Only the blocks whose selection changed are painted again.
    for (const QSet<QUuid> &changed : {selected - m_selected, m_selected - selected}) {
        for (const QUuid &id : changed) {
            if (const std::optional<QRectF> rect = blockRect(id))
                viewport()->update(rect->toAlignedRect().adjusted(-kBlockSlack, -kBlockSlack,
                                                                  kBlockSlack, kBlockSlack));
        }
    }
    m_selected = std::move(selected);
    const std::optional<TimelineGap> gap = controller.selectedGap();
    if (gap != m_selectedGap) {
        const double pps = m_editor.pixelsPerSecond();
        for (const std::optional<TimelineGap> &g : {m_selectedGap, gap}) {
            if (g) {
                const double x = TimelineGeometry::xForTime(g->startTime, pps);
                const double w = std::max(2.0, (g->endTime - g->startTime) * pps);
                viewport()->update(viewportRectOf(x - 2, w + 4, kDialogueLaneTop, 80));
            }
        }
        m_selectedGap = gap;
    }
}

void TimelineLanesView::onPlayheadMoved()
{
    const TimelinePlayer &player = m_editor.player();
    const double pps = m_editor.pixelsPerSecond();
    m_coordinator.follow(player.playheadTime(), pps, player.isPlaying());
    const double x =
        TimelineRuler::playheadPixel(TimelineGeometry::xForTime(player.playheadTime(), pps));
    if (m_playheadX == x)
        return;
    // The head reaches 5 pt either side of its whole pixel: one strip from 5 px before the old
    // place to 5 px after the new one covers both, 11 px wide for a move of one pixel and 12 for
    // two.
    const double left = std::min(m_playheadX.value_or(x), x);
    const double right = std::max(m_playheadX.value_or(x), x);
    if (std::isfinite(left) && std::isfinite(right) && right - left < viewport()->width()) {
        const int from = int(std::floor(left - scrollOffset())) - 5;
        const int to = int(std::ceil(right - scrollOffset())) + 5;
        viewport()->update(QRect(from, 0, to - from, viewport()->height()));
    } else {
        for (const std::optional<double> &at : {m_playheadX, std::optional(x)}) {
            if (at && std::isfinite(*at)) {
                const int from = int(std::floor(*at - scrollOffset())) - 5;
                viewport()->update(QRect(from, 0, 11, viewport()->height()));
            }
        }
    }
    m_playheadX = x;
}

bool TimelineLanesView::animating() const
{
    return !m_motions.isEmpty() || m_pulse.has_value() || (m_lift && m_lift->releasedAt) ||
           m_scaleRelease.has_value();
}

void TimelineLanesView::animate()
{
    const qint64 now = m_clock.elapsed();
    const double settle = placementSpring().settleDuration() * 1000;
    for (auto it = m_motions.begin(); it != m_motions.end();) {
        if (now - it->startedAt >= settle)
            it = m_motions.erase(it);
        else
            ++it;
    }
    if (m_pulse && now - m_pulse->second >= kPulseSeconds * 1000)
        m_pulse.reset();
    if (m_scaleRelease &&
        now - m_scaleRelease->second >= std::max(kScaleReleaseSeconds * 1000, settle))
        m_scaleRelease.reset();
    if (m_lift && m_lift->releasedAt &&
        now - *m_lift->releasedAt >= liftSpring().settleDuration() * 1000)
        m_lift.reset();
    viewport()->update();
    if (!animating())
        m_frame.stop();
}

double TimelineLanesView::shownStart(const QUuid &id, double target) const
{
    const auto it = m_motions.constFind(id);
    if (it == m_motions.cend())
        return target;
    const double seconds = double(m_clock.elapsed() - it->startedAt) / 1000;
    return it->from + (it->to - it->from) * placementSpring().valueAt(seconds);
}

void TimelineLanesView::pulseRevealedClip()
{
    const int token = m_editor.revealClipPulseToken();
    if (token == m_seenPulseToken)
        return;
    m_seenPulseToken = token;
    const std::optional<QUuid> revealed = m_editor.revealedClipID();
    if (!revealed)
        return;
    scrollToRevealedClip();
    if (!DesignAnimation::motionEnabled())
        return;
    m_pulse = std::pair(*revealed, m_clock.elapsed());
    if (!m_frame.isActive())
        m_frame.start();
}

void TimelineLanesView::requestPeaks(const QString &path)
{
    m_peaks.insert(path, PeakEntry{});
    m_pendingPeaks.append(path);
    if (m_dispatchScheduled)
        return;
    m_dispatchScheduled = true;
    QTimer::singleShot(0, this, &TimelineLanesView::dispatchPeakRequests);
}

void TimelineLanesView::dispatchPeakRequests()
{
    m_dispatchScheduled = false;
    // A block that scrolled away before its request ran asks again when it is painted next.
    QSet<QString> visible;
    const double from = scrollOffset();
    const double to = from + viewport()->width();
    for (const Lane *lane : {&m_dialogue, &m_media}) {
        auto first = std::lower_bound(lane->reach.begin(), lane->reach.end(), from);
        for (size_t i = size_t(first - lane->reach.begin());
             i < lane->blocks.size() && lane->blocks[i].left <= to; ++i) {
            if (lane->blocks[i].right < from)
                continue;
            if (const auto input = m_editor.clipBlockInput(lane->blocks[i].id, {});
                input && input->audioPath)
                visible.insert(*input->audioPath);
        }
    }
    const QStringList pending = std::exchange(m_pendingPeaks, {});
    for (const QString &path : pending) {
        auto it = m_peaks.find(path);
        if (it == m_peaks.end() || it->state != PeakEntry::State::pending)
            continue;
        if (!visible.contains(path)) {
            m_peaks.erase(it);
            continue;
        }
        it->state = PeakEntry::State::loading;
        ++m_peakRequests;
        m_tasks.start(m_nextPeakSlot++,
                      [this, path](CancellationToken token) { return loadPeaks(path, token); });
    }
}

QCoro::Task<void> TimelineLanesView::loadPeaks(QString path, CancellationToken token)
{
    std::optional<WaveformExtractor::Peaks> result =
        co_await WaveformExtractor::peaks(path, kPeaksResolution);
    if (token.isCancelled())
        co_return;
    auto it = m_peaks.find(path);
    if (it == m_peaks.end())
        co_return;
    if (result) {
        it->peaks = std::move(result->peaks);
        it->state = PeakEntry::State::loaded;
        viewport()->update();
    } else {
        // An unreadable file stays without a waveform; it is not asked for again.
        it->state = PeakEntry::State::failed;
    }
}

void TimelineLanesView::syncAccessibleChildren()
{
    for (auto it = m_pictures.begin(); it != m_pictures.end();) {
        if (!m_blocksByID.contains(it.key())) {
            m_pictureBytes -= bytesOf(it->pixmap);
            it = m_pictures.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_accessibleIDs.begin(); it != m_accessibleIDs.end();) {
        if (!m_blocksByID.contains(it.key())) {
            QAccessible::deleteAccessibleInterface(*it);
            it = m_accessibleIDs.erase(it);
        } else {
            ++it;
        }
    }
}

void TimelineLanesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateMarkerStrip();
    updateScrollRange();
    m_editor.setViewportWidth(TimelineGeometry::sidebarWidth + TimelineGeometry::dividerWidth +
                              viewport()->width());
}

void TimelineLanesView::scrollContentsBy(int dx, int)
{
    m_markerStrip->setScrollOffset(scrollOffset());
    // The empty card stays where it is.
    viewport()->scroll(dx, 0, viewport()->rect());
}

QRect TimelineLanesView::viewportRectOf(double contentLeft, double contentWidth, double top,
                                        double height) const
{
    return QRectF(contentLeft - scrollOffset(), top, contentWidth, height).toAlignedRect();
}

void TimelineLanesView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // A scroll while the playhead moves asks for two thin strips far apart, the one uncovered at
    // the edge and the playhead's: each is painted alone, not everything between them.
    const QRegion &region = event->region();
    qint64 area = 0;
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    const QRect bounds = region.boundingRect();
    if (region.rectCount() > 1 && 2 * area < qint64(bounds.width()) * bounds.height()) {
        for (const QRect &rect : region) {
            painter.save();
            painter.setClipRect(rect);
            paintExposed(painter, rect);
            painter.restore();
        }
    } else {
        paintExposed(painter, event->rect());
    }
}

void TimelineLanesView::paintExposed(QPainter &painter, const QRect &exposed)
{
    const QPalette &palette = this->palette();
    const double offset = scrollOffset();
    const double from = offset + exposed.left();
    const double to = offset + exposed.right() + 1;
    const double width = m_laidOutWidth;

    // The window's ground under the timeline's tint and the lanes' own: opaque, see the
    // constructor.
    const QColor button = palette.color(QPalette::Button);
    const QColor window = palette.color(QPalette::Window);
    const auto mix = [](const QColor &under, const QColor &over, double opacity) {
        return QColor::fromRgbF(float(under.redF() + (over.redF() - under.redF()) * opacity),
                                float(under.greenF() + (over.greenF() - under.greenF()) * opacity),
                                float(under.blueF() + (over.blueF() - under.blueF()) * opacity));
    };
    PaintBands::fillRect(painter, exposed, mix(mix(window, button, 0.2), button, 0.2));
    painter.translate(-offset, 0);
    const double laneLeft = std::max(0.0, from);
    const double laneRight = std::min(width, to);
    const QColor base = palette.color(QPalette::Base);
    if (laneRight > laneLeft) {
        painter.fillRect(QRectF(laneLeft, kDialogueLaneTop, laneRight - laneLeft, 80),
                         withOpacity(base, 0.3));
        painter.fillRect(QRectF(laneLeft, kDialogueLaneTop + 80, laneRight - laneLeft, 1),
                         withOpacity(palette.color(QPalette::WindowText), 0.08));
        painter.fillRect(QRectF(laneLeft, kMediaLaneTop, laneRight - laneLeft, 80),
                         withOpacity(base, m_mediaDropTargeted ? 0.28 : 0.15));
        if (m_mediaDropTargeted) {
            // A lighter ground alone cannot be told apart on a light palette: the lane that
            // takes the drop is outlined and tinted in the accent colour too.
            const QColor accent = QuenlaDesign::Colors::voicePrimary();
            painter.fillRect(QRectF(0, kMediaLaneTop, width, 80), withOpacity(accent, 0.06));
            PaintBands::fillInsideBorder(painter, QRectF(0, kMediaLaneTop, width, 80), 0, 1,
                                         withOpacity(accent, 0.5));
        }
    }
    paintRuler(painter, from, to);

    const QHash<QUuid, double> positions = m_editor.effectivePositions();
    painter.save();
    painter.translate(0, kDialogueLaneTop);
    paintGaps(painter, from, to);
    paintLane(painter, m_dialogue, TimelineClip::Kind::generated, from, to, positions);
    painter.restore();

    painter.save();
    painter.translate(0, kMediaLaneTop);
    if (m_mediaHint) {
        painter.setFont(laneFonts().hint);
        painter.setPen(QuenlaDesign::foreground(Foreground::quaternary, palette));
        painter.drawText(QRectF(0, 0, width, 80), Qt::AlignCenter,
                         tr("Drop music or sound effects here"));
    }
    paintLane(painter, m_media, TimelineClip::Kind::imported, from, to, positions);
    painter.restore();
    paintDraggedBlock(painter, from, to, positions);

    paintOverlays(painter);
}

void TimelineLanesView::paintRuler(QPainter &painter, double from, double to)
{
    constexpr double height = TimelineGeometry::rulerHeight;
    if (to < 0 || from > m_laidOutWidth)
        return;
    const QPalette &palette = this->palette();
    const QColor primary = palette.color(QPalette::WindowText);
    painter.setFont(laneFonts().ruler);
    const QColor label = QuenlaDesign::foreground(Foreground::secondary, palette);
    const double pps = m_editor.pixelsPerSecond();
    for (const TimelineRuler::Tick &tick : TimelineRuler::ticks(m_laidOutLength, pps, from, to)) {
        painter.setPen(QPen(withOpacity(primary, tick.major ? 0.35 : 0.15), 1));
        painter.drawLine(QPointF(tick.x, height - 6), QPointF(tick.x, height));
        if (tick.label) {
            painter.setPen(label);
            painter.drawText(QRectF(tick.x + 3, height - 14, TimelineRuler::labelAllowance, 12),
                             Qt::AlignLeft | Qt::AlignTop, *tick.label);
        }
    }
    // The 0.5 pt baseline covers half of the ruler's last row: that row at half the opacity,
    // filled, since Qt's raster engine strokes a long thin line hundreds of times slower.
    const double left = std::max(0.0, from);
    painter.fillRect(QRectF(left, height - 1, std::min(m_laidOutWidth, to) - left, 1),
                     withOpacity(primary, 0.05));
}

void TimelineLanesView::paintGaps(QPainter &painter, double from, double to)
{
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(laneFonts().gap);
    // Gaps lie apart in start order: the first one reaching the exposed interval is bisected.
    auto gap = std::lower_bound(m_gapBlocks.begin(), m_gapBlocks.end(), from,
                                [](const TimelineEditor::GapBlock &block, double x) {
                                    return block.centerX + block.width / 2 < x;
                                });
    for (; gap != m_gapBlocks.end() && gap->centerX - gap->width / 2 <= to; ++gap) {
        const QRectF rect(gap->centerX - gap->width / 2, gap->centerY - 28, gap->width, 56);
        const bool selected = m_selectedGap == gap->gap;
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(accent, 0.12));
            PaintBands::paint(painter, rect, [&] { painter.drawRoundedRect(rect, 3, 3); });
            PaintBands::fillInsideBorder(painter, rect, 3, 1, withOpacity(accent, 0.5));
        }
        if (selected || gap->width >= 24) {
            painter.setPen(selected ? accent : withOpacity(secondary, 0.4));
            painter.drawText(rect, Qt::AlignCenter, gap->label);
        }
    }
}

double TimelineLanesView::dragScaleOf(const QUuid &clipID, bool dragged) const
{
    if (dragged)
        return kDragScale;
    if (!m_scaleRelease || m_scaleRelease->first != clipID)
        return 1;
    // Back to rest with the block's placement spring when it moves too, else in 0.12 s.
    const qint64 now = m_clock.elapsed();
    double progress = 0;
    if (const auto motion = m_motions.constFind(clipID); motion != m_motions.cend())
        progress = placementSpring().valueAt(double(now - motion->startedAt) / 1000);
    else
        progress = easeOut(double(now - m_scaleRelease->second) / 1000 / kScaleReleaseSeconds);
    return kDragScale + (1 - kDragScale) * std::clamp(progress, 0.0, 1.0);
}

void TimelineLanesView::paintOneBlock(QPainter &painter, const Block &block,
                                      const QHash<QUuid, double> &positions)
{
    std::optional<ClipBlockInput> input = m_editor.clipBlockInput(block.id, positions);
    if (!input)
        return;
    input->effectiveStartTime = shownStart(block.id, block.start);
    ClipBlockVisual visual;
    visual.palette = palette();
    if (input->audioPath) {
        const auto entry = m_peaks.constFind(*input->audioPath);
        if (entry == m_peaks.cend())
            requestPeaks(*input->audioPath);
        else if (entry->state == PeakEntry::State::loaded)
            visual.peaks = &entry->peaks;
    }
    if (m_pulse && m_pulse->first == block.id) {
        const double progress =
            easeOut(double(m_clock.elapsed() - m_pulse->second) / 1000 / kPulseSeconds);
        visual.pulseScale = 0.96 + (1.04 - 0.96) * progress;
        visual.pulseOpacity = 0.75 * (1 - progress);
    }
    visual.dragScale = dragScaleOf(block.id, input->isBeingDragged);
    visual.hovered = m_hovered == block.id;
    const double lift = liftOffset(block.id);
    if (lift != 0)
        painter.translate(0, lift);
    paintBlock(painter, *input, visual);
    if (lift != 0)
        painter.translate(0, -lift);
    ++m_paintedBlocks;
}

void TimelineLanesView::paintDraggedBlock(QPainter &painter, double from, double to,
                                          const QHash<QUuid, double> &positions)
{
    if (!m_draggedID)
        return;
    for (const auto &[lane, top] :
         {std::pair{&m_dialogue, kDialogueLaneTop}, std::pair{&m_media, kMediaLaneTop}}) {
        for (const Block &block : lane->blocks) {
            if (block.id != *m_draggedID)
                continue;
            if (block.right < from || block.left > to)
                return;
            painter.save();
            painter.translate(0, top);
            paintOneBlock(painter, block, positions);
            painter.restore();
            return;
        }
    }
}

void TimelineLanesView::paintLane(QPainter &painter, const Lane &lane, TimelineClip::Kind kind,
                                  double from, double to, const QHash<QUuid, double> &positions)
{
    // The blocks reaching into the exposed interval: unselected first, then selected, the
    // dragged one last.
    std::vector<std::pair<int, const Block *>> visible;
    auto first = std::lower_bound(lane.reach.begin(), lane.reach.end(), from);
    for (size_t i = size_t(first - lane.reach.begin());
         i < lane.blocks.size() && lane.blocks[i].left <= to; ++i) {
        const Block &block = lane.blocks[i];
        if (block.right < from)
            continue;
        const int z = m_draggedID == block.id ? 2 : (m_selected.contains(block.id) ? 1 : 0);
        visible.emplace_back(z, &block);
    }
    std::stable_sort(visible.begin(), visible.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    for (const auto &[z, block] : visible) {
        // The dragged block goes over both lanes, after them.
        if (z < 2)
            paintOneBlock(painter, *block, positions);
    }

    const std::optional<TimelineEditor::MarqueeSelection> &marquee = m_editor.marqueeSelection();
    if (marquee && marquee->kind == kind) {
        const QColor accent = QuenlaDesign::Colors::voicePrimary();
        const double left = std::min(marquee->startX, marquee->currentX);
        const double width = std::max(1.0, std::abs(marquee->currentX - marquee->startX));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(withOpacity(accent, 0.08));
        const QRectF band(left, 5, width, 70);
        painter.setPen(Qt::NoPen);
        PaintBands::paint(painter, band, [&] { painter.drawRoundedRect(band, 4, 4); });
        PaintBands::fillInsideBorder(painter, band, 4, 1, withOpacity(accent, 0.35));
    }
}

void TimelineLanesView::paintOverlays(QPainter &painter)
{
    const double pps = m_editor.pixelsPerSecond();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (const auto loop = m_editor.editingController().loopRegion()) {
        const double x = TimelineGeometry::xForTime(loop->first, pps);
        const double width = std::max(TimelineGeometry::xForTime(loop->second, pps) - x, 1.0);
        const QColor green = Color::hex(u"34C759");
        PaintBands::fillRect(painter, QRectF(x, 0, width, kLanesBottom), withOpacity(green, 0.08));
        PaintBands::fillInsideBorder(painter, QRectF(x, 0, width, kLanesBottom), 0, 1,
                                     withOpacity(green, 0.35));
    }
    const double height = TimelineRuler::playheadHeight(viewport()->height(), false);
    if (const auto playhead = TimelineRuler::playheadGeometry(m_editor.player().playheadTime(), pps,
                                                              m_laidOutWidth, height)) {
        const QColor red = withOpacity(Color::hex(u"FF3B30"), 0.85);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawPolygon(
            QPolygonF({playhead->headLeft, playhead->headRight, playhead->headTip}));
        // The 1.5 pt line, filled rather than stroked so that it can go in bands.
        PaintBands::fillRect(painter,
                             QRectF(playhead->headTip.x() - 0.75, playhead->headTip.y(), 1.5,
                                    playhead->lineEnd.y() - playhead->headTip.y()),
                             red);
    }
    m_playheadX = TimelineRuler::playheadPixel(
        TimelineGeometry::xForTime(m_editor.player().playheadTime(), pps));
}

} // namespace quenla
