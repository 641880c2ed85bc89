#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QParallelAnimationGroup;

namespace quenla {

class ToastManager;
class ToastView;

// Lays the presenter's current toast over the top-right corner of a host widget: the card is at
// most 360 points wide, 8 points below the top edge (or below the rows of the host that carry the
// keep-clear property, such as the window's toolbar) and 16 points from the right edge. It slides
// in from the top and fades in when a toast appears, slides out to the right and fades when the
// last one goes; a replacement changes the card's contents in place. Clicks outside the card go
// to the host.
class ToastOverlay : public QWidget {
    Q_OBJECT

public:
    // Attaches one overlay to `host` (the main window's root widget does this once).
    static ToastOverlay *attach(QWidget *host, ToastManager &manager);

    // The card, made with the first toast (or when asked for).
    ToastView *card();
    // True while a toast is on screen or leaving.
    bool isPresenting() const { return isVisible(); }
    QRect restingGeometry() const;

    // A row of the host whose controls a toast must not cover sets this property to true.
    static constexpr const char *kKeepClearProperty = "toastKeepsClear";
    // A child of the host that covers toasts (a guided tour's card) sets this property to true:
    // whenever the overlay comes to the front, such children come in front of it.
    static constexpr const char *kAboveToastsProperty = "coversToasts";

    // Brings the overlay in front of the host's content, behind what covers toasts.
    void raiseOverContent();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ToastOverlay(QWidget *host, ToastManager &manager);
    void onCurrentToastChanged();
    void animateIn();
    void animateOut();
    int clearTop() const;
    QRect restingGeometry(const ToastView &card) const;

    QPointer<QWidget> m_host;
    ToastManager &m_manager;
    ToastView *m_card = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QParallelAnimationGroup *m_transition = nullptr;
    bool m_leaving = false;
    // The card's shadow, blurred once for the card's size: whatever is drawn under the overlay
    // (each key typed under a toast) has the overlay drawn again.
    QImage m_shadow;
    QPointF m_shadowOrigin;
    QSize m_shadowSize;
};

} // namespace quenla
