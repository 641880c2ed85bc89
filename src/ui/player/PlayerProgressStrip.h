#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QEnterEvent;

namespace quenla {

class AudioPlayerManager;

// The thin line above the controls: the whole strip takes clicks, drags and hovering; every
// press and move seeks at once, nothing more happens on release.
class PlayerProgressStrip : public QWidget {
public:
    PlayerProgressStrip(AudioPlayerManager *player, QWidget *parent);
    bool isHovered() const { return m_hovered; }
    qreal lineThickness() const { return m_thickness.currentValue().toReal(); }

    // Repaints when the played part's drawn width changes by a device pixel; a long track moves
    // it far less often than the player's position changes.
    void followProgress();
    static double fraction(double x, double width);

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
};

} // namespace quenla
