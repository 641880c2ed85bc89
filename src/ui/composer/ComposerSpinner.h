#pragma once

#include <QWidget>

class QTimer;

namespace quenla {

// A small indeterminate spinner: a ring of fading spokes that turns while it is shown.
class ComposerSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ComposerSpinner(int diameter = 14, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_step = 0;
    QColor m_color;
    QTimer *m_timer;
};

} // namespace quenla
