/*
 * Builds the flow's closing page once, then keeps it matched to the flow model. The constructor
 * lays the rows out from top to bottom and ties two model signals to refresh(), which rereads the
 * state it shows from the model instead of receiving it with the signal. Retry only asks the model
 * to start preparing again; its row goes away when a later refresh() finds no error.
 */
#include "ui/onboarding/ReadyStep.h"

#include "onboarding/OnboardingFlowModel.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ReduceMotion.h"
#include "ui/onboarding/ConfettiBurst.h"
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/FloatingIcon.h"
#include "ui/onboarding/OBInk.h"
#include "ui/onboarding/OnboardingPieces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

// Only a reference to `model` is kept, so the model must outlive the step.
ReadyStep::ReadyStep(OnboardingFlowModel &model, ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    auto *icon = new FloatingIcon(motion, QStringLiteral("wave"), 132, 0, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    entrance(motion, icon, 0, 0.05, 0.1);
    column->addWidget(OnboardingPieces::heading(motion, QStringLiteral("You're all set"),
                                                QStringLiteral("Your first voiceover is one "
                                                               "script away."),
                                                46, this),
                      0, Qt::AlignHCenter);

    auto *pills = new QWidget(this);
    auto *row = new QHBoxLayout(pills);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The pill hands back its text label through `m_engineText`; the text stays empty until
    // refresh() fills it.
    QWidget *engine = OnboardingPieces::statusPill(QStringLiteral("arrow.triangle.2.circlepath"),
                                                   QString(), &m_engineText, pills);
    // refresh() swaps this symbol as the state changes, so the pill must hold a QLabel with
    // exactly this object name.
    m_engineSymbol = engine->findChild<QLabel *>(QStringLiteral("pillSymbol"));
    row->addWidget(engine);
    row->addWidget(OnboardingPieces::statusPill(QStringLiteral("lock.shield"),
                                                QStringLiteral("Everything stays on this computer"),
                                                nullptr, pills));
    column->addWidget(pills, 0, Qt::AlignHCenter);
    entrance(motion, pills, 2, 0.05, 0.1);

    m_retryRow = new QWidget(this);
    auto *retry = new QHBoxLayout(m_retryRow);
    retry->setContentsMargins(0, 0, 0, 0);
    retry->setSpacing(10);
    auto *warning = new QLabel(m_retryRow);
    warning->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                           QColor(255, 149, 0), 14, devicePixelRatioF()));
    retry->addWidget(warning);
    m_error = OnboardingPieces::inkLabel(QString(), 12, QFont::Normal, true, m_retryRow, 460);
    retry->addWidget(m_error);
    m_retry = new QPushButton(QStringLiteral("Retry"), m_retryRow);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model.startPreparing(); });
    retry->addWidget(m_retry);
    column->addWidget(m_retryRow, 0, Qt::AlignHCenter);

    m_hint = new QWidget(this);
    auto *hint = new QHBoxLayout(m_hint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(6);
    auto *keys = new QLabel(m_hint);
    keys->setPixmap(QuenlaIcons::pixmap(QStringLiteral("keyboard"), OBInk::secondary(), 14,
                                        devicePixelRatioF()));
    hint->addWidget(keys);
    hint->addWidget(OnboardingPieces::inkLabel(
        QStringLiteral("Press Ctrl+Return to generate from anywhere in the app."), 12,
        QFont::Normal, true, m_hint));
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    entrance(motion, m_hint, 3, 0.05, 0.1);

    // Motion is read once here: with it reduced, `m_confetti` stays null for the life of the step.
    if (!motion.isOn()) {
        m_confetti = new ConfettiBurst(this);
        m_confetti->raise();
    }
    for (auto signal :
         {&OnboardingFlowModel::engineChanged, &OnboardingFlowModel::preparationChanged})
        connect(&model, signal, this, &ReadyStep::refresh);
    // The signals tell only of later changes, so the present state is read here, once the labels
    // and rows that refresh() touches exist.
    refresh();
}

void ReadyStep::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The confetti is in no layout, so it must be stretched over the step by hand.
    if (m_confetti)
        m_confetti->setGeometry(rect());
}

void ReadyStep::refresh()
{
    const bool loaded = m_model.isModelLoaded();
    // The percentage is cut, not rounded: a progress of 0.996 gives 99.6 and shows 99%, so 100%
    // does not appear before the progress reaches 1.
    m_engineText->setText(
        loaded
            ? QStringLiteral("Voice engine ready")
            : QStringLiteral("Preparing, %1%").arg(int(std::trunc(m_model.modelProgress() * 100))));
    m_engineSymbol->setPixmap(
        QuenlaIcons::pixmap(loaded ? QStringLiteral("checkmark.circle.fill")
                                   : QStringLiteral("arrow.triangle.2.circlepath"),
                            OBInk::accent(), 14, devicePixelRatioF()));
    const bool failed = m_model.setupError().has_value();
    m_retryRow->setVisible(failed);
    // Without an error this empties the label, so an old message does not linger in the hidden
    // row.
    m_error->setText(m_model.setupError().value_or(QString()));
    m_hint->setVisible(!failed);
}

} // namespace quenla
