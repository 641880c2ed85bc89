#pragma once

#include <QPointer>
#include <QWidget>

namespace quenla {

class CoachMarkView;
class OnboardingManager;
class ReduceMotion;

// The coach-mark tour over a whole main window: while a card is current it dims the window,
// centres the card and takes the clicks and the keyboard; while none is, it is hidden and every
// click reaches the window. It stays in front of the window's toasts.
class OnboardingOverlay : public QWidget {
    Q_OBJECT

public:
    // Covers `host` (the window's root widget) for as long as the overlay lives.
    // The cards' icons stand still while `motion` is on.
    static OnboardingOverlay *attach(QWidget *host, OnboardingManager &manager,
                                     const ReduceMotion &motion);

    CoachMarkView *card() const;
    static constexpr double kDimming = 0.4;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OnboardingOverlay(QWidget *host, OnboardingManager &manager, const ReduceMotion &motion);
    void refresh();
    void placeCard();

    QPointer<QWidget> m_host;
    OnboardingManager &m_manager;
    const ReduceMotion &m_motion;
    QPointer<CoachMarkView> m_card;
};

} // namespace quenla
