#pragma once

#include <QWidget>

#include <vector>

namespace quenla {

class OnboardingFlowModel;
class RippleRings;
class VoiceCard;

// The first step: the clickable hero that says hello, the headline, the pitch and three pills.
class WelcomeStep : public QWidget {
    Q_OBJECT

public:
    WelcomeStep(OnboardingFlowModel &model, QWidget *parent = nullptr);
    QWidget *hero() const { return m_hero; }
    RippleRings *rings() const { return m_rings; }

private:
    QWidget *m_hero = nullptr;
    RippleRings *m_rings = nullptr;
};

// The second step: the eight voices as cards in a strip that scrolls sideways and fades at its
// edges; a card plays or stops its voice's clip.
class VoicesStep : public QWidget {
    Q_OBJECT

public:
    VoicesStep(OnboardingFlowModel &model, QWidget *parent = nullptr);
    const std::vector<VoiceCard *> &cards() const { return m_cards; }
    QWidget *strip() const { return m_strip; }

private:
    void refresh();

    OnboardingFlowModel &m_model;
    std::vector<VoiceCard *> m_cards;
    QWidget *m_strip = nullptr;
};

} // namespace quenla
