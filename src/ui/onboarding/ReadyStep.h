#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quenla {

class ConfettiBurst;
class OnboardingFlowModel;
class ReduceMotion;

// The last step: the engine's state, the privacy pill, and either the retry row of a failed
// preparation or the keyboard hint; confetti unless motion is reduced.
class ReadyStep : public QWidget {
    Q_OBJECT

public:
    ReadyStep(OnboardingFlowModel &model, ReduceMotion &motion, QWidget *parent = nullptr);

    QLabel *enginePill() const { return m_engineText; }
    QWidget *retryRow() const { return m_retryRow; }
    QLabel *errorText() const { return m_error; }
    QPushButton *retryButton() const { return m_retry; }
    QWidget *hint() const { return m_hint; }
    ConfettiBurst *confetti() const { return m_confetti; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    OnboardingFlowModel &m_model;
    QLabel *m_engineText = nullptr;
    QLabel *m_engineSymbol = nullptr;
    QWidget *m_retryRow = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_hint = nullptr;
    ConfettiBurst *m_confetti = nullptr;
};

} // namespace quenla
