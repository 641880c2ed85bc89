#pragma once

#include <QTimer>
#include <QWidget>

namespace quenla {

// An indeterminate spinner of fading spokes that turns while it is shown.
class CommunitySpinner : public QWidget {
    Q_OBJECT

public:
    explicit CommunitySpinner(int diameter = 14, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    qreal m_angle = 0;
    QTimer m_timer;
};

} // namespace quenla
