/*
 * Shows the timeline's summary and controls in one strip and passes their use on to the editor,
 * its controller or its callbacks. State flows back through the editor's and the controller's
 * signals: refresh() reads everything again, while refreshSelectionAndZoom() covers the frequent,
 * smaller changes. Both decide which controls apply at the moment, and fitToWidth() then drops
 * titles, the summary and the zoom slider in that order until the rest fits. refresh() must set
 * m_hasClips before the fit, because apply() reads it to decide whether the summary and the slider
 * may show at all.
 */
#include "ui/timeline/TimelineHeader.h"

#include "timeline/TimelineEditingController.h"
#include "ui/design/BusyFocus.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineGeometry.h"
#include "workspace/timeline/TimelineRuler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

// The pixmap is rendered at the parent's device pixel ratio, so that it stays sharp on a scaled
// screen.
QLabel *iconLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(symbol, color, size, parent->devicePixelRatioF()));
    return label;
}

// The title is also the button's name for screen readers, which it keeps when the strip is too
// narrow to show the title.
QPushButton *smallButton(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(QuenlaIcons::icon(symbol), title, parent);
    button->setFont(QuenlaDesign::systemFont(10.5, QFont::Medium));
    button->setIconSize(QSize(11, 11));
    button->setAccessibleName(title);
    return button;
}

QString rippleIcon(bool on)
{
    return on ? QStringLiteral("arrow.right.to.line.circle.fill")
              : QStringLiteral("arrow.right.to.line");
}

} // namespace

RippleToggle::RippleToggle(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(tr("Ripple"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // A click checks the plate before the editor hears of it: the "ON" badge needs its room then.
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

// Adds up the same distances paintEvent() uses, so the two must change together: margin 8, icon
// 10, gap 4, text, margin 8. With text 30 wide that is 60; checked, with "ON" 14 wide, it is 60 +
// 4 + 14 + 8 = 86.
QSize RippleToggle::sizeHint() const
{
    const QFontMetrics text(QuenlaDesign::systemFont(10.5, QFont::Medium));
    const QFontMetrics badge(QuenlaDesign::systemFont(8.5, QFont::Bold));
    int width = 8 + 10 + 4 + text.horizontalAdvance(this->text()) + 8;
    if (isChecked())
        width += 4 + badge.horizontalAdvance(QStringLiteral("ON")) + 8;
    return QSize(width, std::max(text.height(), 12) + 8);
}

void RippleToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QColor color = on ? accent : QuenlaDesign::foreground(Foreground::secondary, palette());
    // The half-point inset puts the 1 pt outline on pixel centres and keeps it inside the widget.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(on ? QPen(withOpacity(accent, 0.4), 1) : Qt::NoPen);
    painter.setBrush(on ? withOpacity(accent, 0.12)
                        : withOpacity(palette().color(QPalette::WindowText), 0.06));
    painter.drawRoundedRect(plate, 5, 5);
    double x = 8;
    const double midY = height() / 2.0;
    // The icon is 10 high, so starting 5 above the middle centres it.
    painter.drawPixmap(QPointF(x, midY - 5),
                       QuenlaIcons::pixmap(rippleIcon(on), color, 10, devicePixelRatioF()));
    x += 10 + 4;
    const QFont textFont = QuenlaDesign::systemFont(10.5, QFont::Medium);
    painter.setFont(textFont);
    painter.setPen(color);
    const int textWidth = QFontMetrics(textFont).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    x += textWidth + 4;
    if (on) {
        const QFont badgeFont = QuenlaDesign::systemFont(8.5, QFont::Bold);
        const QFontMetricsF metrics(badgeFont);
        const QString label = QStringLiteral("ON");
        // The badge is 8 wider than its label, as sizeHint() reckons, and its corner radius of
        // half the height gives it round ends.
        const QRectF badge(x, midY - metrics.height() / 2 - 1, metrics.horizontalAdvance(label) + 8,
                           metrics.height() + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.18));
        painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter.setFont(badgeFont);
        painter.setPen(accent);
        painter.drawText(badge, Qt::AlignCenter, label);
    }
    // The 2 pt focus ring is inset by 1, so its outer edge meets the widget's edge and is not
    // clipped.
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(accent, 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

TimelineHeader::TimelineHeader(TimelineEditor &editor, std::function<void()> onAddMedia,
                               QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("TimelineHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);

    row->addWidget(
        iconLabel(QStringLiteral("waveform.path"), QuenlaDesign::Colors::voicePrimary(), 11, this));
    QLabel *title = QuenlaDesign::textLabel(tr("Timeline"), 11, QFont::DemiBold, this);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    title->setFont(titleFont);
    row->addWidget(title);
    m_summary =
        QuenlaDesign::textLabel(QString(), 10.5, QFont::Medium, Foreground::secondary, this);
    m_summary->setObjectName(QStringLiteral("TimelineSummary"));
    row->addWidget(m_summary);
    // The stretch takes up the spare width, which keeps the summary on the left and the controls
    // on the right.
    row->addStretch(1);

    TimelineEditingController &controller = editor.editingController();
    m_ripple = new RippleToggle(this);
    // The click has already flipped the button, but the new mode is taken from the controller's
    // own state. rippleModeChanged then leads to refresh(), which brings the button into line if
    // the two differ. Listening to clicked and not to toggled keeps the setChecked() call there
    // from flipping the mode again.
    connect(m_ripple, &QAbstractButton::clicked, this,
            [&controller] { controller.setRippleMode(!controller.rippleMode()); });
    row->addWidget(m_ripple);

    m_gaps = new QToolButton(this);
    m_gaps->setText(tr("Gaps"));
    m_gaps->setIcon(QuenlaIcons::icon(QStringLiteral("space")));
    m_gaps->setIconSize(QSize(9, 9));
    m_gaps->setFont(QuenlaDesign::systemFont(10.5, QFont::Medium));
    m_gaps->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_gaps->setAutoRaise(true);
    // The button has no action of its own; a press opens the menu at once.
    m_gaps->setPopupMode(QToolButton::InstantPopup);
    m_gaps->setToolTip(tr("Adjust gaps between clips"));
    m_gaps->setAccessibleName(m_gaps->text());
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted with the button.
    auto *gapsMenu = new QMenu(m_gaps);
    gapsMenu->addAction(QuenlaIcons::icon(QStringLiteral("arrow.right.arrow.left")),
                        tr("Tighten Silences"), this,
                        [this] { m_editor.commands().tightenSilences(); });
    gapsMenu->addAction(QuenlaIcons::icon(QStringLiteral("arrow.left.and.right")),
                        tr("Add Breathing Room"), this,
                        [this] { m_editor.commands().addBreathingRoom(); });
    m_gaps->setMenu(gapsMenu);
    row->addWidget(m_gaps);

    m_regenerate = smallButton(tr("Regenerate"), QStringLiteral("arrow.clockwise"), this);
    m_regenerate->setToolTip(tr("Regenerate the selected script block"));
    connect(m_regenerate, &QPushButton::clicked, this, [this] {
        // The selection is read at the press, not when the button was made. With no clip selected
        // or no callback set, the press does nothing.
        const auto clip = m_editor.selectedClip();
        if (clip && m_editor.callbacks().onRegenerateClip)
            m_editor.callbacks().onRegenerateClip(*clip);
    });
    row->addWidget(m_regenerate);
    m_take = smallButton(tr("Take"), QStringLiteral("plus.rectangle.on.rectangle"), this);
    m_take->setToolTip(tr("Generate another take for the selected block"));
    connect(m_take, &QPushButton::clicked, this, [this] {
        const auto clip = m_editor.selectedClip();
        if (clip && m_editor.callbacks().onGenerateAnotherTake)
            m_editor.callbacks().onGenerateAnotherTake(*clip);
    });
    row->addWidget(m_take);

    m_addMedia = smallButton(tr("Add Media"), QStringLiteral("square.and.arrow.down"), this);
    // Without a handler the button stays in the strip but is disabled.
    m_addMedia->setEnabled(bool(onAddMedia));
    // The function is captured by value because the constructor's parameter is gone by the time of
    // a press.
    connect(m_addMedia, &QPushButton::clicked, this, [onAddMedia] {
        if (onAddMedia)
            onAddMedia();
    });
    row->addWidget(m_addMedia);

    m_fit = new QToolButton(this);
    m_fit->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.left.and.right.square")));
    m_fit->setIconSize(QSize(13, 13));
    m_fit->setAutoRaise(true);
    m_fit->setToolTip(tr("Zoom to fit timeline (Ctrl+0)"));
    m_fit->setAccessibleName(tr("Zoom to fit timeline"));
    connect(m_fit, &QToolButton::clicked, this, [this] { m_editor.viewport().zoomToFit(); });
    row->addWidget(m_fit);

    // The slider and its two magnifier icons share one container, so that apply() shows or hides
    // them together.
    m_zoom = new QWidget(this);
    auto *zoomRow = new QHBoxLayout(m_zoom);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(4);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());
    zoomRow->addWidget(iconLabel(QStringLiteral("minus.magnifyingglass"), secondary, 10, m_zoom));
    m_slider = new QSlider(Qt::Horizontal, m_zoom);
    m_slider->setRange(int(TimelineGeometry::minimumPixelsPerSecond),
                       int(TimelineGeometry::maximumPixelsPerSecond));
    m_slider->setFixedWidth(90);
    m_slider->setAccessibleName(tr("Timeline zoom"));
    // Reports changes made by the user; refreshSelectionAndZoom() blocks this signal when it moves
    // the slider itself.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { m_editor.viewport().setPixelsPerSecond(value); });
    zoomRow->addWidget(m_slider);
    zoomRow->addWidget(iconLabel(QStringLiteral("plus.magnifyingglass"), secondary, 10, m_zoom));
    row->addWidget(m_zoom);

    // The counts and the total length change only with the clips; a marquee or a drag step
    // reaches the header as a selection or not at all.
    connect(&editor, &TimelineEditor::changed, this, [this](TimelineEditor::Aspects aspects) {
        using Aspect = TimelineEditor::Aspect;
        // Clips are tested first because refresh() also brings the selection and the zoom up to
        // date, so a change with several aspects is handled in one pass.
        if (aspects & Aspect::clips)
            refresh();
        else if (aspects & (Aspect::selection | Aspect::zoom))
            refreshSelectionAndZoom();
    });
    connect(&controller, &TimelineEditingController::rippleModeChanged, this,
            &TimelineHeader::refresh);
    // Fills the controls for the first time. The strip is not visible yet, so the fit itself waits
    // for showEvent().
    refresh();
}

void TimelineHeader::refresh()
{
    // Counts and kinds need no start order, so the stored clips are read as they are.
    const std::vector<TimelineClip> &clips = m_editor.script().timeline.clips;
    const bool hasClips = !clips.empty();
    const auto count = qlonglong(clips.size());
    m_hasClips = hasClips;
    // The second placeholder takes the plural ending: one clip gives "1 clip", three give "3
    // clips", each followed by the total length. Without clips the old text stays, but apply()
    // hides the label.
    if (hasClips)
        m_summary->setText(
            tr("%1 clip%2 · %3")
                .arg(count)
                .arg(count == 1 ? QString() : QStringLiteral("s"))
                .arg(TimelineRuler::formatTime(m_editor.script().timeline.totalDuration())));

    const bool ripple = m_editor.editingController().rippleMode();
    m_ripple->setVisible(hasClips);
    // setChecked() emits toggled but not clicked, so taking over the controller's mode here does
    // not send it back.
    if (m_ripple->isChecked() != ripple) {
        m_ripple->setChecked(ripple);
        m_ripple->updateGeometry();
    }
    m_ripple->setToolTip(
        ripple ? tr("Ripple editing is ON. Trimming a clip slides later clips to fill gaps.")
               : tr("Ripple editing is OFF. Click to enable: trimming slides neighbors to keep "
                    "timing."));

    // The menu is offered as soon as at least one clip is generated; with none the button is
    // hidden.
    m_gaps->setVisible(std::any_of(clips.begin(), clips.end(), [](const TimelineClip &clip) {
        return clip.kind == TimelineClip::Kind::generated;
    }));
    m_fit->setVisible(hasClips);
    refreshSelectionAndZoom();
    // Fitted even if the selection's buttons stayed the same, since the summary's length and the
    // visible controls may have changed.
    fitToWidth();
}

void TimelineHeader::refreshSelectionAndZoom()
{
    const TimelineClip *selected = nullptr;
    // The selected id may no longer belong to a clip, in which case the lookup leaves the pointer
    // null and the buttons are hidden.
    if (const std::optional<QUuid> id = m_editor.editingController().selectedClipID())
        selected = m_editor.clipWithID(*id);
    const bool generated = selected && selected->kind == TimelineClip::Kind::generated;
    // isHidden() tells the button's own state, whereas isVisible() would also be false while the
    // whole strip is hidden.
    const bool shownBefore = !m_regenerate->isHidden();
    // Qt takes the focus away from a widget that is disabled, so a widget to hold it is handed to
    // the helper: the one set in m_focusHolder, or else the strip itself.
    QWidget &holder = m_focusHolder ? *m_focusHolder : *static_cast<QWidget *>(this);
    for (QPushButton *button : {m_regenerate, m_take}) {
        button->setVisible(generated);
        QuenlaDesign::setEnabledKeepingFocus(*button, !m_editor.isGenerating(), holder);
    }
    // Without the block, setValue() would send the rounded value back to the viewport: a zoom of
    // 72.4 would become 72 merely by being shown. The block lasts to the end of the method.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(m_editor.viewport().pixelsPerSecond())));
    // A marquee or a drag step that keeps the buttons as they are leaves the strip alone.
    if (generated != shownBefore)
        fitToWidth();
}

// The width comes from the last fit and not from the layout, whose own minimum depends on what
// happens to be shown at the moment. The height is left to QWidget.
QSize TimelineHeader::minimumSizeHint() const
{
    return {m_narrowest, QWidget::minimumSizeHint().height()};
}

void TimelineHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

// Makes up for the fits that were skipped while the strip was hidden.
void TimelineHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitToWidth();
}

void TimelineHeader::fitToWidth()
{
    // A hidden strip has no width of its own yet; it is fitted when shown.
    if (!isVisible())
        return;
    // From the most room given up to the least, the first that leaves the parts that show their
    // full size; the last is kept when none does.
    Room room = Room::full;
    int narrowest = 0;
    // Each step is applied for real and then measured. If the full strip needs 900, icons alone
    // 700 and the width is 750, the loop stops at iconsOnly. The comparisons with `<` here and in
    // apply() need the Room values to rise in this order.
    for (Room step : {Room::full, Room::iconsOnly, Room::noSummary, Room::noZoomSlider}) {
        room = step;
        apply(step);
        // Drops the layout's cached sizes, so that the hint below is measured with what apply()
        // has just changed.
        layout()->invalidate();
        // The strip asks for the room of every control: a narrower one loses the zoom slider.
        if (step == Room::noSummary)
            narrowest = layout()->sizeHint().width();
        if (layout()->sizeHint().width() <= width())
            break;
    }
    // The loop stopped before it reached noSummary, so that step is applied briefly to measure the
    // narrowest width, and then the chosen step is put back. Nothing is painted in between, as
    // painting waits for the event loop.
    if (room < Room::noSummary) {
        apply(Room::noSummary);
        layout()->invalidate();
        narrowest = layout()->sizeHint().width();
        apply(room);
        layout()->invalidate();
    }
    m_room = room;
    // updateGeometry() makes the parent lay out again, which can resize the strip and lead back
    // here. Calling it only on a change lets that come to rest.
    if (narrowest != m_narrowest) {
        m_narrowest = narrowest;
        updateGeometry();
    }
    // The parts are placed at once: the layout placed them for this width before the titles
    // changed, and a frame must not show that.
    layout()->activate();
}

// Shows or hides parts according to the step alone, so steps can be applied in any order, as
// fitToWidth() does when it measures and goes back.
void TimelineHeader::apply(Room room)
{
    const bool titles = room == Room::full;
    for (QPushButton *button : {m_regenerate, m_take, m_addMedia}) {
        // The accessible name keeps the full title, so it can be restored after the visible text
        // was emptied.
        const QString title = titles ? button->accessibleName() : QString();
        if (button->text() != title)
            button->setText(title);
    }
    // This button keeps its text and only stops drawing it, unlike the push buttons above, whose
    // text has to be cleared.
    m_gaps->setToolButtonStyle(titles ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // Both parts need clips as well as room: in an empty timeline they stay hidden however wide
    // the strip is.
    m_summary->setVisible(m_hasClips && room < Room::noSummary);
    m_zoom->setVisible(m_hasClips && room < Room::noZoomSlider);
}

void TimelineHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::Button), 0.4));
    // A line one point high along the bottom edge, painted over the translucent fill, marks the
    // strip off from what lies below.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace quenla
