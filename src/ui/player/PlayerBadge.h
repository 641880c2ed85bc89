#pragma once

#include <QTimer>
#include <QWidget>

namespace quenla {

// The waveform badge; while playing, the symbol's strength steps round like the system's
// iterative variable-colour effect.
class PlayerBadge : public QWidget {
public:
    explicit PlayerBadge(QWidget *parent);
    void setAnimating(bool animating);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QTimer m_pulse;
    int m_phase = 0;
};

} // namespace quenla
