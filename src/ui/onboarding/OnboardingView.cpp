#include "ui/onboarding/OnboardingView.h"

#include "onboarding/OnboardingFlowModel.h"
#include "onboarding/OnboardingAssets.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ReduceMotion.h"
#include "ui/design/Spinner.h"
#include "ui/onboarding/AboutStep.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/OnboardingPieces.h"
#include "ui/onboarding/ReadyStep.h"
#include "ui/onboarding/SkyBackdrop.h"
#include "ui/onboarding/WelcomeSteps.h"
#include "ui/onboarding/YourTurnStep.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenla {

namespace {

QString primarySheet()
{
    const QColor accent = OBInk::accent();
    return QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                          " border-radius: 10px; padding: 9px 20px; font-weight: 600; }"
                          "QPushButton:disabled { background: %2; color: rgba(255,255,255,200); }"
                          "QPushButton:focus { border: 2px solid %3; }")
        .arg(accent.name(), QuenlaDesign::withOpacity(accent, 0.5).name(QColor::HexArgb),
             OBInk::primary().name());
}

} // namespace

OnboardingView::OnboardingView(OnboardingFlowModel *model, ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_motion(motion)
{
    model->setParent(this);
    setObjectName(QStringLiteral("onboardingView"));
    // The view takes the focus itself when a step appears, so that Return walks the flow, but it
    // is no stop of Tab's: a keyboard user goes from control to control.
    setFocusPolicy(Qt::NoFocus);
    // Return walks the flow from wherever the focus is: the window does not turn it into a press
    // of the focused chip or card (the hero, which asks for it, takes it itself).
    setProperty("returnIsDefaultAction", true);
    // The flow is drawn light whatever the desktop's scheme.
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xBD, 0xE6, 0xFB));
    light.setColor(QPalette::WindowText, OBInk::primary());
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, OBInk::primary());
    light.setColor(QPalette::Button, QColor(255, 255, 255, 200));
    light.setColor(QPalette::ButtonText, OBInk::primary());
    light.setColor(QPalette::Highlight, OBInk::accent());
    light.setColor(QPalette::PlaceholderText, OBInk::secondary());
    setPalette(light);

    m_backdrop = new SkyBackdrop(m_motion, this);
    m_backdrop->setImage(OnboardingAssets::image(QStringLiteral("sky"), QStringLiteral("jpg")));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bars, as on every step of the flow; the wheel, the touchpad and the focus moving
    // to a control further down still scroll a tall step.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Shift+Tab from the bar comes to a tall step's last control: the step scrolls to it too.
    QuenlaDesign::scrollToKeyboardFocus(*m_scroll);
    column->addWidget(m_scroll, 1);

    auto *bar = new QWidget(this);
    bar->setMaximumWidth(560 + 80);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(40, 18, 40, 18);
    row->setSpacing(16);
    m_back = new QPushButton(bar);
    m_back->setIcon(QuenlaIcons::icon(QStringLiteral("chevron.left"), OBInk::primary()));
    m_back->setIconSize(QSize(18, 18));
    m_back->setFixedSize(44, 44);
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,190);"
                                         " border: 1px solid rgba(255,255,255,230);"
                                         " border-radius: 22px; }"
                                         "QPushButton:focus { border: 2px solid %1; }")
                              .arg(OBInk::accent().name()));
    connect(m_back, &QPushButton::clicked, this, [this] { m_model->back(); });
    m_backSpace = new QWidget(bar);
    m_backSpace->setFixedSize(44, 44);
    row->addWidget(m_back);
    row->addWidget(m_backSpace);
    row->addStretch();
    m_dots = new PageDots(OnboardingFlowModel::kStepCount, bar);
    row->addWidget(m_dots);
    row->addStretch();
    m_primary = new QPushButton(bar);
    m_primary->setStyleSheet(primarySheet());
    m_primary->setCursor(Qt::PointingHandCursor);
    m_primary->setMinimumHeight(40);
    // As wide as its longest title, so that neither it nor the dots move between steps.
    QFont bold = m_primary->font();
    bold.setWeight(QFont::DemiBold);
    m_primary->setFixedWidth(
        QFontMetrics(bold).horizontalAdvance(QStringLiteral("Finishing setup 100%")) + 40 + 24);
    connect(m_primary, &QPushButton::clicked, this, [this] { m_model->primaryAction(); });
    // The icon's room is wider than the spinner by the gap the title keeps from it.
    m_primary->setIconSize(QSize(18, 14));
    m_primarySpinner = new Spinner(14, m_primary);
    m_primarySpinner->setObjectName(QStringLiteral("primarySpinner"));
    m_primarySpinner->setColor(Qt::white);
    m_primarySpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_primarySpinner->hide();
    m_primary->installEventFilter(this);
    row->addWidget(m_primary);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    bar->setMinimumWidth(480);

    connect(model, &OnboardingFlowModel::stepChanged, this, &OnboardingView::showStep);
    for (auto signal :
         {&OnboardingFlowModel::engineChanged, &OnboardingFlowModel::preparationChanged})
        connect(model, signal, this, &OnboardingView::refreshBar);
    showStep();
    m_backdrop->lower();
}

QWidget *OnboardingView::currentStep() const
{
    return m_step;
}

QWidget *OnboardingView::makeStep()
{
    switch (m_model->step()) {
    case OnboardingFlowModel::Step::welcome:
        return new WelcomeStep(*m_model, m_motion);
    case OnboardingFlowModel::Step::voices:
        return new VoicesStep(*m_model, m_motion);
    case OnboardingFlowModel::Step::yourTurn:
        return new YourTurnStep(*m_model, m_motion);
    case OnboardingFlowModel::Step::about:
        return new AboutStep(*m_model, m_motion);
    case OnboardingFlowModel::Step::ready:
        break;
    }
    return new ReadyStep(*m_model, m_motion);
}

void OnboardingView::showStep()
{
    // The centring page: a short step sits in the middle, a tall one scrolls.
    auto *page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 28, 40, 28);
    layout->addStretch();
    m_step = makeStep();
    m_step->setParent(page);
    layout->addWidget(m_step);
    layout->addStretch();
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(page);
    // The scroll area makes its page fill its background, and so opaque to the painter, who
    // then scrolls it by copying and leaves old pixels under its translucent cards where new
    // rows come into view. The page draws nothing of its own: the sky shows through it.
    page->setAutoFillBackground(false);
    if (!m_motion.isOn() && DesignAnimation::motionEnabled()) {
        auto *fade = new QGraphicsOpacityEffect(page);
        fade->setOpacity(0);
        page->setGraphicsEffect(fade);
        DesignAnimation *in = DesignAnimation::animate(
            fade, "opacity", 1.0, AnimationSpec::timed(AnimationSpec::Kind::easeInOut, 0.34));
        QObject::connect(in, &QAbstractAnimation::finished, page,
                         [page] { page->setGraphicsEffect(nullptr); });
    }
    m_backdrop->setFocusPosition(int(m_model->step()));
    m_dots->setCurrent(int(m_model->step()));
    refreshBar();
    // No field takes the focus when a step appears, so that Return walks the flow.
    setFocus(Qt::OtherFocusReason);
}

void OnboardingView::refreshBar()
{
    const bool hasBack = m_model->hasBackControl();
    m_back->setVisible(hasBack);
    m_backSpace->setVisible(!hasBack);
    m_primary->setText(m_model->primaryTitle());
    m_primary->setEnabled(m_model->primaryEnabled());
    const bool waiting =
        m_model->step() == OnboardingFlowModel::Step::ready && !m_model->isModelLoaded();
    // The spinner turns where the button's icon goes: a clear icon keeps the title beside it.
    if (waiting) {
        QPixmap room(m_primary->iconSize());
        room.fill(Qt::transparent);
        m_primary->setIcon(QIcon(room));
    } else {
        m_primary->setIcon(QIcon());
    }
    m_primarySpinner->setVisible(waiting);
    placePrimarySpinner();
}

void OnboardingView::placePrimarySpinner()
{
    if (!m_primarySpinner->isVisibleTo(m_primary))
        return;
    // The style centres the icon and the title together, four pixels apart.
    QFont bold = m_primary->font();
    bold.setWeight(QFont::DemiBold);
    const QSize icon = m_primary->iconSize();
    const int together = icon.width() + 4 + QFontMetrics(bold).horizontalAdvance(m_primary->text());
    const QRect room = m_primary->rect();
    m_primarySpinner->move(room.center().x() - together / 2,
                           room.center().y() + 1 - m_primarySpinner->height() / 2);
}

bool OnboardingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_primary && event->type() == QEvent::Resize)
        placePrimarySpinner();
    return QWidget::eventFilter(watched, event);
}

bool OnboardingView::focusNextPrevChild(bool next)
{
    // Tab reads the step, then Back and the primary button, as the screen shows them. The step's
    // controls join the window's focus chain after the bar, which was made first (and a step adds
    // some later, as its choices appear), so the order is the view's own, not the chain's.
    const auto isStop = [](QWidget *widget) {
        return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() &&
               widget->isEnabled() && !widget->focusProxy();
    };
    QList<QWidget *> stops;
    for (QWidget *widget = nextInFocusChain(); widget && widget != this;
         widget = widget->nextInFocusChain())
        if (m_step->isAncestorOf(widget) && isStop(widget))
            stops.append(widget);
    for (QWidget *widget : {static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_primary)})
        if (isStop(widget))
            stops.append(widget);
    if (stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const QWidget *focused = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size() && focused; ++i)
        if (stops[i] == focused || stops[i]->isAncestorOf(focused))
            at = i;
    const qsizetype count = stops.size();
    // From the view itself (as a step appears) Tab goes to the first stop, Shift+Tab to the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_backdrop->setGeometry(rect());
    if (!m_shown) {
        m_shown = true;
        m_model->startPreparing();
        setFocus(Qt::OtherFocusReason);
    }
}

void OnboardingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
}

void OnboardingView::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        QWidget *focused = focusWidget();
        const bool typing =
            qobject_cast<QPlainTextEdit *>(focused) || qobject_cast<QLineEdit *>(focused);
        if (!typing) {
            if (m_primary->isEnabled())
                m_model->primaryAction();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace quenla
