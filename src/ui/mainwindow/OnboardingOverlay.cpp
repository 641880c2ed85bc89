/*
 * Shows the tour's current step as a centred card over a dimmed host. Step changes reported by the
 * manager arrive in refresh, which makes, replaces or removes the card and shows or hides the
 * overlay. The card's callbacks and the keyboard shortcuts only call the manager, so its current
 * step decides what is on screen. An event filter on the host keeps the overlay covering it and
 * the card centred when it is resized.
 */
#include "ui/mainwindow/OnboardingOverlay.h"

#include "onboarding/OnboardingManager.h"
#include "ui/mainwindow/CoachMarkView.h"
#include "ui/shell/ToastOverlay.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

namespace quenla {

OnboardingOverlay *OnboardingOverlay::attach(QWidget *host, OnboardingManager &manager,
                                             const ReduceMotion &motion)
{
    return new OnboardingOverlay(host, manager, motion);
}

OnboardingOverlay::OnboardingOverlay(QWidget *host, OnboardingManager &manager,
                                     const ReduceMotion &motion)
    : QWidget(host)
    , m_host(host)
    , m_manager(manager)
    , m_motion(motion)
{
    setObjectName(QStringLiteral("onboardingOverlay"));
    setProperty(ToastOverlay::kAboveToastsProperty, true);
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
    auto *skip = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works only while the focus is in the overlay or its card, which is why refresh moves the
    // focus to the card's next button.
    skip->setContext(Qt::WidgetWithChildrenShortcut);
    connect(skip, &QShortcut::activated, this, [this] { m_manager.skipOnboarding(); });
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *next = new QShortcut(QKeySequence(key), this);
        next->setContext(Qt::WidgetWithChildrenShortcut);
        connect(next, &QShortcut::activated, this, [this] { m_manager.nextStep(); });
    }
    connect(&manager, &OnboardingManager::currentStepChanged, this, &OnboardingOverlay::refresh);
    // Picks up a step that was already current before the signal was connected.
    refresh();
}

CoachMarkView *OnboardingOverlay::card() const
{
    return m_card;
}

void OnboardingOverlay::refresh()
{
    const auto step = m_manager.currentStep();
    // A card is built for one step, so another step needs a new card. The old one is hidden at
    // once but deleted later, because the change may come from a callback that this card is still
    // running.
    if (m_card && (!step || m_card->step() != *step)) {
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (!step) {
        hide();
        return;
    }
    if (!m_card) {
        OnboardingManager *manager = &m_manager;
        m_card = new CoachMarkView(
            *step, m_motion, [manager] { manager->nextStep(); },
            [manager] { manager->skipOnboarding(); }, this);
    }
    setGeometry(m_host ? m_host->rect() : rect());
    placeCard();
    show();
    raise();
    m_card->show();
    m_card->nextButton()->setFocus(Qt::OtherFocusReason);
}

void OnboardingOverlay::placeCard()
{
    if (!m_card)
        return;
    m_card->adjustSize();
    const QSize size = m_card->sizeHint();
    m_card->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool OnboardingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(kDimming * 255 + 0.5)));
}

} // namespace quenla
