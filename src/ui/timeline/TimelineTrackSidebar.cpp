/*
 * Paints the two lane headers beside the timeline and places the one real child widget, the Add
 * Media button, among the painted parts. The vertical positions start from spacerHeight, which
 * depends on whether the script has markers, so painting and placeButton have to use the same
 * offsets. A change of the clips or a resize places the button again, and its lower edge becomes
 * the least height reported to the layout. dialogueTitle works out the horizontal measures that
 * paintEvent then draws from.
 */
#include "ui/timeline/TimelineTrackSidebar.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineGeometry.h"

#include <QPainter>
#include <QToolButton>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

TimelineTrackSidebar::TimelineTrackSidebar(TimelineEditor &editor, std::function<void()> onAddMedia,
                                           QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("TimelineTrackSidebar"));
    setFixedWidth(int(TimelineGeometry::sidebarWidth));
    m_addMedia = new QToolButton(this);
    m_addMedia->setText(tr("Add Media"));
    m_addMedia->setIcon(QuenlaIcons::icon(
        QStringLiteral("plus.circle"), QuenlaDesign::foreground(Foreground::secondary, palette())));
    m_addMedia->setIconSize(QSize(10, 10));
    m_addMedia->setFont(QuenlaDesign::systemFont(10, QFont::Medium));
    m_addMedia->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addMedia->setAutoRaise(true);
    // Without a callback the button stays visible but disabled; the lambda holds its own copy of
    // the callback.
    m_addMedia->setEnabled(bool(onAddMedia));
    connect(m_addMedia, &QToolButton::clicked, this, [onAddMedia] {
        if (onAddMedia)
            onAddMedia();
    });
    // The dots and counts change with the clips alone, not with the selection or a gesture.
    connect(&editor, &TimelineEditor::changed, this, [this](TimelineEditor::Aspects aspects) {
        if (!(aspects & TimelineEditor::Aspect::clips))
            return;
        placeButton();
        update();
    });
    placeButton();
}

int TimelineTrackSidebar::spacerHeight() const
{
    // The lanes start lower when there is at least one marker, so the headers beside them have to
    // move by the same amount.
    return int(TimelineGeometry::laneStackTop(!m_editor.script().timeline.markers.empty()));
}

void TimelineTrackSidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void TimelineTrackSidebar::placeButton()
{
    // The media header: the title row above, the button below, centred together.
    const int top = spacerHeight() + kHeaderHeight + 1;
    const QSize size = m_addMedia->sizeHint();
    // The button keeps 10 points free on both sides, so in a narrow column it is cut to width() -
    // 20 instead of running over the edge.
    m_addMedia->setGeometry(10, top + kHeaderHeight / 2 + 2, std::min(size.width(), width() - 20),
                            size.height());
    // The marker strip moves the lanes' headers, and Add Media with them.
    if (m_addMedia->geometry().bottom() + 1 != m_leastHeight) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. The layout is told
        // only of a real change; telling it at every resize could start another layout pass each
        // time.
        m_leastHeight = m_addMedia->geometry().bottom() + 1;
        updateGeometry();
    }
}

QSize TimelineTrackSidebar::minimumSizeHint() const
{
    // Both lanes' headers, down to the media header's Add Media: shorter, a host would cut it.
    return QSize(width(), m_leastHeight);
}

// The dialogue lane's header: the speakers' dots, then the title, then the clip count at the
// trailing edge. A count of many digits leaves the title less room: it ends in an ellipsis
// rather than being cut between two letters.
TimelineTrackSidebar::DialogueTitle TimelineTrackSidebar::dialogueTitle() const
{
    const QFont title = QuenlaDesign::systemFont(10.5, QFont::DemiBold);
    const QFont count = QuenlaDesign::systemFont(9, QFont::Medium);
    const std::size_t dots = m_editor.speakerDots().size();
    // Each dot overlaps the next by three points; one dimmed dot stands for no speaker.
    const double dotsWidth = dots == 0 ? 6 : double(dots) * 4 + 3;
    DialogueTitle shown;
    // Dots are 7 wide and start 4 apart, so three take 3 * 4 + 3 = 15 and the title starts at 10 +
    // 15 + 6 = 31. With no speaker the single 6 point dot puts it at 22. paintEvent draws with the
    // same sizes, and both have to change together.
    shown.titleLeft = 10 + dotsWidth + 6;
    shown.count = QString::number(qulonglong(m_editor.clipCount(TimelineClip::Kind::generated)));
    shown.countLeft = width() - 10 - QFontMetrics(count).horizontalAdvance(shown.count);
    // A long count can reach past the title's left edge; the width then stops at 0 instead of
    // turning negative.
    shown.titleWidth = std::max(0.0, shown.countLeft - 4 - shown.titleLeft);
    shown.title =
        QFontMetrics(title).elidedText(tr("Dialogue"), Qt::ElideRight, int(shown.titleWidth));
    return shown;
}

void TimelineTrackSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = this->palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor primaryText = QuenlaDesign::foreground(Foreground::primary, palette);
    const QColor tertiary = QuenlaDesign::foreground(Foreground::tertiary, palette);
    const QFont title = QuenlaDesign::systemFont(10.5, QFont::DemiBold);
    const QFont count = QuenlaDesign::systemFont(9, QFont::Medium);
    const int w = width();
    int y = spacerHeight();

    // Dialogue.
    painter.fillRect(QRect(0, y, w, kHeaderHeight), withOpacity(base, 0.15));
    const double midY = y + kHeaderHeight / 2.0;
    double x = 10;
    const std::vector<Speaker> dots = m_editor.speakerDots();
    if (dots.empty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter.setOpacity(0.5);
        painter.drawEllipse(QRectF(x, midY - 3, 6, 6));
        // The opacity belongs to the painter, so it is set back before the texts and the media
        // header are drawn with it.
        painter.setOpacity(1);
        x += 6;
    } else {
        for (const Speaker &speaker : dots) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Color::hex(speaker.colorHex));
            const QRectF dot(x, midY - 3.5, 7, 7);
            painter.drawEllipse(dot);
            painter.setPen(QPen(withOpacity(base, 0.9), 1));
            painter.setBrush(Qt::NoBrush);
            // The 1 point pen is centred on its path, so moving the outline in by half a point
            // keeps the ring inside the 7 point dot. The ring sets overlapping dots apart.
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            x += 7 - 3;
        }
        x += 3;
    }
    const DialogueTitle shown = dialogueTitle();
    painter.setFont(count);
    painter.setPen(tertiary);
    // The count uses the font dialogueTitle measured it with; another font here would no longer
    // match countLeft.
    painter.drawText(QRectF(shown.countLeft, y, w - 10 - shown.countLeft + 1, kHeaderHeight),
                     Qt::AlignRight | Qt::AlignVCenter, shown.count);
    painter.setFont(title);
    painter.setPen(primaryText);
    painter.drawText(QRectF(shown.titleLeft, y, shown.titleWidth + 1, kHeaderHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, shown.title);
    y += kHeaderHeight;

    painter.fillRect(QRect(0, y, w, 1), withOpacity(palette.color(QPalette::WindowText), 0.08));
    y += 1;

    // Media.
    painter.fillRect(QRect(0, y, w, kHeaderHeight), withOpacity(base, 0.06));
    // The title row is centred 10 above the middle of the header, while placeButton starts the
    // button 2 below it. For a header at 111 that gives 141 for the row and 153 for the button.
    const double rowY = y + kHeaderHeight / 2.0 - 10;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::hex(u"06B6D4"));
    painter.drawEllipse(QRectF(10, rowY - 3, 6, 6));
    double right = w - 10;
    const auto mediaCount = m_editor.clipCount(TimelineClip::Kind::imported);
    // A count of 0 is left out, and the title may then run to 10 points from the right edge.
    // Otherwise it ends 4 points before the number.
    if (mediaCount > 0) {
        const QString mediaText = QString::number(qulonglong(mediaCount));
        const int mediaWidth = QFontMetrics(count).horizontalAdvance(mediaText);
        painter.setFont(count);
        painter.setPen(tertiary);
        painter.drawText(QRectF(right - mediaWidth, rowY - 8, mediaWidth + 1, 16),
                         Qt::AlignRight | Qt::AlignVCenter, mediaText);
        right -= mediaWidth + 4;
    }
    painter.setFont(title);
    painter.setPen(primaryText);
    painter.drawText(QRectF(22, rowY - 8, right - 22, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Media"));
}

} // namespace quenla
