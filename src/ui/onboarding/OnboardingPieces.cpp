/*
 * Assembles the labels, headings and pills of the flow and paints its cards, page dots and round
 * buttons. The builder functions return widgets owned by the parent they are given, with text made
 * by inkLabel() and pills laid out inside an OnboardingCard. The painted widgets keep a little
 * state, and their setters ask for a repaint when it changes. Sizes used in layout and in painting
 * are written out in both places and have to agree.
 */
#include "ui/onboarding/OnboardingPieces.h"

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/FloatingIcon.h"
#include "ui/onboarding/OBInk.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace OnboardingPieces {

namespace {

// A wrapping label that asks for no more than its text's one-line width, up to `wrapWidth`, and
// the height of its lines at the width it asks for. Layouts that centre it then give it the
// height its lines need instead of the height for their own, wider, column.
class InkLabel : public QLabel {
public:
    InkLabel(const QString &text, int wrapWidth, QWidget *parent)
        : QLabel(text, parent)
        , m_wrapWidth(wrapWidth)
    {
    }

    QSize sizeHint() const override
    {
        if (text().isEmpty())
            return QLabel::sizeHint();
        const int natural = fontMetrics().horizontalAdvance(text()) + 2;
        // Text 400 wide with a wrap width of 560 asks for 400 on one line; text 900 wide asks for
        // 560 and the height of its wrapped lines.
        const int width = std::min(natural, m_wrapWidth);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        const QSize hint = sizeHint();
        // The label may be squeezed to 120 wide, but the minimum height is still that of the
        // preferred width.
        return {std::min(hint.width(), 120), hint.height()};
    }
    int heightForWidth(int width) const override
    {
        // A column wider than the wrap width gets the height for the wrap width, which keeps this
        // in step with sizeHint().
        return QLabel::heightForWidth(std::min(width, m_wrapWidth));
    }

private:
    int m_wrapWidth;
};

} // namespace

QLabel *inkLabel(const QString &text, double size, QFont::Weight weight, bool secondary,
                 QWidget *parent, int wrapWidth)
{
    auto *label = new InkLabel(text, wrapWidth, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QuenlaDesign::systemFont(size, weight));
    QPalette palette = label->palette();
    // Only this label's palette is changed.
    palette.setColor(QPalette::WindowText, secondary ? OBInk::secondary() : OBInk::primary());
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void addCentred(QVBoxLayout *column, QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    // The large factor gives the widget nearly all of the row: of 1002 points it gets 1000 and
    // each side 1. If the widget has a smaller maximum width, the two equal stretches share the
    // rest and centre it.
    row->addWidget(widget, 1000);
    row->addStretch(1);
    column->addLayout(row);
}

QWidget *heading(const ReduceMotion &motion, const QString &title, const QString &subtitle,
                 double size, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 26);
    column->setSpacing(10);
    QLabel *titleLabel = inkLabel(title, size, QFont::Bold, false, block, 900);
    titleLabel->setAccessibleName(title);
    QLabel *subtitleLabel = inkLabel(subtitle, 17, QFont::Normal, true, block, 560);
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    column->addWidget(subtitleLabel, 0, Qt::AlignHCenter);
    // The title enters 0.05 s after it is shown and the subtitle, as index 1, after 0.15 s.
    entrance(motion, titleLabel, 0, 0.05, 0.1);
    entrance(motion, subtitleLabel, 1, 0.05, 0.1);
    return block;
}

QWidget *valuePill(ReduceMotion &motion, const QString &icon, const QString &title, QWidget *parent)
{
    // The negative radius asks the card for fully rounded ends.
    auto *pill = new OnboardingCard(-1, false, parent);
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 6, 16, 6);
    row->setSpacing(8);
    auto *picture = new FloatingIcon(motion, icon, 30, double(title.size()), pill);
    picture->setAnimated(false);
    row->addWidget(picture);
    row->addWidget(inkLabel(title, 14, QFont::DemiBold, false, pill));
    return pill;
}

// Passes the text label back through `label` when that is not null, so that the caller can change
// the words later. The pill owns the label, so the pointer is good only as long as the pill lives.
QWidget *statusPill(const QString &symbol, const QString &text, QLabel **label, QWidget *parent)
{
    auto *pill = new OnboardingCard(-1, false, parent);
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    auto *glyph = new QLabel(pill);
    glyph->setPixmap(QuenlaIcons::pixmap(symbol, OBInk::accent(), 14, pill->devicePixelRatioF()));
    glyph->setObjectName(QStringLiteral("pillSymbol"));
    row->addWidget(glyph);
    QLabel *words = inkLabel(text, 13, QFont::Medium, false, pill);
    // Undoes the wrapping that inkLabel() turns on, keeping the status on one line.
    words->setWordWrap(false);
    row->addWidget(words);
    if (label)
        *label = words;
    return pill;
}

} // namespace OnboardingPieces

OnboardingCard::OnboardingCard(double radius, bool shadow, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_shadow(shadow)
{
}

void OnboardingCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a shadow the card gives up 5 at the bottom: in a widget 60 high it ends at 55, and its
    // shadow, drawn 4 lower, ends at 59, still inside.
    const QRectF area = QRectF(rect()).adjusted(m_shadow ? 2 : 0.5, 0.5, m_shadow ? -2 : -0.5,
                                                m_shadow ? -5 : -0.5);
    // A card 44 high without a shadow has an area of 43, so a negative radius becomes 21.5, a
    // capsule.
    const double radius = m_radius < 0 ? area.height() / 2 : m_radius;
    if (m_shadow) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0C, 0x2A, 0x4A, 18));
        painter.drawRoundedRect(area.translated(0, 4), radius, radius);
    }
    // The fill is translucent, so the shadow and the background show through it.
    painter.setBrush(QColor(255, 255, 255, 196));
    painter.setPen(QPen(QColor(255, 255, 255, 153), 1));
    painter.drawRoundedRect(area, radius, radius);
}

PageDots::PageDots(int count, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
{
    setFixedSize(sizeHint());
}

void PageDots::setCurrent(int index)
{
    m_current = index;
    // The index counts from 0 and the spoken step from 1: index 1 of 4 reads as step 2 of 4.
    setAccessibleName(QStringLiteral("Step %1 of %2").arg(index + 1).arg(m_count));
    update();
}

QSize PageDots::sizeHint() const
{
    // One wide dot of 18, the others 6, and gaps of 7: four dots need 18 + 18 + 21 = 57. The
    // current dot does not affect the total, so the fixed size holds for each step.
    return {18 + (m_count - 1) * 6 + (m_count - 1) * 7, 6};
}

void PageDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (int i = 0; i < m_count; ++i) {
        // With four dots and index 1 current, the dots start at 0, 13, 38 and 51 and end at 57, as
        // sizeHint() has it. An index outside the range leaves all dots small.
        const double width = i == m_current ? 18 : 6;
        painter.setBrush(i == m_current ? OBInk::primary()
                                        : QuenlaDesign::withOpacity(OBInk::primary(), 0.22));
        painter.drawRoundedRect(QRectF(x, 0, width, 6), 3, 3);
        x += width + 7;
    }
}

RoundButton::RoundButton(int diameter, QWidget *parent)
    : QAbstractButton(parent)
    , m_diameter(diameter)
    , m_fill(OBInk::accent())
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void RoundButton::setSymbol(const QString &symbol, int size, QPointF nudge)
{
    m_symbol = symbol;
    m_symbolSize = size;
    m_nudge = nudge;
    update();
}

void RoundButton::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void RoundButton::setBusy(bool busy)
{
    // Without this, a repeated call would start a second timer and lose the id of the first, which
    // could then not be stopped.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinTimer = startTimer(80);
    else if (m_spinTimer)
        killTimer(std::exchange(m_spinTimer, 0));
    update();
}

void RoundButton::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_spinTimer) {
        // Twelve steps of 80 ms make one turn in 0.96 s.
        m_spin = (m_spin + 1) % 12;
        update();
    }
}

bool RoundButton::hitButton(const QPoint &pos) const
{
    // Only the disc takes clicks: on a button of 44, the point (2, 2) lies about 28 from the
    // centre, beyond the radius of 22, and misses.
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(offset.x(), offset.y()) <= m_diameter / 2.0;
}

void RoundButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the focus pen's width of 2, so that the ring is not cut off at the edge.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = m_fill;
    if (!isEnabled())
        fill.setAlphaF(0.45f);
    painter.setPen(hasFocus() ? QPen(OBInk::primary(), 2) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(area);
    const QPointF centre = area.center();
    if (m_busy) {
        for (int i = 0; i < 12; ++i) {
            painter.save();
            painter.translate(centre);
            painter.rotate(i * 30.0);
            QColor tick(Qt::white);
            // The tick just behind m_spin is opaque and the others fade back to 0.25 at m_spin
            // itself: at 3, tick 2 is brightest and tick 3 faintest. Adding 12 keeps the remainder
            // from going negative.
            tick.setAlphaF(float(0.25 + 0.75 * (((i - m_spin + 12) % 12) / 11.0)));
            painter.setPen(QPen(tick, 2.5, Qt::SolidLine, Qt::RoundCap));
            const double r = m_diameter * 0.16;
            painter.drawLine(QPointF(0, -r), QPointF(0, -r * 1.7));
            painter.restore();
        }
        // While busy, the spinner takes the symbol's place.
        return;
    }
    if (m_symbol.isEmpty())
        return;
    const QPixmap glyph =
        QuenlaIcons::pixmap(m_symbol, Qt::white, m_symbolSize, devicePixelRatioF());
    // The target is in points and the source in the pixmap's own pixels, so the whole glyph is
    // drawn at any pixel ratio. The nudge shifts it from the exact centre.
    painter.drawPixmap(QRectF(centre + m_nudge - QPointF(m_symbolSize, m_symbolSize) / 2,
                              QSizeF(m_symbolSize, m_symbolSize)),
                       glyph, QRectF(glyph.rect()));
}

} // namespace quenla
