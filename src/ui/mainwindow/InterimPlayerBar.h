#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace quenla {

class AudioPlayerManager;

// The bar of the current track at the bottom of the detail column, used while the player's own
// bar is not part of the build: the track's text as title, "voice · model · 1.2s gen" below, play
// and pause, the time, export and dismiss.
class InterimPlayerBar : public QWidget {
    Q_OBJECT

public:
    InterimPlayerBar(AudioPlayerManager *player, std::function<void()> onExport,
                     QWidget *parent = nullptr);

    QString titleText() const;
    QString subtitleText() const;
    // "voice · model", then " · 1.2s gen" when the generation time is known.
    static QString subtitle(const AudioPlayerManager &player);

    static constexpr int kHeight = 66;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<AudioPlayerManager> m_player;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_time;
    QToolButton *m_playPause;
};

} // namespace quenla
