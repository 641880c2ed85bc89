#pragma once

#include "audio/AudioPlayerManager.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QEnterEvent;

namespace quenla {

// The thin line above the controls: the whole strip takes clicks, drags and hovering; every
// press and move seeks at once, nothing more happens on release.
class PlayerProgressStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr double kStepSeconds = 5;

    PlayerProgressStrip(AudioPlayerManager *player, QWidget *parent);
    bool isHovered() const { return m_hovered; }
    qreal lineThickness() const { return m_thickness.currentValue().toReal(); }

    // Repaints when the played part's drawn width changes by a device pixel; a long track moves
    // it far less often than the player's position changes.
    void followProgress();
    static double fraction(double x, double width);

    AudioPlayerManager *player() const { return m_player; }
    // Moves the position by five seconds forward (+1) or back (-1).
    void step(int direction);
    // What a screen reader reads as the slider's value: the time shown beside the controls.
    const QString &valueText() const { return m_valueText; }
    void setValueText(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *) override { setHovered(true); }
    void leaveEvent(QEvent *) override { setHovered(false); }

private:
    int playedPixels() const;
    void seekTo(double x);
    void setHovered(bool hovered);

    QPointer<AudioPlayerManager> m_player;
    bool m_hovered = false;
    QVariantAnimation m_thickness;
    int m_paintedPixels = -1;
    QString m_valueText;
};

} // namespace quenla
