#pragma once

#include <QScrollBar>

namespace quenla {

// A slim vertical scroll bar drawn as a scroll indicator: a capsule thumb over a clear groove, in
// the palette's text colour at a low level that rises while the pointer is over it or holds it.
// It scrolls as any scroll bar does, by dragging the thumb, clicking the groove, keys and the
// wheel. Cheaper to draw than the style's bar and its gradients: a panel that repaints on every
// selection change keeps its paint short.
class ScrollIndicatorBar : public QScrollBar {
    Q_OBJECT

public:
    static constexpr int kExtent = 10;

    explicit ScrollIndicatorBar(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Where the thumb is drawn, in the bar's coordinates; empty when everything is in view.
    QRect thumbRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

} // namespace quenla
