#pragma once

#include <QImage>
#include <QWidget>

namespace quenla {

// The bar's soft shadow, drawn by a sibling just under it from a blurred image made once per
// size. (A graphics effect on the bar would render the whole bar and blur it again for every
// repaint of the progress line or the time, thirty times a second while playing.)
class PlayerBarShadow : public QWidget {
public:
    static constexpr int kBlur = 20;
    static constexpr int kOffsetY = 6;

    explicit PlayerBarShadow(QWidget *bar);

    // Follows the bar's place, visibility and stacking.
    void follow();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    static QImage blurredShape(const QSize &pixels, qreal ratio);

    // One box pass over the premultiplied pixels, along rows or along columns.
    static void boxBlur(QImage &image, int radius, bool horizontal);

    QWidget *m_bar;
    QImage m_image;
};

} // namespace quenla
