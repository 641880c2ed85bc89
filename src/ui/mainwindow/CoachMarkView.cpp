/*
 * Builds one tour card for a fixed step and paints most of its look by hand. The layout places
 * real labels and buttons, plus two empty widgets that only reserve room for the icon and the
 * dots; paintEvent reads their geometry and draws the card, circle, symbol and dots there. Showing
 * the card starts an animation of iconScale, whose setter repaints. The clicks only call the
 * callbacks given to the constructor, as the card never changes its own step.
 */
#include "ui/mainwindow/CoachMarkView.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ReduceMotion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

constexpr int kDot = 8;
constexpr int kDotSpacing = 8;

// The focus border uses a darker shade of the same tint: darker(140) divides the colour's
// brightness value by 1.4, so 210 becomes 150.
QString buttonSheet(const QColor &tint)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                          " border-radius: 7px; padding: 6px 14px; font-weight: 600; }"
                          "QPushButton:focus { border: 2px solid %2; }")
        .arg(tint.name(), tint.darker(140).name());
}

} // namespace

CoachMarkView::CoachMarkView(OnboardingManager::OnboardingStep step, const ReduceMotion &motion,
                             std::function<void()> onNext, std::function<void()> onSkip,
                             QWidget *parent)
    : QWidget(parent)
    , m_step(step)
    , m_motion(motion)
{
    setObjectName(QStringLiteral("coachMark"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    m_iconSpace = new QWidget(this);
    // Room for the circle at its largest: 80 * 1.1 + 2 = 90, which leaves one pixel on each side
    // of the 88-pixel circle. The fixed size keeps the text below from moving as the icon grows.
    m_iconSpace->setFixedSize(kIconSide * 1.1 + 2, kIconSide * 1.1 + 2);
    column->addWidget(m_iconSpace, 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(12);
    m_title =
        QuenlaDesign::textLabel(OnboardingManager::title(step), QuenlaDesign::TextRole::title2,
                                QFont::DemiBold, QuenlaDesign::Foreground::primary, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_text = QuenlaDesign::textLabel(OnboardingManager::text(step), QuenlaDesign::TextRole::body,
                                     QuenlaDesign::Foreground::secondary, this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setFixedWidth(300);
    texts->addWidget(m_title, 0, Qt::AlignHCenter);
    texts->addWidget(m_text, 0, Qt::AlignHCenter);
    column->addLayout(texts);

    m_dots = new QWidget(this);
    const int count = int(OnboardingManager::allSteps.size());
    // Four steps, for example, would need 4 * 8 + 3 * 8 = 56 pixels across. The extra 8 in height
    // is the gap that dotCentres() leaves above the dots.
    m_dots->setFixedSize(count * kDot + (count - 1) * kDotSpacing, kDot + 8);
    m_dots->setAccessibleName(QStringLiteral("Step %1 of %2").arg(litDot() + 1).arg(count));
    column->addWidget(m_dots, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->setContentsMargins(0, 8, 0, 0);
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_skip->setFlat(true);
    m_skip->setCursor(Qt::PointingHandCursor);
    QuenlaDesign::setForeground(m_skip, QuenlaDesign::Foreground::secondary);
    connect(m_skip, &QPushButton::clicked, this, [onSkip] { onSkip(); });
    const bool last = !OnboardingManager::next(step).has_value();
    m_next = new QPushButton(last ? QStringLiteral("Get Started") : QStringLiteral("Next"), this);
    if (!last) {
        m_next->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.right"), Qt::white));
        m_next->setIconSize(QSize(12, 12));
        // A right-to-left layout puts the arrow after the text.
        m_next->setLayoutDirection(Qt::RightToLeft);
    }
    m_next->setDefault(true);
    m_next->setCursor(Qt::PointingHandCursor);
    m_next->setStyleSheet(buttonSheet(QuenlaDesign::Colors::voicePrimary()));
    connect(m_next, &QPushButton::clicked, this, [onNext] { onNext(); });
    buttons->addStretch();
    buttons->addWidget(m_skip);
    buttons->addWidget(m_next);
    buttons->addStretch();
    column->addLayout(buttons);
    setAccessibleName(OnboardingManager::title(step));
}

void CoachMarkView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is set only once an animation starts, so a card first shown with motion off can
    // still begin pulsing on a later show, while one already pulsing gets no second animation.
    if (m_pulsing || m_motion.isOn() || !DesignAnimation::motionEnabled())
        return;
    m_pulsing = true;
    DesignAnimation::animate(this, "iconScale", 1.1, QuenlaDesign::Animations::breathing());
}

void CoachMarkView::setIconScale(double scale)
{
    m_iconScale = scale;
    update();
}

QRectF CoachMarkView::iconRect() const
{
    const QPointF centre = QRectF(m_iconSpace->geometry()).center();
    const double side = kIconSide * m_iconScale;
    return {centre - QPointF(side / 2, side / 2), QSizeF(side, side)};
}

QList<QPointF> CoachMarkView::dotCentres() const
{
    QList<QPointF> centres;
    const QRect area = m_dots->geometry();
    for (size_t i = 0; i < OnboardingManager::allSteps.size(); ++i)
        centres.append(QPointF(area.left() + kDot / 2.0 + double(i) * (kDot + kDotSpacing),
                               area.top() + 8 + kDot / 2.0));
    return centres;
}

void CoachMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel outline straddles its path, so the inset keeps it from being cut off at the
    // widget's edge.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(card, kCorner, kCorner);
    painter.fillPath(shape, QColor(250, 250, 252, 242));
    painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
    painter.drawPath(shape);

    const QColor voice = QuenlaDesign::Colors::voicePrimary();
    const QRectF icon = iconRect();
    // Without this the circle and the dots would get the card's outline too.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QuenlaDesign::withOpacity(voice, 0.15));
    painter.drawEllipse(icon);
    // The symbol keeps this size while the circle around it scales. Its pixmap is made for the
    // screen's pixel ratio, hence the separate target and source rectangles.
    const int glyph = 32;
    const QPixmap symbol =
        QuenlaIcons::pixmap(OnboardingManager::symbol(m_step), voice, glyph, devicePixelRatioF());
    painter.drawPixmap(
        QRectF(icon.center() - QPointF(glyph / 2.0, glyph / 2.0), QSizeF(glyph, glyph)), symbol,
        QRectF(symbol.rect()));

    const QList<QPointF> dots = dotCentres();
    for (int i = 0; i < dots.size(); ++i) {
        painter.setBrush(i == litDot() ? voice : QColor(128, 128, 128, 77));
        painter.drawEllipse(dots[i], kDot / 2.0, kDot / 2.0);
    }
}

} // namespace quenla
