#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QMenu;
class QSlider;
class QToolButton;

namespace quenla {

class AudioPlayerManager;
class ClampedTextLabel;

// The floating bar of the one current track at the bottom of the main window: badge, title and
// subtitle, a progress strip that seeks on click and drag, skip back, play/pause, skip forward,
// the time, the speed menu, the volume, export and dismiss. It keeps no playback state of its
// own: everything it shows follows the player's signals, so changes made elsewhere show at once.
class GlobalPlayerBar : public QWidget {
    Q_OBJECT

public:
    GlobalPlayerBar(AudioPlayerManager *player, std::function<void()> onExport,
                    QWidget *parent = nullptr);
    ~GlobalPlayerBar() override;

    static const std::array<float, 6> &availableSpeeds();
    static constexpr qreal kBarRadius = 14;
    static constexpr int kHeight = 71;

    // "1x", "2x", "0.75x", else two significant digits ("1.2x" for 1.25).
    static QString formatSpeed(float value);
    // "m:ss" of whole seconds; minutes are not wrapped into hours; negative and non-finite
    // times read 0:00.
    static QString formatTime(double seconds);
    // The track text without tags and folded, or "Ready to play".
    static QString titleText(const AudioPlayerManager &player);
    // The player's subtitle with "· 3.2s gen", or "Global playback" when there is nothing.
    static QString subtitleLine(const AudioPlayerManager &player);
    static QString timeLabel(const AudioPlayerManager &player);

    QString shownTitle() const;
    QString shownSubtitle() const;
    QString shownTime() const;
    QString shownSpeed() const;
    QToolButton *playPauseButton() const { return m_playPause; }
    QWidget *progressStrip() const { return m_strip; }
    QMenu *speedMenu() const { return m_speedMenu; }
    QSlider *volumeSlider() const { return m_volume; }
    // The drawn thickness of the progress line: 3 points, 5 while the pointer is over the strip.
    qreal progressLineThickness() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *addButton(const QString &symbol, const QString &tooltip, int iconSize, int frame,
                           double opacity);
    void refresh();
    void refreshPosition();
    void rebuildSpeedMenu();

    QPointer<AudioPlayerManager> m_player;
    QMetaObject::Connection m_positionFollower;
    std::function<void()> m_onExport;
    QWidget *m_strip = nullptr;
    QWidget *m_badge = nullptr;
    QPointer<QWidget> m_shadow;
    ClampedTextLabel *m_title = nullptr;
    ClampedTextLabel *m_subtitle = nullptr;
    QLabel *m_time = nullptr;
    QToolButton *m_playPause = nullptr;
    QToolButton *m_speedButton = nullptr;
    QMenu *m_speedMenu = nullptr;
    QSlider *m_volume = nullptr;
};

} // namespace quenla
