/*
 * Shows one toast as a rounded card and turns its buttons into callbacks. setToast takes in the
 * content: it stores the toast, hands the kind to the badge, the message to the label and the
 * title to the action button, then settles the close button and asks for a new layout and a
 * repaint. The stored toast stays in use after that, because painting, the close button's
 * visibility and the action click read it again. The badge needs only the kind and runs its own
 * timer for the waveform. The card does not hide itself; it reports a dismissal through the
 * callback.
 */
#include "ui/shell/ToastView.h"

#include "ui/design/DesignText.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/DesignModifiers.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace quenla {
namespace {

// The card is an alert to assistive technologies: a screen reader speaks it as it appears,
// wherever the keyboard focus is, and reads it by the toast's message.
QAccessibleInterface *toastInterface(const QString &, QObject *object)
{
    if (auto *card = qobject_cast<ToastView *>(object))
        return new QAccessibleWidget(card, QAccessible::AlertMessage);
    // Null tells Qt that this factory has nothing for the object, so the lookup goes on as usual
    // for widgets other than the card.
    return nullptr;
}

// The phase cycle, the paint loop and the height table share this count. With fewer heights than
// bars the missing ones would be 0, and those bars would shrink to dots.
constexpr int kWaveformBars = 5;
// Bar heights of the waveform symbol, in 24-point symbol units.
constexpr double kBarHeights[kWaveformBars] = {4, 12, 18, 10, 4};

} // namespace

ToastIconBadge::ToastIconBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(32, 32);
    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(180);
    connect(m_animationTimer, &QTimer::timeout, this, [this] {
        // The phase runs from 0 to 6: phases 0 to 4 light one bar each, 5 and 6 light all of them.
        // At 180 ms a step the cycle takes 1.26 seconds.
        m_phase = (m_phase + 1) % (kWaveformBars + 2);
        update();
    });
}

void ToastIconBadge::setType(ToastType type)
{
    m_type = type;
    const bool generating = type == ToastType::generating;
    // The timer runs for a generating toast only, so other kinds cause no periodic repaints.
    // Setting the generating kind again restarts the wave at its first bar.
    if (generating)
        m_animationTimer->start();
    else
        m_animationTimer->stop();
    m_phase = 0;
    update();
}

void ToastIconBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = ToastView::colorFor(m_type);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QuenlaDesign::withOpacity(color, 0.15));
    painter.drawEllipse(rect());

    const QRectF iconRect(8, 8, 16, 16);
    if (m_type != ToastType::generating) {
        QuenlaIcons::icon(ToastView::iconFor(m_type), color).paint(&painter, iconRect.toRect());
        return;
    }
    // Each bar of the waveform lights up in turn, then the whole symbol rests a beat.
    const double unit = iconRect.width() / 24.0;
    QPen pen(color, 2.4 * unit, Qt::SolidLine, Qt::RoundCap);
    for (int bar = 0; bar < kWaveformBars; ++bar) {
        const bool lit = m_phase >= kWaveformBars || bar == m_phase;
        pen.setColor(QuenlaDesign::withOpacity(color, lit ? 1.0 : 0.45));
        painter.setPen(pen);
        // One symbol unit is 16/24 of a point, so bar 0 stands at x = 8 + 3 * 2/3 = 10 and the
        // next ones follow 2.67 points apart. The middle bar, 18 units high, reaches 6 points
        // above and below the centre.
        const double x = iconRect.left() + (3 + bar * 4) * unit;
        const double half = kBarHeights[bar] / 2 * unit;
        painter.drawLine(QPointF(x, iconRect.center().y() - half),
                         QPointF(x, iconRect.center().y() + half));
    }
}

QColor ToastView::colorFor(ToastType type)
{
    // There is no default case, so a compiler can warn about a kind added without a colour; the
    // return below the switch covers a value outside the enumeration.
    switch (type) {
    case ToastType::success:
        return QuenlaDesign::Colors::success();
    case ToastType::error:
        return QuenlaDesign::Colors::error();
    case ToastType::info:
        return QuenlaDesign::Colors::voicePrimary();
    case ToastType::generating:
        return QuenlaDesign::Colors::warning();
    }
    return QuenlaDesign::Colors::voicePrimary();
}

QString ToastView::iconFor(ToastType type)
{
    switch (type) {
    case ToastType::success:
        return QStringLiteral("checkmark.circle.fill");
    case ToastType::error:
        return QStringLiteral("exclamationmark.triangle.fill");
    case ToastType::info:
        return QStringLiteral("info.circle.fill");
    case ToastType::generating:
        return QStringLiteral("waveform");
    }
    return QStringLiteral("info.circle.fill");
}

ToastView::ToastView(QWidget *parent)
    : QWidget(parent)
{
    // The static initializer runs with the first card only, so the factory is installed once
    // however many cards are made.
    static const bool accessible = [] {
        QAccessible::installFactory(toastInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_Hover);
    setMaximumWidth(kMaximumWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_badge = new ToastIconBadge(this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    m_message = new ClampedTextLabel(QString(), 2, this);
    m_message->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::subheadline, QFont::Medium));
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    m_actionButton = new QPushButton(this);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: "
                       "palette(highlighted-text); border: none; border-radius: 5px; padding: 3px "
                       "9px; font-size: 11px; font-weight: 500; }"));
    connect(m_actionButton, &QPushButton::clicked, this, &ToastView::onActionClicked);
    row->addWidget(m_actionButton, 0, Qt::AlignVCenter);

    m_closeButton = new QToolButton(this);
    m_closeButton->setAccessibleName(QStringLiteral("Dismiss"));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    // The 22-point button less 6 points of padding on both sides leaves exactly the 10 points of
    // the icon, and the radius of 11 makes the button a circle.
    m_closeButton->setIconSize(QSize(10, 10));
    m_closeButton->setFixedSize(22, 22);
    const QColor fill = QuenlaDesign::foreground(QuenlaDesign::Foreground::quaternary, palette());
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 11px; "
                                                "padding: 6px; background: %1; }")
                                     .arg(fill.name(QColor::HexArgb)));
    m_closeButton->setIcon(
        QuenlaIcons::icon(QStringLiteral("xmark"),
                          QuenlaDesign::foreground(QuenlaDesign::Foreground::tertiary, palette())));
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    // Runs last because setToast touches each of the child widgets made above. It brings the
    // buttons in line with an empty toast before a real one arrives.
    setToast(Toast());
}

void ToastView::setToast(const Toast &toast)
{
    // Stored first: updateCloseButton and the repaint below read the kind from m_toast, not from
    // the argument.
    m_toast = toast;
    m_badge->setType(toast.type);
    m_message->setText(toast.message);
    // The card is what an alert names to a screen reader.
    setAccessibleName(toast.message);
    // The title is optional and is read only when the toast has an action button; otherwise the
    // button keeps its old text while hidden.
    m_actionButton->setVisible(toast.hasActionButton());
    if (toast.hasActionButton())
        m_actionButton->setText(*toast.actionTitle);
    updateCloseButton();
    updateGeometry();
    update();
}

bool ToastView::isCloseButtonVisible() const
{
    return m_isHovered || m_toast.type == ToastType::generating;
}

void ToastView::updateCloseButton()
{
    // A hidden button takes no room in the row, so the message gets its width back when the
    // pointer leaves.
    m_closeButton->setVisible(isCloseButtonVisible());
}

// Both callbacks are copied to locals before either runs. An action that leads to setToast
// overwrites m_toast, which would otherwise destroy the function while it is executing. A toast
// without an action is still dismissed by the click.
void ToastView::onActionClicked()
{
    // The action may replace the toast; dismissing afterwards follows the same order regardless.
    const auto action = m_toast.action;
    const auto onDismiss = m_onDismiss;
    if (action)
        action();
    if (onDismiss)
        onDismiss();
}

void ToastView::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    updateCloseButton();
    QWidget::enterEvent(event);
}

void ToastView::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    updateCloseButton();
    QWidget::leaveEvent(event);
}

void ToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the centre of the 1-point outline inside the widget, so that its
    // outer half is not cut off at the edges.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    // A thin, nearly opaque version of the window's own background stands in for the material.
    painter.fillPath(shape, QuenlaDesign::withOpacity(palette().color(QPalette::Window), 0.94));
    painter.setPen(QPen(QuenlaDesign::withOpacity(colorFor(m_toast.type), 0.3), 1));
    painter.drawPath(shape);

    // The generating badge glows softly in the warning colour.
    if (m_toast.type == ToastType::generating) {
        // The card paints the glow because the badge cannot draw outside its own 32 by 32
        // rectangle. Child widgets are drawn after their parent, so the disc lands on top of it.
        QPainterPath badge;
        badge.addEllipse(QRectF(m_badge->geometry()));
        paintSoftShadow(painter, badge,
                        QuenlaDesign::withOpacity(QuenlaDesign::Colors::warning(), 0.4), 6);
    }
}

} // namespace quenla
