#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace quenla {

// Twelve spokes of rising opacity around the centre of `box`, the first at `angle` degrees: the
// spinner's face, also painted inside avatars and rows that are not widgets of their own.
void paintSpinnerSpokes(QPainter &painter, const QRectF &box, const QColor &color, qreal angle);

// An indeterminate spinner that turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    enum class Look {
        // Twelve spokes in the secondary colour, turning smoothly: lists, bars and buttons.
        spokes,
        // Eight spokes, the current one darkest and those behind it fading, stepping round: the
        // composer's small activity marks. In the text colour unless given another.
        steppedSpokes,
        // A quaternary ring with a secondary arc running round it: a page that is loading.
        arc,
    };

    explicit Spinner(int diameter = 14, QWidget *parent = nullptr, Look look = Look::spokes);

    Look look() const { return m_look; }
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void paintSteppedSpokes(QPainter &painter) const;
    void paintArc(QPainter &painter) const;

    int m_diameter;
    Look m_look;
    // Degrees turned for spokes and the arc, the current spoke for stepped spokes.
    int m_phase = 0;
    QColor m_color;
    QTimer m_timer;
};

} // namespace quenla
