#pragma once

#include "onboarding/OnboardingManager.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quenla {

class ReduceMotion;

// One card of the coach-mark tour: a pulsing icon, the title and text, a dot per card with the
// current one lit, and Skip (Escape) and Next (Return), which reads "Get Started" on the last.
class CoachMarkView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double iconScale READ iconScale WRITE setIconScale)

public:
    static constexpr int kCorner = 20;
    static constexpr int kPadding = 32;
    static constexpr int kSpacing = 24;
    static constexpr int kIconSide = 80;

    // The icon stands still while `motion` is on.
    CoachMarkView(OnboardingManager::OnboardingStep step, const ReduceMotion &motion,
                  std::function<void()> onNext, std::function<void()> onSkip,
                  QWidget *parent = nullptr);

    OnboardingManager::OnboardingStep step() const { return m_step; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *skipButton() const { return m_skip; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    // The index of the lit dot.
    int litDot() const { return OnboardingManager::position(m_step); }
    // The dots' centres, in the card's coordinates, for tests that read pixels.
    QList<QPointF> dotCentres() const;
    QRectF iconRect() const;

    double iconScale() const { return m_iconScale; }
    void setIconScale(double scale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    OnboardingManager::OnboardingStep m_step;
    const ReduceMotion &m_motion;
    QWidget *m_iconSpace = nullptr;
    QWidget *m_dots = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_next = nullptr;
    double m_iconScale = 1.0;
    bool m_pulsing = false;
};

} // namespace quenla
