#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

namespace quenla {

// A decorative widget drawn from the time alone: it redraws at a capped rate while it is shown
// and wants to move, and not at all otherwise. The clock reads seconds since 1 January 2001 UTC
// unless a test sets its own.
class ClockedWidget : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    static double referenceSeconds();

    void setClock(Clock clock);
    double now() const { return m_clock(); }
    // True while the widget redraws by itself.
    bool isTicking() const { return m_ticks.isActive(); }

protected:
    ClockedWidget(int framesPerSecond, QWidget *parent);
    // Whether the picture changes with time right now.
    virtual bool wantsTicks() const = 0;
    // Called before each timed redraw, for state that ends with time (a finished transition).
    virtual void onTick() {}
    // Starts or stops the redraws after a change of what wantsTicks() reads.
    void refreshTicking();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Clock m_clock;
    QTimer m_ticks;
};

} // namespace quenla
