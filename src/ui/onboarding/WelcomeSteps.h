#pragma once

#include "ui/onboarding/RippleRings.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace quenla {

class OnboardingFlowModel;
class ReduceMotion;
class VoiceCard;

// The first step: the clickable hero that says hello, the headline, the pitch and three pills.
class WelcomeStep : public QWidget {
    Q_OBJECT

public:
    WelcomeStep(OnboardingFlowModel &model, ReduceMotion &motion, QWidget *parent = nullptr);
    ~WelcomeStep() override;
    QWidget *hero() const { return m_hero; }
    RippleRings *rings() const { return m_rings; }

    // How far the rings grow past their circle, which fills the hero's width.
    static constexpr int kRingsOverflow = 90;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeRings();

    QWidget *m_hero = nullptr;
    QPointer<RippleRings> m_rings;
};

// The second step: the eight voices as cards in a strip that scrolls sideways and fades at its
// edges; a card plays or stops its voice's clip.
class VoicesStep : public QWidget {
    Q_OBJECT

public:
    VoicesStep(OnboardingFlowModel &model, const ReduceMotion &motion, QWidget *parent = nullptr);
    const std::vector<VoiceCard *> &cards() const { return m_cards; }
    QWidget *strip() const { return m_strip; }

private:
    void refresh();

    OnboardingFlowModel &m_model;
    std::vector<VoiceCard *> m_cards;
    QWidget *m_strip = nullptr;
};

} // namespace quenla
