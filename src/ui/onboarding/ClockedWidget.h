#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace quenla {

// A decorative widget drawn from the time alone: it redraws at a capped rate while it is shown
// and wants to move, and not at all otherwise. Widgets of one rate share one timer, so that those
// on screen together redraw in one pass of the window rather than one pass each. The clock reads
// seconds since 1 January 2001 UTC unless a test sets its own.
class ClockedWidget : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    static double referenceSeconds();

    void setClock(Clock clock);
    double now() const { return m_clock(); }
    // True while the widget redraws by itself.
    bool isTicking() const { return m_ticking.has_value(); }

protected:
    ClockedWidget(int framesPerSecond, QWidget *parent);
    ~ClockedWidget() override;
    // Whether the picture changes with time right now.
    virtual bool wantsTicks() const = 0;
    // Called before each timed redraw, for state that ends with time (a finished transition).
    virtual void onTick() {}
    // Marks what a timed redraw changes; the whole widget unless a widget knows better.
    virtual void updateFrame() { update(); }
    // Starts or stops the redraws after a change of what wantsTicks() reads.
    void refreshTicking();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();

    Clock m_clock;
    int m_interval;
    // The connection to the shared timer of this rate while the widget redraws by itself.
    std::optional<QMetaObject::Connection> m_ticking;
};

} // namespace quenla
