#include "ui/shell/ToastOverlay.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/DesignModifiers.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/shell/ToastView.h"
#include "workspace/ToastManager.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace quenla {
namespace {

constexpr int kTopPadding = 8;
constexpr int kTrailingPadding = 16;
// Room around the card for its shadow (radius 20, 10 points down).
constexpr int kShadowMargin = 24;

} // namespace

ToastOverlay *ToastOverlay::attach(QWidget *host, ToastManager &manager)
{
    return new ToastOverlay(host, manager);
}

ToastOverlay::ToastOverlay(QWidget *host, ToastManager &manager)
    : QWidget(host)
    , m_host(host)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("toastOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowMargin, 0, kShadowMargin, kShadowMargin);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1);
    setGraphicsEffect(m_opacity);

    m_transition = new QParallelAnimationGroup(this);
    connect(m_transition, &QAbstractAnimation::finished, this, [this] {
        if (m_leaving)
            hide();
        m_leaving = false;
    });

    host->installEventFilter(this);
    connect(&manager, &ToastManager::currentToastChanged, this,
            &ToastOverlay::onCurrentToastChanged);
    hide();
    onCurrentToastChanged();
}

ToastView *ToastOverlay::card()
{
    // Most windows never show a toast, and the first window's frame does not wait for the card.
    // Made after the window's content, it keeps the overlay's place in the keyboard order.
    if (!m_card) {
        m_card = new ToastView(this);
        FocusRing::setCoversRing(*m_card);
        m_card->setOnDismiss([this] { m_manager.dismiss(); });
        layout()->addWidget(m_card);
        QuenlaDesign::placeInKeyboardOrderAfter(*this, *m_card);
    }
    return m_card;
}

QRect ToastOverlay::restingGeometry() const
{
    return m_card ? restingGeometry(*m_card) : QRect();
}

QRect ToastOverlay::restingGeometry(const ToastView &card) const
{
    if (!m_host)
        return {};
    const int available = std::max(0, m_host->width() - kTrailingPadding - 2 * kShadowMargin);
    const int cardWidth =
        std::min({ToastView::kMaximumWidth, available, std::max(card.sizeHint().width(), 220)});
    const int cardHeight = std::max(card.heightForWidth(cardWidth), card.sizeHint().height());
    const int width = cardWidth + 2 * kShadowMargin;
    return QRect(m_host->width() - kTrailingPadding - cardWidth - kShadowMargin,
                 clearTop() + kTopPadding, width, cardHeight + kShadowMargin);
}

int ToastOverlay::clearTop() const
{
    // The card sits below every row that asks to be kept clear (the window's toolbar with the
    // model picker), so that no control there is covered while a toast shows.
    int top = 0;
    for (const QWidget *row : m_host->findChildren<QWidget *>()) {
        if (!row->property(kKeepClearProperty).toBool() || !row->isVisibleTo(m_host))
            continue;
        top = std::max(top, row->mapTo(m_host, QPoint(0, row->height())).y());
    }
    return top;
}

void ToastOverlay::paintEvent(QPaintEvent *)
{
    if (!m_card)
        return;
    const QRect place = m_card->geometry();
    if (place.size() != m_shadowSize) {
        m_shadowSize = place.size();
        QPainterPath card;
        card.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(place.size())), 16, 16);
        m_shadow = softShadow(card, QColor(0, 0, 0, 26), 20, &m_shadowOrigin);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(place.topLeft()) + m_shadowOrigin + QPointF(0, 10), m_shadow);
}

bool ToastOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisible() && !m_leaving) {
        m_transition->stop();
        setGeometry(restingGeometry());
    }
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible())
        raiseOverContent();
    return QWidget::eventFilter(watched, event);
}

void ToastOverlay::raiseOverContent()
{
    raise();
    if (!m_host)
        return;
    for (QObject *child : m_host->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget != this && widget->property(kAboveToastsProperty).toBool())
            widget->raise();
    }
}

void ToastOverlay::onCurrentToastChanged()
{
    const auto &toast = m_manager.currentToast();
    if (!toast) {
        if (isVisible() && !m_leaving)
            animateOut();
        return;
    }
    card()->setToast(*toast);
    // Screen readers speak an alert as it appears, wherever the keyboard focus is.
    QAccessibleEvent announced(m_card, QAccessible::Alert);
    QAccessible::updateAccessibility(&announced);
    if (!isVisible() || m_leaving) {
        animateIn();
        return;
    }
    // A replacement keeps the card where it is; only a new size may move its left edge. An
    // entry still under way is completed at once so that it cannot carry the old geometry.
    if (m_transition->state() == QAbstractAnimation::Running) {
        m_transition->stop();
        m_opacity->setOpacity(1);
    }
    setGeometry(restingGeometry());
}

void ToastOverlay::animateIn()
{
    m_transition->stop();
    m_transition->clear();
    m_leaving = false;
    const QRect resting = restingGeometry();
    setGeometry(resting.translated(0, -resting.height() / 3));
    m_opacity->setOpacity(0);
    show();
    raiseOverContent();

    auto *move = new DesignAnimation(QuenlaDesign::Animations::toastIn(), this, "pos");
    move->setStartValue(pos());
    move->setEndValue(resting.topLeft());
    auto *fade = new DesignAnimation(QuenlaDesign::Animations::toastIn(), m_opacity, "opacity");
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    m_transition->addAnimation(move);
    m_transition->addAnimation(fade);
    m_transition->start();
}

void ToastOverlay::animateOut()
{
    m_transition->stop();
    m_transition->clear();
    m_leaving = true;
    auto *move = new DesignAnimation(QuenlaDesign::Animations::toastOut(), this, "pos");
    move->setStartValue(pos());
    move->setEndValue(pos() + QPoint(width() / 2, 0));
    auto *fade = new DesignAnimation(QuenlaDesign::Animations::toastOut(), m_opacity, "opacity");
    fade->setStartValue(m_opacity->opacity());
    fade->setEndValue(0.0);
    m_transition->addAnimation(move);
    m_transition->addAnimation(fade);
    m_transition->start();
}

} // namespace quenla
