/*
 * Paints the timeline's markers in a strip and turns presses, drags and keys on them into editor
 * commands. refresh() copies the markers and the zoom from the editor, and painting, hit testing,
 * the name field and the screen reader interfaces all work from that copy. Edits are not applied
 * to the copy: they go to the editor's commands and show here once refresh() runs again. The
 * selection, the rename and the drag are held as marker ids, which can outlive their marker, so
 * they are looked up again before an edit is sent.
 */
#include "ui/timeline/MarkerStripView.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "workspace/timeline/MarkerStripRules.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

// The diamond is 6 pt across, centred on the marker's time; the name follows 2 pt after it and
// the hit area starts 6 pt before the time.
constexpr double kDiamondHalf = 3;
constexpr double kNameGap = 2;
constexpr double kHitLead = 6;
constexpr double kFieldHeight = 14;

QColor orange()
{
    return Color::hex(u"FF9500");
}

QPainterPath diamond(QPointF centre, double half)
{
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - half);
    path.lineTo(centre.x() + half, centre.y());
    path.lineTo(centre.x(), centre.y() + half);
    path.lineTo(centre.x() - half, centre.y());
    path.closeSubpath();
    return path;
}

// Shared by the painted names and the name field, so that a name keeps its size when its rename
// starts.
QFont nameFont()
{
    return QuenlaDesign::systemFont(8, QFont::Medium);
}

} // namespace

MarkerStripView::MarkerStripView(TimelineEditor &editor, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_nameField(new QLineEdit(this))
{
    MarkerStripAccessible::installFactory();
    setObjectName(QStringLiteral("MarkerStripView"));
    setFixedHeight(kHeight);
    // A press gives the strip the keyboard focus, which Delete needs to arrive in keyPressEvent();
    // the Tab key does not stop here.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(tr("Markers"));
    m_nameField->setObjectName(QStringLiteral("MarkerNameField"));
    m_nameField->setFrame(false);
    m_nameField->setFont(nameFont());
    m_nameField->setPlaceholderText(QString());
    m_nameField->hide();
    // The filter sees the field's keys before the field does, which is how Escape ends a rename in
    // eventFilter().
    m_nameField->installEventFilter(this);
    connect(m_nameField, &QLineEdit::returnPressed, this, &MarkerStripView::commitRename);
}

// Members go in reverse order of declaration, so m_accessible goes first and its interfaces are
// removed while the marker list still exists. The name field is a child widget and is deleted
// after that by QWidget.
MarkerStripView::~MarkerStripView() = default;

// The index is a position in display order, not in m_markers: with m_order = {2, 0, 1}, index 0
// gives the interface of m_markers[2]. An index out of range gives null.
QAccessibleInterface *MarkerStripView::markerAccessible(int index)
{
    if (index < 0 || index >= int(m_order.size()))
        return nullptr;
    return m_accessible.marker(m_markers[m_order[size_t(index)]].id);
}

// An unknown id leaves the present selection as it is.
void MarkerStripView::selectMarker(const QUuid &markerID)
{
    if (!find(markerID))
        return;
    m_selected = markerID;
    update();
}

double MarkerStripView::totalDuration() const
{
    return m_editor.laidOutLength();
}

// The marker copy must be replaced first: the display order holds indices into it, and the
// retain() call looks ids up in it. The name field is placed last because its position and width
// come from the new markers, zoom and content width.
void MarkerStripView::refresh()
{
    m_markers = m_editor.script().timeline.markers;
    m_order = MarkerStripRules::displayOrder(m_markers);
    // The interfaces of markers that have gone go with them.
    m_accessible.retain([this](const QUuid &markerID) { return find(markerID) != nullptr; });
    m_pixelsPerSecond = m_editor.viewport().pixelsPerSecond();
    m_contentWidth = m_editor.contentWidth();
    placeNameField();
    update();
}

void MarkerStripView::setScrollOffset(double offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    placeNameField();
    update();
}

// Clearing the drag and the press here means that a later release moves no marker. Text typed in
// the name field is dropped without a rename.
void MarkerStripView::reset()
{
    m_selected.reset();
    m_dragging.reset();
    m_pressed.reset();
    m_dragOffset = 0;
    endRename();
    update();
}

// The pointer leads into m_markers, so it holds only until the next refresh() replaces that
// vector.
const TimelineMarker *MarkerStripView::find(const QUuid &markerID) const
{
    const auto found = std::find_if(m_markers.begin(), m_markers.end(),
                                    [&](const TimelineMarker &m) { return m.id == markerID; });
    return found == m_markers.end() ? nullptr : &*found;
}

double MarkerStripView::labelWidth(const QUuid &markerID) const
{
    return MarkerStripRules::availableLabelWidth(m_markers, markerID, m_pixelsPerSecond,
                                                 m_contentWidth);
}

// A time that is not finite is treated as 0, so the marker still gets a usable position. For a
// marker at content x 200 and a scroll offset of 120 the result is 80; dragged 15 to the right it
// is 95. An empty m_dragging equals no id, so the offset applies to the dragged marker alone.
double MarkerStripView::markerX(const TimelineMarker &marker) const
{
    const double time = std::isfinite(marker.time) ? marker.time : 0;
    double x = TimelineGeometry::xForTime(time, m_pixelsPerSecond) - m_offset;
    if (m_dragging == marker.id)
        x += m_dragOffset;
    return x;
}

// The area starts 6 pt before the marker's time and takes the strip's full height. It builds on
// markerX(), so it follows the scroll and a running drag.
std::optional<QRectF> MarkerStripView::hitRect(const QUuid &markerID) const
{
    const TimelineMarker *marker = find(markerID);
    if (!marker)
        return std::nullopt;
    return QRectF(markerX(*marker) - kHitLead, 0, MarkerStripRules::hitWidth(labelWidth(markerID)),
                  kHeight);
}

std::optional<QUuid> MarkerStripView::markerAt(QPointF point) const
{
    // A later marker is drawn over an earlier one, so it is hit first.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        const TimelineMarker &marker = m_markers[*it];
        if (const auto rect = hitRect(marker.id); rect && rect->contains(point))
            return marker.id;
    }
    return std::nullopt;
}

void MarkerStripView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &palette = this->palette();
    // The strip is as wide as the scrolled content.
    painter.fillRect(QRectF(-m_offset, 0, m_contentWidth, kHeight),
                     withOpacity(palette.color(QPalette::Button), 0.3));
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const double middle = kHeight / 2.0;
    // Display order is also the painting order, which markerAt() walks backwards to find the
    // topmost marker.
    for (const size_t index : m_order) {
        const TimelineMarker &marker = m_markers[index];
        const double x = markerX(marker);
        const double room = labelWidth(marker.id);
        // Skips markers wholly outside the view. With 40 pt of room for the name, a marker is
        // skipped on the left once x is below -45. On the right the 6 pt lead also covers the
        // widest ring of the glow, which reaches 3 + 3 pt from the centre.
        if (x + kDiamondHalf + kNameGap + room < 0 || x - kHitLead > width())
            continue;
        const QPointF centre(x, middle);
        painter.setPen(Qt::NoPen);
        if (m_selected == marker.id) {
            // The glow: orange at 60 %, fading over 3 pt around the diamond.
            for (int ring = 3; ring >= 1; --ring) {
                // The rings are painted from the widest inwards with opacities 0.1, 0.2 and 0.3.
                // They overlap, so the colour builds up towards the diamond, which is painted over
                // them last.
                painter.setBrush(withOpacity(orange(), 0.6 * (4 - ring) / 6.0));
                painter.drawPath(diamond(centre, kDiamondHalf + ring));
            }
        }
        painter.setBrush(orange());
        painter.drawPath(diamond(centre, kDiamondHalf));
        if (m_editing == marker.id || room <= 0)
            continue;
        // A marker's name is plain text, cut at its end to the room before the next marker.
        const QString name = metrics.elidedText(marker.name, Qt::ElideRight, room);
        painter.setPen(secondary);
        painter.drawText(QRectF(x + kDiamondHalf + kNameGap, 0, room, kHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }
}

// A press on a marker only records where a drag would start; nothing is written until the release.
// On the empty strip the scroll offset is added to the press's x to get a content position before
// it is turned into a time.
void MarkerStripView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    if (const std::optional<QUuid> id = markerAt(at)) {
        m_selected = id;
        m_pressed = id;
        m_pressPoint = at;
        // The id was just found in m_markers, so find() cannot return null here. The time is kept
        // because the release computes the new time from it.
        m_pressTime = find(*id)->time;
        update();
        event->accept();
        return;
    }
    // The empty strip: a marker there when the time lies on the timeline.
    if (const auto time = MarkerStripRules::addedMarkerTime(at.x() + m_offset, m_pixelsPerSecond,
                                                            totalDuration()))
        m_editor.commands().addMarker(*time);
    event->accept();
}

void MarkerStripView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The second press of a double press on the empty strip adds no second marker.
    const std::optional<QUuid> id = markerAt(event->position());
    if (!id)
        return;
    // The release after the first press has cleared m_pressed and this handler does not set it, so
    // moving the mouse after a double press starts no drag.
    m_selected = id;
    beginRename(*id);
    event->accept();
}

void MarkerStripView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // The travel is measured from the press point each time, not added up step by step, so no
    // rounding piles up.
    const QPointF travel = event->position() - m_pressPoint;
    // The larger of the two distances counts, so travel of (1, -2) starts a drag with an offset of
    // 1. The threshold is not tested again once the drag runs, which lets the marker be brought
    // back to where it started.
    if (!m_dragging &&
        std::max(std::abs(travel.x()), std::abs(travel.y())) < MarkerStripRules::dragThreshold)
        return;
    m_dragging = m_pressed;
    m_selected = m_pressed;
    m_dragOffset = travel.x();
    placeNameField();
    update();
}

void MarkerStripView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The drag state is cleared before the command, so that a refresh() during the move does not
    // add the drag offset to the marker's new time. Without a drag, as after a plain click,
    // nothing is moved.
    const std::optional<QUuid> dragged = std::exchange(m_dragging, std::nullopt);
    const double translation = std::exchange(m_dragOffset, 0.0);
    m_pressed.reset();
    // The marker may have left m_markers through a refresh() while it was being dragged.
    if (dragged && find(*dragged))
        m_editor.commands().moveMarker(
            *dragged, MarkerStripRules::movedTime(m_pressTime, translation, m_pixelsPerSecond,
                                                  totalDuration()));
    update();
}

// Asked by both event() and keyPressEvent(), so the key claimed from the shortcuts is the key
// acted on. The keypad modifier is let through for the Delete key of the number pad; with Shift,
// Ctrl or another modifier the key is not the strip's.
bool MarkerStripView::deletesSelection(const QKeyEvent &event) const
{
    const bool deleteKey = event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace;
    return deleteKey && !(event.modifiers() & ~Qt::KeypadModifier) && m_selected &&
           find(*m_selected);
}

bool MarkerStripView::event(QEvent *event)
{
    // The selected marker's Delete reaches the strip before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride &&
        deletesSelection(*static_cast<QKeyEvent *>(event))) {
        // Accepting only claims the key. Qt then delivers it as an ordinary key press, and
        // keyPressEvent() does the removal.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void MarkerStripView::keyPressEvent(QKeyEvent *event)
{
    // Without a selected marker that still exists the key goes on to the lanes.
    if (!deletesSelection(*event)) {
        event->ignore();
        return;
    }
    // A copy, so the id stays the same should the selection change while the command runs. When
    // the editor refuses the removal, the selection stays and the key is passed on.
    const QUuid id = *m_selected;
    if (!m_editor.commands().removeMarker(id)) {
        event->ignore();
        return;
    }
    m_selected.reset();
    event->accept();
    update();
}

bool MarkerStripView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_nameField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        endRename();
        return true;
    }
    // Qt sends this event before the key press handled above. Accepting it keeps a window shortcut
    // on Escape from taking the key, so that the press arrives and ends the rename.
    if (watched == m_nameField && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// m_editing has to be set before placeNameField(), which does nothing without it, and the field is
// placed before it is shown so that it does not appear at its former position.
void MarkerStripView::beginRename(const QUuid &markerID)
{
    const TimelineMarker *marker = find(markerID);
    if (!marker)
        return;
    // A rename in progress on another marker is dropped unsaved.
    m_editing = markerID;
    m_selected = markerID;
    m_nameField->setText(marker->name);
    m_nameField->selectAll();
    placeNameField();
    m_nameField->show();
    m_nameField->setFocus(Qt::MouseFocusReason);
    update();
}

void MarkerStripView::commitRename()
{
    // The id and the text are read first because endRename() clears both. The edit is closed
    // before the command, so a refresh() that follows finds no rename in progress. When
    // trimmedName() gives nothing, the marker keeps its name.
    const std::optional<QUuid> id = m_editing;
    const std::optional<QString> name = MarkerStripRules::trimmedName(m_nameField->text());
    endRename();
    if (id && name && find(*id))
        m_editor.commands().renameMarker(*id, *name);
}

void MarkerStripView::endRename()
{
    // Read before hiding, since a hidden field loses the focus. Focus returns to the strip only if
    // the field had it; otherwise it stays where the user has put it.
    const bool hadFocus = m_nameField->hasFocus();
    m_editing.reset();
    m_nameField->hide();
    m_nameField->clear();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    update();
}

// Called whenever the marker may have shifted: on refresh, scroll, drag and the start of a rename.
// If the marker is gone, the field keeps its last place.
void MarkerStripView::placeNameField()
{
    if (!m_editing)
        return;
    const TimelineMarker *marker = find(*m_editing);
    if (!marker)
        return;
    // The field is never wider than the room before the next marker. It starts 5 pt after the
    // marker's time, where the painted name would start, and (18 - 14) / 2 = 2 pt below the
    // strip's top.
    const double width = std::min(labelWidth(marker->id), MarkerStripRules::nameFieldWidth);
    m_nameField->setGeometry(QRectF(markerX(*marker) + kDiamondHalf + kNameGap,
                                    (kHeight - kFieldHeight) / 2, width, kFieldHeight)
                                 .toAlignedRect());
}

} // namespace quenla
