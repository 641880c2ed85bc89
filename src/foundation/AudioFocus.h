#pragma once

#include <QObject>

namespace quenla {

// One audio source at a time. Starting a voice preview posts stopAllAudioPlayback (the track
// player and the timeline player stop); starting either player posts stopAllAudioPreview (the
// preview player stops). `origin` lets a poster ignore its own notification.
class AudioFocus : public QObject {
    Q_OBJECT

public:
    static AudioFocus &instance();

    void postStopAllAudioPlayback(QObject *origin = nullptr) { emit stopAllAudioPlayback(origin); }
    void postStopAllAudioPreview(QObject *origin = nullptr) { emit stopAllAudioPreview(origin); }

signals:
    void stopAllAudioPlayback(QObject *origin);
    void stopAllAudioPreview(QObject *origin);

private:
    AudioFocus() = default;
};

} // namespace quenla
