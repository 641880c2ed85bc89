#pragma once

#include <QWidget>

#include <optional>

namespace quenla {

// The line left of the project inspector, which also takes a drag: at its end the horizontal
// distance is reported (towards the trailing edge is positive), once it went past 8 points.
class InspectorDivider : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 7;
    static constexpr qreal kMinimumDrag = 8;

    explicit InspectorDivider(QWidget *parent = nullptr);

signals:
    void dragEnded(qreal horizontalTranslation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<qreal> m_pressX;
};

} // namespace quenla
